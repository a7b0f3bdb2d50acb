// scan_kernel.h - finding the next byte that ends a byte-text run, and
// copying the run to its record on the way; listing a stretch's control
// bytes at once (below). Internal: not part of the ABI.
//
// Five byte values end a run: tab 09, line feed 0A, form feed 0C, carriage
// return 0D and the end-of-file mark 1A. Ordinary prose has one of them
// every few dozen bytes at most, so these searches are the byte-text path's
// hot loops. Each version first looks for any byte below 20, which text
// rarely holds but for those five, and only then at the byte itself.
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

// Listing the control bytes of a stretch at once, for the unfiltered
// byte-text walk (byte_text.cpp): it takes the offsets of the bytes below
// 20 in a stretch of its chunk in one pass without a branch per run, then
// goes from one to the next. Prose has a line end every few dozen bytes, so
// a search per run would end on a mispredicted branch at nearly every line;
// the list costs the same whatever the line lengths are. The versions are
// the same four as above (the AVX2 one also needs kBmi), and the unit tests
// run all that the processor runs against the plain rule.
//
// Each version writes, for [from, to) of `bytes`, the offsets from `bytes`
// of the bytes below 20 to found[0..count) in order and returns count,
// leaving out every LF whose byte before it (at offset 0 there is none) is
// a CR: the walk takes such a pair as one line end at its CR. It may write
// up to kListSlack entries past found[count] (the vector form stores a
// word's first offsets whether or not they exist), so `found` needs room
// for (to - from) + kListSlack entries. Offsets fit in sixteen bits: the
// stretches lie inside one chunk.
inline constexpr int32_t kListSlack = 4;

inline constexpr bool IsPairedLineFeed(const uint8_t *bytes, int32_t at) {
  return bytes[at] == 0x0A && at > 0 && bytes[at - 1] == 0x0D;
}

// Appends base + i for each set bit i of `bits`, lowest first.
inline int32_t AppendOffsets(uint64_t bits, int32_t base, uint16_t *found, int32_t count) {
  for (; bits != 0; bits &= bits - 1) {
    found[count++] = static_cast<uint16_t>(base + std::countr_zero(bits));
  }
  return count;
}

inline int32_t ListScalar(const uint8_t *bytes, int32_t from, int32_t to, uint16_t *found) {
  int32_t count = 0;
  for (int32_t at = from; at < to; ++at) {
    if (bytes[at] < 0x20 && !IsPairedLineFeed(bytes, at))
      found[count++] = static_cast<uint16_t>(at);
  }
  return count;
}

// Eight bytes at a time, with ScanSwar's exact test for bytes below 20;
// each one found is then judged as ListScalar judges it.
inline int32_t ListSwar(const uint8_t *bytes, int32_t from, int32_t to, uint16_t *found) {
  int32_t count = 0;
  int32_t at = from;
  for (; to - at >= 8; at += 8) {
    const uint64_t word = swar::Load(bytes + at);
    uint64_t below = ~(((word | swar::kHighBits) - swar::Broadcast(0x20)) | word) & swar::kHighBits;
    for (; below != 0; below &= below - 1) {
      const int32_t offset = at + (std::countr_zero(below) >> 3);
      if (!IsPairedLineFeed(bytes, offset)) found[count++] = static_cast<uint16_t>(offset);
    }
  }
  return count + ListScalar(bytes, at, to, found + count);
}

#if TQ_X86
// The bytes below 20 of the sixteen at p, but an LF after a CR: the bytes
// one place back come from p - 1, which must be readable.
TQ_TARGET_SSE2 inline uint32_t ListedSse2(const uint8_t *p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p - 1));
  const __m128i below = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
  const __m128i paired = _mm_and_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x0A)),
                                       _mm_cmpeq_epi8(before, _mm_set1_epi8(0x0D)));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_andnot_si128(paired, below)));
}

// Sixty-four bytes at a time as four blocks of sixteen. Offset 0 has no
// byte before it and goes through the scalar test first.
TQ_TARGET_SSE2 inline int32_t ListSse2(const uint8_t *bytes, int32_t from, int32_t to,
                                       uint16_t *found) {
  int32_t count = 0;
  int32_t at = from;
  if (at == 0 && to > 0) count = ListScalar(bytes, 0, ++at, found);
  for (; to - at >= 64; at += 64) {
    uint64_t bits = 0;
    for (int32_t block = 0; block < 64; block += 16) {
      bits |= static_cast<uint64_t>(ListedSse2(bytes + at + block)) << block;
    }
    count = AppendOffsets(bits, at, found, count);
  }
  return count + ListSwar(bytes, at, to, found + count);
}

