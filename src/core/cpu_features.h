// cpu_features.h - which vector instructions this processor runs, asked once
// per process, so that the hot loops can pick the widest form they have.
// Internal: not part of the ABI.
//
// The library is built for a plain x86-64 or i686 processor: the 32-bit
// builds may not execute a single SSE2 instruction on a processor without
// it, and no build assumes AVX2. The vector forms of the kernels carry their
// instruction set as a function attribute, and the callers choose among them
// by the word Features() returns.
//
// The word is the reader's one piece of process-wide mutable state: a
// lock-free atomic that starts 0 and is written, at most once per thread
// that gets there first, with the same value the processor gives every
// thread. A race between two first calls stores that value twice; nothing
// else depends on which store wins.
#ifndef TQ_SRC_CORE_CPU_FEATURES_H
#define TQ_SRC_CORE_CPU_FEATURES_H

#include <atomic>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define TQ_X86 1
#include <immintrin.h>
// The instruction set of a kernel's vector form. A function with one of these
// may inline kernels of the same set, and is called only after Features()
// said the processor has it.
#define TQ_TARGET_SSE2 [[gnu::target("sse2")]]
#define TQ_TARGET_SSSE3 [[gnu::target("ssse3")]]
#define TQ_TARGET_AVX2 [[gnu::target("avx2")]]
// AVX2 with the bit-count and trailing-zero instructions (kAvx2 and kBmi).
#define TQ_TARGET_AVX2_BMI [[gnu::target("avx2,bmi,popcnt")]]
#else
#define TQ_X86 0
#endif

namespace tq::cpu {

inline constexpr uint32_t kSse2 = 1u << 0;
inline constexpr uint32_t kAvx2 = 1u << 1;  // with the operating system's YMM state
inline constexpr uint32_t kBmi = 1u << 2;   // POPCNT and BMI1 (TZCNT)
inline constexpr uint32_t kSsse3 = 1u << 3;
inline constexpr uint32_t kProbed = 1u << 31;

// Features() as the processor answers it, without the word.
uint32_t Probe();

// Probe(), kept in the word.
uint32_t ProbeAndKeep();

// The word: 0 until the first Features() call, then Probe()'s answer.
extern std::atomic<uint32_t> gFeatureWord;

// The instruction sets above that this processor has, as a set of bits
// (kProbed always set).
inline uint32_t Features() {
  const uint32_t features = gFeatureWord.load(std::memory_order_relaxed);
  if (features == 0) [[unlikely]] {
    return ProbeAndKeep();
  }
  return features;
}

inline bool HasSse2() { return (Features() & kSse2) != 0; }
inline bool HasAvx2() { return (Features() & kAvx2) != 0; }

}  // namespace tq::cpu

#endif  // TQ_SRC_CORE_CPU_FEATURES_H
