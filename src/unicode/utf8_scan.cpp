// utf8_scan.cpp - the vector versions of the UTF-8 walk, and the choice
// among them.
#include "unicode/utf8_scan.h"

namespace tq::utf8 {
namespace {

// What a vector block tells about its bytes, one bit per byte in memory
// order: the tabs and line ends, the bytes 80-FF, and the lead bytes of
// characters longer than one, two, three, four and five bytes.
struct BlockMarks {
  uint64_t stops;
  uint64_t high;
  uint64_t leads[5];  // C0-FF, E0-FF, F0-FF, F8-FF, FC-FF
};

// One block of `kWidth` bytes at `block`, a character start with the whole
// block before the limit. Returns the first character start after it, or
// the tab or line end where the walk stops (*stopped set), or null when a
// character's bytes hold a lead byte or a stop, which only ill-formed text
// does: the caller then walks the block one character at a time.
//
// The walk and a byte-by-byte reading agree wherever the bytes that a
// character covers beyond its first are all 80-BF: those are no stops and
// no lead bytes, and stepping over them one at a time lands where the
// character ends. Then every tab or line end in the block is a character
// start, and the last lead byte's character is the one that may reach past
// the block.
template <int kWidth>
[[gnu::always_inline]] inline const uint8_t *StepBlock(const uint8_t *block, const BlockMarks &m,
                                                       bool *stopped, int32_t *lastLength) {
  constexpr uint64_t kBlock = kWidth == 64 ? ~uint64_t{0} : (uint64_t{1} << kWidth) - 1;
  if (m.leads[0] == 0) {
    // Characters of one byte each.
    if (m.stops != 0) {
      *stopped = true;
      return block + std::countr_zero(m.stops);
    }
    return block + kWidth;
  }
  uint64_t covered = m.leads[0] << 1 | m.leads[1] << 2 | m.leads[2] << 3;
  if (m.leads[2] != 0) [[unlikely]] {
    covered |= m.leads[3] << 4 | m.leads[4] << 5;
  }
  const uint64_t follow = m.high & ~m.leads[0];
  if ((covered & kBlock & ~follow) != 0) [[unlikely]] {
    return nullptr;
  }
  if (m.stops != 0) {
    *stopped = true;
    return block + std::countr_zero(m.stops);
  }
  if ((covered >> kWidth) == 0) return block + kWidth;
  const int last = 63 - std::countl_zero(m.leads[0]);
  int32_t length = 2;
  for (int i = 1; i < 5; ++i) length += static_cast<int32_t>(m.leads[i] >> last & 1u);
  *lastLength = length;
  return block + last + length;
}

#if TQ_X86
TQ_TARGET_SSE2 [[gnu::always_inline]] inline uint64_t AtLeast16(__m128i bytes, uint8_t bound) {
  const __m128i floor = _mm_set1_epi8(static_cast<char>(bound));
  return static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(bytes, floor), bytes)));
}

TQ_TARGET_SSE2 [[gnu::always_inline]] inline BlockMarks Marks16(const uint8_t *p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kTab)),
                                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kLineFeed))),
                                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kCarriageReturn)));
  BlockMarks m{};
  m.stops = static_cast<uint32_t>(_mm_movemask_epi8(stops));
  m.high = static_cast<uint32_t>(_mm_movemask_epi8(bytes));
  if (m.high != 0) {
    m.leads[0] = AtLeast16(bytes, 0xC0);
    m.leads[1] = AtLeast16(bytes, 0xE0);
    m.leads[2] = AtLeast16(bytes, 0xF0);
    if (m.leads[2] != 0) {
      m.leads[3] = AtLeast16(bytes, 0xF8);
      m.leads[4] = AtLeast16(bytes, 0xFC);
    }
  }
  return m;
}

TQ_TARGET_AVX2 [[gnu::always_inline]] inline uint64_t AtLeast32(__m256i bytes, uint8_t bound) {
  const __m256i floor = _mm256_set1_epi8(static_cast<char>(bound));
  return static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(bytes, floor), bytes)));
}

