// utf16_kernel.h - the hot loops of the UTF-16 modes: converting a stretch
// of units of one or two UTF-8 bytes (ASCII among them), and counting the
// document bytes behind converted text. Internal: not part of the ABI.
//
// Text in alphabetic scripts in UTF-16 is mostly units below 0800, so the
// conversion spends its time in the first loop; the second runs over every
// byte the splitter consumes. The ASCII copy and the count come in four
// versions that must agree on every input: a plain loop, a word-at-a-time
// version for any 32- or 64-bit target, and SSE2 and AVX2 versions for x86
// processors that have them (core/cpu_features.h; the 32-bit builds assume
// neither). The stretch of one- and two-byte units has a plain version over
// the ASCII copy and SSSE3 and AVX2 versions that convert eight or sixteen
// units a step. ShortUnits, AsciiUnits and CountSourceBytes pick the fastest
// version the processor runs; the unit tests run all that it runs over the
// same inputs.
#ifndef TQ_SRC_UNICODE_UTF16_KERNEL_H
#define TQ_SRC_UNICODE_UTF16_KERNEL_H

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/cpu_features.h"
#include "core/swar.h"
#include "rules/short_unit_shuffles.h"

namespace tq::utf16 {

inline constexpr uint32_t kUnit = 2;

// The unit at `p`, two bytes in the document's order.
template <bool kBigEndian>
inline uint32_t UnitAt(const uint8_t *p) {
  return kBigEndian ? uint32_t{p[0]} << 8 | p[1] : uint32_t{p[1]} << 8 | p[0];
}

// The first byte of unit `n` at `units`.
inline const uint8_t *UnitStart(const uint8_t *units, uint32_t n) {
  return units + size_t{kUnit} * n;
}

// --- ASCII stretches ---------------------------------------------------------
//
// Each version copies the units below 0080 at the front of the `count` units
// at `units` to `dst`, one byte each, and returns how many it copied: all
// `count`, or the index of the first unit 0080 or above. The word and SSE2
// versions store whole blocks as far as `count` reaches, so bytes of `dst`
// past the returned count, but before dst + count, may be overwritten.

template <bool kBigEndian>
inline uint32_t AsciiUnitsScalar(const uint8_t *units, uint32_t count, uint8_t *dst) {
  uint32_t n = 0;
  for (; n < count; ++n) {
    const uint32_t unit = UnitAt<kBigEndian>(UnitStart(units, n));
    if (unit >= 0x80) break;
    dst[n] = static_cast<uint8_t>(unit);
  }
  return n;
}

// A word whose bytes in memory order alternate `even`, `odd`.
inline constexpr uint64_t Alternating(uint8_t even, uint8_t odd) {
  return std::bit_cast<uint64_t>(
      std::array<uint8_t, 8>{even, odd, even, odd, even, odd, even, odd});
}

// Four units at a time: bits that are zero in four units below 0080. In
// little-endian units the high byte is the odd one, in big-endian units the
// even one.
template <bool kBigEndian>
inline uint32_t AsciiUnitsSwar(const uint8_t *units, uint32_t count, uint8_t *dst) {
  constexpr uint64_t kNotAscii = kBigEndian ? Alternating(0xFF, 0x80) : Alternating(0x80, 0xFF);
  constexpr uint32_t kLow = kBigEndian ? 1 : 0;  // where the low byte of a unit is
  uint32_t n = 0;
  for (; count - n >= 4; n += 4) {
    const uint8_t *const p = UnitStart(units, n);
    if ((swar::Load(p) & kNotAscii) != 0) break;
    dst[n] = p[kLow];
    dst[n + 1] = p[kLow + 2];
    dst[n + 2] = p[kLow + 4];
    dst[n + 3] = p[kLow + 6];
  }
  return n + AsciiUnitsScalar<kBigEndian>(UnitStart(units, n), count - n, dst + n);
}

#if TQ_X86
// Sixteen units at a time. A 16-bit lane holds a little-endian unit as it
// is and a big-endian one with its bytes swapped, so one mask tests both
// orders for ASCII; a shift brings the big-endian text byte down, and the
// unsigned pack turns sixteen lanes below 0080 into their bytes. Lanes that
// are not ASCII pack to bytes past the count returned.
template <bool kBigEndian>
TQ_TARGET_SSE2 inline uint32_t AsciiUnitsSse2(const uint8_t *units, uint32_t count, uint8_t *dst) {
  const __m128i notAscii = _mm_set1_epi16(static_cast<int16_t>(kBigEndian ? 0x80FF : 0xFF80));
  const __m128i zero = _mm_setzero_si128();
  uint32_t n = 0;
  for (; count - n >= 16; n += 16) {
    const uint8_t *const p = UnitStart(units, n);
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
    __m128i low = first;
    __m128i high = second;
    if constexpr (kBigEndian) {
      low = _mm_srli_epi16(low, 8);
      high = _mm_srli_epi16(high, 8);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + n), _mm_packus_epi16(low, high));
    const __m128i stray = _mm_and_si128(_mm_or_si128(first, second), notAscii);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(stray, zero)) != 0xFFFF) {
      // Bit i is set where unit i is ASCII; the first clear bit ends the
      // stretch.
      const __m128i asciiFirst = _mm_cmpeq_epi16(_mm_and_si128(first, notAscii), zero);
      const __m128i asciiSecond = _mm_cmpeq_epi16(_mm_and_si128(second, notAscii), zero);
      const auto ascii =
          static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(asciiFirst, asciiSecond)));
      return n + static_cast<uint32_t>(std::countr_one(ascii));
    }
  }
  return n + AsciiUnitsSwar<kBigEndian>(UnitStart(units, n), count - n, dst + n);
}

