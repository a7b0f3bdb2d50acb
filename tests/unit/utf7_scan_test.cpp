// The word-at-a-time search that the UTF-7 walk stops with, as the walk
// calls it, against a plain byte loop over the stop bytes it acts on: every
// start and end offset of short random buffers whose bytes crowd around the
// word test's bounds.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "utf7/utf7_fill.h"

namespace {

bool IsTabOrLineEnd(uint8_t b) { return b == 0x09 || b == 0x0A || b == 0x0D; }
bool IsUtf7Stop(uint8_t b) { return IsTabOrLineEnd(b) || b == 0x0C || b == 0x1A || b == '+'; }

template <bool (*IsStop)(uint8_t)>
const uint8_t *FindByLoop(const uint8_t *p, const uint8_t *end) {
  while (p < end && !IsStop(*p)) ++p;
  return p;
}

TEST(ByteScan, FindsWhatAByteLoopFinds) {
  static const uint8_t kBytes[] = {0x00, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x19,
                                   0x1A, 0x1B, 0x2A, 0x2B, 0x2C, 0x7F, 0x80, 0x8D, 0xFF};
  std::mt19937 engine(5);
  for (int round = 0; round < 300; ++round) {
    // Mostly ordinary text, so that stops are sparse enough to skip words.
    std::vector<uint8_t> bytes(static_cast<size_t>(engine() % 40));
    for (auto &b : bytes) {
      b = engine() % 4 == 0 ? kBytes[engine() % sizeof kBytes] : static_cast<uint8_t>('a');
    }
    const uint8_t *data = bytes.data();
    for (size_t from = 0; from <= bytes.size(); ++from) {
      for (size_t to = from; to <= bytes.size(); ++to) {
        EXPECT_EQ(tq::FindUtf7WalkStop(data + from, data + to),
                  FindByLoop<IsUtf7Stop>(data + from, data + to));
      }
    }
  }
}

}  // namespace
