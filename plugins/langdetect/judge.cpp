// judge.cpp - the answer rules, the test that a single-byte reading is text,
// and the evidence test for exotic answers.
#include "judge.h"

#include <iconv.h>

#include <memory>

#include "charsets/charset_table.h"
#include "second_opinion.h"
#include "terminal_escapes.h"
#include "text_reading.h"
#include "tq/tqtext.h"
#include "unicode_patterns.h"
#include "utf7_scan.h"

namespace zplang {
namespace {

// What an answer needs beyond the rules every answer meets.
enum class Evidence : uint8_t {
  kNone,
  // A Cyrillic code page: its reading holds Cyrillic words, with the
  // common letters where this code page has them (CyrillicLettersAgree).
  kCyrillicLetters,
  // Baltic letters lie where Latin-1 keeps letters of its own, and the
  // second detector, which knows Latin-1's languages and not the Baltic
  // ones, is confident only on text in Latin-1's: named unless the second
  // opinion confidently names another charset.
  kUncontested,
  // Exotic: named only on strong evidence (EvidenceIsStrong).
  kStrong,
};

struct AnswerRule {
  const char *name;
  bool singleByte;  // judged by letter statistics: its reading must look like text
  Evidence evidence;
  // The Windows superset to name instead, or null.
  const char *superset;
  // The Windows code page to name instead when the sample holds bytes 80-9F,
  // or null. These ISO parts have C1 controls there, which text never holds;
  // a Windows editor put letters and punctuation there, and the rest of the
  // layout is the same, so the detector's letter statistics stand.
  const char *withC1;
  // The sibling that keeps letters where this charset has signs, or null:
  // named instead for a sample without bytes 80-9F whose reading puts such
  // signs in words, where the sibling reads the same bytes as letters
  // (Estonian ISO-8859-15 read as windows-1252: "¨okolaad" for "šokolaad").
  const char *sibling = nullptr;
};

// Every answer the detector may give that is not listed here counts as an
// exotic single-byte charset.
constexpr AnswerRule kRules[] = {
    {"SHIFT_JIS", false, Evidence::kNone, nullptr, nullptr},
    {"EUC-JP", false, Evidence::kNone, nullptr, nullptr},
    {"GB18030", false, Evidence::kNone, nullptr, nullptr},
    {"BIG5", false, Evidence::kNone, nullptr, nullptr},
    {"EUC-KR", false, Evidence::kNone, nullptr, nullptr},
    {"UHC", false, Evidence::kNone, nullptr, nullptr},
    {"UTF-8", false, Evidence::kNone, nullptr, nullptr},
    {"ISO-2022-JP", false, Evidence::kNone, nullptr, nullptr},
    {"ISO-2022-KR", false, Evidence::kNone, nullptr, nullptr},
    {"EUC-TW", false, Evidence::kStrong, nullptr, nullptr},
    {"ISO-2022-CN", false, Evidence::kStrong, nullptr, nullptr},
    {"HZ-GB-2312", false, Evidence::kStrong, nullptr, nullptr},
    {"WINDOWS-1250", true, Evidence::kNone, nullptr, nullptr},
    {"WINDOWS-1251", true, Evidence::kNone, nullptr, nullptr},
    {"WINDOWS-1252", true, Evidence::kNone, nullptr, nullptr, "ISO-8859-15"},
    {"WINDOWS-1253", true, Evidence::kNone, nullptr, nullptr},
    {"WINDOWS-1254", true, Evidence::kNone, nullptr, nullptr},
    {"WINDOWS-1255", true, Evidence::kNone, nullptr, nullptr},
    {"WINDOWS-1256", true, Evidence::kNone, nullptr, nullptr},
    {"WINDOWS-1257", true, Evidence::kUncontested, nullptr, nullptr},
    {"ISO-8859-1", true, Evidence::kNone, "WINDOWS-1252", nullptr, "ISO-8859-15"},
    {"ISO-8859-2", true, Evidence::kNone, nullptr, "WINDOWS-1250"},
    {"ISO-8859-6", true, Evidence::kNone, nullptr, "WINDOWS-1256"},
    {"ISO-8859-7", true, Evidence::kNone, nullptr, "WINDOWS-1253"},
    {"ISO-8859-8", true, Evidence::kNone, nullptr, "WINDOWS-1255"},
    {"ISO-8859-9", true, Evidence::kNone, "WINDOWS-1254", nullptr},
    {"ISO-8859-13", true, Evidence::kUncontested, nullptr, "WINDOWS-1257"},
    {"ISO-8859-15", true, Evidence::kNone, nullptr, "WINDOWS-1252"},
    {"ISO-8859-5", true, Evidence::kCyrillicLetters, nullptr, nullptr},
    {"IBM866", true, Evidence::kCyrillicLetters, nullptr, nullptr},
    // Named windows-1251 where the sample has no bytes 80-9F (NameToRead).
    {"MAC-CYRILLIC", true, Evidence::kCyrillicLetters, nullptr, nullptr},
    {"KOI8-R", true, Evidence::kNone, nullptr, nullptr},
    {"KOI8-U", true, Evidence::kNone, nullptr, nullptr},
    {"TIS-620", true, Evidence::kNone, nullptr, nullptr},
};

constexpr AnswerRule kExoticSingleByte = {"", true, Evidence::kStrong, nullptr, nullptr};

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

// A non-ASCII byte that `charset` leaves undefined or gives to a C1 control.
bool HoldsBytesOutside(const char *charset, const uint8_t *data, size_t length) {
  return !ReadSingleBytes(charset, data, length).decodes;
}

// KOI8-U keeps є і ї ґ (and Є І Ї Ґ) where KOI8-R has box drawing.
bool HoldsKoi8uLetters(const uint8_t *data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    switch (data[i]) {
      case 0xA4:
      case 0xA6:
      case 0xA7:
      case 0xAD:
      case 0xB4:
      case 0xB6:
      case 0xB7:
      case 0xBD:
        return true;
      default:
        break;
    }
  }
  return false;
}

// Mac Cyrillic reads the small letters as windows-1251 does and keeps its
// capitals at 80-9F, where windows-1251 has punctuation and rarer letters;
// windows-1251's capitals (C0-DF) are signs in Mac Cyrillic. Of the two
// readings, the one with fewer signs and fewer capitals after a small letter
// is the text's.
bool Windows1251ReadsBetter(const uint8_t *data, size_t length) {
  const SingleByteReading windows = ReadSingleBytes("WINDOWS-1251", data, length);
  const SingleByteReading mac = ReadSingleBytes("MAC-CYRILLIC", data, length);
  return windows.decodes && mac.decodes &&
         windows.symbols + windows.smallThenCapital < mac.symbols + mac.smallThenCapital;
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
  if (SameCharsetName(answer, "ISO-8859-8") && CountNonAscii(data, length) >= kGapEvidenceBytes &&
      HoldsBytesOutside(answer, data, length)) {
    *reason = "bytes ISO-8859-8 lacks: read as windows-1255";
    return "WINDOWS-1255";
  }
  if (SameCharsetName(answer, "MAC-CYRILLIC") && Windows1251ReadsBetter(data, length)) {
    *reason = "capitals where windows-1251 has them: read as windows-1251";
    return "WINDOWS-1251";
  }
  if (SameCharsetName(answer, "KOI8-R") && HoldsKoi8uLetters(data, length)) {
    *reason = "Ukrainian letters: read as KOI8-U";
    return "KOI8-U";
  }
  *reason = "named";
  return answer;
}

// The sibling's reading instead of `name`'s, where the sample has no bytes
// 80-9F, `name` reads it as text but for signs in words, and the sibling
// reads those signs as small letters, with no sign in a word left and no
// small letter turned into a capital ("don´t" and „%s´ stay windows-1252,
// not "donŽt" and „%sŽ: ISO-8859-15 has a capital there).
bool SiblingReadsLetters(const char *name, const char *sibling, const uint8_t *data,
                         size_t length) {
  if (HoldsC1Bytes(data, length)) return false;
  SingleByteReading own = ReadSingleBytes(name, data, length);
  if (own.signsInWords == 0) return false;
  const SingleByteReading other = ReadSingleBytes(sibling, data, length);
  own.signsInWords = 0;
  return LooksLikeText(own) && other.signsInWords == 0 && other.smallLetters > own.smallLetters &&
         other.smallThenCapital <= own.smallThenCapital && LooksLikeText(other);
}

// The CharsetCode of a name by the convention of charset_table.h, or 0.
// UTF-16 and UTF-32 are the reader's own tests' to name, in any order.
int32_t CodeOf(const char *name) {
  const tqhost::CharsetEntry *entry = tqhost::FindCharsetByTableName(name);
  if (entry == nullptr) return 0;
  switch (entry->code) {
    case TQ_CHARSET_UTF16LE:
    case TQ_CHARSET_UTF16BE:
    case TQ_CHARSET_UTF32LE:
    case TQ_CHARSET_UTF32BE:
      return 0;
    default:
      return entry->code;
  }
}

// Each half of the sample, judged alone, leads the detector to the same
// answer, and each holds enough non-ASCII bytes for that to mean something.
// A half is judged on its first kStrongSliceBytes: the two runs cost a
// bounded amount beside the first, whatever the sample's size.
bool EvidenceIsStrong(const char *answer, const uint8_t *data, size_t length) {
  const size_t half = length / 2;
  const uint8_t *second = data + half;
  const size_t firstLength = half < kStrongSliceBytes ? half : kStrongSliceBytes;
  const size_t secondLength = length - half < kStrongSliceBytes ? length - half : kStrongSliceBytes;
  if (CountNonAscii(data, firstLength) < kStrongHalfBytes ||
      CountNonAscii(second, secondLength) < kStrongHalfBytes) {
    return false;
  }
  return SameCharsetName(RunDetector(data, firstLength).name, answer) &&
         SameCharsetName(RunDetector(second, secondLength).name, answer);
}

// Where an exotic answer lacks strong evidence, the common single-byte
// charset that reads every non-ASCII byte of the sample as it does, if any,
// is named instead: the text comes out the same, and these are what such
// text is usually written in (Slovenian ISO-8859-2 that the detector calls
// ISO-8859-4, Estonian ISO-8859-15 that it calls ISO-8859-16). First match
// wins: windows-1252 before the others, as the host's default.
constexpr const char *kCommonSingleByte[] = {"WINDOWS-1252", "ISO-8859-15",  "WINDOWS-1250",
                                             "ISO-8859-2",   "WINDOWS-1257", "WINDOWS-1251"};

const char *CommonCharsetReadingAlike(const char *name, const uint8_t *data, size_t length) {
  for (const char *common : kCommonSingleByte) {
    if (ReadAlike(name, common, data, length)) return common;
  }
  return nullptr;
}

// The Cyrillic code pages the detector tells apart. Each reads Cyrillic text
// in any of the others as Cyrillic letters too, but not the common ones.
constexpr const char *kCyrillicCodePages[] = {"WINDOWS-1251", "KOI8-R", "ISO-8859-5", "IBM866"};

// The sample read in `name` holds kCyrillicEvidence small Cyrillic letters
// among the common ones or more, these are most of its small Cyrillic
// letters, and every other Cyrillic code page's reading holds clearly fewer
// (the right code page has two to five times the rival's count on real
// text; a Latin text misread as Cyrillic has few common letters in any).
bool CyrillicLettersAgree(const char *name, const uint8_t *data, size_t length) {
  const CyrillicLetters own = CountCyrillicLetters(name, data, length);
  if (own.common < kCyrillicEvidence || own.common * 5 < own.small * 3) return false;
  for (const char *rival : kCyrillicCodePages) {
    if (SameCharsetName(rival, name)) continue;
    if (own.common * 2 <= CountCyrillicLetters(rival, data, length).common * 3) return false;
  }
  return true;
}

Verdict Decided(Verdict verdict, int32_t code, const char *reason) {
  verdict.code = code;
  verdict.reason = reason;
  return verdict;
}

// How an answer fared under the rules: named; left open (no answer, no
// code, exotic on weak evidence); ASCII, which ends the matter; UTF-8 for
// bytes that are not; a reading that is not text.
enum class Standing { kNamed, kUnknown, kAscii, kNotUtf8, kRejected };

// The rules for one answer (the detector's or the second opinion's).
// `allowExotic` false declines exotic answers without looking at evidence.
Verdict JudgeAnswer(Verdict verdict, const char *answer, const uint8_t *data, size_t length,
                    bool allowExotic, Standing *standing) {
  *standing = Standing::kUnknown;
  if (answer[0] == '\0') return Decided(verdict, 0, "the detector has no answer");
  if (SameCharsetName(answer, "ASCII")) {
    *standing = Standing::kAscii;
    return Decided(verdict, 0, "ASCII only");
  }
  if (SameCharsetName(answer, "UTF-8") && !IsWellFormedUtf8(data, length)) {
    *standing = Standing::kNotUtf8;
    return Decided(verdict, 0, "not well-formed UTF-8");
  }
  const AnswerRule &rule = RuleFor(answer);
  const char *namedReason = "";
  const char *name = NameToRead(rule, answer, data, length, &namedReason);
  if (rule.sibling != nullptr && SiblingReadsLetters(name, rule.sibling, data, length)) {
    name = rule.sibling;
    namedReason = "signs in words that the sibling charset reads as letters";
  }
  const int32_t code = CodeOf(name);
  if (code <= 0) return Decided(verdict, 0, "not in the CharsetCode table");
  // Whatever single-byte charset the answer is, a sample whose only
  // non-ASCII bytes are punctuation that windows-1252 reads the same is
  // windows-1252: the text comes out the same, and that is where it came
  // from.
  if (rule.singleByte && HoldsOnlySharedPunctuation(name, data, length)) {
    *standing = Standing::kNamed;
    return Decided(verdict, CodeOf("WINDOWS-1252"), "punctuation only: read as windows-1252");
  }
  if (rule.evidence == Evidence::kStrong && !allowExotic) {
    return Decided(verdict, 0, "exotic charset");
  }
  if (rule.singleByte && !LooksLikeText(ReadSingleBytes(name, data, length))) {
    *standing = Standing::kRejected;
    return Decided(verdict, 0, "the sample does not read as text in it");
  }
  if (rule.evidence == Evidence::kUncontested) {
    const DetectorAnswer second = RunSecondOpinion(data, length, kSecondOpinionConfidence);
    if (!second.empty() && !SameCharsetName(second.name, name)) {
      *standing = Standing::kRejected;
      return Decided(verdict, 0, "the second opinion contests it");
    }
  }
  if (rule.evidence == Evidence::kCyrillicLetters) {
    if (!CyrillicLettersAgree(name, data, length)) {
      return Decided(verdict, 0, "too few Cyrillic words in the common letters");
    }
    *standing = Standing::kNamed;
    return Decided(verdict, code, "Cyrillic words in the common letters");
  }
  if (rule.evidence == Evidence::kStrong) {
    if (!EvidenceIsStrong(answer, data, length)) {
      const char *alike = rule.singleByte ? CommonCharsetReadingAlike(name, data, length) : nullptr;
      if (alike == nullptr) return Decided(verdict, 0, "exotic charset on weak evidence");
      *standing = Standing::kNamed;
      return Decided(verdict, CodeOf(alike),
                     "exotic charset on weak evidence: a common one reads alike");
    }
    *standing = Standing::kNamed;
    return Decided(verdict, code, "exotic charset on strong evidence");
  }
  *standing = Standing::kNamed;
  return Decided(verdict, code, namedReason);
}

Verdict JudgeText(const uint8_t *data, size_t length) {
  Verdict verdict;
  if (IsUtf7WithImplicitClosing(data, length)) {
    return Decided(verdict, TQ_CHARSET_UTF7, "UTF-7 shift sequences");
  }
  verdict.answer = RunDetector(data, length);
  Standing standing;
  const Verdict first = JudgeAnswer(verdict, verdict.answer.name, data, length, true, &standing);
  if (standing == Standing::kNamed || standing == Standing::kAscii) return first;
  // The detector left the sample open, or its answer was ruled out (UTF-8
  // for bytes that are not, a reading that is not text): a second detector
  // may decide, under the same rules. Where the answer was UTF-8, any first
  // candidate of the second is worth judging; elsewhere only a confident one.
  const int32_t confidence = standing == Standing::kNotUtf8 ? 0 : kSecondOpinionConfidence;
  const DetectorAnswer second = RunSecondOpinion(data, length, confidence);
  if (second.empty()) return first;
  Verdict other = JudgeAnswer(verdict, second.name, data, length, false, &standing);
  if (standing != Standing::kNamed) return first;
  other.reason = "the second opinion, under the same rules";
  return other;
}

}  // namespace

Verdict Judge(const uint8_t *data, size_t length) {
  if (HasUnicodePattern(data, length)) {
    return Decided(Verdict{}, 0, "UTF-16 or UTF-32 pattern: the reader's to judge");
  }
  if (!HoldsSgrSequence(data, length)) return JudgeText(data, length);
  // Text printed for a terminal: the detectors see it without its colour
  // escapes, in a copy of the sample's size at most.
  const auto text = std::make_unique<uint8_t[]>(length);
  return JudgeText(text.get(), CopyWithoutSgr(data, length, text.get()));
}

}  // namespace zplang
