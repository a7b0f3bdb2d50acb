// charset_services.cpp - lead bytes, UTF-8 lengths and UTF-32 conversion.
#include "charset_services.h"

#include "tq/tqtext.h"

namespace tqhost {

// Only the lead byte is looked at, so nothing here proves that the following bytes exist or are
// continuations. A stray continuation byte (0x80 to 0xBF) counts as 1, which lets a caller step
// past it; 0xE2 gives 3.
int32_t Utf8CharLength(uint8_t lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  return 6;
}

// The ranges are inclusive and depend on the charset: 0xA5 is a lead byte for codes 2 to 4 but not
// for code 1, where it falls in the gap between the two ranges. Any code not listed has no lead
// bytes.
bool IsDoubleByteLead(uint8_t byte, int32_t charset) {
  switch (charset) {
    case 1:
      return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 2:
    case 3:
    case 4:
      return byte >= 0x81 && byte <= 0xFE;
    default:
      return false;
  }
}

uint32_t Utf32ToUtf8(const uint8_t *source, uint32_t sourceLength, bool bigEndian,
                     uint8_t *destination, uint32_t room, uint8_t replacement) {
  uint32_t written = 0;
  // One to three bytes left over at the end of the source do not make a unit and are ignored.
  for (uint32_t i = 0; i + 4 <= sourceLength; i += 4) {
    const uint8_t *u = source + i;
    const uint32_t c =
        bigEndian ? (uint32_t{u[0]} << 24 | uint32_t{u[1]} << 16 | uint32_t{u[2]} << 8 | u[3])
                  : (uint32_t{u[3]} << 24 | uint32_t{u[2]} << 16 | uint32_t{u[1]} << 8 | u[0]);
    uint8_t bytes[4];
    uint32_t n;
    // Surrogates and values above 0x10FFFF have no UTF-8 form, so each becomes the single
    // replacement byte, written as it is without encoding.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      bytes[0] = replacement;
      n = 1;
    } else if (c < 0x80) {
      bytes[0] = static_cast<uint8_t>(c);
      n = 1;
    } else if (c < 0x800) {
      bytes[0] = static_cast<uint8_t>(0xC0 | c >> 6);
      bytes[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      n = 2;
    } else if (c < 0x10000) {
      // For example, 0x20AC gives 0xE2 0x82 0xAC: the top 4 bits, then two groups of 6.
      bytes[0] = static_cast<uint8_t>(0xE0 | c >> 12);
      bytes[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      bytes[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      n = 3;
    } else {
      bytes[0] = static_cast<uint8_t>(0xF0 | c >> 18);
      bytes[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
      bytes[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      bytes[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      n = 4;
    }
    // A character is stored whole or not at all. Since written never exceeds room, the subtraction
    // cannot wrap.
    if (n > room - written) break;
    for (uint32_t k = 0; k < n; ++k) destination[written + k] = bytes[k];
    written += n;
  }
  return written;
}

// The range test comes before the cast; otherwise 0x181 would be cut to 0x81 and pass as a lead
// byte.
int32_t TQ_CALL IsLeadByteEntry(HostServices * /*host*/, uint32_t byte, int32_t charset) {
  return byte <= 0xFF && IsDoubleByteLead(static_cast<uint8_t>(byte), charset) ? 1 : 0;
}

int32_t TQ_CALL CharLengthEntry(HostServices * /*host*/, const uint8_t *text, int32_t charset) {
  if (charset == TQ_CHARSET_UTF8) return Utf8CharLength(*text);
  return IsDoubleByteLead(*text, charset) ? 2 : 1;
}

int32_t TQ_CALL ConvertUnicodeEntry(HostServices *host, int32_t target, ConvertSpan *source,
                                    ConvertSpan *destination, int32_t replacement) {
  if (target != 100 || source == nullptr || destination == nullptr ||
      destination->data == nullptr || source->data == nullptr) {
    if (destination != nullptr) destination->length = 0;
    return 0;
  }
  // The destination's length is read as the room available and then replaced by the number of
  // bytes written. The status is 0 on both paths, so a refused request shows only as length 0.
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

}  // namespace tqhost
