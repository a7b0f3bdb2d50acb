// utf8.cpp - checking and repairing UTF-8.
#include "utf8.h"

#include <cstring>

namespace tqhost {

const char kReplacementUtf8[4] = "\xEF\xBF\xBD";

int Utf8SequenceLength(const uint8_t *text, size_t count) {
  const uint8_t lead = text[0];
  if (lead < 0x80) return 1;
  int length;
  uint8_t low = 0x80;  // the range of the second byte
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (int i = 1; i < length; ++i) {
    if (static_cast<size_t>(i) >= count) return -1;
    const uint8_t b = text[i];
    if (i == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) return 0;
  }
  return length;
}

size_t AppendWellFormedUtf8(const uint8_t *text, size_t count, bool holdCut, std::string *out,
                            uint64_t *replaced) {
  size_t at = 0;
  while (at < count) {
    // ASCII goes over in runs, a word at a time where it can.
    size_t run = at;
    while (run + 8 <= count) {
      uint64_t word;
      std::memcpy(&word, text + run, sizeof word);
      if ((word & 0x8080808080808080ull) != 0) break;
      run += 8;
    }
    while (run < count && text[run] < 0x80) ++run;
    // Then the well-formed sequences that follow, up to the next fault.
    while (run < count && text[run] >= 0x80) {
      const int length = Utf8SequenceLength(text + run, count - run);
      if (length <= 0) break;
      run += static_cast<size_t>(length);
      while (run < count && text[run] < 0x80) ++run;
    }
    out->append(reinterpret_cast<const char *>(text + at), run - at);
    at = run;
    if (at == count) break;
    if (text[at] < 0x80) continue;
    const int length = Utf8SequenceLength(text + at, count - at);
    if (length > 0) continue;
    if (length < 0 && holdCut) return at;
    out->append(kReplacementUtf8, 3);
    ++*replaced;
    ++at;
  }
  return at;
}

}  // namespace tqhost
