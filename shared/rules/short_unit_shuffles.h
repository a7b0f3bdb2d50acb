// short_unit_shuffles.h - where the UTF-8 of eight units of one or two
// bytes goes, and the vector steps that convert such units, for the
// reader's UTF-16 kernel and the host's UTF-32 one.
//
// Each of eight units stands in a 16-bit lane with its lead byte first: the
// unit itself for ASCII, else C0 | unit >> 6 and then 80 | its low six bits.
// For each set of units that take two bytes (bit k for unit k), `pick` is
// the shuffle that keeps byte 2k of every lane and byte 2k + 1 of the lanes
// that take two, in order (0x80, a zero byte, for the rest), and `length`
// the number of bytes it keeps. Made when the code is compiled.
#ifndef TQ_RULES_SHORT_UNIT_SHUFFLES_H
#define TQ_RULES_SHORT_UNIT_SHUFFLES_H

#include <bit>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tqrules {

struct ShortUnitShuffles {
  uint8_t pick[256][16];
  uint8_t length[256];
};

constexpr ShortUnitShuffles MakeShortUnitShuffles() {
  ShortUnitShuffles table{};
  for (uint32_t twoByte = 0; twoByte < 256; ++twoByte) {
    uint32_t at = 0;
    for (uint32_t lane = 0; lane < 8; ++lane) {
      table.pick[twoByte][at++] = static_cast<uint8_t>(2 * lane);
      if ((twoByte >> lane & 1) != 0) {
        table.pick[twoByte][at++] = static_cast<uint8_t>(2 * lane + 1);
      }
    }
    for (uint32_t rest = at; rest < 16; ++rest) table.pick[twoByte][rest] = 0x80;
    table.length[twoByte] = static_cast<uint8_t>(at);
  }
  return table;
}

inline constexpr ShortUnitShuffles kShortUnitShuffles = MakeShortUnitShuffles();

// The bytes that the first `units` (below 8) of eight units give, `twoByte`
// marking those of two bytes.
inline uint32_t ShortPrefixBytes(uint32_t twoByte, uint32_t units) {
  return kShortUnitShuffles.length[twoByte & ((1u << units) - 1)] - 8 + units;
}

#if defined(__x86_64__) || defined(__i386__)
// The vector steps themselves, for eight units (SSSE3) or sixteen (AVX2,
// eight in each 128-bit half) in the 16-bit lanes of `u`, `ascii` all ones
// in the lanes of the ASCII units, and `marks` the step's pack of the ASCII
// and the below-0800 lanes as a byte mask (per eight units: eight bits of
// ASCII units, then eight of units below 0800). A step stores its bytes at
// `dst` (16, or 16 after each half's), sets *units to how many units it
// took (those before the first of 0800 or above) and returns the bytes
// those gave. Each processor form runs only where cpuid said so.

// The UTF-8 of the units in `u`, a lane's first byte in memory its lead:
// the unit itself where `ascii` is all ones, else C0 | unit >> 6 and then
// 80 | the unit's low six bits.
[[gnu::target("ssse3")]] inline __m128i ShortUnitBytesSsse3(__m128i u, __m128i ascii) {
  const __m128i lead =
      _mm_or_si128(_mm_srli_epi16(u, 6), _mm_set1_epi16(static_cast<int16_t>(0x80C0)));
  const __m128i trail = _mm_slli_epi16(_mm_and_si128(u, _mm_set1_epi16(0x3F)), 8);
  return _mm_or_si128(_mm_and_si128(ascii, u), _mm_andnot_si128(ascii, _mm_or_si128(lead, trail)));
}

[[gnu::target("ssse3")]] inline uint32_t ShortUnitStepSsse3(__m128i u, __m128i ascii,
                                                            uint32_t marks, uint8_t *dst,
                                                            uint32_t *units) {
  const uint32_t twoByte = ~marks & 0xFF;
  const __m128i pick =
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(kShortUnitShuffles.pick[twoByte]));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(dst),
                   _mm_shuffle_epi8(ShortUnitBytesSsse3(u, ascii), pick));
  if (marks < 0xFF00) {
    *units = static_cast<uint32_t>(std::countr_one(marks >> 8));
    return ShortPrefixBytes(twoByte, *units);
  }
  *units = 8;
  return kShortUnitShuffles.length[twoByte];
}

[[gnu::target("avx2")]] inline uint32_t ShortUnitStepAvx2(__m256i u, __m256i ascii, uint32_t marks,
                                                          uint8_t *dst, uint32_t *units) {
  const uint32_t twoFirst = ~marks & 0xFF;
  const uint32_t twoSecond = ~marks >> 16 & 0xFF;
  const __m256i pick = _mm256_inserti128_si256(
      _mm256_castsi128_si256(
          _mm_loadu_si128(reinterpret_cast<const __m128i *>(kShortUnitShuffles.pick[twoFirst]))),
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(kShortUnitShuffles.pick[twoSecond])), 1);
  const __m256i lead =
      _mm256_or_si256(_mm256_srli_epi16(u, 6), _mm256_set1_epi16(static_cast<int16_t>(0x80C0)));
  const __m256i trail = _mm256_slli_epi16(_mm256_and_si256(u, _mm256_set1_epi16(0x3F)), 8);
  const __m256i bytes = _mm256_or_si256(_mm256_and_si256(ascii, u),
                                        _mm256_andnot_si256(ascii, _mm256_or_si256(lead, trail)));
  const __m256i packed = _mm256_shuffle_epi8(bytes, pick);
  const uint32_t firstLength = kShortUnitShuffles.length[twoFirst];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm256_castsi256_si128(packed));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + firstLength),
                   _mm256_extracti128_si256(packed, 1));
  const uint32_t fitting = (marks >> 8 & 0xFF) | (marks >> 16 & 0xFF00);
  if (fitting != 0xFFFF) {
    *units = static_cast<uint32_t>(std::countr_one(fitting));
    return *units < 8 ? ShortPrefixBytes(twoFirst, *units)
                      : firstLength + ShortPrefixBytes(twoSecond, *units - 8);
  }
  *units = 16;
  return firstLength + kShortUnitShuffles.length[twoSecond];
}
#endif

}  // namespace tqrules

#endif  // TQ_RULES_SHORT_UNIT_SHUFFLES_H
