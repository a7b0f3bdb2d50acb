// utf8_scan.h - the Unicode splitter's walk for hosts whose CharLength for
// CharsetCode 53 is the UTF-8 length by the lead byte (TQ_HOSTFLAG_UTF8_LENGTHS
// in tq/host.h): the reader measures each character itself and skips
// stretches of one-byte characters a vector at a time. Internal: not part of
// the ABI.
//
// Each version walks from `p`, a character start, one character at a time
// by Utf8LeadLength, and returns the first character start q with q >= limit
// or *q a tab, LF or CR: exactly where the walk with a CharLength call per
// character stops. *lastLength receives the length of the last character
// stepped over, so that a caller can step back over a character that
// passed the end of the text.
//
// A byte that begins a character longer than one byte is C0-FF; below C0 a
// byte is a whole character. So a block with no byte C0-FF and no tab or line
// end is that many characters, none of which stops the walk; the vector
// forms step over such blocks and walk the rest one character at a time.
// Everything they read lies before `limit`, except the bytes of the last
// character, which the caller's text holds.
//
// *lastLength is exact only when the result lies past `limit`: then the walk
// ended by stepping over a character that began before it.
#ifndef TQ_SRC_UNICODE_UTF8_SCAN_H
#define TQ_SRC_UNICODE_UTF8_SCAN_H

#include <bit>
#include <cstdint>

#include "core/byte_scan.h"
#include "core/cpu_features.h"

namespace tq::utf8 {

// The documented length of the character that `lead` begins: 00-BF 1, C0-DF
// 2, E0-EF 3, F0-F7 4, F8-FB 5, FC-FF 6. For well-formed UTF-8 this is the
// length RFC 3629 gives; for a byte that begins no well-formed character it
// is what the lead byte alone says, whatever follows.
inline constexpr int32_t Utf8LeadLength(uint8_t lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  return lead < 0xFC ? 5 : 6;
}

inline constexpr bool IsStop(uint8_t byte) {
  return byte == kTab || byte == kLineFeed || byte == kCarriageReturn;
}

using ScanForm = const uint8_t *(*)(const uint8_t *p, const uint8_t *limit, int32_t *lastLength);

// One character at a time.
inline const uint8_t *ScanScalar(const uint8_t *p, const uint8_t *limit, int32_t *lastLength) {
  while (p < limit) {
    const uint8_t byte = *p;
    if (byte <= kCarriageReturn && IsStop(byte)) return p;
    const int32_t length = Utf8LeadLength(byte);
    *lastLength = length;
    p += length;
  }
  return p;
}

#if TQ_X86
const uint8_t *ScanSse2(const uint8_t *p, const uint8_t *limit, int32_t *lastLength);
const uint8_t *ScanAvx2(const uint8_t *p, const uint8_t *limit, int32_t *lastLength);
#endif

// The fastest version this processor runs.
ScanForm ChosenScan();

// The walk over UTF-8 known to be well-formed (the reader's own conversion
// of UTF-16 wrote it): every tab, LF or CR begins a character there, so the
// walk stops at the first of them before `limit`, found without measuring
// a character, or returns `limit` itself. A caller whose `limit` may fall
// inside a character steps on to that character's end. The vector forms
// read whole blocks before `limit` only.
using FindStopForm = const uint8_t *(*)(const uint8_t *p, const uint8_t *limit);

inline const uint8_t *FindStopScalar(const uint8_t *p, const uint8_t *limit) {
  for (; p < limit; ++p) {
    if (*p <= kCarriageReturn && IsStop(*p)) return p;
  }
  return limit;
}
#if TQ_X86
const uint8_t *FindStopSse2(const uint8_t *p, const uint8_t *limit);
const uint8_t *FindStopAvx2(const uint8_t *p, const uint8_t *limit);
#endif
FindStopForm ChosenFindStop();

}  // namespace tq::utf8

#endif  // TQ_SRC_UNICODE_UTF8_SCAN_H
