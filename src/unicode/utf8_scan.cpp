// utf8_scan.cpp - the vector versions of the UTF-8 walk, and the choice
// among them.
#include "unicode/utf8_scan.h"

namespace tq::utf8 {
namespace {

// At a character of more than one byte: it and the characters after it,
// one at a time, while they begin with 80-FF (none of which stops the walk).
// True when that reached the limit.
[[gnu::always_inline]] inline bool StepOverWide(const uint8_t *&p, const uint8_t *limit,
                                                int32_t *lastLength) {
  do {
    const int32_t length = Utf8LeadLength(*p);
    *lastLength = length;
    p += length;
  } while (p < limit && *p >= 0x80);
  return p >= limit;
}

#if TQ_X86
// Bit i set where byte i of the sixteen at p is a tab, LF, CR or C0-FF.
TQ_TARGET_SSE2 [[gnu::always_inline]] inline uint32_t Marks16(const uint8_t *p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  const __m128i stops =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kTab)),
                                _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kLineFeed))),
                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kCarriageReturn)));
  const __m128i wide =
      _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(static_cast<char>(0xC0))), bytes);
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(stops, wide)));
}

// The same for the thirty-two bytes at p.
TQ_TARGET_AVX2 [[gnu::always_inline]] inline uint32_t Marks32(const uint8_t *p) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
  const __m256i stops =
      _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kTab)),
                                      _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kLineFeed))),
                      _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kCarriageReturn)));
  const __m256i wide = _mm256_cmpeq_epi8(
      _mm256_max_epu8(bytes, _mm256_set1_epi8(static_cast<char>(0xC0))), bytes);
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(stops, wide)));
}
#endif

}  // namespace

#if TQ_X86
TQ_TARGET_SSE2 const uint8_t *ScanSse2(const uint8_t *p, const uint8_t *limit,
                                       int32_t *lastLength) {
  for (;;) {
    uint32_t marks = 0;
    while (limit - p >= 16) {
      marks = Marks16(p);
      if (marks != 0) break;
      p += 16;
    }
    if (marks == 0) return ScanScalar(p, limit, lastLength);
    // The bytes before the first mark are characters of one byte each.
    p += std::countr_zero(marks);
    if (*p < 0x80) return p;  // a tab or a line end
    if (StepOverWide(p, limit, lastLength)) return p;
  }
}

TQ_TARGET_AVX2 const uint8_t *ScanAvx2(const uint8_t *p, const uint8_t *limit,
                                       int32_t *lastLength) {
  for (;;) {
    uint32_t marks = 0;
    while (limit - p >= 32) {
      marks = Marks32(p);
      if (marks != 0) break;
      p += 32;
    }
    if (marks == 0 && limit - p >= 16) {
      marks = Marks16(p);
      if (marks == 0) p += 16;
    }
    if (marks == 0) return ScanScalar(p, limit, lastLength);
    p += std::countr_zero(marks);
    if (*p < 0x80) return p;
    if (StepOverWide(p, limit, lastLength)) return p;
  }
}
#endif

ScanForm ChosenScan() {
#if TQ_X86
  const uint32_t features = cpu::Features();
  if ((features & cpu::kAvx2) != 0) return ScanAvx2;
  if ((features & cpu::kSse2) != 0) return ScanSse2;
#endif
  return ScanScalar;
}

}  // namespace tq::utf8
