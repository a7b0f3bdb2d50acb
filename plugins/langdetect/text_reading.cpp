// text_reading.cpp - letters, cases and signs of a single-byte reading.
#include "text_reading.h"

#include <iconv.h>

#include <cstring>
#include <iterator>
#include <string>

namespace zplang {
namespace {

enum class Kind : uint8_t { kNone, kCapital, kSmall, kCaseless, kMark, kPunctuation, kSymbol };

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
  if (c == 0x490) return LetterCase::kCapital;  // Ґ
  if (c == 0x491) return LetterCase::kSmall;    // ґ
  return LetterCase::kNone;
}

// Letters without case that single-byte charsets hold: the Latin letters
// outside the paired ranges, Hebrew, Arabic and Thai.
bool IsCaselessLetter(uint32_t c) {
  return c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0x180 && c <= 0x24F) ||
         (c >= 0x5D0 && c <= 0x5F2) || (c >= 0x620 && c <= 0x63F) || (c >= 0x641 && c <= 0x64A) ||
         (c >= 0x660 && c <= 0x6D3) || (c >= 0xE01 && c <= 0xE30) || (c >= 0xE32 && c <= 0xE33) ||
         (c >= 0xE3F && c <= 0xE46) || (c >= 0xE4F && c <= 0xE5B);
}

// Combining marks: Vietnamese tones, Hebrew points, Arabic vowel signs, Thai
// vowels and tones. Text puts them after a letter.
bool IsMark(uint32_t c) {
  return (c >= 0x300 && c <= 0x36F) ||
         (c >= 0x591 && c <= 0x5C7 && c != 0x5BE && c != 0x5C0 && c != 0x5C3 && c != 0x5C6) ||
         (c >= 0x64B && c <= 0x65F) || c == 0xE31 || (c >= 0xE34 && c <= 0xE3A) ||
         (c >= 0xE47 && c <= 0xE4E);
}

// Spaces, quotes, dashes and the like, which text of any language may hold
// as often as it likes.
bool IsTextPunctuation(uint32_t c) {
  return c == 0xA0 || c == 0xAB || c == 0xAD || c == 0xBB || (c >= 0x2010 && c <= 0x2027) ||
         c == 0x2039 || c == 0x203A || c == 0x20AC || c == 0x5BE || c == 0x5C0 || c == 0x5C3 ||
         c == 0x5C6 || c == 0x5F3 || c == 0x5F4 || c == 0x60C || c == 0x61B || c == 0x61F ||
         c == 0x640 || (c >= 0x200C && c <= 0x200F);
}

// Signs that stand in some single-byte charset where another keeps a
// letter: the spacing accents, the pound and currency signs, the broken
// bar, the superscript one and the fractions. Left out: ² and ³, which
// follow letters in units (m², cm³), and the acute accent, which some write
// for an apostrophe (don´t).
bool IsLetterlikeSign(uint32_t c) {
  return c == 0xA3 || c == 0xA4 || c == 0xA6 || c == 0xA8 || c == 0xAF || c == 0xB8 || c == 0xB9 ||
         (c >= 0xBC && c <= 0xBE) || c == 0x2C7 || c == 0x2D8 || c == 0x2D9 || c == 0x2DB ||
         c == 0x2DD;
}

// Signs and quotes that text writes beside words, never inside one: with a
// letter on both sides they stand where another charset keeps a letter
// (ť in ISO-8859-2 is » in windows-1250, Š is ©). Left out: the middle
// dot, which Catalan writes inside words (col·lecció).
bool IsSignOutsideWords(uint32_t c) {
  return c == 0xA9 || c == 0xAB || c == 0xAC || c == 0xAE || c == 0xB1 || c == 0xB6 || c == 0xBB;
}

Kind KindOf(uint32_t c) {
  switch (CaseOf(c)) {
    case LetterCase::kCapital:
      return Kind::kCapital;
    case LetterCase::kSmall:
      return Kind::kSmall;
    case LetterCase::kNone:
      break;
  }
  if (IsCaselessLetter(c)) return Kind::kCaseless;
  if (IsMark(c)) return Kind::kMark;
  if (IsTextPunctuation(c)) return Kind::kPunctuation;
  return Kind::kSymbol;
}

