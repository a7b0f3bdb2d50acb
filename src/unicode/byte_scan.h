// byte_scan.h - finding the next byte a text walk has to act on, one machine
// word at a time. Internal: not part of the ABI.
//
// The Unicode and UTF-7 walks stop only at a handful of byte values (tab,
// line ends and a few more); everything between them is ordinary text.
// Testing a whole word with the usual borrow tricks skips those stretches
// with one branch per word instead of one per byte. The word test may flag
// bytes the walk does not care about (any byte below the bound), so every
// candidate is checked exactly before it is returned.
#ifndef TQ_SRC_UNICODE_BYTE_SCAN_H
#define TQ_SRC_UNICODE_BYTE_SCAN_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tq {

// The native word: eight bytes in 64-bit builds, four in 32-bit ones.
using ScanWord = size_t;

inline constexpr ScanWord kScanOnes = ~ScanWord{0} / 0xFF;
inline constexpr ScanWord kScanHighs = kScanOnes * 0x80;

// The high bit of each byte below `bound` (at most 0x80) is set. Borrows
// only run upwards from a byte that really is below the bound, so the
// lowest flag is always exact; flags above it may be spurious.
constexpr ScanWord BytesBelow(ScanWord word, uint8_t bound) {
  return (word - kScanOnes * bound) & ~word & kScanHighs;
}

// The same for bytes equal to `value`.
constexpr ScanWord BytesEqual(ScanWord word, uint8_t value) {
  return BytesBelow(word ^ (kScanOnes * value), 1);
}

// The first byte in [p, end) for which IsStop holds, or end. kBelow and
// kAlso describe a superset of the stop bytes for the word test: every stop
// byte is below kBelow or equal to kAlso (kAlso < 0: no such extra value).
template <uint8_t kBelow, int kAlso, bool (*IsStop)(uint8_t)>
const uint8_t *FindStop(const uint8_t *p, const uint8_t *end) {
  static_assert(kBelow <= 0x80, "the borrow test needs a bound of at most 0x80");
  for (;;) {
    // Skip whole words in which no byte can be a stop byte.
    while (static_cast<size_t>(end - p) >= sizeof(ScanWord)) {
      ScanWord word;
      std::memcpy(&word, p, sizeof word);
      ScanWord flags = BytesBelow(word, kBelow);
      if constexpr (kAlso >= 0) flags |= BytesEqual(word, static_cast<uint8_t>(kAlso));
      if (flags != 0) {
        if constexpr (std::endian::native == std::endian::little) {
          p += std::countr_zero(flags) / 8;
        }
        break;
      }
      p += sizeof word;
    }
    // From the candidate (or within the last partial word) byte by byte,
    // until a stop byte or the next word boundary worth a word test again.
    const uint8_t *const wordEnd =
        static_cast<size_t>(end - p) > sizeof(ScanWord) ? p + sizeof(ScanWord) : end;
    for (; p < wordEnd; ++p) {
      if (IsStop(*p)) return p;
    }
    if (p == end) return end;
  }
}

}  // namespace tq

#endif  // TQ_SRC_UNICODE_BYTE_SCAN_H