// Thirty-two units at a time, as AsciiUnitsSse2 does sixteen. The 256-bit
// pack works within 128-bit halves, so a permutation puts its four
// quarters back in order.
template <bool kBigEndian>
TQ_TARGET_AVX2 inline uint32_t AsciiUnitsAvx2(const uint8_t *units, uint32_t count, uint8_t *dst) {
  const __m256i notAscii = _mm256_set1_epi16(static_cast<int16_t>(kBigEndian ? 0x80FF : 0xFF80));
  const __m256i zero = _mm256_setzero_si256();
  uint32_t n = 0;
  for (; count - n >= 32; n += 32) {
    const uint8_t *const p = UnitStart(units, n);
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    __m256i low = first;
    __m256i high = second;
    if constexpr (kBigEndian) {
      low = _mm256_srli_epi16(low, 8);
      high = _mm256_srli_epi16(high, 8);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + n),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8));
    const __m256i stray = _mm256_and_si256(_mm256_or_si256(first, second), notAscii);
    if (_mm256_testz_si256(stray, stray) == 0) {
      const __m256i asciiFirst = _mm256_cmpeq_epi16(_mm256_and_si256(first, notAscii), zero);
      const __m256i asciiSecond = _mm256_cmpeq_epi16(_mm256_and_si256(second, notAscii), zero);
      const __m256i packed =
          _mm256_permute4x64_epi64(_mm256_packs_epi16(asciiFirst, asciiSecond), 0xD8);
      const auto ascii = static_cast<uint32_t>(_mm256_movemask_epi8(packed));
      return n + static_cast<uint32_t>(std::countr_one(ascii));
    }
  }
  return n + AsciiUnitsSse2<kBigEndian>(UnitStart(units, n), count - n, dst + n);
}
#endif

template <bool kBigEndian>
[[gnu::always_inline]] inline uint32_t AsciiUnits(const uint8_t *units, uint32_t count,
                                                  uint8_t *dst) {
#if TQ_X86
  const uint32_t features = cpu::Features();
  if ((features & cpu::kAvx2) != 0) return AsciiUnitsAvx2<kBigEndian>(units, count, dst);
  if ((features & cpu::kSse2) != 0) return AsciiUnitsSse2<kBigEndian>(units, count, dst);
#endif
  return AsciiUnitsSwar<kBigEndian>(units, count, dst);
}

