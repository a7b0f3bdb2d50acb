// vector_kernels.cpp - the scalar, SSE2 and AVX2 forms of the host's text
// kernels and the choice among them. The build assumes neither vector set
// (the 32-bit builds run on a plain i686): the vector forms carry their set
// as a function attribute and run only once cpuid said the processor has it.
#include "toolkit/vector_kernels.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "rules/short_unit_shuffles.h"
#include "toolkit/utf8.h"

#if defined(__x86_64__) || defined(__i386__)
#define TQ_HOST_X86 1
#include <cpuid.h>
#include <immintrin.h>
#else
#define TQ_HOST_X86 0
#endif

namespace tqhost {
namespace {

uint32_t UnitAt(const uint8_t *u, bool bigEndian) {
  return bigEndian ? uint32_t{u[0]} << 24 | uint32_t{u[1]} << 16 | uint32_t{u[2]} << 8 | u[3]
                   : uint32_t{u[3]} << 24 | uint32_t{u[2]} << 16 | uint32_t{u[1]} << 8 | u[0];
}

size_t AsciiUtf32Scalar(const uint8_t *source, size_t units, bool bigEndian, uint8_t *destination) {
  size_t i = 0;
  for (; i < units; ++i) {
    const uint32_t c = UnitAt(source + 4 * i, bigEndian);
    if (c >= 0x80) break;
    destination[i] = static_cast<uint8_t>(c);
  }
  return i;
}

using AsciiUtf32Kernel = size_t (*)(const uint8_t *, size_t, bool, uint8_t *);

// ShortUtf32Prefix unit by unit, with the ASCII among the units copied by
// `ascii` as far as it goes.
template <AsciiUtf32Kernel ascii>
ShortUtf32Run ShortUtf32With(const uint8_t *source, size_t units, bool bigEndian,
                             uint8_t *destination, size_t room) {
  size_t i = 0;
  size_t out = 0;
  while (i < units) {
    const uint32_t c = UnitAt(source + 4 * i, bigEndian);
    if (c < 0x80) {
      const size_t copied =
          ascii(source + 4 * i, std::min(units - i, room - out), bigEndian, destination + out);
      if (copied == 0) break;  // no room left
      i += copied;
      out += copied;
      continue;
    }
    if (c >= 0x800 || room - out < 2) break;
    destination[out] = static_cast<uint8_t>(0xC0 | c >> 6);
    destination[out + 1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    i += 1;
    out += 2;
  }
  return {i, out};
}

#if TQ_HOST_X86
// The processor's vector sets: bit 0 SSE2, bit 1 AVX2 with the operating
// system saving the YMM registers, bit 2 SSSE3.
unsigned ProbeSets() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  unsigned sets = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return sets;
  if ((edx & bit_SSE2) != 0) sets |= 1u;
  if ((ecx & bit_SSSE3) != 0) sets |= 4u;
  bool ymmSaved = false;
  if ((ecx & bit_OSXSAVE) != 0 && (ecx & bit_AVX) != 0) {
    uint32_t low;
    uint32_t high;
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));  // xgetbv
    ymmSaved = (low & 0x6u) == 0x6u;
  }
  if (ymmSaved && __get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    if ((ebx & bit_AVX2) != 0) sets |= 2u;
  }
  return sets;
}

[[gnu::target("sse2")]] size_t AsciiPrefixSse2(const uint8_t *text, size_t count) {
  size_t at = 0;
  for (; at + 16 <= count; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
    if (const int high = _mm_movemask_epi8(v); high != 0) {
      return at + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(high)));
    }
  }
  return at + AsciiRun(text + at, count - at);
}

[[gnu::target("avx2")]] size_t AsciiPrefixAvx2(const uint8_t *text, size_t count) {
  size_t at = 0;
  for (; at + 32 <= count; at += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + at));
    if (const int high = _mm256_movemask_epi8(v); high != 0) {
      return at + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(high)));
    }
  }
  return at + AsciiRun(text + at, count - at);
}

