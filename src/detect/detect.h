// detect.h - encoding detection inside the reader. Internal: not part of the
// ABI; hosts reach it only through DetectCharset, slot 9 of the
// ReaderInterface.
#ifndef TQ_SRC_DETECT_DETECT_H
#define TQ_SRC_DETECT_DETECT_H

#include <cstdint>

#include "core/context.h"

namespace tq {

// Detection on a context with an open document: returns the recorded
// CharsetCode at once when detection has settled, else samples the stream
// and tries the tests in their fixed order.
int32_t DetectDocumentCharset(ReaderContext *context);

}  // namespace tq

#endif  // TQ_SRC_DETECT_DETECT_H