// --- characters of one or two bytes ------------------------------------------
//
// Text in the Latin, Greek, Cyrillic, Armenian, Hebrew and Arabic scripts is
// made of units below 0800, whose UTF-8 is one or two bytes. Each version
// converts such units at the front of the `count` units at `units` into
// UTF-8 at `dst`, whole characters within `room` bytes, and stops at the
// first unit 0800 or above (surrogates among them), at the count, or before
// a character that does not fit. The vector versions store whole blocks, so
// bytes of `dst` past those written, but before dst + room, may be
// overwritten; no store reaches dst + room.

// Units and bytes that a stretch took and gave.
struct Stretch {
  uint32_t units;
  uint32_t bytes;
};

// Unit by unit, with the ASCII among them copied by `ascii` (one of the
// AsciiUnits versions above) as far as it goes.
template <bool kBigEndian, uint32_t (*ascii)(const uint8_t *, uint32_t, uint8_t *)>
inline Stretch ShortUnitsWith(const uint8_t *units, uint32_t count, uint8_t *dst, uint32_t room) {
  uint32_t n = 0;
  uint32_t out = 0;
  while (n < count) {
    const uint32_t unit = UnitAt<kBigEndian>(UnitStart(units, n));
    if (unit < 0x80) {
      const uint32_t space = room - out;
      const uint32_t copied =
          ascii(UnitStart(units, n), count - n < space ? count - n : space, dst + out);
      if (copied == 0) break;  // no room left
      n += copied;
      out += copied;
      continue;
    }
    if (unit >= 0x800 || room - out < 2) break;
    dst[out] = static_cast<uint8_t>(0xC0 | unit >> 6);
    dst[out + 1] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
    n += 1;
    out += 2;
  }
  return {n, out};
}

template <bool kBigEndian>
inline Stretch ShortUnitsScalar(const uint8_t *units, uint32_t count, uint8_t *dst, uint32_t room) {
  return ShortUnitsWith<kBigEndian, AsciiUnitsScalar<kBigEndian>>(units, count, dst, room);
}

#if TQ_X86
// The two bytes of each 16-bit lane in the other order.
inline constexpr std::array<int8_t, 16> kSwapPairs = {1, 0, 3,  2,  5,  4,  7,  6,
                                                      9, 8, 11, 10, 13, 12, 15, 14};

// Eight units at a time: the lanes' bytes, then the shuffle that the set of
// two-byte units picks from the table. A block holding a unit 0800 or above
// gives the units before it and ends the stretch.
template <bool kBigEndian>
TQ_TARGET_SSSE3 inline Stretch ShortUnitsSsse3(const uint8_t *units, uint32_t count, uint8_t *dst,
                                               uint32_t room) {
  const __m128i swap = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kSwapPairs.data()));
  const __m128i notAscii = _mm_set1_epi16(static_cast<int16_t>(0xFF80));
  const __m128i notShort = _mm_set1_epi16(static_cast<int16_t>(0xF800));
  const __m128i zero = _mm_setzero_si128();
  uint32_t n = 0;
  uint32_t out = 0;
  for (; count - n >= 8 && room - out >= 16; n += 8) {
    __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i *>(UnitStart(units, n)));
    if constexpr (kBigEndian) u = _mm_shuffle_epi8(u, swap);
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(u, notAscii), zero);
    const __m128i fits = _mm_cmpeq_epi16(_mm_and_si128(u, notShort), zero);
    // Bits 0-7: the ASCII units; bits 8-15: the units below 0800.
    const auto marks = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(ascii, fits)));
    if (marks < 0xFF00) {
      const auto taken = static_cast<uint32_t>(std::countr_one(marks >> 8));
      if (std::countr_one(marks & 0xFF) >= static_cast<int>(taken)) {
        // Only ASCII before the stop (the gaps in CJK text): the lanes'
        // low bytes as they are.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + out), _mm_packus_epi16(u, u));
        return {n + taken, out + taken};
      }
    }
    uint32_t taken = 0;
    const uint32_t bytes = tqrules::ShortUnitStepSsse3(u, ascii, marks, dst + out, &taken);
    if (taken < 8) return {n + taken, out + bytes};
    out += bytes;
  }
  const Stretch rest = ShortUnitsWith<kBigEndian, AsciiUnitsSse2<kBigEndian>>(
      UnitStart(units, n), count - n, dst + out, room - out);
  return {n + rest.units, out + rest.bytes};
}

