// terminal_escapes.cpp - finding and dropping SGR sequences.
#include "terminal_escapes.h"

#include <cstring>

namespace zplang {
namespace {

constexpr uint8_t kEscape = 0x1B;

// The length of the SGR sequence at `at`, or 0 when none starts there.
size_t SgrLengthAt(const uint8_t *data, size_t length, size_t at) {
  if (data[at] != kEscape || at + 1 >= length || data[at + 1] != '[') return 0;
  for (size_t i = at + 2; i < length; ++i) {
    const uint8_t b = data[i];
    if (b == 'm') return i + 1 - at;
    if (!((b >= '0' && b <= '9') || b == ';' || b == ':')) return 0;
  }
  return 0;  // cut by the end of the sample: left as it stands
}

}  // namespace

bool HoldsSgrSequence(const uint8_t *data, size_t length) {
  const uint8_t *at = data;
  const uint8_t *end = data + length;
  while (at < end) {
    const auto *escape = static_cast<const uint8_t *>(std::memchr(at, kEscape, end - at));
    if (escape == nullptr) return false;
    if (SgrLengthAt(data, length, escape - data) != 0) return true;
    at = escape + 1;
  }
  return false;
}

size_t CopyWithoutSgr(const uint8_t *data, size_t length, uint8_t *out) {
  size_t written = 0;
  size_t i = 0;
  while (i < length) {
    const size_t skip = data[i] == kEscape ? SgrLengthAt(data, length, i) : 0;
    if (skip != 0) {
      i += skip;
      continue;
    }
    out[written++] = data[i++];
  }
  return written;
}

}  // namespace zplang
