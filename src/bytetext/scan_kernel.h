// scan_kernel.h - finding the next byte that ends a byte-text run. Internal:
// not part of the ABI.
//
// Five byte values end a run: tab 09, line feed 0A, form feed 0C, carriage
// return 0D and the end-of-file mark 1A. Ordinary prose has one of them
// every few dozen bytes at most, so this search is the byte-text path's hot
// loop. There are three versions that must agree on every input: a plain
// byte loop, a word-at-a-time version for any 32- or 64-bit target, and an
// SSE2 version where the compiler targets SSE2. FindRunEnd picks the fastest
// one the build has; the unit tests run all of them over the same inputs.
#ifndef TQ_SRC_BYTETEXT_SCAN_KERNEL_H
#define TQ_SRC_BYTETEXT_SCAN_KERNEL_H

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define TQ_SCAN_HAS_SSE2 1
#else
#define TQ_SCAN_HAS_SSE2 0
#endif

namespace tq {

// Bit b is set for each byte value b below 20 that ends a run.
inline constexpr uint32_t kRunEndMask =
    1u << 0x09 | 1u << 0x0A | 1u << 0x0C | 1u << 0x0D | 1u << 0x1A;

inline constexpr bool IsRunEnd(uint8_t byte) { return byte < 0x20 && (kRunEndMask >> byte & 1u); }

// The first byte in [p, end) that ends a run, or end.
inline const uint8_t *FindRunEndScalar(const uint8_t *p, const uint8_t *end) {
  while (p < end && !IsRunEnd(*p)) ++p;
  return p;
}

// Eight bytes at a time. A word without any byte below 20 (the common case
// in text) is passed over with a handful of operations; a word with one is looked at
// byte by byte from the first such byte on. The flag arithmetic keeps every
// byte's high bit apart from its neighbours, so no borrow crosses a byte.
inline const uint8_t *FindRunEndSwar(const uint8_t *p, const uint8_t *end) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kHigh = 0x8080808080808080u;
    constexpr uint64_t kTwenty = 0x2020202020202020u;
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, sizeof word);
      // (b | 80) - 20 never borrows and keeps its high bit exactly when
      // b & 7F >= 20; or-ing in the word itself covers bytes of 80 and up, so
      // the inverted high bits flag the bytes below 20.
      uint64_t below = ~(((word | kHigh) - kTwenty) | word) & kHigh;
      while (below != 0) {
        const int index = std::countr_zero(below) >> 3;
        if (IsRunEnd(p[index])) return p + index;
        below &= below - 1;
      }
      p += 8;
    }
  }
  return FindRunEndScalar(p, end);
}

#if TQ_SCAN_HAS_SSE2
// Sixteen bytes at a time: five byte compares folded into one mask.
inline const uint8_t *FindRunEndSse2(const uint8_t *p, const uint8_t *end) {
  const __m128i tab = _mm_set1_epi8(0x09);
  const __m128i lineFeed = _mm_set1_epi8(0x0A);
  const __m128i formFeed = _mm_set1_epi8(0x0C);
  const __m128i carriageReturn = _mm_set1_epi8(0x0D);
  const __m128i endOfFile = _mm_set1_epi8(0x1A);
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, tab), _mm_cmpeq_epi8(bytes, lineFeed)),
        _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, formFeed), _mm_cmpeq_epi8(bytes, carriageReturn)),
            _mm_cmpeq_epi8(bytes, endOfFile)));
    const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(hits));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
  return FindRunEndSwar(p, end);
}
#endif

inline const uint8_t *FindRunEnd(const uint8_t *p, const uint8_t *end) {
#if TQ_SCAN_HAS_SSE2
  return FindRunEndSse2(p, end);
#else
  return FindRunEndSwar(p, end);
#endif
}

}  // namespace tq

#endif  // TQ_SRC_BYTETEXT_SCAN_KERNEL_H
