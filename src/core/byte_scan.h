// byte_scan.h - the bytes the Unicode and UTF-7 walks act on, and finding
// the next one eight bytes at a time (the UTF-7 walk's search). Internal:
// not part of the ABI.
//
// The walks stop only at a handful of byte values (tab, line ends and a few
// more); everything between them is ordinary text. The Unicode split tests
// each character's lead byte beside its CharLength call instead of
// searching ahead, since it makes that call per character anyway.
// Testing a whole word with the usual borrow tricks skips those stretches
// with one branch per word instead of one per byte. The word test may flag
// bytes the walk does not care about (any byte below the bound), so every
// candidate is checked exactly before it is returned.
#ifndef TQ_SRC_CORE_BYTE_SCAN_H
#define TQ_SRC_CORE_BYTE_SCAN_H

#include <cstdint>

#include "core/swar.h"

namespace tq {

// The bytes the walks act on.
inline constexpr uint8_t kTab = 0x09;
inline constexpr uint8_t kLineFeed = 0x0A;
inline constexpr uint8_t kFormFeed = 0x0C;
inline constexpr uint8_t kCarriageReturn = 0x0D;
inline constexpr uint8_t kSubstitute = 0x1A;

// The first byte in [p, end) for which IsStop holds, or end. kBelow and
// kAlso describe a superset of the stop bytes for the word test: every stop
// byte is below kBelow or equal to kAlso (kAlso < 0: no such extra value).
// Always inlined: it is the inner loop of the walks, and a call per run
// costs the Unicode and UTF-7 paths a measurable part of their speed.
template <uint8_t kBelow, int kAlso, bool (*IsStop)(uint8_t)>
[[gnu::always_inline]] inline const uint8_t *FindStop(const uint8_t *p, const uint8_t *end) {
  static_assert(kBelow <= 0x80, "the borrow test needs a bound of at most 0x80");
  for (;;) {
    // Skip whole words in which no byte can be a stop byte.
    while (end - p >= 8) {
      const uint64_t word = swar::Load(p);
      uint64_t flags = swar::BytesBelow(word, kBelow);
      if constexpr (kAlso >= 0) flags |= swar::BytesEqual(word, static_cast<uint8_t>(kAlso));
      if (flags != 0) {
        p += swar::FirstMarkedByte(flags);
        break;
      }
      p += 8;
    }
    // From the candidate (or within the last partial word) byte by byte,
    // until a stop byte or the next word boundary worth a word test again.
    const uint8_t *const wordEnd = end - p > 8 ? p + 8 : end;
    for (; p < wordEnd; ++p) {
      if (IsStop(*p)) return p;
    }
    if (p == end) return end;
  }
}

}  // namespace tq

#endif  // TQ_SRC_CORE_BYTE_SCAN_H