// The bytes of `input` shifted by `n` with the last ones of `before`
// coming in: for each byte, the byte n places before it.
template <int n>
[[gnu::target("avx2")]] __m256i Before(__m256i input, __m256i before) {
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(before, input, 0x21), 16 - n);
}

// What a byte may be by the byte before it and by the nibbles of both:
// each bit a fault that a pair of bytes can show, set in all three tables
// only where the pair shows it.
constexpr uint8_t kTooShort = 1 << 0;  // a lead not followed by a continuation
constexpr uint8_t kTooLong = 1 << 1;   // a continuation after ASCII
constexpr uint8_t kOverlong3 = 1 << 2;
constexpr uint8_t kTooLarge = 1 << 3;
constexpr uint8_t kSurrogate = 1 << 4;
constexpr uint8_t kOverlong2 = 1 << 5;
constexpr uint8_t kTooLarge1000 = 1 << 6;
constexpr uint8_t kOverlong4 = 1 << 6;
constexpr uint8_t kTwoConts = 1 << 7;  // a continuation after a continuation
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

[[gnu::target("avx2")]] __m256i Table(const uint8_t (&t)[16]) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t)));
}

constexpr uint8_t kByte1High[16] = {kTooLong,
                                    kTooLong,
                                    kTooLong,
                                    kTooLong,
                                    kTooLong,
                                    kTooLong,
                                    kTooLong,
                                    kTooLong,
                                    kTwoConts,
                                    kTwoConts,
                                    kTwoConts,
                                    kTwoConts,
                                    kTooShort | kOverlong2,
                                    kTooShort,
                                    kTooShort | kOverlong3 | kSurrogate,
                                    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
constexpr uint8_t kByte1Low[16] = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                   kCarry | kOverlong2,
                                   kCarry,
                                   kCarry,
                                   kCarry | kTooLarge,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
                                   kCarry | kTooLarge | kTooLarge1000,
                                   kCarry | kTooLarge | kTooLarge1000};
constexpr uint8_t kByte2High[16] = {
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort};

[[gnu::target("avx2")]] size_t WellFormedAvx2(const uint8_t *text, size_t count,
                                              AsciiPrefixKernel asciiRun);

// Four units at `u` as little-endian words, whatever the text's order.
[[gnu::target("sse2")]] __m128i FourUnitsSse2(const uint8_t *u, bool bigEndian) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u));
  if (bigEndian) {
    // Reverse the bytes of each word: swap the bytes of each half-word,
    // then the half-words.
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    v = _mm_shufflelo_epi16(v, 0xB1);
    v = _mm_shufflehi_epi16(v, 0xB1);
  }
  return v;
}

[[gnu::target("sse2")]] size_t AsciiUtf32Sse2(const uint8_t *source, size_t units, bool bigEndian,
                                              uint8_t *destination) {
  size_t i = 0;
  const __m128i notAscii = _mm_set1_epi32(~0x7F);
  const __m128i zero = _mm_setzero_si128();
  for (; i + 8 <= units; i += 8) {
    const __m128i a = FourUnitsSse2(source + 4 * i, bigEndian);
    const __m128i b = FourUnitsSse2(source + 4 * i + 16, bigEndian);
    // Four mask bits a unit, set for a unit below 0x80.
    const auto ascii = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(a, notAscii), zero)) |
        _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(b, notAscii), zero)) << 16);
    // The packs keep the low bytes of the units below 0x80 as they are;
    // the bytes of the others are written over by the caller.
    const __m128i words = _mm_packs_epi32(a, b);
    const __m128i bytes = _mm_packus_epi16(words, words);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(destination + i), bytes);
    if (ascii != 0xFFFFFFFFu) return i + static_cast<size_t>(std::countr_zero(~ascii)) / 4;
  }
  return i + AsciiUtf32Scalar(source + 4 * i, units - i, bigEndian, destination + i);
}

