// utf16.h - UTF-16 text turned into UTF-8 by the Unicode path itself, and
// the measure that maps the UTF-8 back onto the document's bytes.
// Internal: not part of the ABI.
#ifndef TQ_SRC_UNICODE_UTF16_H
#define TQ_SRC_UNICODE_UTF16_H

#include <cstdint>

namespace tq {

// What a conversion of raw two-byte units took and gave.
struct Utf16Conversion {
  uint32_t consumed;  // raw bytes converted, always whole units
  uint32_t written;   // UTF-8 bytes stored
};

// Converts whole units from `source` into UTF-8 at `destination`, writing at
// most `room` bytes and only whole characters. A surrogate pair becomes one
// four-byte character; a surrogate without its partner becomes '?'. A high
// surrogate that ends the source is left unconverted while more text may
// follow (`final` false) and becomes '?' when the source is the end of the
// document. A trailing odd byte is never consumed.
Utf16Conversion Utf16ToUtf8(const uint8_t *source, uint32_t length, bool bigEndian, bool final,
                            uint8_t *destination, uint32_t room);

// The number of UTF-16 bytes behind UTF-8 text that Utf16ToUtf8 wrote: two
// per character, four per character beyond the Basic Multilingual Plane.
// Additive, so it may be applied to any cut of that text.
uint32_t Utf16SourceBytes(const uint8_t *text, const uint8_t *end);

}  // namespace tq

#endif  // TQ_SRC_UNICODE_UTF16_H
