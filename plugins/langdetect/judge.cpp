// judge.cpp - the answer rules, the test that a single-byte reading is text,
// and the evidence test for exotic answers.
#include "judge.h"

#include <iconv.h>

#include "tq/tqtext.h"
#include "utf7_scan.h"

namespace zplang {
namespace {

struct AnswerRule {
  const char *name;
  bool singleByte;  // judged by letter statistics: its reading must look like text
  bool exotic;      // named only on strong evidence
  // The Windows superset to name instead, or null.
  const char *superset;
  // The Windows code page to name instead when the sample holds bytes 80-9F,
  // or null. These ISO parts have C1 controls there, which text never holds;
  // a Windows editor put letters and punctuation there, and the rest of the
  // layout is the same, so the detector's letter statistics stand.
  const char *withC1;
};

// Every answer the detector may give that is not listed here counts as an
// exotic single-byte charset.
constexpr AnswerRule kRules[] = {
    {"SHIFT_JIS", false, false, nullptr, nullptr},
    {"EUC-JP", false, false, nullptr, nullptr},
    {"GB18030", false, false, nullptr, nullptr},
    {"BIG5", false, false, nullptr, nullptr},
    {"EUC-KR", false, false, nullptr, nullptr},
    {"UHC", false, false, nullptr, nullptr},
    {"UTF-8", false, false, nullptr, nullptr},
    {"ISO-2022-JP", false, false, nullptr, nullptr},
    {"ISO-2022-KR", false, false, nullptr, nullptr},
    {"EUC-TW", false, true, nullptr, nullptr},
    {"ISO-2022-CN", false, true, nullptr, nullptr},
    {"HZ-GB-2312", false, true, nullptr, nullptr},
    {"WINDOWS-1250", true, false, nullptr, nullptr},
    {"WINDOWS-1251", true, false, nullptr, nullptr},
    {"WINDOWS-1252", true, false, nullptr, nullptr},
    {"WINDOWS-1253", true, false, nullptr, nullptr},
    {"WINDOWS-1254", true, false, nullptr, nullptr},
    {"WINDOWS-1255", true, false, nullptr, nullptr},
    {"WINDOWS-1256", true, false, nullptr, nullptr},
    {"WINDOWS-1257", true, false, nullptr, nullptr},
    {"ISO-8859-1", true, false, "WINDOWS-1252", nullptr},
    {"ISO-8859-2", true, false, nullptr, "WINDOWS-1250"},
    {"ISO-8859-6", true, false, nullptr, nullptr},
    {"ISO-8859-7", true, false, nullptr, "WINDOWS-1253"},
    {"ISO-8859-8", true, false, nullptr, "WINDOWS-1255"},
    {"ISO-8859-9", true, false, "WINDOWS-1254", nullptr},
    {"ISO-8859-15", true, false, nullptr, "WINDOWS-1252"},
    {"KOI8-R", true, false, nullptr, nullptr},
    {"KOI8-U", true, false, nullptr, nullptr},
    {"TIS-620", true, false, nullptr, nullptr},
};

constexpr AnswerRule kExoticSingleByte = {"", true, true, nullptr, nullptr};

const AnswerRule &RuleFor(const char *answer) {
  for (const auto &rule : kRules) {
    if (SameCharsetName(rule.name, answer)) return rule;
  }
  return kExoticSingleByte;
}

size_t CountNonAscii(const uint8_t *data, size_t length) {
  size_t count = 0;
  for (size_t i = 0; i < length; ++i) count += data[i] >= 0x80 ? 1 : 0;
  return count;
}

bool HoldsC1Bytes(const uint8_t *data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (data[i] >= 0x80 && data[i] < 0xA0) return true;
  }
  return false;
}

// The charset to name for the detector's answer, and why when it is not the
// answer itself.
const char *NameToRead(const AnswerRule &rule, const char *answer, const uint8_t *data,
                       size_t length, const char **reason) {
  if (rule.superset != nullptr) {
    *reason = "read as its Windows superset";
    return rule.superset;
  }
  if (rule.withC1 != nullptr && HoldsC1Bytes(data, length)) {
    *reason = "bytes 80-9F: read as the Windows code page";
    return rule.withC1;
  }
  *reason = "named";
  return answer;
}

enum class LetterCase { kNone, kCapital, kSmall };

// The case of the letters a single-byte charset can hold beyond ASCII: Latin,
// Greek and Cyrillic. Other scripts have no case, and other characters are
// no letters.
LetterCase CaseOf(uint32_t c) {
  if (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7) {
    return c <= 0xDE ? LetterCase::kCapital : LetterCase::kSmall;
  }
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x138 || c == 0x149 || c == 0x17F) return LetterCase::kSmall;
    if (c == 0x178) return LetterCase::kCapital;
    // Capitals come first in each pair: at even code points, except in the
    // two runs that start at an odd one.
    const bool oddCapitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    return ((c & 1) != 0) == oddCapitals ? LetterCase::kCapital : LetterCase::kSmall;
  }
  if (c >= 0x386 && c <= 0x3AB && c != 0x387) return LetterCase::kCapital;
  if (c >= 0x3AC && c <= 0x3CE) return LetterCase::kSmall;
  if (c >= 0x400 && c <= 0x42F) return LetterCase::kCapital;
  if (c >= 0x430 && c <= 0x45F) return LetterCase::kSmall;
  return LetterCase::kNone;
}

// Letters without case that single-byte charsets hold: the Latin letters
// outside the paired ranges, Vietnamese tone marks, Hebrew, Arabic and Thai.
bool IsCaselessLetter(uint32_t c) {
  return c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0x180 && c <= 0x24F) ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x5D0 && c <= 0x5EA) || (c >= 0x620 && c <= 0x6D3) ||
         (c >= 0xE01 && c <= 0xE5B);
}

