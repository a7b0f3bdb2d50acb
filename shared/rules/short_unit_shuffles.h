// short_unit_shuffles.h - where the UTF-8 of eight units of one or two
// bytes goes, for the vector steps that convert such units (the reader's
// UTF-16 kernel and the host's UTF-32 one).
//
// Each of eight units stands in a 16-bit lane with its lead byte first: the
// unit itself for ASCII, else C0 | unit >> 6 and then 80 | its low six bits.
// For each set of units that take two bytes (bit k for unit k), `pick` is
// the shuffle that keeps byte 2k of every lane and byte 2k + 1 of the lanes
// that take two, in order (0x80, a zero byte, for the rest), and `length`
// the number of bytes it keeps. Made when the code is compiled.
#ifndef TQ_RULES_SHORT_UNIT_SHUFFLES_H
#define TQ_RULES_SHORT_UNIT_SHUFFLES_H

#include <cstdint>

namespace tqrules {

struct ShortUnitShuffles {
  uint8_t pick[256][16];
  uint8_t length[256];
};

constexpr ShortUnitShuffles MakeShortUnitShuffles() {
  ShortUnitShuffles table{};
  for (uint32_t twoByte = 0; twoByte < 256; ++twoByte) {
    uint32_t at = 0;
    for (uint32_t lane = 0; lane < 8; ++lane) {
      table.pick[twoByte][at++] = static_cast<uint8_t>(2 * lane);
      if ((twoByte >> lane & 1) != 0) {
        table.pick[twoByte][at++] = static_cast<uint8_t>(2 * lane + 1);
      }
    }
    for (uint32_t rest = at; rest < 16; ++rest) table.pick[twoByte][rest] = 0x80;
    table.length[twoByte] = static_cast<uint8_t>(at);
  }
  return table;
}

inline constexpr ShortUnitShuffles kShortUnitShuffles = MakeShortUnitShuffles();

// The bytes that the first `units` (below 8) of eight units give, `twoByte`
// marking those of two bytes.
inline uint32_t ShortPrefixBytes(uint32_t twoByte, uint32_t units) {
  return kShortUnitShuffles.length[twoByte & ((1u << units) - 1)] - 8 + units;
}

}  // namespace tqrules

#endif  // TQ_RULES_SHORT_UNIT_SHUFFLES_H
