// charset_services.h - the character-set operations of the reference host,
// as pure functions, and the HostServices entries over them. The reference
// host and the benchmarks' lean host install the entries as they are; the
// tests' recording host calls the functions from entries that also log, so
// every host measures and converts text the same way.
//
// The reader calls CharLength or IsLeadByte once per character, so the two
// measuring functions are inline here: the host's entry compiles to a table
// look-up or a compare or two, with no call into another file.
#ifndef TQ_HOST_TOOLKIT_CHARSET_SERVICES_H
#define TQ_HOST_TOOLKIT_CHARSET_SERVICES_H

#include <cstddef>
#include <cstdint>

#include "tq/host.h"

namespace tqhost {

// Length of the UTF-8 character at `lead` by its lead byte alone:
// 00-BF 1, C0-DF 2, E0-EF 3, F0-F7 4, F8-FB 5, FC-FF 6.
//
// Compares rather than a table: the reader calls this once per character
// and steps by its answer, so a table puts the load of the byte and the load
// from the table on the path from one character to the next, while in text
// of one script the compares are predicted and the answer is a constant the
// reader can step by at once (CJK text went from 5 to about 2.3 ns a
// character that way; Latin text gains nothing and loses nothing).
inline int32_t Utf8CharLength(uint8_t lead) {
  if (lead < 0xC0) [[likely]] {
    return 1;
  }
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  return lead < 0xFC ? 5 : 6;
}

// Lead bytes of the double-byte CharsetCodes: 1 (Shift_JIS) 81-9F and
// E0-FC; 2, 3 and 4 (GBK, Big5, UHC) 81-FE; every other code none.
inline bool IsDoubleByteLead(uint8_t byte, int32_t charset) {
  switch (charset) {
    case 1:
      return static_cast<uint8_t>(byte - 0x81) <= 0x9F - 0x81 ||
             static_cast<uint8_t>(byte - 0xE0) <= 0xFC - 0xE0;
    case 2:
    case 3:
    case 4:
      return static_cast<uint8_t>(byte - 0x81) <= 0xFE - 0x81;
    default:
      return false;
  }
}

// Converts whole UTF-32 units (big-endian when bigEndian) to UTF-8, each unit
// that is not a Unicode scalar value becoming `replacement`. Stops before a
// unit whose bytes would not fit in `room`; a trailing partial unit is
// ignored. Returns the bytes written. Runs of units below 0x800 (one or two
// UTF-8 bytes) go through the best vector form the processor has
// (vector_kernels.h); Utf32ToUtf8Scalar is the same conversion a word at a
// time, its twin in the tests.
uint32_t Utf32ToUtf8(const uint8_t *source, uint32_t sourceLength, bool bigEndian,
                     uint8_t *destination, uint32_t room, uint8_t replacement);
uint32_t Utf32ToUtf8Scalar(const uint8_t *source, uint32_t sourceLength, bool bigEndian,
                           uint8_t *destination, uint32_t room, uint8_t replacement);

// The entries. IsLeadByte answers 1 for a lead byte of IsDoubleByteLead (a
// value above FF is none); CharLength gives the UTF-8 length for 53 and 2 or
// 1 by the lead byte otherwise; ConvertUnicode converts to 100 (UTF-8)
// with the record's swapBytes (1: big-endian units), and for any other
// target or a missing span writes nothing. Both conversion entries return 0.
int32_t TQ_CALL IsLeadByteEntry(HostServices *host, uint32_t byte, int32_t charset);
int32_t TQ_CALL CharLengthEntry(HostServices *host, const uint8_t *text, int32_t charset);
int32_t TQ_CALL ConvertUnicodeEntry(HostServices *host, int32_t target, ConvertSpan *source,
                                    ConvertSpan *destination, int32_t replacement);
int32_t TQ_CALL ConvertTextEntry(HostServices *host, ConvertSpan *source, ConvertSpan *destination,
                                 int32_t replacement, int32_t flags);

// How the reader's UTF-16 test reads the first bytes of a document (as many
// as its detection sample holds): the order that a mark (FF FE but not
// FF FE 00 00, FE FF) or the parity of the zero bytes (the reader's own
// rule, rules/utf16_parity.h) give, or kNone,
// also where the byte-order test, which comes first, takes the bytes for
// four-byte text (00 00 ?? nonzero, nonzero ?? 00 00, in five bytes or
// more). Hosts use it to tell a UTF-16 document from a UTF-8 one, which the
// reader reports with the same CharsetCode 53.
enum class Utf16Order { kNone, kLittleEndian, kBigEndian };
Utf16Order Utf16OrderOf(const uint8_t *head, size_t length);

// The number of first bytes the reader samples for detection in a document
// of `documentSize` bytes.
size_t DetectionSampleSize(int64_t documentSize);

}  // namespace tqhost

#endif  // TQ_HOST_TOOLKIT_CHARSET_SERVICES_H
