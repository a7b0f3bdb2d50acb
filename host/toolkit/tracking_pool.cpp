// tracking_pool.cpp - the host's counting pool.
#include "toolkit/tracking_pool.h"

#include <cstdlib>
#include <cstring>

namespace tqhost {

// Hands out heap blocks and records each in one array, which Free searches and shrinks and the
// other methods scan. The live totals are kept in step with that array, so every change to one
// needs the other.
void *TrackingPool::Allocate(uint32_t size) {
  // malloc(0) may return null, which would look like failure; the recorded size stays 0.
  void *block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) return nullptr;
  if (poison_) std::memset(block, kPoison, size);
  live_.push_back(Block{block, size, ++serial_});
  counts_.allocations++;
  counts_.bytesAllocated += size;
  counts_.liveBlocks++;
  counts_.liveBytes += size;
  if (counts_.liveBlocks > counts_.peakBlocks) counts_.peakBlocks = counts_.liveBlocks;
  if (counts_.liveBytes > counts_.peakBytes) counts_.peakBytes = counts_.liveBytes;
  return block;
}

bool TrackingPool::Free(void *block) {
  // The reader gives blocks back newest first: search from the end.
  for (size_t i = live_.size(); i-- > 0;) {
    if (live_[i].address != block) continue;
    counts_.frees++;
    counts_.liveBlocks--;
    counts_.liveBytes -= live_[i].size;
    if (poison_) std::memset(block, kPoison, live_[i].size);
    std::free(block);
    // The last entry fills the gap, so order is not kept: freeing A from A, B, C leaves C, B.
    live_[i] = live_.back();
    live_.pop_back();
    return true;
  }
  counts_.badFrees++;
  return false;
}

void TrackingPool::ResetCounts() {
  counts_ = PoolCounts();
  counts_.liveBlocks = live_.size();
  for (const Block &block : live_) counts_.liveBytes += block.size;
  // Peaks restart from what is live: blocks of 10 and 20 bytes give 2 and 30.
  counts_.peakBlocks = counts_.liveBlocks;
  counts_.peakBytes = counts_.liveBytes;
}

uint64_t TrackingPool::SerialOf(const void *block) const {
  for (const Block &live : live_) {
    if (live.address == block) return live.serial;
  }
  // Serials start at 1, so 0 is unambiguous.
  return 0;
}

size_t TrackingPool::ReleaseAll(uint64_t *bytes) {
  uint64_t total = 0;
  for (const Block &block : live_) {
    total += block.size;
    std::free(block.address);
  }
  const size_t count = live_.size();
  // Emptying the array keeps the destructor from freeing these blocks again.
  live_.clear();
  counts_.liveBlocks = 0;
  counts_.liveBytes = 0;
  if (bytes != nullptr) *bytes = total;
  return count;
}

}  // namespace tqhost
