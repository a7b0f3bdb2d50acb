// utf7_scan.cpp - the shift-sequence decoder behind IsUtf7WithImplicitClosing.
#include "utf7_scan.h"

namespace zplang {
namespace {

int Base64Value(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// A UTF-16 unit that text holds: no control other than TAB, LF and CR, no
// private-use character, no noncharacter. Surrogates are judged by the caller.
bool IsTextUnit(uint32_t unit) {
  if (unit == 0x09 || unit == 0x0A || unit == 0x0D) return true;
  if (unit < 0x20 || (unit >= 0x7F && unit < 0xA0)) return false;
  if (unit >= 0xE000 && unit < 0xF900) return false;
  return unit < 0xFFFE;
}

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

enum class ShiftKind { kText, kAsciiOnly, kMalformed };

// Judges the base64 letters between a '+' and the character that ends the
// shift. An encoder writes whole UTF-16 units and pads the last letter with
// zero bits, so fewer than six bits may be left over, and they are zero.
ShiftKind JudgeShift(const uint8_t *letters, size_t count) {
  if (count == 0) return ShiftKind::kMalformed;
  uint32_t bits = 0;
  int bitCount = 0;
  uint32_t pendingHigh = 0;
  bool nonAscii = false;
  for (size_t i = 0; i < count; ++i) {
    bits = bits << 6 | static_cast<uint32_t>(Base64Value(letters[i]));
    bitCount += 6;
    if (bitCount < 16) continue;
    bitCount -= 16;
    const uint32_t unit = bits >> bitCount & 0xFFFF;
    bits &= (1u << bitCount) - 1;
    if (pendingHigh != 0) {
      if (!IsLowSurrogate(unit)) return ShiftKind::kMalformed;
      pendingHigh = 0;
      nonAscii = true;
    } else if (IsHighSurrogate(unit)) {
      pendingHigh = unit;
    } else if (IsLowSurrogate(unit) || !IsTextUnit(unit)) {
      return ShiftKind::kMalformed;
    } else if (unit >= 0x80) {
      nonAscii = true;
    }
  }
  if (pendingHigh != 0 || bitCount >= 6 || bits != 0) return ShiftKind::kMalformed;
  return nonAscii ? ShiftKind::kText : ShiftKind::kAsciiOnly;
}

}  // namespace

size_t Utf7ShiftsNeeded(size_t length) { return kMinUtf7Shifts + length / kUtf7BytesPerShift; }

bool IsUtf7WithImplicitClosing(const uint8_t *data, size_t length) {
  size_t textShifts = 0;
  size_t i = 0;
  while (i < length) {
    const uint8_t c = data[i];
    if (c == 0 || c >= 0x80) return false;
    if (c != '+') {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < length && Base64Value(data[end]) >= 0) ++end;
    if (end == length) break;  // possibly cut by the end of the sample
    if (end == i + 1 && data[end] == '-') {
      i = end + 1;  // "+-" stands for a plain '+'
      continue;
    }
    const ShiftKind kind = JudgeShift(data + i + 1, end - i - 1);
    if (kind == ShiftKind::kMalformed) return false;
    if (kind == ShiftKind::kText) ++textShifts;
    // An explicit '-' belongs to the shift; any other character is text.
    i = data[end] == '-' ? end + 1 : end;
  }
  return textShifts >= Utf7ShiftsNeeded(length);
}

}  // namespace zplang
