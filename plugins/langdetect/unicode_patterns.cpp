// unicode_patterns.cpp - the UTF-16 and UTF-32 shapes, and UTF-8 validity.
#include "unicode_patterns.h"

namespace zplang {
namespace {

bool Utf32Pattern(const uint8_t *data, size_t length, size_t offset) {
  const size_t units = length / 4;
  if (units == 0) return false;
  for (size_t u = 0; u < units; ++u) {
    if (data[u * 4 + offset] != 0) return false;
  }
  return true;
}

}  // namespace

bool HasUnicodePattern(const uint8_t *data, size_t length) {
  if (length >= 2 &&
      ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
    return true;
  }
  if (Utf32Pattern(data, length, 0) || Utf32Pattern(data, length, 3)) return true;
  size_t nuls[2] = {};
  for (size_t i = 0; i < length; ++i) nuls[i & 1] += data[i] == 0 ? 1 : 0;
  // UTF-16 puts the NUL of each ASCII character on one parity; the other
  // parity holds a NUL only for characters such as U+3000 or U+4E00.
  const size_t all = nuls[0] + nuls[1];
  return all >= kUtf16NulFloor && (nuls[0] * 4 >= all * 3 || nuls[1] * 4 >= all * 3);
}

bool IsWellFormedUtf8(const uint8_t *data, size_t length) {
  size_t i = 0;
  while (i < length) {
    const uint8_t lead = data[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t follow;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      follow = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      follow = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      follow = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    for (size_t k = 1; k <= follow; ++k) {
      if (i + k >= length) return true;  // cut by the end of the bytes
      const uint8_t c = data[i + k];
      if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return false;
    }
    i += follow + 1;
  }
  return true;
}

}  // namespace zplang
