// look_ahead.h - how far detection reads past a 7-bit sample.
//
// When the detection sample holds no byte 80-FF and no test decides it, the
// reader reads on into the document, one sample-sized step at a time, for at
// most kLookAheadLimit bytes past the sample. The host judges a document
// `ascii` only when detection read all of it, so it needs the same bound.
#ifndef TQ_RULES_LOOK_AHEAD_H
#define TQ_RULES_LOOK_AHEAD_H

#include <cstdint>

namespace tqrules {

inline constexpr int64_t kLookAheadLimit = int64_t{1} << 20;

}  // namespace tqrules

#endif  // TQ_RULES_LOOK_AHEAD_H
