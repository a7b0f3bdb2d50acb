// unicode_check.cpp - UnicodeCheck: a document's bytes checked as UTF-16 or
// UTF-32 for what a strict decoder refuses (a lone surrogate, a value above
// U+10FFFF, bytes cut at the end).
#include <cstddef>
#include <cstdint>

#include "engine/decoding/text_decoder.h"

namespace tqhost {

bool UnicodeCheck::Fault(int64_t offset, int32_t length) {
  if (faultOffset_ < 0) {
    faultOffset_ = offset;
    faultLength_ = length;
  }
  return false;
}

bool UnicodeCheck::Take(const uint8_t *bytes, size_t count) {
  if (faultOffset_ >= 0) return false;
  for (size_t i = 0; i < count; ++i) {
    unit_[have_++] = bytes[i];
    ++taken_;
    if (have_ < unitSize_) continue;
    have_ = 0;
    const int64_t start = taken_ - unitSize_;
    uint32_t value;
    if (unitSize_ == 2) {
      value = bigEndian_ ? static_cast<uint32_t>(unit_[0] << 8 | unit_[1])
                         : static_cast<uint32_t>(unit_[1] << 8 | unit_[0]);
    } else {
      const uint32_t b0 = unit_[0];
      const uint32_t b1 = unit_[1];
      const uint32_t b2 = unit_[2];
      const uint32_t b3 = unit_[3];
      value = bigEndian_ ? b0 << 24 | b1 << 16 | b2 << 8 | b3 : b3 << 24 | b2 << 16 | b1 << 8 | b0;
    }
    const bool high = value >= 0xD800 && value <= 0xDBFF;
    const bool low = value >= 0xDC00 && value <= 0xDFFF;
    if (unitSize_ == 4) {
      if (high || low || value > 0x10FFFF) return Fault(start, 4);
      continue;
    }
    if (highHeld_) {
      highHeld_ = false;
      if (!low) return Fault(start - 2, 2);  // the high surrogate without its partner
      continue;
    }
    if (low) return Fault(start, 2);
    highHeld_ = high;
  }
  return true;
}

bool UnicodeCheck::End() {
  if (faultOffset_ >= 0) return false;
  if (highHeld_) return Fault(taken_ - have_ - 2, 2 + have_);
  if (have_ > 0) return Fault(taken_ - have_, have_);
  return true;
}

}  // namespace tqhost
