// utf16.cpp - UTF-16 to UTF-8, unit by unit, with a block-at-a-time stretch
// for the characters of one or two bytes that alphabetic scripts are made
// of.
#include "unicode/utf16.h"

#include "unicode/utf16_kernel.h"

namespace tq {
namespace {

using utf16::kUnit;
using utf16::UnitAt;

constexpr uint8_t kReplacement = '?';

constexpr uint32_t kHighSurrogateFirst = 0xD800;
constexpr uint32_t kLowSurrogateFirst = 0xDC00;
constexpr uint32_t kSurrogateEnd = 0xE000;

// How many units below 0800 (one or two UTF-8 bytes each) must follow one
// another before a stretch takes them: fewer cost less one at a time than a
// vector step of their own.
constexpr uint32_t kShortRunForStretch = 2;

// Whether the units at `units` (`length` bytes) begin a run for a stretch:
// kShortRunForStretch units below 0800, or all that are left.
template <bool kBigEndian>
bool ShortRunAhead(const uint8_t *units, uint32_t length) {
  const uint32_t count =
      length / kUnit < kShortRunForStretch ? length / kUnit : kShortRunForStretch;
  for (uint32_t n = 1; n < count; ++n) {
    if (UnitAt<kBigEndian>(utf16::UnitStart(units, n)) >= 0x800) return false;
  }
  return true;
}

template <bool kBigEndian>
Utf16Conversion Convert(const uint8_t *source, uint32_t length, bool final, uint8_t *destination,
                        uint32_t room) {
  uint32_t in = 0;
  uint32_t out = 0;
  while (length - in >= kUnit) {
    const uint32_t code = UnitAt<kBigEndian>(source + in);
    if (code < 0x800) {
      if (ShortRunAhead<kBigEndian>(source + in, length - in)) {
        // The units of one or two bytes from here, as many as there are
        // and fit.
        const utf16::Stretch done = utf16::ShortUnits<kBigEndian>(
            source + in, (length - in) / kUnit, destination + out, room - out);
        if (done.units == 0) break;  // no room left
        in += kUnit * done.units;
        out += done.bytes;
        continue;
      }
      // One of a few between longer ones (the spaces and punctuation
      // between the words of CJK text): its bytes here, without a vector
      // step of its own.
      if (code < 0x80) {
        if (room == out) break;
        destination[out++] = static_cast<uint8_t>(code);
        in += kUnit;
        continue;
      }
      if (room - out < 2) break;
      destination[out] = static_cast<uint8_t>(0xC0 | code >> 6);
      destination[out + 1] = static_cast<uint8_t>(0x80 | (code & 0x3F));
      in += kUnit;
      out += 2;
      continue;
    }
    if (code < kHighSurrogateFirst || code >= kSurrogateEnd) {
      // Three bytes each, for as many such units as follow one another
      // (the characters of CJK text).
      uint32_t unit = code;
      do {
        if (room - out < 3) return {in, out};
        destination[out] = static_cast<uint8_t>(0xE0 | unit >> 12);
        destination[out + 1] = static_cast<uint8_t>(0x80 | (unit >> 6 & 0x3F));
        destination[out + 2] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
        in += kUnit;
        out += 3;
        if (length - in < kUnit) break;
        unit = UnitAt<kBigEndian>(source + in);
      } while (unit >= 0x800 && (unit < kHighSurrogateFirst || unit >= kSurrogateEnd));
      continue;
    }
    // A surrogate: with its partner four bytes, else the replacement.
    if (code < kLowSurrogateFirst && length - in < 2 * kUnit && !final)
      break;  // partner may follow
    const uint32_t next = length - in >= 2 * kUnit ? UnitAt<kBigEndian>(source + in + kUnit) : 0;
    if (code < kLowSurrogateFirst && next >= kLowSurrogateFirst && next < kSurrogateEnd) {
      if (room - out < 4) break;
      const uint32_t scalar =
          0x10000 + ((code - kHighSurrogateFirst) << 10) + (next - kLowSurrogateFirst);
      destination[out] = static_cast<uint8_t>(0xF0 | scalar >> 18);
      destination[out + 1] = static_cast<uint8_t>(0x80 | (scalar >> 12 & 0x3F));
      destination[out + 2] = static_cast<uint8_t>(0x80 | (scalar >> 6 & 0x3F));
      destination[out + 3] = static_cast<uint8_t>(0x80 | (scalar & 0x3F));
      in += 2 * kUnit;
      out += 4;
    } else {
      if (room == out) break;
      destination[out++] = kReplacement;
      in += kUnit;
    }
  }
  return {in, out};
}

}  // namespace

Utf16Conversion Utf16ToUtf8(const uint8_t *source, uint32_t length, bool bigEndian, bool final,
                            uint8_t *destination, uint32_t room) {
  // The byte order is chosen once here, not tested again for each unit.
  return bigEndian ? Convert<true>(source, length, final, destination, room)
                   : Convert<false>(source, length, final, destination, room);
}

// A '?' written for a lone surrogate counts as two bytes, just what Convert consumed for it.
uint32_t Utf16SourceBytes(const uint8_t *text, const uint8_t *end) {
  return utf16::CountSourceBytes(text, end);
}

}  // namespace tq