[[gnu::target("avx2")]] size_t AsciiUtf32Avx2(const uint8_t *source, size_t units, bool bigEndian,
                                              uint8_t *destination) {
  size_t i = 0;
  const __m256i notAscii = _mm256_set1_epi32(~0x7F);
  const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2,
                                        1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  // The low byte of each word, gathered into the first four bytes of each
  // lane.
  const __m256i lows =
      _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  for (; i + 8 <= units; i += 8) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + 4 * i));
    if (bigEndian) v = _mm256_shuffle_epi8(v, swap);
    // A mask bit a unit, set for a unit below 0x80.
    const auto ascii = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(
        _mm256_cmpeq_epi32(_mm256_and_si256(v, notAscii), _mm256_setzero_si256()))));
    // The low bytes of all eight; those of the units from 0x80 on are
    // written over by the caller.
    const __m256i picked = _mm256_shuffle_epi8(v, lows);
    const uint32_t first = static_cast<uint32_t>(_mm256_extract_epi32(picked, 0));
    const uint32_t second = static_cast<uint32_t>(_mm256_extract_epi32(picked, 4));
    std::memcpy(destination + i, &first, 4);
    std::memcpy(destination + i + 4, &second, 4);
    if (ascii != 0xFFu) return i + static_cast<size_t>(std::countr_zero(~ascii));
  }
  return i + AsciiUtf32Scalar(source + 4 * i, units - i, bigEndian, destination + i);
}

// Each 32-bit unit's bytes reversed within its word for a big-endian text,
// left in place for a little-endian one.
[[gnu::target("ssse3")]] __m128i UnitOrderSsse3(bool bigEndian) {
  return bigEndian ? _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12)
                   : _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// Eight units a step. The signed pack keeps every unit below 0x800 as it
// is (what it makes of the others is not used); a step whose eight do not
// all fit gives the units before the first that does not and ends the run.
[[gnu::target("ssse3")]] ShortUtf32Run ShortUtf32Ssse3(const uint8_t *source, size_t units,
                                                       bool bigEndian, uint8_t *destination,
                                                       size_t room) {
  const __m128i order = UnitOrderSsse3(bigEndian);
  const __m128i notShort = _mm_set1_epi32(~0x7FF);
  const __m128i notAscii = _mm_set1_epi16(static_cast<int16_t>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  size_t out = 0;
  for (; units - i >= 8 && room - out >= 16; i += 8) {
    const __m128i a =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 4 * i)), order);
    const __m128i b = _mm_shuffle_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 4 * i + 16)), order);
    const __m128i fits = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_and_si128(a, notShort), zero),
                                         _mm_cmpeq_epi32(_mm_and_si128(b, notShort), zero));
    const __m128i u = _mm_packs_epi32(a, b);
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(u, notAscii), zero);
    // Bits 0-7: the ASCII units; bits 8-15: the units below 0x800.
    const auto marks = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(ascii, fits)));
    uint32_t taken = 0;
    const uint32_t bytes = tqrules::ShortUnitStepSsse3(u, ascii, marks, destination + out, &taken);
    if (taken < 8) return {i + taken, out + bytes};
    out += bytes;
  }
  const ShortUtf32Run rest = ShortUtf32With<AsciiUtf32Sse2>(source + 4 * i, units - i, bigEndian,
                                                            destination + out, room - out);
  return {i + rest.units, out + rest.bytes};
}

