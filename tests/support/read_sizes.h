// read_sizes.h - the stream read sizes that the fill tests run their named
// cases under.
#ifndef TQ_TESTS_SUPPORT_READ_SIZES_H
#define TQ_TESTS_SUPPORT_READ_SIZES_H

#include <gtest/gtest.h>

#include <cstdint>

#include "recording_host.h"

namespace tqtest {

// RecordingHost::shortReadMax values: 0 lets every Read store all it was
// asked for; 1, 3 and 7 cut chunks, characters, CR LF pairs and shift
// sequences at every kind of offset. A document's records and percents must
// be the same under all of them.
inline constexpr int32_t kReadSizes[] = {0, 1, 3, 7};

// Runs `run` on a fresh recording host for each read size and expects the
// same `expected` outcome from every one. Reads are logged only when whole.
template <typename Expected, typename Run>
void ExpectUnderEveryReadSize(const char *name, const Expected &expected, Run run) {
  for (const int32_t readSize : kReadSizes) {
    RecordingHost host;
    host.shortReadMax = readSize;
    host.logReads = readSize == 0;
    EXPECT_EQ(run(host), expected) << name << ", reads of " << readSize;
  }
}

}  // namespace tqtest

#endif  // TQ_TESTS_SUPPORT_READ_SIZES_H