TQ_TARGET_AVX2 [[gnu::always_inline]] inline BlockMarks Marks32(const uint8_t *p) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
  const __m256i stops =
      _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kTab)),
                                      _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kLineFeed))),
                      _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kCarriageReturn)));
  BlockMarks m{};
  m.stops = static_cast<uint32_t>(_mm256_movemask_epi8(stops));
  m.high = static_cast<uint32_t>(_mm256_movemask_epi8(bytes));
  if (m.high != 0) {
    m.leads[0] = AtLeast32(bytes, 0xC0);
    m.leads[1] = AtLeast32(bytes, 0xE0);
    m.leads[2] = AtLeast32(bytes, 0xF0);
    if (m.leads[2] != 0) {
      m.leads[3] = AtLeast32(bytes, 0xF8);
      m.leads[4] = AtLeast32(bytes, 0xFC);
    }
  }
  return m;
}
#endif

// The characters from p up to at least `to`, one at a time, or to the stop
// or the limit before it; true when the walk ended there.
[[gnu::always_inline]] inline bool WalkTo(const uint8_t *&p, const uint8_t *to,
                                          const uint8_t *limit, int32_t *lastLength) {
  const uint8_t *const bound = to < limit ? to : limit;
  while (p < bound) {
    const uint8_t byte = *p;
    if (byte <= kCarriageReturn && IsStop(byte)) return true;
    const int32_t length = Utf8LeadLength(byte);
    *lastLength = length;
    p += length;
  }
  return p >= limit;
}

}  // namespace

#if TQ_X86
TQ_TARGET_SSE2 const uint8_t *ScanSse2(const uint8_t *p, const uint8_t *limit,
                                       int32_t *lastLength) {
  while (limit - p >= 16) {
    bool stopped = false;
    const uint8_t *const next = StepBlock<16>(p, Marks16(p), &stopped, lastLength);
    if (next == nullptr) [[unlikely]] {
      if (WalkTo(p, p + 16, limit, lastLength)) return p;
      continue;
    }
    p = next;
    if (stopped) return p;
  }
  return ScanScalar(p, limit, lastLength);
}

TQ_TARGET_AVX2 const uint8_t *ScanAvx2(const uint8_t *p, const uint8_t *limit,
                                       int32_t *lastLength) {
  while (limit - p >= 32) {
    bool stopped = false;
    const uint8_t *const next = StepBlock<32>(p, Marks32(p), &stopped, lastLength);
    if (next == nullptr) [[unlikely]] {
      if (WalkTo(p, p + 32, limit, lastLength)) return p;
      continue;
    }
    p = next;
    if (stopped) return p;
  }
  return ScanSse2(p, limit, lastLength);
}
#endif

#if TQ_X86
TQ_TARGET_SSE2 const uint8_t *FindStopSse2(const uint8_t *p, const uint8_t *limit) {
  const __m128i tab = _mm_set1_epi8(kTab);
  const __m128i lineFeed = _mm_set1_epi8(kLineFeed);
  const __m128i carriageReturn = _mm_set1_epi8(kCarriageReturn);
  for (; limit - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, tab), _mm_cmpeq_epi8(bytes, lineFeed)),
                     _mm_cmpeq_epi8(bytes, carriageReturn));
    if (const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(stops)); mask != 0) {
      return p + std::countr_zero(mask);
    }
  }
  return FindStopScalar(p, limit);
}

TQ_TARGET_AVX2 const uint8_t *FindStopAvx2(const uint8_t *p, const uint8_t *limit) {
  const __m256i tab = _mm256_set1_epi8(kTab);
  const __m256i lineFeed = _mm256_set1_epi8(kLineFeed);
  const __m256i carriageReturn = _mm256_set1_epi8(kCarriageReturn);
  for (; limit - p >= 32; p += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i stops = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(bytes, tab), _mm256_cmpeq_epi8(bytes, lineFeed)),
        _mm256_cmpeq_epi8(bytes, carriageReturn));
    if (const auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(stops)); mask != 0) {
      return p + std::countr_zero(mask);
    }
  }
  return FindStopSse2(p, limit);
}
#endif

#if TQ_X86
namespace {

// The fastest of a walk's versions that this processor runs.
template <typename Form>
Form Choose(Form avx2, Form sse2, Form scalar) {
  const uint32_t features = cpu::Features();
  if ((features & cpu::kAvx2) != 0) return avx2;
  if ((features & cpu::kSse2) != 0) return sse2;
  return scalar;
}

}  // namespace

FindStopForm ChosenFindStop() { return Choose(FindStopAvx2, FindStopSse2, FindStopScalar); }
ScanForm ChosenScan() { return Choose(ScanAvx2, ScanSse2, ScanScalar); }
#else
FindStopForm ChosenFindStop() { return FindStopScalar; }
ScanForm ChosenScan() { return ScanScalar; }
#endif

}  // namespace tq::utf8