// Sixteen units a step, eight in each 128-bit half as ShortUtf32Ssse3
// makes them; the second half's bytes are stored after the first half's.
// The packs work within halves, so a permutation puts the units back in
// order first.
[[gnu::target("avx2")]] ShortUtf32Run ShortUtf32Avx2(const uint8_t *source, size_t units,
                                                     bool bigEndian, uint8_t *destination,
                                                     size_t room) {
  const __m256i order = _mm256_broadcastsi128_si256(UnitOrderSsse3(bigEndian));
  const __m256i notShort = _mm256_set1_epi32(~0x7FF);
  const __m256i notAscii = _mm256_set1_epi16(static_cast<int16_t>(0xFF80));
  const __m256i zero = _mm256_setzero_si256();
  size_t i = 0;
  size_t out = 0;
  for (; units - i >= 16 && room - out >= 32; i += 16) {
    const __m256i a = _mm256_shuffle_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + 4 * i)), order);
    const __m256i b = _mm256_shuffle_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + 4 * i + 32)), order);
    const __m256i fits = _mm256_permute4x64_epi64(
        _mm256_packs_epi32(_mm256_cmpeq_epi32(_mm256_and_si256(a, notShort), zero),
                           _mm256_cmpeq_epi32(_mm256_and_si256(b, notShort), zero)),
        0xD8);
    const __m256i u = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
    const __m256i ascii = _mm256_cmpeq_epi16(_mm256_and_si256(u, notAscii), zero);
    // Per half: eight bits of ASCII units, then eight of units below 0x800.
    const auto marks = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(ascii, fits)));
    uint32_t taken = 0;
    const uint32_t bytes = tqrules::ShortUnitStepAvx2(u, ascii, marks, destination + out, &taken);
    if (taken < 16) return {i + taken, out + bytes};
    out += bytes;
  }
  const ShortUtf32Run rest =
      ShortUtf32Ssse3(source + 4 * i, units - i, bigEndian, destination + out, room - out);
  return {i + rest.units, out + rest.bytes};
}

// The faults of the 32 bytes of `input`, `before` the 32 before them:
// not zero when any byte is no part of a well-formed sequence (a sequence
// that runs on past `input` is no fault yet).
[[gnu::target("avx2")]] __m256i Faults(__m256i input, __m256i before) {
  const __m256i low = _mm256_set1_epi8(0x0F);
  const __m256i prev1 = Before<1>(input, before);
  const __m256i high1 = _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low);
  const __m256i low1 = _mm256_and_si256(prev1, low);
  const __m256i high2 = _mm256_and_si256(_mm256_srli_epi16(input, 4), low);
  const __m256i special =
      _mm256_and_si256(_mm256_and_si256(_mm256_shuffle_epi8(Table(kByte1High), high1),
                                        _mm256_shuffle_epi8(Table(kByte1Low), low1)),
                       _mm256_shuffle_epi8(Table(kByte2High), high2));
  // The bytes that must be the third or fourth of a sequence: after a
  // three- or four-byte lead two places back, a four-byte lead three back.
  const __m256i third = _mm256_subs_epu8(Before<2>(input, before), _mm256_set1_epi8(0x60));
  const __m256i fourth =
      _mm256_subs_epu8(Before<3>(input, before), _mm256_set1_epi8(static_cast<char>(0x70)));
  const __m256i must23 =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(must23, special);
}

size_t WellFormedAvx2(const uint8_t *text, size_t count, AsciiPrefixKernel asciiRun) {
  size_t at = 0;
  __m256i before = _mm256_setzero_si256();
  for (; at + 32 <= count; at += 32) {
    const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + at));
    const __m256i faults = Faults(input, before);
    if (!_mm256_testz_si256(faults, faults)) break;
    before = input;
  }
  if (at + 32 > count && at < count) {
    // The last bytes as a block of their own, padded with zeros (ASCII,
    // so that a sequence cut by the end shows as a fault), after the three
    // bytes before them.
    uint8_t padded[64] = {};
    const size_t kept = at < 3 ? at : 3;
    std::memcpy(padded + 32 - kept, text + at - kept, kept);
    std::memcpy(padded + 32, text + at, count - at);
    const __m256i faults =
        Faults(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(padded + 32)),
               _mm256_loadu_si256(reinterpret_cast<const __m256i *>(padded)));
    if (_mm256_testz_si256(faults, faults)) return count;
  }
  // Every character that ends before `at` is well-formed; the one that
  // `at` cuts (or the fault) is left to the careful walk, from its lead.
  size_t from = at;
  while (from > 0 && at - from < 3 && (text[from - 1] & 0xC0) == 0x80) --from;
  if (from > 0 && text[from - 1] >= 0xC0) --from;
  return from + WellFormedRest(text + from, count - from, asciiRun);
}
#endif

