// plugin_test.cpp - the entry ZPLangDetectFunc, called directly and through
// the loaded module with a host record of exactly sizeof(HostServices): the
// UTF-7 recognition, the rules on the detector's answers, the faults of
// issue 13, and several host records in use at once.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string_view>
#include <thread>

#include "labelled_set.h"
#include "plugin_host.h"
#include "terminal_escapes.h"
#include "text_reading.h"
#include "tq/tqtext.h"
#include "unicode_patterns.h"
#include "utf7_scan.h"

namespace zplangtest {
namespace {

// Checks the detection plug-in from its smallest parts up: how bytes read in a charset, the UTF-7
// scan and the escape filter are called alone, then the whole decision through the entry. Most
// tests walk a table of rows or the labelled files and print the row or path when an expectation
// fails. Where a decision is checked, CallEntry supplies the code the host would see, while
// Explain judges the same bytes again to give the detector's answer and the reason. The last tests
// call the entry from several threads and through the built module.
std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Searches linearly and returns a reference into the caller's set, so the set has to outlive the
// result.
const LabelledFile &FileOf(const std::vector<LabelledFile> &set, const std::string &path) {
  for (const auto &file : set) {
    if (file.path == path) return file;
  }
  ADD_FAILURE() << "no labelled file " << path;
  // The failure is already recorded, so the first file only gives the caller something valid to
  // refer to. This needs a set that is not empty.
  return set.front();
}

// --- UTF-7 with implicit closing ------------------------------------------

struct Utf7Case {
  const char *what;
  const char *text;
  bool utf7;
};

// A shift is '+' followed by base64 of UTF-16. In +AOk the digits 0, 14 and 36 give 18 bits: the
// first 16 are 00E9 (é) and the two left over are zero. +AOl ends in 37, which leaves the bits 01,
// and no encoder writes that. +2D0 gives D83D, a high surrogate without its partner, +AAE gives
// the control character U+0001, and +AO holds only 12 bits, too few for a character. The rejected
// rows after the one for ASCII shifts each follow two or three good shifts, so a single bad spot
// has to outweigh them.
const Utf7Case kUtf7Cases[] = {
    {"closed before spaces and commas (iconv)",
     "+BB8EQAQ4BDIENQRC +BDwEOARA, +BDoEMAQ6 +BDQENQQ7BDA\n", true},
    {"punctuation written directly (Python)", "d+AOk-j+AOA vu, caf+AOk, cr+AOg-me!\n", true},
    {"surrogate pairs", "+2D3eAA ok +2D3eAQ and +2D3eAg-\n", true},
    {"a shift cut by the end of the sample counts neither way", "+AOk +AOk +AOk +AO", true},
    {"two shifts name a short note", "caf+AOk, cr+AOg-me\n", true},
    {"one shift is too few", "caf+AOk au lait\n", false},
    {"shifts of ASCII only", "+AGEAYgBj +AGEAYgBj +AGEAYgBj\n", false},
    {"an increment", "+AOk +AOk +AOk for (i = 0; i < n; ++i)\n", false},
    {"C++", "+AOk +AOk +AOk in C++ code\n", false},
    {"a phone number", "+AOk +AOk +AOk call +1 555 0100\n", false},
    {"a sum", "+AOk +AOk +AOk a+b\n", false},
    {"'+' before a space", "+AOk +AOk +AOk 1 + 2\n", false},
    {"padding bits that are not zero", "+AOk +AOk +AOl\n", false},
    {"a lone high surrogate", "+AOk +AOk +2D0\n", false},
    {"a control character", "+AOk +AOk +AOk +AAE\n", false},
    {"an 8-bit byte", "+AOk +AOk +AOk caf\xE9\n", false},
};

// What each non-ASCII byte counts as when a sample is read in a charset: the
// edges of the letter ranges, the caseless letters and the punctuation. The
// scripts without case come as samples, each the whole run of a kind (the
// first and last letter or mark of each range the charset holds): a
// combining mark counts as a letter after one and as a sign after none.
TEST(TextReading, EachByteCountsAsItsCharacter) {
  // Only bytes from 80 up are counted, so in the row of a and a combining grave the one
  // otherLetters is the grave; the ASCII a merely makes it count as a letter. A mark also carries
  // this on to the next mark: alef, rafe, shin dot and sin dot make 4. After a space the same
  // marks are symbols. A row of four zeros means the bytes decode as punctuation, which is neither
  // letter nor sign.
  const struct {
    const char *charset;
    const char *bytes;
    const char *what;
    size_t capitals, smallLetters, otherLetters, symbols;
  } cases[] = {
      {"ISO-8859-1", "\xC0", "A grave", 1, 0, 0, 0},
      {"ISO-8859-1", "\xD7", "multiplication sign", 0, 0, 0, 1},
      {"ISO-8859-1", "\xDE", "thorn, the last capital", 1, 0, 0, 0},
      {"ISO-8859-1", "\xDF", "sharp s", 0, 1, 0, 0},
      {"ISO-8859-1", "\xF7", "division sign", 0, 0, 0, 1},
      {"ISO-8859-1", "\xF8", "o slash", 0, 1, 0, 0},
      {"ISO-8859-1", "\xAA", "feminine ordinal", 0, 0, 1, 0},
      {"ISO-8859-1", "\xBA", "masculine ordinal", 0, 0, 1, 0},
      {"ISO-8859-1", "\xAC", "not sign", 0, 0, 0, 1},
      {"ISO-8859-1", "\xA0", "no-break space", 0, 0, 0, 0},
      {"ISO-8859-1", "\xAB", "left guillemet", 0, 0, 0, 0},
      {"ISO-8859-1", "\xAD", "soft hyphen", 0, 0, 0, 0},
      {"ISO-8859-1", "\xAE", "registered sign", 0, 0, 0, 1},
      {"ISO-8859-1", "\xBB", "right guillemet", 0, 0, 0, 0},
      {"ISO-8859-2", "\xA1", "A ogonek, U+0104", 1, 0, 0, 0},
      {"ISO-8859-2", "\xB1", "a ogonek", 0, 1, 0, 0},
      {"ISO-8859-2", "\xC5", "L acute, U+0139, first of an odd run", 1, 0, 0, 0},
      {"ISO-8859-2", "\xE5", "l acute", 0, 1, 0, 0},
      {"ISO-8859-2", "\xD2", "N caron, U+0147", 1, 0, 0, 0},
      {"ISO-8859-2", "\xF2", "n caron, U+0148, last of the run", 0, 1, 0, 0},
      {"ISO-8859-2", "\xAC", "Z acute, U+0179, first of the other", 1, 0, 0, 0},
      {"ISO-8859-2", "\xBE", "z caron, U+017E", 0, 1, 0, 0},
      {"ISO-8859-4", "\xA2", "kra, U+0138, small alone", 0, 1, 0, 0},
      {"ISO-8859-9", "\xDD", "I dot, U+0130", 1, 0, 0, 0},
      {"ISO-8859-15", "\xBE", "Y diaeresis, U+0178", 1, 0, 0, 0},
      {"WINDOWS-1252", "\x83", "f hook, U+0192, caseless", 0, 0, 1, 0},
      {"ISO-8859-7", "\xB6", "Alpha tonos, U+0386", 1, 0, 0, 0},
      {"ISO-8859-7", "\xB7", "middle dot, U+0387", 0, 0, 0, 1},
      {"ISO-8859-7", "\xDB", "Upsilon dialytika, U+03AB", 1, 0, 0, 0},
      {"ISO-8859-7", "\xDC", "alpha tonos, U+03AC", 0, 1, 0, 0},
      {"WINDOWS-1252", "\xB5", "micro sign", 0, 0, 1, 0},
      {"WINDOWS-1252", "\x80\x8B\x9B", "euro sign, single angle quotes", 0, 0, 0, 0},
      {"KOI8-R", "\x80", "box drawing at the first byte past ASCII", 0, 0, 0, 1},
      {"WINDOWS-1258", "a\xCC", "a, combining grave", 0, 0, 1, 0},
      {"WINDOWS-1258", " \xCC", "combining grave after a space", 0, 0, 0, 1},
      {"WINDOWS-1255", "\xE0\xD6", "alef, yiddish double yod", 0, 0, 2, 0},
      {"WINDOWS-1255", "\xE0\xCF\xD1\xD2", "alef, rafe, shin dot, sin dot", 0, 0, 4, 0},
      {"WINDOWS-1255", " \xCF \xD1 \xD2", "the points after spaces", 0, 0, 0, 3},
      {"WINDOWS-1255", "\xCE\xD0\xD3\xD7\xD8\xFE",
       "maqaf, paseq, sof pasuq, geresh, gershayim, RLM", 0, 0, 0, 0},
      {"WINDOWS-1256", "\xC1\xED", "hamza, yeh", 0, 0, 2, 0},
      {"WINDOWS-1256", "\xC1\xF0", "hamza, fathatan", 0, 0, 2, 0},
      {"WINDOWS-1256", " \xF0", "fathatan after a space", 0, 0, 0, 1},
      {"WINDOWS-1256", "\xA1\xBA\xBF\xDC\x9D", "comma, semicolon, question mark, tatweel, ZWNJ", 0,
       0, 0, 0},
      {"TIS-620", "\xA1\xD0\xD2\xD3\xDF\xE6\xEF\xFB", "ko kai to the last sign, letters", 0, 0, 8,
       0},
      {"TIS-620", "\xA1\xD1\xD4\xDA\xE7\xEE", "ko kai and the vowel and tone marks", 0, 0, 6, 0},
      {"TIS-620", " \xD1 \xD4 \xDA \xE7 \xEE", "the marks after spaces", 0, 0, 0, 5},
  };
  for (const auto &c : cases) {
    // The length comes from the terminating zero, so a row cannot hold a zero byte.
    const std::string_view bytes = c.bytes;
    const zplang::SingleByteReading reading = zplang::ReadSingleBytes(
        c.charset, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    EXPECT_TRUE(reading.decodes) << c.charset << " " << c.what;
    EXPECT_EQ(reading.capitals, c.capitals) << c.charset << " " << c.what;
    EXPECT_EQ(reading.smallLetters, c.smallLetters) << c.charset << " " << c.what;
    EXPECT_EQ(reading.otherLetters, c.otherLetters) << c.charset << " " << c.what;
    EXPECT_EQ(reading.symbols, c.symbols) << c.charset << " " << c.what;
  }
}

// ISO-8859-1 maps 80 and 9F to the C1 controls U+0080 and U+009F, which ReadSingleBytes refuses
// although the conversion succeeds. The last row is pure ASCII: it fails because the charset is
// looked up before a byte is read, not because of its content.
TEST(TextReading, C1ControlsAndUnknownCharsetsDoNotDecode) {
  const struct {
    const char *charset;
    const char *bytes;
  } cases[] = {
      {"ISO-8859-1", "\x80"},  // U+0080
      {"ISO-8859-1", "\x9F"},  // U+009F
      {"WINDOWS-1252", "\x81"},
      {"NO-SUCH-CHARSET", "plain"},
  };
  for (const auto &c : cases) {
    const std::string_view bytes = c.bytes;
    EXPECT_FALSE(zplang::ReadSingleBytes(c.charset, reinterpret_cast<const uint8_t *>(bytes.data()),
                                         bytes.size())
                     .decodes)
        << c.charset << " " << bytes;
  }
}

// The readings written at build time are the machine's iconv's, byte for
// byte: a charset whose converter reads a byte otherwise (another glibc, an
// edited table) fails here, before the plug-in judges samples by it.
TEST(TextReading, WrittenReadingsMatchIconv) {
  // With an empty table the loop below would compare nothing and the test would pass.
  ASSERT_GT(zplang::WrittenReadingCount(), 0u);
  bool windows1252 = false;
  for (size_t i = 0; i < zplang::WrittenReadingCount(); ++i) {
    // The name comes from the table itself, so ReadByte finds the written row. For a name outside
    // the table it would fall back to the converter, and iconv would be compared with itself.
    const char *charset = zplang::WrittenReadingName(i);
    windows1252 = windows1252 || std::string_view(charset) == "WINDOWS-1252";
    // The counter is an int because a uint8_t would wrap from FF to 0 and never reach 0x100. Bytes
    // without a character are compared too, as -1 on both sides.
    for (int byte = 0x80; byte < 0x100; ++byte) {
      const auto b = static_cast<uint8_t>(byte);
      EXPECT_EQ(zplang::ReadByte(charset, b), zplang::ConvertByte(charset, b))
          << charset << " byte " << std::hex << byte;
    }
  }
  EXPECT_TRUE(windows1252);
}

// Each rule is tried on both sides of its limit. With 3 signs and 2 letters, 3 reaches the floor
// and exceeds 2, so the reading is refused; with 3 letters it is not. With 3 capitals, 2 small
// letters and one small-then-capital pair the cases count as swapped, until one capital-then-small
// pair makes the two orders equal.
TEST(TextReading, LooksLikeTextAtTheFloorOfSignsAndCapitals) {
  // kImplausibleFloor is 3.
  const struct {
    size_t capitals, smallLetters, otherLetters, symbols, smallThenCapital, capitalThenSmall;
    bool text;
  } cases[] = {
      {0, 0, 2, 3, 0, 0, false},  // more signs than letters
      {0, 0, 3, 3, 0, 0, true},   // as many
      {2, 1, 1, 3, 0, 0, true},   // every kind of letter counts
      {0, 0, 0, 2, 0, 0, true},   // below the floor
      {3, 2, 0, 0, 1, 0, false},  // capitals swapped in
      {3, 3, 0, 0, 1, 0, true},   // no more capitals than small letters
      {3, 2, 0, 0, 1, 1, true},   // as often capital first
      {2, 1, 0, 0, 1, 0, true},   // below the floor
  };
  for (const auto &c : cases) {
    // The values are positional, with decodes first, so their order must follow the fields of
    // SingleByteReading. signsInWords is not among them and keeps its default, which leaves the
    // rule on signs in words to the next test.
    const zplang::SingleByteReading reading{
        true,      c.capitals,         c.smallLetters,    c.otherLetters,
        c.symbols, c.smallThenCapital, c.capitalThenSmall};
    EXPECT_EQ(zplang::LooksLikeText(reading), c.text)
        << c.capitals << " " << c.smallLetters << " " << c.otherLetters << " " << c.symbols << " "
        << c.smallThenCapital << " " << c.capitalThenSmall;
  }
}

// A sign where another charset keeps a letter, beside a letter, rules a
// reading out when there is one for every four letters or fewer; signs
// apart from words, and units, do not count.
TEST(TextReading, SignsInWordsRuleAReadingOut) {
  // In the first row Š, ž and the two š are the bytes A9, BE, B9 and B9, which ISO-8859-13 reads
  // as ©, ¾ and twice ¹. The last three touch a letter and count, giving 3; © counts only between
  // two letters, and here it opens the text. In the Polish row Ł and ź become £ and ¼, 2 signs
  // against the 2 letters ó. In the café¹ row one sign allows for 4 letters, fewer than the 9
  // accented ones, so the reading stands. ASCII letters can make a sign count but are not in the
  // letter total.
  const struct {
    const char *what;
    const char *text;  // UTF-8
    const char *writtenIn;
    const char *readIn;
    size_t signsInWords;
    bool looksLikeText;
  } cases[] = {
      {"Slovenian read as ISO-8859-13", "Še vedno ni mogoče, vse je že tu, vaš šef.\n",
       "ISO-8859-2", "ISO-8859-13", 3, false},
      {"the same in its own charset", "Še vedno ni mogoče, vse je že tu, vaš šef.\n", "ISO-8859-2",
       "ISO-8859-2", 0, true},
      {"Polish read as ISO-8859-13", "Łódź, Kraków\n", "ISO-8859-2", "ISO-8859-13", 2, false},
      {"Estonian read as windows-1252", "šokolaad ja žest, sõber\n", "ISO-8859-15", "WINDOWS-1252",
       2, false},
      {"an acute accent for an apostrophe does not count", "l´été à Orléans, très élégant\n",
       "WINDOWS-1252", "WINDOWS-1252", 0, true},
      {"one sign in a word among many letters", "café¹ crème brûlée à la française, très élégant\n",
       "WINDOWS-1252", "WINDOWS-1252", 1, true},
      {"signs apart from words and units", "½ kg, 20 m², £ 5, café crème brûlée\n", "WINDOWS-1252",
       "WINDOWS-1252", 0, true},
  };
  for (const auto &c : cases) {
    // The bytes are made in one charset and read in another, which is how a wrong answer from the
    // detector would look to the reader.
    const std::vector<uint8_t> bytes = Encode(c.text, c.writtenIn);
    const zplang::SingleByteReading reading =
        zplang::ReadSingleBytes(c.readIn, bytes.data(), bytes.size());
    EXPECT_EQ(reading.signsInWords, c.signsInWords) << c.what;
    EXPECT_EQ(zplang::LooksLikeText(reading), c.looksLikeText) << c.what;
  }
}

// Cyrillic text read in each of the four Cyrillic code pages: the one it
// is written in has the most common small letters, by far.
TEST(TextReading, CommonCyrillicLettersLieWhereTheRightCodePageHasThem) {
  // A wrong code page often turns small letters into something else: windows-1251 keeps а to я at
  // E0-FF, where KOI8-R has capitals, and CountCyrillicLetters does not count capitals.
  const char *codePages[] = {"CP1251", "KOI8-R", "ISO-8859-5", "CP866"};
  for (const char *text : {"ru-a.txt", "ru-tiny1.txt", "bg-a.txt", "ru-short1.txt"}) {
    for (const char *written : codePages) {
      const std::vector<uint8_t> bytes = Encode(Text(text), written);
      const zplang::CyrillicLetters own =
          zplang::CountCyrillicLetters(written, bytes.data(), bytes.size());
      // At least three fifths of the small letters must be common ones: 60 of 100 passes, as 300
      // >= 300. Multiplying both sides avoids the rounding of an integer division.
      EXPECT_GE(own.common * 5, own.small * 3) << text << " in " << written;
      for (const char *read : codePages) {
        // Comparing pointers is enough here, since both come from the same array.
        if (read == written) continue;
        const zplang::CyrillicLetters other =
            zplang::CountCyrillicLetters(read, bytes.data(), bytes.size());
        // The right code page must find more than one and a half times as many common letters.
        // With 60 of its own, 39 elsewhere passes (120 > 117) and 40 does not. Being strict, it
        // also fails when neither reading finds a common letter.
        EXPECT_GT(own.common * 2, other.common * 3) << text << " in " << written << " as " << read;
      }
    }
  }
}

TEST(Utf7Scan, NeedsSeveralShiftsAndNoneAnEncoderCouldNotWrite) {
  for (const auto &c : kUtf7Cases) {
    const std::string_view text(c.text);
    EXPECT_EQ(zplang::IsUtf7WithImplicitClosing(reinterpret_cast<const uint8_t *>(text.data()),
                                                text.size()),
              c.utf7)
        << c.what << ": " << c.text;
  }
}

// --- The entry and its host ----------------------------------------------

TEST(Entry, RefusesMissingArguments) {
  PluginHost host;
  const std::vector<uint8_t> text = Bytes("+AOk +AOk +AOk\n");
  // A complete sample, so that the calls with a null host or a null code pointer lack nothing but
  // that one argument.
  const SampleSpan good{text.data(), static_cast<int32_t>(text.size())};
  const SampleSpan noData{nullptr, 10};
  const SampleSpan empty{text.data(), 0};
  const SampleSpan negative{text.data(), -1};
  // A value that no call here should produce: if a refused call wrote to code, even a 0, the check
  // at the end would show it.
  int32_t code = 77;
  EXPECT_EQ(ZPLangDetectFunc(nullptr, &good, &code, 0), 0);
  EXPECT_EQ(ZPLangDetectFunc(host.services(), nullptr, &code, 0), 0);
  EXPECT_EQ(ZPLangDetectFunc(host.services(), &noData, &code, 0), 0);
  EXPECT_EQ(ZPLangDetectFunc(host.services(), &empty, &code, 0), 0);
  EXPECT_EQ(ZPLangDetectFunc(host.services(), &negative, &code, 0), 0);
  EXPECT_EQ(ZPLangDetectFunc(host.services(), &good, nullptr, 0), 0);
  EXPECT_EQ(code, 77);
}

TEST(Entry, AnswersWithTheDetectorsVerdict) {
  const auto set = LoadLabelledSet();
  struct Case {
    const char *path;
    int32_t code;
    // The empty name stands for a verdict reached without the detector.
    const char *answer;
  } cases[] = {
      {"sjis/long.txt", 1, "SHIFT_JIS"},
      {"ascii/prose.txt", 0, "ASCII"},
      {"utf7/long.txt", TQ_CHARSET_UTF7, ""},  // decided before the detector is asked
  };
  for (const auto &c : cases) {
    PluginHost host;
    const auto &bytes = FileOf(set, c.path).bytes;
    const EntryCall call = CallEntry(host, bytes);
    EXPECT_EQ(call.code, c.code) << c.path;
    // The result tells whether a charset was named: ASCII prose has a detector answer, yet yields
    // code 0 and result 0.
    EXPECT_EQ(call.result, c.code != 0 ? 1 : 0) << c.path;
    EXPECT_STREQ(Explain(bytes).answer.name, c.answer) << c.path;
  }
}

// Issue 13: the plug-in reads nothing past the HostServices record. The
// record is a heap block of exactly its size (plugin_host.h), so under
// AddressSanitizer a read past it fails the test; and the codes come from
// the shared table, not from the host.
TEST(Entry, NeedsNothingPastTheHostServicesRecord) {
  for (const auto &file : LoadLabelledSet()) {
    PluginHost host;
    const EntryCall call = CallEntry(host, file.bytes);
    // Explain is given no host record, so equal codes show that the entry's answer does not depend
    // on what the record holds.
    EXPECT_EQ(call.code, Explain(file.bytes).code) << file.path;
  }
  PluginHost host;
  // The file is used within the same expression that loads the set, so the reference from FileOf
  // is still valid during the call.
  EXPECT_EQ(CallEntry(host, FileOf(LoadLabelledSet(), "sjis/long.txt").bytes).code, 1);
}

// --- The rules on the detector's answers ----------------------------------

struct RuleCase {
  const char *what;
  std::string text;     // UTF-8
  const char *charset;  // what the sample is written in
  const char *answer;   // what the detector says
  int32_t code;         // what the plug-in names
};

TEST(Rules, TurnDetectorAnswersIntoHostCodes) {
  const std::string russian = Text("ru-a.txt") + Text("ru-b.txt") + Text("ru-c.txt");
  // The literal of the third row is split because a hex escape takes in as many hex digits as
  // follow, and the d of Łódź would join \xB3. In CP1250 its ź is 9F, a C1 control in ISO-8859-2,
  // so that answer cannot decode it. The two Chinese characters are A8 AE AF B8 in CP950: four
  // signs and no letter in windows-1252. The ą of the NIS row is B1, ± in windows-1252, which
  // Windows1252Sign leaves out, so the sample does not pass as shared punctuation. A code of 0
  // means that the plug-in names nothing.
  const RuleCase cases[] = {
      {"Latin-1 is read as its superset windows-1252", Text("fr-tiny.txt"), "CP1252", "ISO-8859-1",
       1252},
      {"UTF-8 on the detector's word", Text("fr-tiny.txt"), "UTF-8", "UTF-8", 53},
      {"ISO-8859-2 with bytes 80-9F is windows-1250",
       "\xC5\x81\xC3\xB3"
       "d\xC5\xBA\n",
       "CP1250", "ISO-8859-2", 1250},
      {"Russian words with bytes the Hebrew answer lacks", Text("words-ru.txt"), "CP1251",
       "ISO-8859-8", 0},
      {"two Chinese characters that windows-1252 reads as signs", "\xE8\xBB\x8A\xE7\xAB\x99\n",
       "CP950", "WINDOWS-1252", 0},
      {"Russian words that ISO-8859-7 reads as Greek capitals", Text("ru-list.txt"), "KOI8-R",
       "ISO-8859-7", 0},
      {"IBM866 on a line of Cyrillic words", Text("ru-tiny1.txt"), "CP866", "IBM866", 866},
      {"IBM866 on a paragraph", Text("ru-short1.txt"), "CP866", "IBM866", 866},
      {"IBM866 on pages of text", russian, "CP866", "IBM866", 866},
      {"ISO-8859-5 on a line of Cyrillic words", Text("ru-tiny2.txt"), "ISO-8859-5", "ISO-8859-5",
       28595},
      {"ISO-8859-5 on pages of text", russian, "ISO-8859-5", "ISO-8859-5", 28595},
      {"ISO-8859-13 with bytes 80-9F is windows-1257", Text("lt-quotes.txt"), "CP1257",
       "ISO-8859-13", 1257},
      {"ISO-8859-13 on the detector's word", Text("lv-dirs.txt"), "ISO-8859-13", "ISO-8859-13",
       28603},
      {"an ISO-8859-13 answer that the second opinion contests", Text("ca-tar.txt"), "CP1252",
       "ISO-8859-13", 1252},
      {"Polish that ISO-8859-13 reads with signs in words", Text("words-pl.txt"), "ISO-8859-2",
       "ISO-8859-13", 0},
      {"Estonian that windows-1252 reads with signs in words is ISO-8859-15",
       Text("et-countries.txt"), "ISO-8859-15", "WINDOWS-1252", 28605},
      {"Estonian interface strings, likewise", Text("et-gtk.txt"), "ISO-8859-15", "WINDOWS-1252",
       28605},
      {"an acute accent for an apostrophe stays windows-1252",
       "Don´t worry, it´s Renée´s café and Jürgen´s naïve résumé.\n", "CP1252", "ISO-8859-1", 1252},
      {"an exotic answer on weak evidence that ISO-8859-2 reads alike", Text("sl-atspi.txt"),
       "ISO-8859-2", "ISO-8859-4", 28592},
      {"an exotic answer on weak evidence that ISO-8859-15 reads alike", Text("et-countries2.txt"),
       "ISO-8859-15", "ISO-8859-16", 28605},
      {"a Mac Cyrillic answer for windows-1251 with quotes and Serbian letters",
       Text("sr-libc.txt"), "CP1251", "MAC-CYRILLIC", 1251},
      {"a charset without a code, and a second opinion that guesses", russian, "MAC-CYRILLIC",
       "MAC-CYRILLIC", 0},
      {"a charset without a code, and a confident second opinion", Text("pl-line.txt"),
       "ISO-8859-2", "MAC-CENTRALEUROPE", 28592},
      {"a reading that is not text, and a confident second opinion", Text("pl-animals.txt"),
       "ISO-8859-2", "ISO-8859-1", 28592},
      {"UTF-8 for bytes that are not, and the second opinion's first candidate",
       Text("uk-price.txt"), "CP1251", "UTF-8", 1251},
      {"ISO-8859-6 with bytes 80-9F is windows-1256", Text("fa-report.txt"), "CP1256", "ISO-8859-6",
       1256},
      {"quotes and dashes only: windows-1252", Text("en-quotes.txt"), "CP1252", "WINDOWS-1250",
       1252},
      {"bullets and a dash only: windows-1252", Text("en-memo.txt"), "CP1252", "WINDOWS-1250",
       1252},
      {"copyright and section signs only: windows-1252", Text("en-legal.txt"), "CP1252",
       "WINDOWS-1250", 1252},
      {"letters that windows-1252 reads alike stay with the detector", Text("cs-tiny.txt"),
       "ISO-8859-2", "WINDOWS-1250", 1250},
      {"ogonek and acute letters that windows-1252 reads as signs stay with the detector",
       "grupa jest grup\xC4\x85 NIS.\n", "ISO-8859-2", "WINDOWS-1250", 1250},
      {"colour escapes are not shown to the detector", Text("hu-line-tty.txt"), "ISO-8859-2",
       "ISO-8859-2", 28592},
      {"colour escapes in Korean", Text("ko-title-tty.txt"), "EUC-KR", "UHC", 4},
  };
  for (const auto &c : cases) {
    PluginHost host;
    const std::vector<uint8_t> bytes = Encode(c.text, c.charset);
    const EntryCall call = CallEntry(host, bytes);
    const zplang::Verdict verdict = Explain(bytes);
    // The detector's answer is checked apart from the code, so that a failure shows whether the
    // detector changed its mind or a rule treated the same answer differently.
    EXPECT_STREQ(verdict.answer.name, c.answer) << c.what;
    EXPECT_EQ(call.code, c.code) << c.what << " (" << verdict.reason << ")";
  }
}

// --- Terminal escapes -------------------------------------------------------

TEST(TerminalEscapes, OnlyCompleteSgrSequencesAreDropped) {
  // A sequence is dropped only when it runs from ESC [ through digits, semicolons or colons to its
  // m. In the last row the first sequence is broken off by a new ESC and stays, while the complete
  // one after it goes, which leaves ESC [1;x. Other escapes stay, among them the ISO-2022
  // designation, which says something about the charset.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain text", "plain text"},
      {"\x1B[1mNAME\x1B[0m", "NAME"},
      {"\x1B[0;31;1mred\x1B[m", "red"},
      {"\x1B[38:5:196mcolon form\x1B[39m", "colon form"},
      {"a\x1B[4m\x1B[1mb", "ab"},
      {"erase to line end \x1B[K stays", "erase to line end \x1B[K stays"},
      {"a title \x1B]0;x\x07 stays", "a title \x1B]0;x\x07 stays"},
      {"\x1B(B ISO-2022 designation stays", "\x1B(B ISO-2022 designation stays"},
      {"cut by the end \x1B[1", "cut by the end \x1B[1"},
      {"a lone escape \x1B", "a lone escape \x1B"},
      {"\x1B[1;\x1B[1mx", "\x1B[1;x"},
  };
  for (const auto &c : cases) {
    const auto *data = reinterpret_cast<const uint8_t *>(c.in.data());
    // Copying only leaves bytes out, so a buffer of the input's size is enough; just the first
    // written bytes of it are compared.
    std::vector<uint8_t> out(c.in.size());
    const size_t written = zplang::CopyWithoutSgr(data, c.in.size(), out.data());
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written)), c.out)
        << c.in;
    // The scan and the copy must agree: a sequence is reported exactly when the copy differs from
    // its input.
    EXPECT_EQ(zplang::HoldsSgrSequence(data, c.in.size()), c.in != c.out) << c.in;
  }
}

