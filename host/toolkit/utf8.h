// utf8.h - well-formed UTF-8, as the host writes it: sequences of one to
// four bytes for U+0000 to U+10FFFF, no surrogates, no overlong forms.
// Every byte that does not begin a well-formed sequence is replaced by
// U+FFFD on its own, and decoding goes on at the next byte.
#ifndef TQ_HOST_TOOLKIT_UTF8_H
#define TQ_HOST_TOOLKIT_UTF8_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "toolkit/vector_kernels.h"

namespace tqhost {

// Which byte of a word read from memory is the first, in memory order, to
// have its top bit set in `marks` (not 0).
inline size_t FirstMarked(uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(std::countr_zero(marks)) / 8;
  } else {
    return static_cast<size_t>(std::countl_zero(marks)) / 8;
  }
}

// How many bytes at `text` are ASCII: a word at a time, then byte by byte.
inline size_t AsciiRun(const uint8_t *text, size_t count) {
  size_t at = 0;
  for (; at + 8 <= count; at += 8) {
    uint64_t word;
    std::memcpy(&word, text + at, sizeof word);
    if (const uint64_t high = word & 0x8080808080808080ull; high != 0) {
      return at + FirstMarked(high);
    }
  }
  while (at < count && text[at] < 0x80) ++at;
  return at;
}

// UTF-8 of U+FFFD, the replacement character.
extern const char kReplacementUtf8[4];

// The length of the well-formed sequence at `text` (`count` bytes there,
// at least 1): 1 to 4; 0 when the first byte begins none; -1 when the bytes
// are the start of a well-formed sequence that `count` cuts.
int Utf8SequenceLength(const uint8_t *text, size_t count);

// How many bytes at `text` are well-formed UTF-8: the result stops before
// the first byte that begins no well-formed sequence and before a sequence
// that `count` cuts.
// In the best form the processor has (vector_kernels.h): with AVX2, 32
// bytes at a time by nibble tables; with SSE2, the runs of ASCII 16 bytes
// at a time. WellFormedUtf8PrefixIn uses `form`, which the processor must
// run, so that the tests can hold each form to the scalar.
size_t WellFormedUtf8Prefix(const uint8_t *text, size_t count);
size_t WellFormedUtf8PrefixIn(KernelForm form, const uint8_t *text, size_t count);
// The same walked a character at a time, `asciiRun` measuring the runs of
// ASCII: the SSE2 and scalar forms, and the rest after the AVX2 form's
// blocks.
size_t WellFormedRest(const uint8_t *text, size_t count, AsciiPrefixKernel asciiRun);

// Appends `count` bytes at `text` to *out, each byte that begins no
// well-formed sequence replaced by U+FFFD (or, with a `replacementLength`
// of 0, left out) and counted in *replaced. With `holdCut`, a sequence cut
// by the end is not appended: the result is the number of bytes used, which
// is then less than `count`. Without, a cut sequence is replaced like any
// other.
size_t AppendWellFormedUtf8(const uint8_t *text, size_t count, bool holdCut, std::string *out,
                            uint64_t *replaced, size_t replacementLength = 3);

}  // namespace tqhost

#endif  // TQ_HOST_TOOLKIT_UTF8_H