// One byte through the converter, then a flush: the character it stands
// for, or -1 when it stands for none.
int64_t ConvertOne(iconv_t converter, uint8_t byte) {
  char in = static_cast<char>(byte);
  unsigned char out[16] = {};
  char *inPtr = &in;
  char *outPtr = reinterpret_cast<char *>(out);
  size_t inLeft = 1;
  size_t outLeft = sizeof out;
  const size_t result = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
  const bool converted = result != static_cast<size_t>(-1) && inLeft == 0;
  // A converter that holds the character back gives it up here, and is
  // back in its initial state either way.
  iconv(converter, nullptr, nullptr, &outPtr, &outLeft);
  if (!converted || sizeof out - outLeft != 4) return -1;
  return int64_t{out[0]} | int64_t{out[1]} << 8 | int64_t{out[2]} << 16 | int64_t{out[3]} << 24;
}

// The signs beside punctuation that running text uses in any language, and
// that windows-1252 holds: section, copyright, registered, degree, middle
// dot, multiplication sign, per mille, trade mark. Left out: currency,
// fractions, superscripts, and the plus-minus sign and pilcrow, whose bytes
// B1 and B6 are ą and ś in ISO-8859-2: in a sample of nothing else they are
// likelier Polish letters than signs.
bool IsCommonSign(uint32_t c) {
  return c == 0xA7 || c == 0xA9 || c == 0xAE || c == 0xB0 || c == 0xB7 || c == 0xD7 ||
         c == 0x2030 || c == 0x2122;
}

// What windows-1252 reads a byte as, when that is text punctuation or a
// common sign; else 0.
int64_t Windows1252Sign(uint8_t byte) {
  // windows-1252 at 80-9F; 0 where it has a letter, a modifier or nothing.
  constexpr uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0,      0x201E, 0x2026, 0x2020, 0x2021,
                                  0,      0x2030, 0,      0x2039, 0,      0,      0,      0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0,      0x2122, 0,      0x203A, 0,      0,      0,      0};
  const uint32_t c = byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
  if (c < 0xA0) return 0;
  return IsTextPunctuation(c) || IsCommonSign(c) ? c : 0;
}

// The converters from each charset to UTF-32LE that this thread has used,
// kept for its next sample: opening one costs more than reading a sample's
// bytes through it. Decode leaves each in its initial state. Closed when
// the thread ends.
class ThreadConverters {
 public:
  ThreadConverters() = default;
  ThreadConverters(const ThreadConverters &) = delete;
  ThreadConverters &operator=(const ThreadConverters &) = delete;
  ~ThreadConverters() {
    for (size_t i = 0; i < count_; ++i) {
      if (kept_[i].converter != Failed()) iconv_close(kept_[i].converter);
    }
  }

  // The converter from `charset`; Failed() when iconv has none. Stays this
  // object's: never closed by the caller.
  iconv_t From(const char *charset) {
    for (size_t i = 0; i < count_; ++i) {
      if (kept_[i].charset == charset) return kept_[i].converter;
    }
    const iconv_t converter = iconv_open("UTF-32LE", charset);
    if (count_ == kKept) {  // rarely: more charsets than kept; the oldest goes
      if (kept_[0].converter != Failed()) iconv_close(kept_[0].converter);
      for (size_t i = 1; i < kKept; ++i) kept_[i - 1] = std::move(kept_[i]);
      --count_;
    }
    kept_[count_].charset = charset;
    kept_[count_].converter = converter;
    ++count_;
    return converter;
  }

  static iconv_t Failed() {
    return reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
  }

 private:
  static constexpr size_t kKept = 16;
  struct Kept {
    std::string charset;
    iconv_t converter = Failed();
  };
  Kept kept_[kKept];
  size_t count_ = 0;
};

iconv_t ConverterFrom(const char *charset) {
  thread_local ThreadConverters converters;
  return converters.From(charset);
}

// The readings of the bytes 80-FF that iconv gives for the charsets of the
// answer rules, written when the plug-in is built: a sample in one of them
// is judged without opening a converter (which costs a process more than
// judging a small sample).
struct WrittenReading {
  char name[16];      // the iconv name, as the rules and the detector give it
  int32_t high[128];  // the code point of bytes 80-FF; -1: none
};