// --- The labelled set -----------------------------------------------------

TEST(LabelledSet, NamesNoCharsetThatReadsAFileWrong) {
  for (const auto &file : LoadLabelledSet()) {
    PluginHost host;
    const EntryCall call = CallEntry(host, file.bytes);
    // Only a wrong name fails here, at whatever size the file has; the next test demands the right
    // one from longer files.
    EXPECT_NE(Assess(file, call.code), Outcome::kWrong)
        << file.path << ": named " << call.code << " for " << Explain(file.bytes).answer.name;
  }
}

TEST(LabelledSet, NamesEveryCommonFamilyFromAParagraphOn) {
  constexpr size_t kParagraph = 150;  // bytes; the one-liners of the set are shorter
  for (const auto &file : LoadLabelledSet()) {
    // A file of 149 bytes is skipped and one of 150 is checked.
    if (file.bytes.size() < kParagraph) continue;
    PluginHost host;
    const zplang::Verdict verdict = Explain(file.bytes);
    EXPECT_EQ(Assess(file, CallEntry(host, file.bytes).code), Outcome::kRight)
        << file.path << ": the detector said " << verdict.answer.name << ", " << verdict.reason;
  }
}

// --- Several records, and the module --------------------------------------

TEST(Entry, ServesSeveralHostRecordsAtOnce) {
  // The codes are first collected on one thread, as the reference for what the threads get.
  const auto set = LoadLabelledSet();
  std::vector<int32_t> expected;
  for (const auto &file : set) {
    PluginHost host;
    expected.push_back(CallEntry(host, file.bytes).code);
  }
  constexpr int kThreads = 6;
  // The outer vector has its full size before a thread starts, so it never moves its elements, and
  // each thread appends only to its own inner vector. That is why no lock is needed.
  std::vector<std::vector<int32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The set is shared by reference and only read. The thread number is captured by value,
    // because the loop goes on changing t while the threads run.
    threads.emplace_back([&set, &got, t] {
      PluginHost host;
      for (size_t i = 0; i < set.size(); ++i) {
        // Each thread walks the set from another place.
        const auto &file = set[(i + static_cast<size_t>(t) * 7) % set.size()];
        got[t].push_back(CallEntry(host, file.bytes).code);
      }
    });
  }
  // The results may be read only after the joins; destroying a thread that is still joinable would
  // also end the process.
  for (auto &thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (size_t i = 0; i < set.size(); ++i) {
      // The same index formula as in the thread: entry i of thread t belongs to the file at that
      // place in the set, not to file i.
      EXPECT_EQ(got[t][i], expected[(i + static_cast<size_t>(t) * 7) % set.size()]);
    }
  }
}

TEST(Module, AnswersUnderItsExportedName) {
  // RTLD_NOW resolves the module's functions at load, so a missing one fails here with a message
  // rather than at the first call. RTLD_LOCAL keeps its symbols out of later lookups by other
  // libraries.
  void *module = dlopen(ZPLANG_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  // The lookup goes through the module's handle because the test program has the same entry linked
  // in, and a direct call would reach that copy.
  auto entry = reinterpret_cast<LangDetectEntry>(dlsym(module, TQ_LANG_DETECT_SYMBOL));
  ASSERT_NE(entry, nullptr);
  const auto set = LoadLabelledSet();
  const auto &bytes = FileOf(set, "koi8r/long.txt").bytes;
  PluginHost host;
  const SampleSpan sample{bytes.data(), static_cast<int32_t>(bytes.size())};
  int32_t code = 0;
  EXPECT_EQ(entry(host.services(), &sample, &code, 0), 1);
  EXPECT_EQ(code, 20866);
  // Comes last because entry points into the module and must not be called once it is unloaded.
  dlclose(module);
}

}  // namespace
}  // namespace zplangtest
