// faults_test.cpp - the eight faults of issue 13, each on text of the
// project's own (tests/data/langdetect/text), each failing before the mend.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "labelled_set.h"
#include "plugin_host.h"
#include "tq/tqtext.h"
#include "unicode_patterns.h"
#include "utf7_scan.h"

namespace zplangtest {
namespace {

int32_t CodeFor(const std::vector<uint8_t> &bytes) {
  PluginHost host;
  return CallEntry(host, bytes).code;
}

std::string Why(const std::vector<uint8_t> &bytes) {
  const zplang::Verdict v = Explain(bytes);
  return std::string("detector: ") + v.answer.name + ", " + v.reason;
}

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// 1. UTF-32 without a BOM was named windows-1252 (Latin text).
TEST(Faults, Utf32WithoutBomIsTheReadersToJudge) {
  for (const char *order : {"UTF-32LE", "UTF-32BE"}) {
    for (const char *text : {"fr-a.txt", "ja-a.txt", "ru-a.txt"}) {
      const auto bytes = Encode(Text(text), order);
      EXPECT_EQ(CodeFor(bytes), 0) << order << " " << text << ": " << Why(bytes);
    }
  }
}

// 2. UTF-16 was named windows-1252 (Latin text) or GB18030 (Japanese text).
TEST(Faults, Utf16IsTheReadersToJudge) {
  for (const char *order : {"UTF-16LE", "UTF-16BE", "UTF-16"}) {
    for (const char *text : {"fr-a.txt", "de-a.txt", "ja-a.txt", "ru-a.txt", "el-a.txt"}) {
      const auto bytes = Encode(Text(text), order);
      EXPECT_EQ(CodeFor(bytes), 0) << order << " " << text << ": " << Why(bytes);
    }
  }
}

// 3. windows-1255 Hebrew was never named: glibc's CP1255 holds a base
// letter back until it is flushed.
TEST(Faults, Windows1255HebrewIsNamed) {
  for (const char *text : {"he-a.txt", "he-b.txt", "he-short.txt"}) {
    const auto bytes = Encode(Text(text), "CP1255");
    EXPECT_EQ(CodeFor(bytes), 1255) << text << ": " << Why(bytes);
  }
}

// 4. Capital-heavy Greek was rejected as "mostly capitals"; Russian KOI8-R
// that ISO-8859-7 reads as capitals stays rejected.
TEST(Faults, CapitalHeavyGreekIsNamedAndSwappedCasesAreNot) {
  const auto manPage = Encode(Text("el-man.txt"), "ISO-8859-7");
  EXPECT_EQ(CodeFor(manPage), 28597) << Why(manPage);
  const auto manPage1253 = Encode(Text("el-man.txt"), "CP1253");
  EXPECT_NE(CodeFor(manPage1253), 0) << Why(manPage1253);
  const auto russian = Encode(Text("ru-list.txt"), "KOI8-R");
  EXPECT_EQ(CodeFor(russian), 0) << Why(russian);
}

// 5. UTF-8 was named for Cyrillic and Arabic single-byte text that the
// reader's own UTF-8 test had rejected.
TEST(Faults, NeverUtf8ForASampleThatIsNotWellFormed) {
  const auto salt = Encode("Сіль і хліб\n", "CP1251");
  const auto price = Encode("Ціна — 5 грн.\n", "CP1251");
  const auto arabic = Encode("ط،ط؛ط\n", "CP1256");
  for (const auto *bytes : {&salt, &price, &arabic}) {
    EXPECT_NE(CodeFor(*bytes), TQ_CHARSET_UTF8) << Why(*bytes);
  }
  // A character cut by the sample's end does not count against UTF-8.
  const std::string cut = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0";
  EXPECT_TRUE(zplang::IsWellFormedUtf8(reinterpret_cast<const uint8_t *>(cut.data()), cut.size()));
}

// 6. KOI8-U was named KOI8-R, turning є і ї ґ into box drawing.
TEST(Faults, Koi8uIsToldFromKoi8rByTheUkrainianLetters) {
  for (const char *text : {"uk-a.txt", "uk-b.txt", "uk-short.txt"}) {
    const auto bytes = Encode(Text(text), "KOI8-U");
    EXPECT_EQ(CodeFor(bytes), 21866) << text << ": " << Why(bytes);
  }
  const auto russian = Encode(Text("ru-a.txt"), "KOI8-R");
  EXPECT_EQ(CodeFor(russian), 20866) << Why(russian);
}

// 7. An ISO-8859-8 answer for a sample with a byte ISO-8859-8 lacks.
TEST(Faults, Iso88598AnswerWithABytItLacksIsWindows1255) {
  // Visual Hebrew (the detector's ISO-8859-8) with windows-1255's points:
  // each line reversed, as visual text is stored.
  std::string visual;
  std::string line;
  const std::string logical = Text("he-points.txt") + Text("he-a.txt");
  std::u32string wide;
  std::string converted;
  ASSERT_TRUE(Convert(logical, "UTF-8", "UTF-32LE", &converted));
  for (size_t i = 0; i + 4 <= converted.size(); i += 4) {
    const char32_t c = static_cast<uint8_t>(converted[i]) |
                       static_cast<uint8_t>(converted[i + 1]) << 8 |
                       static_cast<uint8_t>(converted[i + 2]) << 16;
    wide.push_back(c);
  }
  std::u32string reversed;
  std::u32string current;
  for (char32_t c : wide) {
    if (c == U'\n') {
      reversed.append(current.rbegin(), current.rend());
      reversed.push_back(c);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  std::string utf32(reinterpret_cast<const char *>(reversed.data()), reversed.size() * 4);
  std::string utf8;
  ASSERT_TRUE(Convert(utf32, "UTF-32LE", "UTF-8", &utf8));
  const auto bytes = Encode(utf8, "CP1255");
  // The detector takes visual Hebrew for ISO-8859-8, which lacks the points.
  EXPECT_STREQ(Explain(bytes).answer.name, "ISO-8859-8");
  EXPECT_EQ(CodeFor(bytes), 1255) << Why(bytes);
}

// 8. A short UTF-7 document with two non-ASCII shift sequences.
TEST(Faults, ShortUtf7WithTwoShiftsIsNamed) {
  const auto note = Encode(Text("en-utf7.txt"), "UTF-7");
  EXPECT_EQ(CodeFor(note), TQ_CHARSET_UTF7) << std::string(note.begin(), note.end());
  // The evidence needed grows with the sample, and the guards stay.
  EXPECT_EQ(zplang::Utf7ShiftsNeeded(100), 2u);
  EXPECT_GT(zplang::Utf7ShiftsNeeded(65536), 2u);
  for (const char *text : {"caf+AOk, cr+AOg-me; for (i = 0; i < n; ++i)\n",
                           "caf+AOk, cr+AOg-me, call +1 555 0100\n", "caf+AOk, cr+AOg-me a+b\n"}) {
    EXPECT_NE(CodeFor(Bytes(text)), TQ_CHARSET_UTF7) << text;
  }
}

}  // namespace
}  // namespace zplangtest
