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

template <bool kBigEndian>
Utf16Conversion Convert(const uint8_t *source, uint32_t length, bool final, uint8_t *destination,
                        uint32_t room) {
  uint32_t in = 0;
  uint32_t out = 0;
  while (length - in >= kUnit) {
    const uint32_t code = UnitAt<kBigEndian>(source + in);
    if (code < 0x800) {
      // The units of one or two bytes from here, as many as there are and
      // fit.
      const utf16::Stretch done = utf16::ShortUnits<kBigEndian>(source + in, (length - in) / kUnit,
                                                                destination + out, room - out);
      if (done.units == 0) break;  // no room left
      in += kUnit * done.units;
      out += done.bytes;
      continue;
    }
    if (code < kHighSurrogateFirst || code >= kSurrogateEnd) {
      if (room - out < 3) break;
      destination[out] = static_cast<uint8_t>(0xE0 | code >> 12);
      destination[out + 1] = static_cast<uint8_t>(0x80 | (code >> 6 & 0x3F));
      destination[out + 2] = static_cast<uint8_t>(0x80 | (code & 0x3F));
      in += kUnit;
      out += 3;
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
  return bigEndian ? Convert<true>(source, length, final, destination, room)
                   : Convert<false>(source, length, final, destination, room);
}

uint32_t Utf16SourceBytes(const uint8_t *text, const uint8_t *end) {
  return utf16::CountSourceBytes(text, end);
}

}  // namespace tq
