// swar.h - eight bytes at a time in one 64-bit word: the building blocks
// of the word-at-a-time walks of the signature tests and of the fills'
// searches for the bytes they act on. Internal: not part of the ABI.
//
// Masks built on these words are exact up to their first marked byte. A
// carry or borrow may cross into the next byte (BytesBelow lets borrows
// through), but it starts only at a byte that really is marked and runs
// towards the more significant bytes, which on the little-endian machines
// the reader is built for are the later ones in memory. So the first marked
// byte of a word, in memory order, is always the first byte that the scalar
// walk would stop at; marks after it may be spurious and are never used.
// (On a big-endian machine the more significant bytes come first, and that
// argument would not hold.) The words are plain uint64_t, which 32-bit
// builds handle as register pairs with the same results; loads go through
// memcpy, so the sample needs no alignment.
#ifndef TQ_SRC_CORE_SWAR_H
#define TQ_SRC_CORE_SWAR_H

#include <bit>
#include <cstdint>
#include <cstring>

namespace tq::swar {

inline constexpr uint64_t kHighBits = 0x8080808080808080u;
inline constexpr uint64_t kLowBits = 0x7F7F7F7F7F7F7F7Fu;

inline uint64_t Load(const uint8_t *bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

inline constexpr uint64_t Broadcast(uint8_t byte) { return 0x0101010101010101u * byte; }

// The top bit of each byte is set where `word` has a byte 80-FF.
inline constexpr uint64_t HighBytes(uint64_t word) { return word & kHighBits; }

// The top bit of each byte below `bound` (at most 80) is set. Borrows only
// run upwards from a byte that really is below the bound, so the first
// marked byte is always exact; marks above it may be spurious.
inline constexpr uint64_t BytesBelow(uint64_t word, uint8_t bound) {
  return (word - Broadcast(bound)) & ~word & kHighBits;
}

// The same for bytes equal to `value`.
inline constexpr uint64_t BytesEqual(uint64_t word, uint8_t value) {
  return BytesBelow(word ^ Broadcast(value), 1);
}

// Index (0-7, in memory order) of the first byte whose top bit is set in a
// nonzero `mask`.
inline int32_t FirstMarkedByte(uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return std::countr_zero(mask) >> 3;
  } else {
    return std::countl_zero(mask) >> 3;
  }
}

}  // namespace tq::swar

#endif  // TQ_SRC_CORE_SWAR_H
