// tracking_pool.h - the memory pool behind a host's Allocate and Free: it
// hands out heap blocks, knows which blocks are live, and counts.
//
// Every host of this tree serves the reader's pool through one of these:
// the reference host (which reports what the reader left behind), the tests'
// recording host (which names blocks by their serial number in its log) and
// the benchmarks' lean host (which only counts, without poison). The reader
// holds at most a few blocks at a time, so the live blocks are kept in a
// small array: Free of a block the pool never gave out is recognised and
// refused without touching the block.
#ifndef TQ_HOST_TOOLKIT_TRACKING_POOL_H
#define TQ_HOST_TOOLKIT_TRACKING_POOL_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tqhost {

struct PoolCounts {
  uint64_t allocations = 0;     // successful Allocate calls
  uint64_t bytesAllocated = 0;  // their sizes, summed
  uint64_t frees = 0;           // Free calls for blocks of this pool
  uint64_t badFrees = 0;        // Free calls for blocks the pool does not hold
  uint64_t liveBlocks = 0;
  uint64_t liveBytes = 0;
  uint64_t peakBlocks = 0;
  uint64_t peakBytes = 0;
};

class TrackingPool {
 public:
  // New blocks are filled with this when poisoning, and freed blocks too,
  // so that nothing can rely on bytes it did not write itself.
  static constexpr uint8_t kPoison = 0xA5;

  explicit TrackingPool(bool poison = true) : poison_(poison) {}
  ~TrackingPool() { ReleaseAll(); }
  TrackingPool(const TrackingPool &) = delete;
  TrackingPool &operator=(const TrackingPool &) = delete;

  // A block of `size` bytes (a block of 0 bytes is a valid, distinct
  // block), or null when the heap has none.
  void *Allocate(uint32_t size);
  // Takes back a live block: true. False, counted as a bad free, for any
  // other pointer (null, a block already freed, one from elsewhere).
  bool Free(void *block);

  const PoolCounts &counts() const { return counts_; }
  // Starts counting afresh; live blocks stay live and counted as such.
  void ResetCounts();

  size_t liveBlocks() const { return live_.size(); }
  // The serial number (1 for the pool's first block) of a live block, or 0.
  uint64_t SerialOf(const void *block) const;

  // Frees every live block, as Free would, without counting them as
  // frees. Returns how many there were and their bytes in *bytes.
  size_t ReleaseAll(uint64_t *bytes = nullptr);

 private:
  struct Block {
    void *address;
    uint32_t size;
    uint64_t serial;
  };
  std::vector<Block> live_;
  PoolCounts counts_;
  uint64_t serial_ = 0;
  bool poison_;
};

}  // namespace tqhost

#endif  // TQ_HOST_TOOLKIT_TRACKING_POOL_H