// Sixteen units at a time, eight in each 128-bit half as ShortUnitsSsse3
// does them; the second half's bytes are stored after the first half's.
template <bool kBigEndian>
TQ_TARGET_AVX2 inline Stretch ShortUnitsAvx2(const uint8_t *units, uint32_t count, uint8_t *dst,
                                             uint32_t room) {
  const __m256i swap = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(kSwapPairs.data())));
  const __m256i notAscii = _mm256_set1_epi16(static_cast<int16_t>(0xFF80));
  const __m256i notShort = _mm256_set1_epi16(static_cast<int16_t>(0xF800));
  const __m256i zero = _mm256_setzero_si256();
  uint32_t n = 0;
  uint32_t out = 0;
  for (; count - n >= 16 && room - out >= 32; n += 16) {
    __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(UnitStart(units, n)));
    if constexpr (kBigEndian) u = _mm256_shuffle_epi8(u, swap);
    const __m256i ascii = _mm256_cmpeq_epi16(_mm256_and_si256(u, notAscii), zero);
    const __m256i fits = _mm256_cmpeq_epi16(_mm256_and_si256(u, notShort), zero);
    // Per half, eight bits of ASCII units, then eight of units below 0800.
    const auto marks = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(ascii, fits)));
    const uint32_t fitting = (marks >> 8 & 0xFF) | (marks >> 16 & 0xFF00);
    if (fitting != 0xFFFF) {
      const auto taken = static_cast<uint32_t>(std::countr_one(fitting));
      const uint32_t asciiUnits = (marks & 0xFF) | (marks >> 8 & 0xFF00);
      if (std::countr_one(asciiUnits) >= static_cast<int>(taken)) {
        // Only ASCII before the stop (the gaps in CJK text): the lanes'
        // low bytes as they are.
        _mm_storeu_si128(
            reinterpret_cast<__m128i *>(dst + out),
            _mm_packus_epi16(_mm256_castsi256_si128(u), _mm256_extracti128_si256(u, 1)));
        return {n + taken, out + taken};
      }
    }
    uint32_t taken = 0;
    const uint32_t bytes = tqrules::ShortUnitStepAvx2(u, ascii, marks, dst + out, &taken);
    if (taken < 16) return {n + taken, out + bytes};
    out += bytes;
  }
  const Stretch rest =
      ShortUnitsSsse3<kBigEndian>(UnitStart(units, n), count - n, dst + out, room - out);
  return {n + rest.units, out + rest.bytes};
}
#endif

template <bool kBigEndian>
[[gnu::always_inline]] inline Stretch ShortUnits(const uint8_t *units, uint32_t count, uint8_t *dst,
                                                 uint32_t room) {
#if TQ_X86
  const uint32_t features = cpu::Features();
  if ((features & cpu::kAvx2) != 0) return ShortUnitsAvx2<kBigEndian>(units, count, dst, room);
  if ((features & cpu::kSsse3) != 0) return ShortUnitsSsse3<kBigEndian>(units, count, dst, room);
#endif
  return ShortUnitsWith<kBigEndian, AsciiUnits<kBigEndian>>(units, count, dst, room);
}

// --- source bytes ------------------------------------------------------------
//
// Each version gives the number of UTF-16 bytes behind UTF-8 text that the
// conversion wrote: every character has one byte outside 80-BF and came
// from one unit, those of four bytes begin with F0-F4 and came from a pair.

inline uint32_t SourceBytesScalar(const uint8_t *text, const uint8_t *end) {
  uint32_t units = 0;
  for (; text < end; ++text) units += ((*text & 0xC0) != 0x80) + (*text >= 0xF0);
  return kUnit * units;
}

// The number of bytes whose top bit is set in a mask of top bits: one
// multiplication sums them into the highest byte.
inline uint32_t MarkedBytes(uint64_t mask) {
  return static_cast<uint32_t>(((mask >> 7) * 0x0101010101010101u) >> 56);
}

