// vector_kernels.cpp - the scalar, SSE2 and AVX2 forms of the host's text
// kernels and the choice among them. The build assumes neither vector set
// (the 32-bit builds run on a plain i686): the vector forms carry their set
// as a function attribute and run only once cpuid said the processor has it.
#include "toolkit/vector_kernels.h"

#include <bit>
#include <cstring>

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

#if TQ_HOST_X86
// The processor's vector sets: bit 0 SSE2, bit 1 AVX2 with the operating
// system saving the YMM registers.
unsigned ProbeSets() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  unsigned sets = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return sets;
  if ((edx & bit_SSE2) != 0) sets |= 1u;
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
    const __m128i bad = _mm_or_si128(_mm_and_si128(a, notAscii), _mm_and_si128(b, notAscii));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(bad, zero)) != 0xFFFF) break;
    // Every unit below 0x80: the packs keep the low bytes as they are.
    const __m128i words = _mm_packs_epi32(a, b);
    const __m128i bytes = _mm_packus_epi16(words, words);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(destination + i), bytes);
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
    if (!_mm256_testz_si256(v, notAscii)) break;
    const __m256i picked = _mm256_shuffle_epi8(v, lows);
    const uint32_t first = static_cast<uint32_t>(_mm256_extract_epi32(picked, 0));
    const uint32_t second = static_cast<uint32_t>(_mm256_extract_epi32(picked, 4));
    std::memcpy(destination + i, &first, 4);
    std::memcpy(destination + i + 4, &second, 4);
  }
  return i + AsciiUtf32Scalar(source + 4 * i, units - i, bigEndian, destination + i);
}
#endif

using AsciiPrefixKernel = size_t (*)(const uint8_t *, size_t);
using AsciiUtf32Kernel = size_t (*)(const uint8_t *, size_t, bool, uint8_t *);

struct Kernels {
  AsciiPrefixKernel asciiPrefix;
  AsciiUtf32Kernel asciiUtf32;
};

Kernels KernelsFor(KernelForm form) {
  switch (form) {
#if TQ_HOST_X86
    case KernelForm::kAvx2:
      return {AsciiPrefixAvx2, AsciiUtf32Avx2};
    case KernelForm::kSse2:
      return {AsciiPrefixSse2, AsciiUtf32Sse2};
#endif
    default:
      return {AsciiRun, AsciiUtf32Scalar};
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
  if (HasKernelForm(KernelForm::kSse2)) return KernelForm::kSse2;
  return KernelForm::kScalar;
}

size_t AsciiPrefix(const uint8_t *text, size_t count) { return Best().asciiPrefix(text, count); }

size_t AsciiPrefixIn(KernelForm form, const uint8_t *text, size_t count) {
  return KernelsFor(form).asciiPrefix(text, count);
}

size_t AsciiUtf32Prefix(const uint8_t *source, size_t units, bool bigEndian, uint8_t *destination) {
  return Best().asciiUtf32(source, units, bigEndian, destination);
}

size_t AsciiUtf32PrefixIn(KernelForm form, const uint8_t *source, size_t units, bool bigEndian,
                          uint8_t *destination) {
  return KernelsFor(form).asciiUtf32(source, units, bigEndian, destination);
}

}  // namespace tqhost
