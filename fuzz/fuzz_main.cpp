// fuzz_main.cpp - the libFuzzer entry of one target; the build compiles it
// once per target with TQ_FUZZ_TARGET naming it.
#include <cstddef>
#include <cstdint>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  tqfuzz::RunTarget(TQ_FUZZ_TARGET, data, size);
  return 0;
}