// Eight bytes at a time: shifted up by one, two and three, a byte's next
// bits meet its top bit within the same byte.
inline uint32_t SourceBytesSwar(const uint8_t *text, const uint8_t *end) {
  uint32_t units = 0;
  for (; end - text >= 8; text += 8) {
    const uint64_t word = swar::Load(text);
    const uint64_t follow = word & ~(word << 1) & swar::kHighBits;
    const uint64_t fourByte = word & (word << 1) & (word << 2) & (word << 3) & swar::kHighBits;
    units += 8 - MarkedBytes(follow) + MarkedBytes(fourByte);
  }
  return kUnit * units + SourceBytesScalar(text, end);
}

#if TQ_X86
// Sixteen bytes at a time into per-lane counters. As signed bytes, 80-BF
// are -128 to -65, so a signed comparison with BF (-65) finds the others;
// F0-FF are the bytes that an unsigned maximum with F0 leaves as they are. A
// lane gains at most two a step, so 127 steps fit its byte before the
// counters are summed.
TQ_TARGET_SSE2 inline uint32_t SourceBytesSse2(const uint8_t *text, const uint8_t *end) {
  const __m128i lastFollow = _mm_set1_epi8(static_cast<char>(0xBF));
  const __m128i firstOfFour = _mm_set1_epi8(static_cast<char>(0xF0));
  const __m128i zero = _mm_setzero_si128();
  uint32_t units = 0;
  while (end - text >= 16) {
    const auto blocks = static_cast<uint32_t>((end - text) / 16);
    const uint32_t steps = blocks < 127 ? blocks : 127;
    __m128i counts = zero;
    for (uint32_t i = 0; i < steps; ++i, text += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text));
      // All ones (-1) in a lane that begins a character, and again in one
      // that begins a four-byte character.
      const __m128i lead = _mm_cmpgt_epi8(bytes, lastFollow);
      const __m128i four = _mm_cmpeq_epi8(_mm_max_epu8(bytes, firstOfFour), bytes);
      counts = _mm_sub_epi8(_mm_sub_epi8(counts, lead), four);
    }
    const __m128i sums = _mm_sad_epu8(counts, zero);
    units += static_cast<uint32_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
  return kUnit * units + SourceBytesScalar(text, end);
}

// Thirty-two bytes at a time, as SourceBytesSse2 does sixteen.
TQ_TARGET_AVX2 inline uint32_t SourceBytesAvx2(const uint8_t *text, const uint8_t *end) {
  const __m256i lastFollow = _mm256_set1_epi8(static_cast<char>(0xBF));
  const __m256i firstOfFour = _mm256_set1_epi8(static_cast<char>(0xF0));
  const __m256i zero = _mm256_setzero_si256();
  uint32_t units = 0;
  while (end - text >= 32) {
    const auto blocks = static_cast<uint32_t>((end - text) / 32);
    const uint32_t steps = blocks < 127 ? blocks : 127;
    __m256i counts = zero;
    for (uint32_t i = 0; i < steps; ++i, text += 32) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text));
      const __m256i lead = _mm256_cmpgt_epi8(bytes, lastFollow);
      const __m256i four = _mm256_cmpeq_epi8(_mm256_max_epu8(bytes, firstOfFour), bytes);
      counts = _mm256_sub_epi8(_mm256_sub_epi8(counts, lead), four);
    }
    const __m256i sums = _mm256_sad_epu8(counts, zero);
    const __m128i halves =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    units += static_cast<uint32_t>(_mm_cvtsi128_si32(halves)) +
             static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
  }
  return kUnit * units + SourceBytesSse2(text, end);
}
#endif

inline uint32_t CountSourceBytes(const uint8_t *text, const uint8_t *end) {
#if TQ_X86
  const uint32_t features = cpu::Features();
  if ((features & cpu::kAvx2) != 0) return SourceBytesAvx2(text, end);
  if ((features & cpu::kSse2) != 0) return SourceBytesSse2(text, end);
#endif
  return SourceBytesSwar(text, end);
}

}  // namespace tq::utf16

#endif  // TQ_SRC_UNICODE_UTF16_KERNEL_H