// The bytes of `below`, those of the thirty-two `bytes` at p below 20, but
// an LF after a CR: the bytes one place back come from p - 1, which must be
// readable.
TQ_TARGET_AVX2 [[gnu::always_inline]] inline uint32_t ListedAvx2(const uint8_t *p, __m256i bytes,
                                                                 __m256i below) {
  const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p - 1));
  const __m256i paired = _mm256_and_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(0x0A)),
                                          _mm256_cmpeq_epi8(before, _mm256_set1_epi8(0x0D)));
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_andnot_si256(paired, below)));
}

// The offsets of a word's set bits. Its first four are stored
// unconditionally (those past its last set bit are overwritten or lie past
// the count), so that a word with at most four listed bytes, as prose has
// them, costs no branch that depends on them.
TQ_TARGET_AVX2_BMI inline int32_t AppendOffsetsBmi(uint64_t bits, int32_t base, uint16_t *found,
                                                   int32_t count) {
  const int marked = std::popcount(bits);
  uint16_t *const first = found + count;
  first[0] = static_cast<uint16_t>(base + std::countr_zero(bits));
  bits &= bits - 1;
  first[1] = static_cast<uint16_t>(base + std::countr_zero(bits));
  bits &= bits - 1;
  first[2] = static_cast<uint16_t>(base + std::countr_zero(bits));
  bits &= bits - 1;
  first[3] = static_cast<uint16_t>(base + std::countr_zero(bits));
  bits &= bits - 1;
  if (marked > 4) [[unlikely]] {
    AppendOffsets(bits, base, found, count + 4);
  }
  return count + marked;
}

// A hundred and twenty-eight bytes at a time as four blocks of thirty-two;
// a stretch of them without a listed byte (inside a long line) costs one
// branch.
TQ_TARGET_AVX2_BMI inline int32_t ListAvx2(const uint8_t *bytes, int32_t from, int32_t to,
                                           uint16_t *found) {
  int32_t count = 0;
  int32_t at = from;
  if (at == 0 && to > 0) count = ListScalar(bytes, 0, ++at, found);
  // A stretch shorter than one block goes as ListSse2 takes it; a longer one
  // has the 33 bytes that its last block needs.
  if (to - at < 32) return count + ListSse2(bytes, at, to, found + count);
  const __m256i top = _mm256_set1_epi8(0x1F);
  for (; to - at >= 128; at += 128) {
    const uint8_t *const p = bytes + at;
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 64));
    const __m256i v3 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 96));
    const __m256i b0 = _mm256_cmpeq_epi8(_mm256_min_epu8(v0, top), v0);
    const __m256i b1 = _mm256_cmpeq_epi8(_mm256_min_epu8(v1, top), v1);
    const __m256i b2 = _mm256_cmpeq_epi8(_mm256_min_epu8(v2, top), v2);
    const __m256i b3 = _mm256_cmpeq_epi8(_mm256_min_epu8(v3, top), v3);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(b0, b1), _mm256_or_si256(b2, b3));
    if (_mm256_testz_si256(any, any) != 0) continue;
    const uint64_t low = ListedAvx2(p, v0, b0) | static_cast<uint64_t>(ListedAvx2(p + 32, v1, b1))
                                                     << 32;
    const uint64_t high =
        ListedAvx2(p + 64, v2, b2) | static_cast<uint64_t>(ListedAvx2(p + 96, v3, b3)) << 32;
    count = AppendOffsetsBmi(low, at, found, count);
    count = AppendOffsetsBmi(high, at + 64, found, count);
  }
  // The rest in blocks of thirty-two, the last one reaching back over bytes
  // already listed (whose bits are shifted out).
  for (; to - at >= 32; at += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes + at));
    count = AppendOffsetsBmi(
        ListedAvx2(bytes + at, v, _mm256_cmpeq_epi8(_mm256_min_epu8(v, top), v)), at, found, count);
  }
  if (at < to) {
    const uint8_t *const p = bytes + to - 32;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const uint32_t bits = ListedAvx2(p, v, _mm256_cmpeq_epi8(_mm256_min_epu8(v, top), v));
    count = AppendOffsetsBmi(bits >> (32 - (to - at)), at, found, count);
  }
  return count;
}
#endif

// The fastest version this processor runs.
inline int32_t ListControlBytes(const uint8_t *bytes, int32_t from, int32_t to, uint16_t *found) {
#if TQ_X86
  const uint32_t features = cpu::Features();
  if ((features & (cpu::kAvx2 | cpu::kBmi)) == (cpu::kAvx2 | cpu::kBmi)) {
    return ListAvx2(bytes, from, to, found);
  }
#if defined(__SSE2__)
  return ListSse2(bytes, from, to, found);
#else
  if ((features & cpu::kSse2) != 0) return ListSse2(bytes, from, to, found);
#endif
#endif
  return ListSwar(bytes, from, to, found);
}

}  // namespace tq

#endif  // TQ_SRC_BYTETEXT_SCAN_KERNEL_H
