// cpu_features.cpp - the processor's answer through cpuid, and the word that
// keeps it.
#include "core/cpu_features.h"

#include <atomic>

#if TQ_X86
#include <cpuid.h>
#endif

namespace tq::cpu {

static_assert(std::atomic<uint32_t>::is_always_lock_free, "the feature word takes no lock");

// Constant-initialised: no constructor runs when the library loads.
std::atomic<uint32_t> gFeatureWord{0};

namespace {

#if TQ_X86
// The state components that the operating system saves on a switch: bit 1
// the XMM registers, bit 2 the upper halves of the YMM registers.
uint32_t SavedState() {
  uint32_t low;
  uint32_t high;
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));  // xgetbv
  return low;
}
#endif

}  // namespace

uint32_t Probe() {
  uint32_t features = kProbed;
#if TQ_X86
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  // __get_cpuid fails on a processor without cpuid or without the leaf.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return features;
  if ((edx & bit_SSE2) != 0) features |= kSse2;
  if ((ecx & bit_SSSE3) != 0) features |= kSsse3;
  const bool popcnt = (ecx & bit_POPCNT) != 0;
  const bool osSavesYmm =
      (ecx & bit_OSXSAVE) != 0 && (ecx & bit_AVX) != 0 && (SavedState() & 0x6u) == 0x6u;
  if (osSavesYmm && __get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    if ((ebx & bit_AVX2) != 0) features |= kAvx2;
  }
  if (popcnt && __get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    if ((ebx & bit_BMI) != 0) features |= kBmi;
  }
#endif
  return features;
}

uint32_t ProbeAndKeep() {
  const uint32_t features = Probe();
  gFeatureWord.store(features, std::memory_order_relaxed);
  return features;
}

}  // namespace tq::cpu