// The sample's non-ASCII bytes as a single-byte charset reads them.
// Spaces, quotes, dashes and the like, which text of any language may hold
// as often as it likes.
bool IsTextPunctuation(uint32_t c) {
  return c == 0xA0 || c == 0xAB || c == 0xAD || c == 0xBB || (c >= 0x2010 && c <= 0x2027) ||
         c == 0x2039 || c == 0x203A || c == 0x20AC;
}

struct SingleByteReading {
  bool decodes = true;  // each is a character, and none a C1 control
  size_t capitals = 0;
  size_t smallLetters = 0;
  size_t otherLetters = 0;
  size_t symbols = 0;  // signs and box drawing; text punctuation counts as neither
};

// Single-byte charsets keep no state, so each byte value that occurs is
// converted on its own, once, and weighed by how often it occurs.
SingleByteReading ReadSingleBytes(const char *charset, const uint8_t *data, size_t length) {
  size_t occurrences[128] = {};
  for (size_t i = 0; i < length; ++i) {
    if (data[i] >= 0x80) ++occurrences[data[i] - 0x80];
  }
  SingleByteReading reading;
  iconv_t converter = iconv_open("UTF-32LE", charset);
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    reading.decodes = false;
    return reading;
  }
  for (int value = 0; value < 128 && reading.decodes; ++value) {
    if (occurrences[value] == 0) continue;
    char in = static_cast<char>(0x80 + value);
    unsigned char out[8] = {};
    char *inPtr = &in;
    char *outPtr = reinterpret_cast<char *>(out);
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    const size_t result = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
    const uint32_t c = uint32_t{out[0]} | uint32_t{out[1]} << 8 | uint32_t{out[2]} << 16;
    reading.decodes = result != static_cast<size_t>(-1) && inLeft == 0 &&
                      sizeof out - outLeft == 4 && !(c >= 0x80 && c < 0xA0) && c != 0xFFFD;
    const size_t n = occurrences[value];
    switch (CaseOf(c)) {
      case LetterCase::kCapital:
        reading.capitals += n;
        break;
      case LetterCase::kSmall:
        reading.smallLetters += n;
        break;
      case LetterCase::kNone:
        if (IsCaselessLetter(c)) {
          reading.otherLetters += n;
        } else if (!IsTextPunctuation(c)) {
          reading.symbols += n;
        }
        break;
    }
  }
  iconv_close(converter);
  return reading;
}

// Text spends its non-ASCII bytes mostly on letters and punctuation, and on
// small letters more than on capitals. A reading that turns them mostly into
// signs (currency, degree, fractions, box drawing, ...) has the wrong charset: that is what becomes
// of a few words of Chinese or Japanese read as windows-1252. A reading that turns them mostly into
// capitals has the wrong layout: that is what becomes of KOI8-R, whose small letters lie where
// windows-1251 and ISO-8859-7 keep their capitals. A few signs or capitals are normal in any text,
// hence the floor.
bool LooksLikeText(const SingleByteReading &reading) {
  const size_t letters = reading.capitals + reading.smallLetters + reading.otherLetters;
  return reading.decodes && !(reading.symbols >= kImplausibleFloor && reading.symbols > letters) &&
         !(reading.capitals >= kImplausibleFloor && reading.capitals > reading.smallLetters);
}

// Each half of the sample, judged alone, leads the detector to the same
// answer, and each holds enough non-ASCII bytes for that to mean something.
bool EvidenceIsStrong(const char *answer, const uint8_t *data, size_t length) {
  const size_t half = length / 2;
  const uint8_t *second = data + half;
  const size_t secondLength = length - half;
  if (CountNonAscii(data, half) < kStrongHalfBytes ||
      CountNonAscii(second, secondLength) < kStrongHalfBytes) {
    return false;
  }
  return SameCharsetName(RunDetector(data, half).name, answer) &&
         SameCharsetName(RunDetector(second, secondLength).name, answer);
}

Verdict Decided(Verdict verdict, int32_t code, const char *reason) {
  verdict.code = code;
  verdict.reason = reason;
  return verdict;
}

}  // namespace

Verdict Judge(const uint8_t *data, size_t length, const CharsetLookup *lookup) {
  Verdict verdict;
  if (IsUtf7WithImplicitClosing(data, length)) {
    return Decided(verdict, TQ_CHARSET_UTF7, "UTF-7 shift sequences");
  }
  if (lookup == nullptr || lookup->codeByName == nullptr) {
    return Decided(verdict, 0, "the host has no charset table");
  }
  verdict.answer = RunDetector(data, length);
  const char *answer = verdict.answer.name;
  if (verdict.answer.empty()) return Decided(verdict, 0, "the detector has no answer");
  if (SameCharsetName(answer, "ASCII")) return Decided(verdict, 0, "ASCII only");

  const AnswerRule &rule = RuleFor(answer);
  const char *namedReason = "";
  const char *name = NameToRead(rule, answer, data, length, &namedReason);
  const int32_t code = lookup->codeByName(lookup->host, name);
  if (code <= 0) return Decided(verdict, 0, "not in the host's charset table");
  if (rule.singleByte && !LooksLikeText(ReadSingleBytes(name, data, length))) {
    return Decided(verdict, 0, "the sample does not read as text in it");
  }
  if (rule.exotic) {
    if (!EvidenceIsStrong(answer, data, length)) {
      return Decided(verdict, 0, "exotic charset on weak evidence");
    }
    return Decided(verdict, code, "exotic charset on strong evidence");
  }
  return Decided(verdict, code, namedReason);
}

}  // namespace zplang
