// detect.h - encoding detection inside the reader. Internal: not part of the
// ABI; hosts reach DetectCharset only through slot 9 of the ReaderInterface.
#ifndef TQ_SRC_DETECT_DETECT_H
#define TQ_SRC_DETECT_DETECT_H

#include <cstdint>

#include "core/context.h"

extern "C" int32_t TQ_CALL DetectCharset(ReaderContext *context, int32_t unused);

#endif  // TQ_SRC_DETECT_DETECT_H