constexpr WrittenReading kWrittenReadings[] = {
#include "byte_readings.inc"
};

const WrittenReading *WrittenReadingOf(const char *charset) {
  for (const WrittenReading &written : kWrittenReadings) {
    if (std::strcmp(written.name, charset) == 0) return &written;
  }
  return nullptr;
}

// How one charset reads the bytes 80-FF: from its written reading, else
// through the thread's converter from it.
class ByteReading {
 public:
  explicit ByteReading(const char *charset) : written_(WrittenReadingOf(charset)) {
    if (written_ == nullptr) converter_ = ConverterFrom(charset);
  }

  // False when iconv has no such charset.
  bool known() const { return written_ != nullptr || converter_ != ThreadConverters::Failed(); }

  // The character `byte` (80-FF) stands for, or -1 when it stands for none.
  int64_t Of(uint8_t byte) const {
    if (written_ != nullptr) return written_->high[byte - 0x80];
    return ConvertOne(converter_, byte);
  }

 private:
  const WrittenReading *written_;
  iconv_t converter_ = ThreadConverters::Failed();
};

}  // namespace

size_t WrittenReadingCount() { return std::size(kWrittenReadings); }

const char *WrittenReadingName(size_t index) { return kWrittenReadings[index].name; }

int64_t ReadByte(const char *charset, uint8_t byte) {
  const ByteReading reading(charset);
  return reading.known() ? reading.Of(byte) : -1;
}

int64_t ConvertByte(const char *charset, uint8_t byte) {
  const iconv_t converter = ConverterFrom(charset);
  return converter == ThreadConverters::Failed() ? -1 : ConvertOne(converter, byte);
}

SingleByteReading ReadSingleBytes(const char *charset, const uint8_t *data, size_t length) {
  size_t occurrences[128] = {};
  for (size_t i = 0; i < length; ++i) {
    if (data[i] >= 0x80) ++occurrences[data[i] - 0x80];
  }
  SingleByteReading reading;
  const ByteReading bytes(charset);
  if (!bytes.known()) {
    reading.decodes = false;
    return reading;
  }
  Kind kinds[128] = {};
  bool letterlike[128] = {};
  bool outsideWords[128] = {};
  bool anyLetterlike = false;
  for (int value = 0; value < 128; ++value) {
    if (occurrences[value] == 0) continue;
    const int64_t c = bytes.Of(static_cast<uint8_t>(0x80 + value));
    if (c < 0 || (c >= 0x80 && c < 0xA0) || c == 0xFFFD) {
      reading.decodes = false;
      break;
    }
    kinds[value] = KindOf(static_cast<uint32_t>(c));
    letterlike[value] = IsLetterlikeSign(static_cast<uint32_t>(c));
    outsideWords[value] = IsSignOutsideWords(static_cast<uint32_t>(c));
    anyLetterlike = anyLetterlike || letterlike[value] || outsideWords[value];
  }
  if (!reading.decodes) return reading;

  Kind previous = Kind::kNone;  // kNone also for ASCII other than letters
  bool previousAsciiLetter = false;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = data[i];
    if (b < 0x80) {
      previous = Kind::kNone;
      previousAsciiLetter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
      continue;
    }
    Kind kind = kinds[b - 0x80];
    switch (kind) {
      case Kind::kCapital:
        ++reading.capitals;
        if (previous == Kind::kSmall) ++reading.smallThenCapital;
        break;
      case Kind::kSmall:
        ++reading.smallLetters;
        if (previous == Kind::kCapital) ++reading.capitalThenSmall;
        break;
      case Kind::kCaseless:
        ++reading.otherLetters;
        break;
      case Kind::kMark: {
        const bool afterLetter = previousAsciiLetter || previous == Kind::kCapital ||
                                 previous == Kind::kSmall || previous == Kind::kCaseless ||
                                 previous == Kind::kMark;
        if (afterLetter) {
          ++reading.otherLetters;
        } else {
          ++reading.symbols;
          kind = Kind::kSymbol;
        }
        break;
      }
      case Kind::kSymbol:
        ++reading.symbols;
        break;
      case Kind::kPunctuation:
      case Kind::kNone:
        break;
    }
    previous = kind;
    previousAsciiLetter = false;
  }
  if (!anyLetterlike) return reading;
  const auto isLetter = [&kinds](uint8_t b) {
    if (b < 0x80) return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    const Kind kind = kinds[b - 0x80];
    return kind == Kind::kCapital || kind == Kind::kSmall || kind == Kind::kCaseless;
  };
  for (size_t i = 0; i < length; ++i) {
    if (data[i] < 0x80) continue;
    const bool before = i > 0 && isLetter(data[i - 1]);
    const bool after = i + 1 < length && isLetter(data[i + 1]);
    if (letterlike[data[i] - 0x80] ? before || after
                                   : outsideWords[data[i] - 0x80] && before && after) {
      ++reading.signsInWords;
    }
  }
  return reading;
}

