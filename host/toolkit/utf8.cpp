// utf8.cpp - checking and repairing UTF-8.
#include "toolkit/utf8.h"

#include "toolkit/vector_kernels.h"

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

size_t WellFormedRest(const uint8_t *text, size_t count, AsciiPrefixKernel asciiRun) {
  size_t at = 0;
  while (at < count) {
    const uint8_t lead = text[at];
    if (lead < 0x80) {
      // A word of ASCII in line (the run between two accented letters is
      // often shorter); a longer run through the kernel.
      ++at;
      if (at + 8 <= count) {
        uint64_t word;
        std::memcpy(&word, text + at, sizeof word);
        if (const uint64_t high = word & 0x8080808080808080ull; high != 0) {
          at += FirstMarked(high);
          continue;
        }
        at += 8;
      }
      at += asciiRun(text + at, count - at);
      continue;
    }
    // The common forms in line; the rest (and every fault) by the
    // careful test.
    if (lead >= 0xC2 && lead <= 0xDF) {
      if (at + 2 > count || (text[at + 1] & 0xC0) != 0x80) return at;
      at += 2;
      continue;
    }
    if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && at + 3 <= count &&
        (text[at + 1] & 0xC0) == 0x80 && (text[at + 2] & 0xC0) == 0x80) {
      at += 3;
      continue;
    }
    const int length = Utf8SequenceLength(text + at, count - at);
    if (length <= 0) return at;
    at += static_cast<size_t>(length);
  }
  return at;
}

size_t WellFormedUtf8Prefix(const uint8_t *text, size_t count) {
  static const WellFormedKernel vector = WellFormedUtf8Avx2();
  static const AsciiPrefixKernel asciiRun = BestAsciiPrefix();
  return vector != nullptr ? vector(text, count, asciiRun) : WellFormedRest(text, count, asciiRun);
}

size_t WellFormedUtf8PrefixIn(KernelForm form, const uint8_t *text, size_t count) {
  const AsciiPrefixKernel asciiRun = AsciiPrefixKernelIn(form);
  if (form == KernelForm::kAvx2) return WellFormedUtf8Avx2()(text, count, asciiRun);
  return WellFormedRest(text, count, asciiRun);
}

size_t AppendWellFormedUtf8(const uint8_t *text, size_t count, bool holdCut, std::string *out,
                            uint64_t *replaced, size_t replacementLength) {
  size_t at = 0;
  while (at < count) {
    // The well-formed text up to the next fault, in one piece.
    const size_t run = at + WellFormedUtf8Prefix(text + at, count - at);
    out->append(reinterpret_cast<const char *>(text + at), run - at);
    at = run;
    if (at == count) break;
    if (Utf8SequenceLength(text + at, count - at) < 0 && holdCut) return at;
    out->append(kReplacementUtf8, replacementLength);
    ++*replaced;
    ++at;
  }
  return at;
}

}  // namespace tqhost
