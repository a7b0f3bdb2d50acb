// read_sizes.h - the stream read sizes that the fill tests run their named
// cases under.
#ifndef TQ_TESTS_SUPPORT_READ_SIZES_H
#define TQ_TESTS_SUPPORT_READ_SIZES_H

#include <cstdint>

namespace tqtest {

// RecordingHost::shortReadMax values: 0 lets every Read store all it was
// asked for; 1, 3 and 7 cut chunks, characters, CR LF pairs and shift
// sequences at every kind of offset. A document's records and percents must
// be the same under all of them.
inline constexpr int32_t kReadSizes[] = {0, 1, 3, 7};

}  // namespace tqtest

#endif  // TQ_TESTS_SUPPORT_READ_SIZES_H
