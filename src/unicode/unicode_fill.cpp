// unicode_fill.cpp - the Unicode fill (placeholder until the path lands).
#include "unicode/unicode_fill.h"

uint32_t UnicodeRefill(UnicodeContext * /*unicode*/) { return 0; }

void UnicodeSplitChunk(UnicodeContext * /*unicode*/) {}

int32_t UnicodeFillBuffer(UnicodeContext *unicode, uint8_t * /*buffer*/, int32_t *bytesWritten,
                          int32_t *percentDone, uint32_t /*bufferSize*/) {
  if (unicode == nullptr) return TQ_STATUS_NO_CONTEXT;
  *bytesWritten = 0;
  *percentDone = 100;
  return TQ_STATUS_OK;
}
