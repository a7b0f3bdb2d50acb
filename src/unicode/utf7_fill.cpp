// utf7_fill.cpp - the UTF-7 walk (placeholder until the path lands).
#include "unicode/utf7_fill.h"

int32_t Utf7FillBuffer(ReaderContext * /*context*/, int32_t /*chunkLength*/, uint8_t * /*buffer*/,
                       uint32_t /*bufferSize*/, uint8_t * /*writePosition*/, int32_t *bytesWritten,
                       int32_t *percentDone) {
  *bytesWritten = 0;
  *percentDone = 100;
  return TQ_STATUS_OK;
}
