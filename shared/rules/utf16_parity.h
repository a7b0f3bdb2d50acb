// utf16_parity.h - how a document's first bytes read as UTF-16 without a
// mark: the one rule that the reader's UTF-16 test and the hosts' naming of
// that test's decision share. Header-only, standard library only: no
// allocation, no state beyond the call, and nothing read at or beyond
// data + length.
//
// What every UTF-16 text holds, whatever its script, is characters below
// U+0100: spaces, line ends, digits and ASCII punctuation. Their high byte
// is zero, so the zero bytes of UTF-16 text fall nearly all on one side of
// the units (odd offsets in UTF-16LE, even in UTF-16BE), each beside a text
// byte. Binary data puts its zeros on both sides, in runs, or beside control
// bytes; four-byte Unicode and 32-bit integers hold units that are zero on
// both sides; 7-bit text with stray NULs reads, between them, as units of
// two ASCII characters. The reading, per byte order:
//
//   zeros       units whose high byte is zero
//   a veto      one such unit whose low byte is not a text byte (TAB, LF,
//               FF, CR, 20-7E, A0-FF): a NUL, a control, DEL or C1;
//               an unpaired surrogate (a low surrogate without a high one
//               before it, a high one followed by anything but a low one; a
//               high surrogate cut by the end of the sample is no fault)
//   otherZeros  units whose low byte alone is zero (U+xx00), but for the
//               ideographs U+4E00-U+9F00 (one, word, ...: in Chinese text
//               as frequent as the line ends, which are its only zeros),
//               which count only in a sample of mostly ASCII pairs
//   asciiPairs  units whose high byte is 20-7E and whose low byte is TAB,
//               LF, CR or 20-7E: two ASCII characters
//
// and an order holds when it has no veto and
//
//   units >= kUtf16MinUnits                      a sample worth judging
//   zeros >= kUtf16MinZeros                      enough of them
//   zeros * kUtf16ZeroShare >= units             ... for the sample's size
//   otherZeros * kUtf16ParityRatio <= zeros      nearly all on one side
//   not (asciiPairs > zeros and                  not 7-bit text with
//        asciiPairs * 4 >= (units - zeros) * 3)   a few NULs in it
//   (where asciiPairs * 2 >= units - zeros, otherZeros takes in the
//   ideographs' zeros: the bytes 4E-7E are then rather the letters N to ~)
//
// Little-endian is asked first; a sample that both orders hold (a few
// Latin-1 characters in a row) is little-endian, as Windows writes it.
// docs/design.md gives the measurements behind the four numbers and the
// cases that must stay no.
#ifndef TQ_RULES_UTF16_PARITY_H
#define TQ_RULES_UTF16_PARITY_H

#include <cstddef>
#include <cstdint>

namespace tqrules {

enum class Utf16Parity { kNone, kLittleEndian, kBigEndian };

inline constexpr size_t kUtf16MinUnits = 8;
inline constexpr size_t kUtf16MinZeros = 4;
inline constexpr size_t kUtf16ZeroShare = 64;
inline constexpr size_t kUtf16ParityRatio = 2;

namespace detail {

// The low byte of a unit whose high byte is zero, in text: TAB, LF, FF, CR,
// printable ASCII and printable Latin-1.
constexpr bool IsUtf16TextByte(uint8_t byte) {
  return byte == 0x09 || byte == 0x0A || byte == 0x0C || byte == 0x0D ||
         (byte >= 0x20 && byte <= 0x7E) || byte >= 0xA0;
}

constexpr bool IsAsciiTextByte(uint8_t byte) {
  return byte == 0x09 || byte == 0x0A || byte == 0x0D || (byte >= 0x20 && byte <= 0x7E);
}

// One byte order's reading of the units.
struct Utf16Tally {
  size_t zeros = 0;
  size_t otherZeros = 0;
  size_t ideographZeros = 0;
  size_t asciiPairs = 0;
  bool veto = false;
  bool highSurrogateOpen = false;

  constexpr void Add(uint8_t high, uint8_t low) {
    const bool lowSurrogate = high >= 0xDC && high <= 0xDF;
    if (highSurrogateOpen != lowSurrogate) {
      veto = true;
      return;
    }
    highSurrogateOpen = high >= 0xD8 && high <= 0xDB;
    if (high == 0) {
      if (IsUtf16TextByte(low)) {
        ++zeros;
      } else {
        veto = true;
      }
      return;
    }
    if (low == 0) {
      if (high >= 0x4E && high <= 0x9F) {
        ++ideographZeros;
      } else {
        ++otherZeros;
      }
    }
    if (high >= 0x20 && high <= 0x7E && IsAsciiTextByte(low)) ++asciiPairs;
  }

  constexpr bool Holds(size_t units) const {
    if (veto || units < kUtf16MinUnits) return false;
    if (zeros < kUtf16MinZeros || zeros * kUtf16ZeroShare < units) return false;
    // Half the other units or more pairs of ASCII characters: 4E-7E are
    // then rather the letters N to ~ than ideographs, and their zeros count.
    const size_t others = units - zeros;
    const bool asciiHalf = asciiPairs * 2 >= others;
    const size_t against = otherZeros + (asciiHalf ? ideographZeros : 0);
    if (against * kUtf16ParityRatio > zeros) return false;
    // Three in four, outnumbering the zeros: 7-bit text with a few NULs.
    return !(asciiPairs > zeros && asciiPairs * 4 >= others * 3);
  }
};

}  // namespace detail

// The byte order in which `length` bytes from `data` read as unmarked
// UTF-16 text, or kNone. A trailing odd byte is not looked at. Marks are the
// caller's: this judges the units as they come.
constexpr Utf16Parity ReadUtf16Parity(const uint8_t *data, size_t length) {
  const size_t units = length / 2;
  if (units < kUtf16MinUnits) return Utf16Parity::kNone;
  detail::Utf16Tally little;
  detail::Utf16Tally big;
  for (size_t i = 0; i < units; ++i) {
    const uint8_t even = data[2 * i];
    const uint8_t odd = data[2 * i + 1];
    little.Add(odd, even);
    big.Add(even, odd);
    if (little.veto && big.veto) return Utf16Parity::kNone;
  }
  if (little.Holds(units)) return Utf16Parity::kLittleEndian;
  if (big.Holds(units)) return Utf16Parity::kBigEndian;
  return Utf16Parity::kNone;
}

}  // namespace tqrules

#endif  // TQ_RULES_UTF16_PARITY_H
