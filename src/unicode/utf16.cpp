// utf16.cpp - UTF-16 to UTF-8, unit by unit, with a word-at-a-time stretch
// for the ASCII that Latin-script text is mostly made of.
#include "unicode/utf16.h"

#include <array>
#include <bit>

#include "core/swar.h"

namespace tq {
namespace {

constexpr uint8_t kReplacement = '?';
constexpr uint32_t kUnit = 2;

constexpr uint32_t kHighSurrogateFirst = 0xD800;
constexpr uint32_t kLowSurrogateFirst = 0xDC00;
constexpr uint32_t kSurrogateEnd = 0xE000;

// A word whose bytes in memory order alternate `even`, `odd`.
constexpr uint64_t Alternating(uint8_t even, uint8_t odd) {
  return std::bit_cast<uint64_t>(
      std::array<uint8_t, 8>{even, odd, even, odd, even, odd, even, odd});
}

// Bits that are zero in four units below 0x80: in little-endian units the
// high byte is the odd one, in big-endian units the even one.
constexpr uint64_t kNotAsciiLittle = Alternating(0x80, 0xFF);
constexpr uint64_t kNotAsciiBig = Alternating(0xFF, 0x80);

uint32_t UnitAt(const uint8_t *p, bool bigEndian) {
  return bigEndian ? uint32_t{p[0]} << 8 | p[1] : uint32_t{p[1]} << 8 | p[0];
}

// Stores `code` (a scalar value) as UTF-8 at `out`, `size` bytes long.
void PutUtf8(uint8_t *out, uint32_t code, uint32_t size) {
  switch (size) {
    case 1:
      out[0] = static_cast<uint8_t>(code);
      break;
    case 2:
      out[0] = static_cast<uint8_t>(0xC0 | code >> 6);
      out[1] = static_cast<uint8_t>(0x80 | (code & 0x3F));
      break;
    case 3:
      out[0] = static_cast<uint8_t>(0xE0 | code >> 12);
      out[1] = static_cast<uint8_t>(0x80 | (code >> 6 & 0x3F));
      out[2] = static_cast<uint8_t>(0x80 | (code & 0x3F));
      break;
    default:
      out[0] = static_cast<uint8_t>(0xF0 | code >> 18);
      out[1] = static_cast<uint8_t>(0x80 | (code >> 12 & 0x3F));
      out[2] = static_cast<uint8_t>(0x80 | (code >> 6 & 0x3F));
      out[3] = static_cast<uint8_t>(0x80 | (code & 0x3F));
      break;
  }
}

// The number of bytes whose top bit is set in a mask of top bits: one
// multiplication sums them into the highest byte.
uint32_t MarkedBytes(uint64_t mask) {
  return static_cast<uint32_t>(((mask >> 7) * 0x0101010101010101u) >> 56);
}

}  // namespace

Utf16Conversion Utf16ToUtf8(const uint8_t *source, uint32_t length, bool bigEndian, bool final,
                            uint8_t *destination, uint32_t room) {
  const uint64_t notAscii = bigEndian ? kNotAsciiBig : kNotAsciiLittle;
  const uint32_t low = bigEndian ? 1 : 0;  // where the low byte of a unit is
  uint32_t in = 0;
  uint32_t out = 0;
  while (length - in >= kUnit) {
    // Four ASCII units at a time where they come.
    if (length - in >= 8 && room - out >= 4 && (swar::Load(source + in) & notAscii) == 0) {
      const uint8_t *units = source + in + low;
      destination[out] = units[0];
      destination[out + 1] = units[2];
      destination[out + 2] = units[4];
      destination[out + 3] = units[6];
      in += 8;
      out += 4;
      continue;
    }
    uint32_t code = UnitAt(source + in, bigEndian);
    uint32_t taken = kUnit;
    if (code < 0x80) {
      if (room == out) break;
      destination[out++] = static_cast<uint8_t>(code);
      in += kUnit;
      continue;
    }
    if (code >= kHighSurrogateFirst && code < kSurrogateEnd) {
      if (code < kLowSurrogateFirst && length - in < 2 * kUnit && !final)
        break;  // partner may follow
      const uint32_t next = length - in >= 2 * kUnit ? UnitAt(source + in + kUnit, bigEndian) : 0;
      if (code < kLowSurrogateFirst && next >= kLowSurrogateFirst && next < kSurrogateEnd) {
        code = 0x10000 + ((code - kHighSurrogateFirst) << 10) + (next - kLowSurrogateFirst);
        taken = 2 * kUnit;
      } else {
        code = kReplacement;
      }
    }
    const uint32_t size = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    if (room - out < size) break;
    PutUtf8(destination + out, code, size);
    in += taken;
    out += size;
  }
  return {in, out};
}

uint32_t Utf16SourceBytes(const uint8_t *text, const uint8_t *end) {
  // Every character has one byte outside 80-BF; those of four bytes begin
  // with F0-F4 and came from a pair. Eight bytes at a time: shifted up by
  // one, two and three, a byte's next bits meet its top bit within the
  // same byte.
  uint32_t characters = 0;
  uint32_t pairs = 0;
  for (; end - text >= 8; text += 8) {
    const uint64_t word = swar::Load(text);
    const uint64_t follow = word & ~(word << 1) & swar::kHighBits;
    const uint64_t fourByte = word & (word << 1) & (word << 2) & (word << 3) & swar::kHighBits;
    characters += 8 - MarkedBytes(follow);
    pairs += MarkedBytes(fourByte);
  }
  for (; text < end; ++text) {
    characters += (*text & 0xC0) != 0x80;
    pairs += *text >= 0xF0;
  }
  return kUnit * (characters + pairs);
}

}  // namespace tq
