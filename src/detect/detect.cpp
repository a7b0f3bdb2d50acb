// detect.cpp - the detection driver (placeholder until the driver lands).
#include "detect/detect.h"

extern "C" int32_t TQ_CALL DetectCharset(ReaderContext *context, int32_t /*unused*/) {
  if (context == nullptr) return 0;
  return context->detectedCharset;
}
