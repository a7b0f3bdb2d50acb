// scan_kernel.h - finding the next byte that ends a byte-text run, and
// copying the run to its record on the way. Internal: not part of the ABI.
//
// Five byte values end a run: tab 09, line feed 0A, form feed 0C, carriage
// return 0D and the end-of-file mark 1A. Ordinary prose has one of them
// every few dozen bytes at most, so this search is the byte-text path's hot
// loop. Each version first looks for any byte below 20, which text rarely
// holds but for those five, and only then at the byte itself.
//
// There are four versions that must agree on every input: a plain byte
// loop, a word-at-a-time version for any 32- or 64-bit target, and SSE2 and
// AVX2 versions for x86 processors that have them (core/cpu_features.h; the
// 32-bit builds assume neither). Each comes in two forms: one that
// only searches, and one that also copies the bytes it passes to `dst`, so
// that a run is read once and lands in its record without a second pass.
// The copying form stores whole words and blocks as far as the source
// reaches, so `dst` must have room for all of [p, end), not only for the run.
// FindRunEnd and CopyToRunEnd pick the fastest version the processor runs;
// the unit tests run all that it runs over the same inputs.
#ifndef TQ_SRC_BYTETEXT_SCAN_KERNEL_H
#define TQ_SRC_BYTETEXT_SCAN_KERNEL_H

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/cpu_features.h"
#include "core/swar.h"

namespace tq {

// Bit b is set for each byte value b below 20 that ends a run.
inline constexpr uint32_t kRunEndMask =
    1u << 0x09 | 1u << 0x0A | 1u << 0x0C | 1u << 0x0D | 1u << 0x1A;

inline constexpr bool IsRunEnd(uint8_t byte) { return byte < 0x20 && (kRunEndMask >> byte & 1u); }

// The first byte in [p, end) that ends a run, or end; with kCopy, the bytes
// before it are copied to dst.
template <bool kCopy>
inline const uint8_t *ScanScalar(uint8_t *dst, const uint8_t *p, const uint8_t *end) {
  for (; p < end && !IsRunEnd(*p); ++p) {
    if constexpr (kCopy) *dst++ = *p;
  }
  return p;
}

// Eight bytes at a time. (b | 80) - 20 never borrows from the next byte and
// keeps its high bit exactly when b & 7F >= 20; or-ing in the byte itself
// covers b >= 80, so the inverted high bits flag exactly the bytes below 20.
template <bool kCopy>
inline const uint8_t *ScanSwar(uint8_t *dst, const uint8_t *p, const uint8_t *end) {
  for (; end - p >= 8; p += 8) {
    const uint64_t word = swar::Load(p);
    if constexpr (kCopy) std::memcpy(dst, &word, sizeof word);
    const uint64_t below =
        ~(((word | swar::kHighBits) - swar::Broadcast(0x20)) | word) & swar::kHighBits;
    if (below != 0) {
      // Candidates in memory order; only the five run ends count.
      for (int index = swar::FirstMarkedByte(below); index < 8; ++index) {
        if (IsRunEnd(p[index])) return p + index;
      }
    }
    if constexpr (kCopy) dst += 8;
  }
  return ScanScalar<kCopy>(dst, p, end);
}

#if TQ_X86
// Sixteen bytes at a time: min(b, 1F) == b flags the bytes below 20.
template <bool kCopy>
TQ_TARGET_SSE2 inline const uint8_t *ScanSse2(uint8_t *dst, const uint8_t *p, const uint8_t *end) {
  const __m128i top = _mm_set1_epi8(0x1F);
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    if constexpr (kCopy) _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), bytes);
    for (auto below = static_cast<uint32_t>(
             _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, top), bytes)));
         below != 0; below &= below - 1) {
      const int index = std::countr_zero(below);
      if (IsRunEnd(p[index])) return p + index;
    }
    if constexpr (kCopy) dst += 16;
  }
  return ScanSwar<kCopy>(dst, p, end);
}

// Thirty-two bytes at a time, the same test; the rest as ScanSse2 does it.
template <bool kCopy>
TQ_TARGET_AVX2 inline const uint8_t *ScanAvx2(uint8_t *dst, const uint8_t *p, const uint8_t *end) {
  const __m256i top = _mm256_set1_epi8(0x1F);
  for (; end - p >= 32; p += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    if constexpr (kCopy) _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), bytes);
    for (auto below = static_cast<uint32_t>(
             _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(bytes, top), bytes)));
         below != 0; below &= below - 1) {
      const int index = std::countr_zero(below);
      if (IsRunEnd(p[index])) return p + index;
    }
    if constexpr (kCopy) dst += 32;
  }
  return ScanSse2<kCopy>(dst, p, end);
}
#endif

// The fastest version this processor runs. On x86-64 the SSE2 version is
// the baseline and inlines here; the AVX2 one is a call.
template <bool kCopy>
[[gnu::always_inline]] inline const uint8_t *ScanChosen(uint8_t *dst, const uint8_t *p,
                                                        const uint8_t *end) {
#if TQ_X86
  const uint32_t features = cpu::Features();
  if ((features & cpu::kAvx2) != 0) return ScanAvx2<kCopy>(dst, p, end);
#if defined(__SSE2__)
  return ScanSse2<kCopy>(dst, p, end);
#else
  if ((features & cpu::kSse2) != 0) return ScanSse2<kCopy>(dst, p, end);
#endif
#endif
  return ScanSwar<kCopy>(dst, p, end);
}

inline const uint8_t *FindRunEnd(const uint8_t *p, const uint8_t *end) {
  return ScanChosen<false>(nullptr, p, end);
}

// FindRunEnd that also leaves the run's bytes at dst; dst must have room for
// end - p bytes.
inline const uint8_t *CopyToRunEnd(uint8_t *dst, const uint8_t *p, const uint8_t *end) {
  return ScanChosen<true>(dst, p, end);
}

}  // namespace tq

#endif  // TQ_SRC_BYTETEXT_SCAN_KERNEL_H
