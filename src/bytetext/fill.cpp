// fill.cpp - TQFillBuffer: dispatch to the document's path, and the
// byte-text fill (placeholder until the path lands).
#include "frame/context.h"
#include "unicode/unicode_fill.h"

extern "C" int32_t TQ_CALL TQFillBuffer(ReaderContext *context, uint8_t * /*buffer*/,
                                        int32_t *bytesWritten, int32_t *percentDone,
                                        uint32_t /*bufferSize*/) {
  *bytesWritten = 0;
  *percentDone = 100;
  if (context == nullptr) return TQ_STATUS_OK;
  if (context->streamOpen == 0) return TQ_STATUS_NO_STREAM;
  return TQ_STATUS_OK;
}
