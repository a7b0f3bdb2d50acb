// charset_services.cpp - UTF-32 conversion, the HostServices entries and
// telling UTF-16 documents.
#include "toolkit/charset_services.h"

#include <bit>
#include <cstring>

#include "rules/utf16_parity.h"
#include "toolkit/vector_kernels.h"
#include "tq/tqtext.h"

namespace tqhost {
namespace {

uint32_t UnitAt(const uint8_t *u, bool bigEndian) {
  return bigEndian ? (uint32_t{u[0]} << 24 | uint32_t{u[1]} << 16 | uint32_t{u[2]} << 8 | u[3])
                   : (uint32_t{u[3]} << 24 | uint32_t{u[2]} << 16 | uint32_t{u[1]} << 8 | u[0]);
}

// The UTF-8 form of one unit (the replacement for a unit that is no scalar
// value) into bytes; returns its length.
uint32_t EncodeUnit(uint32_t c, uint8_t replacement, uint8_t bytes[4]) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    bytes[0] = replacement;
    return 1;
  }
  if (c < 0x80) {
    bytes[0] = static_cast<uint8_t>(c);
    return 1;
  }
  if (c < 0x800) {
    bytes[0] = static_cast<uint8_t>(0xC0 | c >> 6);
    bytes[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    bytes[0] = static_cast<uint8_t>(0xE0 | c >> 12);
    bytes[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    bytes[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 3;
  }
  bytes[0] = static_cast<uint8_t>(0xF0 | c >> 18);
  bytes[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
  bytes[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
  bytes[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
  return 4;
}

// How many of the four units at u, from the first, are below 80 (0 to 4),
// with those units as bytes at out[0, count); all four bytes of out are
// written, the ones past the count with nothing meant. Two 64-bit loads hold
// the four units; a unit is ASCII when every bit of it but its low seven is
// clear, and the byte that holds those seven is the first of a little-endian
// unit and the last of a big-endian one. On a big-endian machine the test is
// left to the unit-by-unit loop.
template <bool kBigEndian>
uint32_t AsciiUnitsOfFour(const uint8_t *u, uint8_t *out) {
  if constexpr (std::endian::native != std::endian::little) {
    return 0;
  } else {
    uint64_t first;
    uint64_t second;
    std::memcpy(&first, u, 8);
    std::memcpy(&second, u + 8, 8);
    constexpr uint64_t notAscii = kBigEndian ? 0x80FFFFFF80FFFFFFull : 0xFFFFFF80FFFFFF80ull;
    constexpr int shift = kBigEndian ? 24 : 0;
    out[0] = static_cast<uint8_t>(first >> shift);
    out[1] = static_cast<uint8_t>(first >> (32 + shift));
    out[2] = static_cast<uint8_t>(second >> shift);
    out[3] = static_cast<uint8_t>(second >> (32 + shift));
    // The first unit that is not ASCII: its bits are the lowest set ones of
    // its word, the low half of a word being its first unit.
    const uint64_t firstBad = first & notAscii;
    const uint64_t secondBad = second & notAscii;
    if (firstBad != 0) return std::countr_zero(firstBad) < 32 ? 0 : 1;
    if (secondBad != 0) return std::countr_zero(secondBad) < 32 ? 2 : 3;
    return 4;
  }
}

// The units from *i one at a time, up to and with the next ASCII unit or
// the end; false when the room ends first (*i and *written stop before the
// unit that did not fit).
inline bool UnitsUpToAscii(const uint8_t *source, uint32_t sourceLength, bool bigEndian,
                           uint8_t *destination, uint32_t room, uint8_t replacement, uint32_t *i,
                           uint32_t *written) {
  uint32_t c;
  do {
    c = UnitAt(source + *i, bigEndian);
    uint8_t bytes[4];
    const uint32_t n = EncodeUnit(c, replacement, bytes);
    if (n > room - *written) return false;
    for (uint32_t k = 0; k < n; ++k) destination[*written + k] = bytes[k];
    *written += n;
    *i += 4;
  } while (c >= 0x80 && *i + 4 <= sourceLength);
  return true;
}

// How many units below 0x800 (one or two UTF-8 bytes each) must follow one
// another before the vector kernel takes them: fewer, as the spaces and
// punctuation between the words of CJK text, cost less one at a time than
// a vector step of their own.
constexpr uint32_t kShortRunForKernel = 2;

// Whether the kShortRunForKernel - 1 units after `u` are all below 0x800.
inline bool ShortRunAfter(const uint8_t *u, bool bigEndian) {
  for (uint32_t k = 1; k < kShortRunForKernel; ++k) {
    if (UnitAt(u + size_t{4} * k, bigEndian) >= 0x800) return false;
  }
  return true;
}

// The UTF-8 form of one unit (the replacement for a unit that is no scalar
// value) written at `to` when the `space` there holds it: its length, or 0
// when it does not fit. Three-byte units, the characters of CJK text, are
// tested first after the short ones.
[[gnu::always_inline]] inline uint32_t PutUnit(uint32_t c, uint8_t replacement, uint8_t *to,
                                               uint32_t space) {
  if (c < 0x800) {
    if (c < 0x80) {
      if (space < 1) return 0;
      to[0] = static_cast<uint8_t>(c);
      return 1;
    }
    if (space < 2) return 0;
    to[0] = static_cast<uint8_t>(0xC0 | c >> 6);
    to[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000 && (c < 0xD800 || c > 0xDFFF)) {
    if (space < 3) return 0;
    to[0] = static_cast<uint8_t>(0xE0 | c >> 12);
    to[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    to[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 3;
  }
  if (c >= 0x10000 && c <= 0x10FFFF) {
    if (space < 4) return 0;
    to[0] = static_cast<uint8_t>(0xF0 | c >> 18);
    to[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
    to[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    to[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 4;
  }
  if (space < 1) return 0;
  to[0] = replacement;
  return 1;
}

// As UnitsUpToAscii, up to where a run of kShortRunForKernel units below
// 0x800 begins, or the end.
inline bool UnitsUpToShortRun(const uint8_t *source, uint32_t sourceLength, bool bigEndian,
                              uint8_t *destination, uint32_t room, uint8_t replacement, uint32_t *i,
                              uint32_t *written) {
  uint32_t c = UnitAt(source + *i, bigEndian);
  for (;;) {
    const uint32_t n = PutUnit(c, replacement, destination + *written, room - *written);
    if (n == 0) return false;
    *written += n;
    *i += 4;
    if (*i + 4 > sourceLength) return true;
    c = UnitAt(source + *i, bigEndian);
    if (c < 0x800 && sourceLength - *i >= 4 * kShortRunForKernel &&
        ShortRunAfter(source + *i, bigEndian)) {
      return true;
    }
  }
}

// Utf32ToUtf8 for one byte order, so that the shifts and masks of the
// quick test are constants.
template <bool kBigEndian>
uint32_t Utf32ToUtf8In(const uint8_t *source, uint32_t sourceLength, uint8_t *destination,
                       uint32_t room, uint8_t replacement) {
  uint32_t written = 0;
  uint32_t i = 0;
  while (i + 4 <= sourceLength) {
    // Text that is mostly ASCII goes four units at a time, and a group that
    // is not all ASCII still gives its ASCII units before the first other
    // one. From there the units go one at a time up to the next ASCII unit,
    // so that text in other scripts does not pay for a failed test per unit.
    if (sourceLength - i >= 16 && room - written >= 4) {
      const uint32_t ascii = AsciiUnitsOfFour<kBigEndian>(source + i, destination + written);
      i += 4 * ascii;
      written += ascii;
      if (ascii == 4) continue;
    }
    if (!UnitsUpToAscii(source, sourceLength, kBigEndian, destination, room, replacement, &i,
                        &written)) {
      return written;
    }
  }
  return written;
}

}  // namespace

uint32_t Utf32ToUtf8Scalar(const uint8_t *source, uint32_t sourceLength, bool bigEndian,
                           uint8_t *destination, uint32_t room, uint8_t replacement) {
  return bigEndian ? Utf32ToUtf8In<true>(source, sourceLength, destination, room, replacement)
                   : Utf32ToUtf8In<false>(source, sourceLength, destination, room, replacement);
}

uint32_t Utf32ToUtf8(const uint8_t *source, uint32_t sourceLength, bool bigEndian,
                     uint8_t *destination, uint32_t room, uint8_t replacement) {
  uint32_t written = 0;
  uint32_t i = 0;
  while (i + 4 <= sourceLength) {
    // Runs of units of one or two bytes through the vector kernel, as far
    // as the room goes; from the first other unit one at a time up to the
    // next run of them.
    const ShortUtf32Run run = ShortUtf32Prefix(source + i, (sourceLength - i) / 4, bigEndian,
                                               destination + written, room - written);
    i += 4 * static_cast<uint32_t>(run.units);
    written += static_cast<uint32_t>(run.bytes);
    if (i + 4 > sourceLength) break;
    if (!UnitsUpToShortRun(source, sourceLength, bigEndian, destination, room, replacement, &i,
                           &written)) {
      return written;
    }
  }
  return written;
}

int32_t TQ_CALL IsLeadByteEntry(HostServices * /*host*/, uint32_t byte, int32_t charset) {
  return byte <= 0xFF && IsDoubleByteLead(static_cast<uint8_t>(byte), charset) ? 1 : 0;
}

int32_t TQ_CALL CharLengthEntry(HostServices * /*host*/, const uint8_t *text, int32_t charset) {
  if (charset == TQ_CHARSET_UTF8) [[likely]] {
    return Utf8CharLength(*text);
  }
  return IsDoubleByteLead(*text, charset) ? 2 : 1;
}

int32_t TQ_CALL ConvertUnicodeEntry(HostServices *host, int32_t target, ConvertSpan *source,
                                    ConvertSpan *destination, int32_t replacement) {
  if (target != 100 || source == nullptr || destination == nullptr ||
      destination->data == nullptr || source->data == nullptr) {
    if (destination != nullptr) destination->length = 0;
    return 0;
  }
  destination->length = Utf32ToUtf8(static_cast<const uint8_t *>(source->data), source->length,
                                    host->swapBytes == 1, static_cast<uint8_t *>(destination->data),
                                    destination->length, static_cast<uint8_t>(replacement));
  return 0;
}

int32_t TQ_CALL ConvertTextEntry(HostServices * /*host*/, ConvertSpan * /*source*/,
                                 ConvertSpan * /*destination*/, int32_t /*replacement*/,
                                 int32_t /*flags*/) {
  // The reader calls this once per ISO-2022-KR document to prime a
  // converter that these hosts do not keep; the call has no effect.
  return 0;
}

Utf16Order Utf16OrderOf(const uint8_t *head, size_t length) {
  if (length > 4 && ((head[0] == 0 && head[1] == 0 && head[3] != 0) ||
                     (head[0] != 0 && head[2] == 0 && head[3] == 0))) {
    return Utf16Order::kNone;  // four-byte text, to the byte-order test
  }
  if (length >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
    if (length >= 4 && head[2] == 0 && head[3] == 0) return Utf16Order::kNone;  // UTF-32LE
    return Utf16Order::kLittleEndian;
  }
  if (length >= 2 && head[0] == 0xFE && head[1] == 0xFF) return Utf16Order::kBigEndian;
  switch (tqrules::ReadUtf16Parity(head, length)) {
    case tqrules::Utf16Parity::kLittleEndian:
      return Utf16Order::kLittleEndian;
    case tqrules::Utf16Parity::kBigEndian:
      return Utf16Order::kBigEndian;
    case tqrules::Utf16Parity::kNone:
      break;
  }
  return Utf16Order::kNone;
}

size_t DetectionSampleSize(int64_t documentSize) { return documentSize > 65536 ? 65536 : 32768; }

}  // namespace tqhost