bool HoldsOnlySharedPunctuation(const char *charset, const uint8_t *data, size_t length) {
  bool present[128] = {};
  bool any = false;
  for (size_t i = 0; i < length; ++i) {
    if (data[i] < 0x80) continue;
    // A byte that is no such sign in windows-1252 settles it without a
    // converter: most samples hold a letter, and end here.
    if (Windows1252Sign(data[i]) == 0) return false;
    present[data[i] - 0x80] = any = true;
  }
  if (!any) return false;
  const ByteReading named(charset);
  if (!named.known()) return false;
  bool shared = true;
  for (int value = 0; value < 128 && shared; ++value) {
    if (!present[value]) continue;
    const auto byte = static_cast<uint8_t>(0x80 + value);
    shared = named.Of(byte) == Windows1252Sign(byte);
  }
  return shared;
}

bool LooksLikeText(const SingleByteReading &reading) {
  const size_t letters = reading.capitals + reading.smallLetters + reading.otherLetters;
  const bool mostlySigns = reading.symbols >= kImplausibleFloor && reading.symbols > letters;
  const bool casesSwapped = reading.capitals >= kImplausibleFloor &&
                            reading.capitals > reading.smallLetters &&
                            reading.smallThenCapital > reading.capitalThenSmall;
  const bool signsInWords =
      reading.signsInWords > 0 && reading.signsInWords * kLettersPerSignInWord >= letters;
  return reading.decodes && !mostlySigns && !casesSwapped && !signsInWords;
}

bool ReadAlike(const char *charset, const char *other, const uint8_t *data, size_t length) {
  bool present[128] = {};
  bool any = false;
  for (size_t i = 0; i < length; ++i) {
    if (data[i] >= 0x80) present[data[i] - 0x80] = any = true;
  }
  if (!any) return false;
  const ByteReading first(charset);
  if (!first.known()) return false;
  const ByteReading second(other);
  if (!second.known()) return false;
  bool alike = true;
  for (int value = 0; value < 128 && alike; ++value) {
    if (!present[value]) continue;
    const auto byte = static_cast<uint8_t>(0x80 + value);
    const int64_t c = first.Of(byte);
    alike = c >= 0 && c == second.Of(byte);
  }
  return alike;
}

CyrillicLetters CountCyrillicLetters(const char *charset, const uint8_t *data, size_t length) {
  size_t occurrences[128] = {};
  for (size_t i = 0; i < length; ++i) {
    if (data[i] >= 0x80) ++occurrences[data[i] - 0x80];
  }
  CyrillicLetters letters;
  const ByteReading bytes(charset);
  if (!bytes.known()) return letters;
  for (int value = 0; value < 128; ++value) {
    if (occurrences[value] == 0) continue;
    const int64_t c = bytes.Of(static_cast<uint8_t>(0x80 + value));
    if (c < 0x430 || c > 0x45F) continue;
    letters.small += occurrences[value];
    switch (c) {
      case 0x430:  // а
      case 0x432:  // в
      case 0x434:  // д
      case 0x435:  // е
      case 0x438:  // и
      case 0x43A:  // к
      case 0x43B:  // л
      case 0x43C:  // м
      case 0x43D:  // н
      case 0x43E:  // о
      case 0x43F:  // п
      case 0x440:  // р
      case 0x441:  // с
      case 0x442:  // т
      case 0x443:  // у
      case 0x456:  // і
        letters.common += occurrences[value];
        break;
      default:
        break;
    }
  }
  return letters;
}

}  // namespace zplang
