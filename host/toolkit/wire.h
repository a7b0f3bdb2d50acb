// wire.h - the fixed layouts that cross between a host and the reader:
// little-endian 32-bit fields (the records of the TokenStream, DocumentInfo)
// and 64-bit stream offsets, which the reader passes to Seek as a low and a
// high 32-bit half, low half first.
//
// Every host of this tree (the reference host, the tests' recording host,
// the benchmarks' lean host) reads and writes these fields through here.
#ifndef TQ_HOST_TOOLKIT_WIRE_H
#define TQ_HOST_TOOLKIT_WIRE_H

#include <cstdint>

namespace tqhost {

// The little-endian 32-bit value at `at` (any alignment).
inline uint32_t Le32(const uint8_t *at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

// Stores `value` at `at` as four little-endian bytes (any alignment).
inline void PutLe32(uint8_t *at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
}

// The signed 64-bit offset whose halves Seek receives: the high half's bits
// above the low half's, so that -1 arrives as FFFFFFFF / -1.
inline int64_t JoinOffset(uint32_t low, int32_t high) {
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 | low);
}

// The two halves of `offset`, as a caller of Seek passes them.
inline void SplitOffset(int64_t offset, uint32_t *low, int32_t *high) {
  const auto bits = static_cast<uint64_t>(offset);
  *low = static_cast<uint32_t>(bits);
  *high = static_cast<int32_t>(static_cast<uint32_t>(bits >> 32));
}

}  // namespace tqhost

#endif  // TQ_HOST_TOOLKIT_WIRE_H
