// records.h - writers for every TokenStream record and the two document
// headers. Internal: not part of the ABI (the record layout is documented
// in tq/tokens.h).
//
// Each writer stores one record at `out` and returns the position just past
// it. None of them tests room: the paths decide what fits before they call.
#ifndef TQ_SRC_CORE_RECORDS_H
#define TQ_SRC_CORE_RECORDS_H

#include <cstdint>
#include <cstring>

#include "tq/tokens.h"

namespace tq {

inline void PutLe32(uint8_t *out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
  out[2] = static_cast<uint8_t>(value >> 16);
  out[3] = static_cast<uint8_t>(value >> 24);
}

inline uint32_t GetLe32(const uint8_t *in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

inline uint8_t *PutRecordPrefix(uint8_t *out, uint8_t type, uint32_t length) {
  out[0] = type;
  PutLe32(out + 1, length);
  return out + TQ_RECORD_PREFIX_SIZE;
}

// The nine bytes in front of a TextRecord's n >= 1 text bytes, for writers
// that put the text in place themselves; returns where the text goes.
inline uint8_t *WriteTextRecordHead(uint8_t *out, uint32_t n) {
  out = PutRecordPrefix(out, TQ_RECORD_TEXT, TQ_TEXT_RECORD_OVERHEAD + n);
  PutLe32(out, n);
  return out + 4;
}

// A TextRecord of n >= 1 bytes copied from `text`.
inline uint8_t *WriteTextRecord(uint8_t *out, const uint8_t *text, uint32_t n) {
  out = WriteTextRecordHead(out, n);
  std::memcpy(out, text, n);
  return out + n;
}

// Copies n >= 1 bytes with fixed-size moves, which the compiler turns into
// plain loads and stores. For runs that are most often a line of a few
// dozen bytes, where a call of the library's memcpy for each costs about as
// much as the copy. Every move stays within the n bytes; the last one may
// overlap the one before.
[[gnu::always_inline]] inline void CopyShortRun(uint8_t *to, const uint8_t *from, uint32_t n) {
  if (n >= 16) {
    const uint32_t last = n - 16;
    for (uint32_t at = 0; at < last; at += 16) std::memcpy(to + at, from + at, 16);
    std::memcpy(to + last, from + last, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// WriteTextRecord for a writer whose runs are mostly short lines.
[[gnu::always_inline]] inline uint8_t *WriteShortTextRecord(uint8_t *out, const uint8_t *text,
                                                            uint32_t n) {
  out = WriteTextRecordHead(out, n);
  CopyShortRun(out, text, n);
  return out + n;
}

inline uint8_t *WriteTabRecord(uint8_t *out) {
  out = PutRecordPrefix(out, TQ_RECORD_TAB, TQ_TAB_RECORD_SIZE);
  *out = 0;
  return out + 1;
}

// PageBreakRecord, ParagraphEndRecord or LineEndRecord: five bytes, no payload.
inline uint8_t *WriteMarkRecord(uint8_t *out, uint8_t type) {
  return PutRecordPrefix(out, type, TQ_MARK_RECORD_SIZE);
}

uint8_t *WriteDocumentStartRecord(uint8_t *out, uint32_t first, uint32_t second);
uint8_t *WriteTabStopsRecord(uint8_t *out);
// `fields` are the eight 4-byte values after the leading byte 2.
uint8_t *WritePageSetupRecord(uint8_t *out, const uint32_t (&fields)[8]);
uint8_t *WriteCharsetRecord(uint8_t *out, uint32_t charset);

// The 105-byte header of the byte-text and UTF-7 paths. docInfoFlag nonzero
// swaps the page set-up's first two values from 1, 2 to 2, 1.
uint8_t *WriteByteTextHeader(uint8_t *out, int32_t docInfoFlag);
// The 60-byte header of the Unicode path.
uint8_t *WriteUnicodeHeader(uint8_t *out);

}  // namespace tq

#endif  // TQ_SRC_CORE_RECORDS_H
