// fill_result.h - what one fill call on a conversion path gives back to the
// entry that called it. Internal: not part of the ABI.
//
// Each path returns one FillResult; only TQFillBuffer turns it into the
// host's out-parameters, so that what a call reports is written in one place.
#ifndef TQ_SRC_CORE_FILL_RESULT_H
#define TQ_SRC_CORE_FILL_RESULT_H

#include <cstdint>

namespace tq {

struct FillResult {
  int32_t status;        // TQ_STATUS_*: 0, or 7 when the buffer took nothing
  int32_t bytesWritten;  // bytes of the host's buffer that hold records
  int32_t percentDone;   // progress through the document, 0 to 100
};

// A call that hands the host no records: 0 bytes, and 100 percent, so that
// a host that stops at 100 never loops on it.
constexpr FillResult NothingWritten(int32_t status) { return {status, 0, 100}; }

}  // namespace tq

#endif  // TQ_SRC_CORE_FILL_RESULT_H