using ShortUtf32Kernel = ShortUtf32Run (*)(const uint8_t *, size_t, bool, uint8_t *, size_t);

struct Kernels {
  AsciiPrefixKernel asciiPrefix;
  AsciiUtf32Kernel asciiUtf32;
  ShortUtf32Kernel shortUtf32;
};

Kernels KernelsFor(KernelForm form) {
  switch (form) {
#if TQ_HOST_X86
    case KernelForm::kAvx2:
      return {AsciiPrefixAvx2, AsciiUtf32Avx2, ShortUtf32Avx2};
    case KernelForm::kSsse3:
      return {AsciiPrefixSse2, AsciiUtf32Sse2, ShortUtf32Ssse3};
    case KernelForm::kSse2:
      return {AsciiPrefixSse2, AsciiUtf32Sse2, ShortUtf32With<AsciiUtf32Sse2>};
#endif
    default:
      return {AsciiRun, AsciiUtf32Scalar, ShortUtf32With<AsciiUtf32Scalar>};
  }
}

// Chosen on the first use; a thread that gets there at the same time
// waits for the one choice.
const Kernels &Best() {
  static const Kernels best = KernelsFor(BestKernelForm());
  return best;
}

}  // namespace

bool HasKernelForm(KernelForm form) {
#if TQ_HOST_X86
  static const unsigned sets = ProbeSets();
  switch (form) {
    case KernelForm::kScalar:
      return true;
    case KernelForm::kSse2:
      return (sets & 1u) != 0;
    case KernelForm::kSsse3:
      return (sets & 4u) != 0;
    case KernelForm::kAvx2:
      return (sets & 2u) != 0;
  }
  return false;
#else
  return form == KernelForm::kScalar;
#endif
}

KernelForm BestKernelForm() {
  if (HasKernelForm(KernelForm::kAvx2)) return KernelForm::kAvx2;
  if (HasKernelForm(KernelForm::kSsse3)) return KernelForm::kSsse3;
  if (HasKernelForm(KernelForm::kSse2)) return KernelForm::kSse2;
  return KernelForm::kScalar;
}

size_t AsciiPrefix(const uint8_t *text, size_t count) { return Best().asciiPrefix(text, count); }

AsciiPrefixKernel BestAsciiPrefix() { return Best().asciiPrefix; }

AsciiPrefixKernel AsciiPrefixKernelIn(KernelForm form) { return KernelsFor(form).asciiPrefix; }

WellFormedKernel WellFormedUtf8Avx2() {
#if TQ_HOST_X86
  if (HasKernelForm(KernelForm::kAvx2)) return WellFormedAvx2;
#endif
  return nullptr;
}

size_t AsciiPrefixIn(KernelForm form, const uint8_t *text, size_t count) {
  return KernelsFor(form).asciiPrefix(text, count);
}

size_t AsciiUtf32PrefixIn(KernelForm form, const uint8_t *source, size_t units, bool bigEndian,
                          uint8_t *destination) {
  return KernelsFor(form).asciiUtf32(source, units, bigEndian, destination);
}

ShortUtf32Run ShortUtf32Prefix(const uint8_t *source, size_t units, bool bigEndian,
                               uint8_t *destination, size_t room) {
  return Best().shortUtf32(source, units, bigEndian, destination, room);
}

ShortUtf32Run ShortUtf32PrefixIn(KernelForm form, const uint8_t *source, size_t units,
                                 bool bigEndian, uint8_t *destination, size_t room) {
  return KernelsFor(form).shortUtf32(source, units, bigEndian, destination, room);
}

}  // namespace tqhost
