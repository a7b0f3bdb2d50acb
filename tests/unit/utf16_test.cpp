// UTF-16 documents: the detection test on its samples (marks, the pattern
// of Latin-script text, and what must stay undetected), the host's reading
// of the same first bytes, where the test stands among the others, and the
// conversion through TQFillBuffer: surrogates, odd lengths, refill
// boundaries, the percent, every buffer size, and random documents against
// iconv.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#if __has_include(<iconv.h>)
#include <iconv.h>
#define TQ_TEST_HAVE_ICONV 1
#endif

#include "core/context.h"
#include "detect/signatures.h"
#include "entry/entries.h"
#include "record_pictures.h"
#include "recording_host.h"
#include "run_document.h"
#include "toolkit/charset_services.h"
#include "unicode/utf16.h"
#include "unicode/utf16_kernel.h"

namespace {

using tqtest::Hex;
using tqtest::Record;
using tqtest::RecordingHost;
using tqtest::RunOptions;
using tqtest::RunResult;
using tqtest::ToHex;

constexpr int32_t kNone = tq::kByteOrderNone;
constexpr int32_t kLe = tq::kByteOrderUtf16LittleEndian;
constexpr int32_t kBe = tq::kByteOrderUtf16BigEndian;

// UTF-16 units in a byte order.
std::vector<uint8_t> Units(const std::u16string &text, bool bigEndian) {
  std::vector<uint8_t> out;
  for (const char16_t unit : text) {
    const auto high = static_cast<uint8_t>(unit >> 8);
    const auto low = static_cast<uint8_t>(unit & 0xFF);
    out.push_back(bigEndian ? high : low);
    out.push_back(bigEndian ? low : high);
  }
  return out;
}
std::vector<uint8_t> Le(const std::u16string &text) { return Units(text, false); }
std::vector<uint8_t> Be(const std::u16string &text) { return Units(text, true); }

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<uint8_t> kLeMark = Hex("FF FE");
const std::vector<uint8_t> kBeMark = Hex("FE FF");

// The reader's verdict where the byte-order test, asked first, has none.
int32_t ReaderReading(const std::vector<uint8_t> &bytes) {
  const SampleSpan span{bytes.data(), static_cast<int32_t>(bytes.size())};
  return tq::DetectByteOrder(span) == tq::kByteOrderNone ? tq::DetectUtf16(span) : kNone;
}

int32_t HostReading(const std::vector<uint8_t> &bytes) {
  switch (tqhost::Utf16OrderOf(bytes.data(), bytes.size())) {
    case tqhost::Utf16Order::kLittleEndian:
      return kLe;
    case tqhost::Utf16Order::kBigEndian:
      return kBe;
    default:
      return kNone;
  }
}

// --- detection -------------------------------------------------------------

TEST(Utf16Detection, MarksPatternAndNearMisses) {
  const struct {
    const char *name;
    std::vector<uint8_t> bytes;
    int32_t mode;
  } cases[] = {
      // Marks decide whatever follows, down to a mark alone (an empty
      // document as editors save it).
      {"LE mark alone", kLeMark, kLe},
      {"LE mark, Latin", kLeMark + Le(u"Hi"), kLe},
      {"LE mark, CJK and emoji", kLeMark + Le(u"中文 \U0001F600"), kLe},
      {"LE mark, a partial unit", Hex("FF FE 41"), kLe},
      {"BE mark alone", kBeMark, kBe},
      {"BE mark, Cyrillic", kBeMark + Be(u"Жук"), kBe},
      {"the four-byte LE mark is not UTF-16", Hex("FF FE 00 00"), kNone},
      {"nor with text after it", Hex("FF FE 00 00 41 00 00 00"), kNone},
      // The test alone takes this; the byte-order test, asked first, sees a
      // nonzero byte and two zeros, and so does the host.
      {"a BE mark before U+0000", Hex("FE FF 00 00 00 41"), kBe},
      {"one byte of a mark", Hex("FF"), kNone},
      // Without a mark, the parity of the zero bytes: eight units at least,
      // four zero bytes at least, each beside a text byte.
      {"Latin LE, eight units", Le(u"Hello, W"), kLe},
      {"Latin BE, eight units", Be(u"Hello, W"), kBe},
      {"seven units are too few", Le(u"Hello, "), kNone},
      {"Latin-1 letters and line ends", Le(u"Gr\u00FC\u00DFe aus K\u00F6ln\r\n\tja\f"), kLe},
      {"a trailing odd byte is ignored", Le(u"Hello, W") + Hex("41"), kLe},
      {"punctuation beyond Latin-1", Le(u"\u2019\u201C\u201Dabcdefgh"), kLe},
      {"Czech prose", Le(u"Dobr\u00FD den, d\u011Bkuji, m\u00E1m se dob\u0159e."), kLe},
      // Any script: its spaces, line ends and ASCII punctuation.
      {"Cyrillic",
       Le(u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440! \u041A\u0430\u043A "
          u"\u0434\u0435\u043B\u0430?\r\n"),
       kLe},
      {"Greek BE",
       Be(u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u03C3\u03B5 "
          u"\u03CC\u03BB\u03BF\u03C5\u03C2.\n"),
       kBe},
      {"Hebrew",
       Le(u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD, \u05DE\u05D4 "
          u"\u05E9\u05DC\u05D5\u05DE\u05DA?\n"),
       kLe},
      {"Arabic BE",
       Be(u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645 \u0641\u064A "
          u"\u0627\u0644\u0628\u064A\u062A.\r\n"),
       kBe},
      {"Thai", Le(u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35 \u0E04\u0E23\u0E31\u0E1A 1 2 3\n"), kLe},
      {"Chinese with its one (U+4E00) and line ends",
       Le(u"\u4E00\u4E2A\u4EBA\u4E00\u5929\u4E00\u5E74\u3002\n\u6211\u4EEC\u4E00\u8D77"
          u"\u53BB\u3002\n\u4ED6\u8BF4\u4E00\u53E5\u8BDD\u3002\n\u597D\u3002\n"),
       kLe},
      {"Korean BE",
       Be(u"\uC548\uB155\uD558\uC138\uC694 \uC138\uACC4. \uC798 "
          u"\uC9C0\uB0B4\uC694?\n"),
       kBe},
      {"a surrogate pair", Le(u"ab cd \U0001F600 ef gh"), kLe},
      {"a high surrogate cut by the end", Le(u"ab cd ef gh") + Hex("3D D8"), kLe},
      // Near misses.
      {"three zeros are too few",
       Le(u"\u041F\u0440\u0438 \u0432\u0435\u0442 \u043C\u0438 \u0440\u0443"), kNone},
      {"a lone low surrogate", Le(u"ab cd ") + Hex("00 DC") + Le(u" ef gh"), kNone},
      {"a high surrogate before a letter", Le(u"ab cd ") + Hex("3D D8") + Le(u"x ef gh"), kNone},
      {"NBSP and y with diaeresis", Le(u"\u00A0\u00FFabcdef"), kLe},
      {"space, tilde and form feed", Be(u" ~\fabcde"), kBe},
      {"the last C1 control", Le(u"abcdefg\u009F"), kNone},
      {"the last C0 control", Le(u"abcdefg\u001F"), kNone},
      {"a vertical tab", Le(u"abcdefg\u000B"), kNone},
      {"CJK without a zero byte stays undetected", Be(u"中文中文中文中文"), kNone},
      {"a NUL unit in Latin text", Le(u"Hello") + Hex("00 00") + Le(u"World"), kNone},
      {"a control beside a zero", Le(u"Hello") + Hex("01 00") + Le(u"World"), kNone},
      {"a C1 control beside a zero", Le(u"Hello") + Hex("85 00") + Le(u"World"), kNone},
      {"DEL beside a zero", Be(u"Hello\u007FWorld"), kNone},
      {"an empty sample", {}, kNone},
  };
  for (const auto &c : cases) {
    const SampleSpan span{c.bytes.data(), static_cast<int32_t>(c.bytes.size())};
    EXPECT_EQ(tq::DetectUtf16(span), c.mode) << c.name << ": " << ToHex(c.bytes);
    EXPECT_EQ(HostReading(c.bytes), ReaderReading(c.bytes)) << "host, " << c.name;
  }
}

// Bytes from a fixed generator, the same on every build.
std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
  std::vector<uint8_t> out(size);
  for (uint8_t &byte : out) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 16);
  }
  return out;
}

// A table of integers of `width` bytes in a byte order.
template <typename Value>
std::vector<uint8_t> Integers(size_t count, int width, bool bigEndian, Value value) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < count; ++i) {
    const auto v = static_cast<uint32_t>(value(i));
    for (int k = 0; k < width; ++k) {
      const int shift = 8 * (bigEndian ? width - 1 - k : k);
      out.push_back(static_cast<uint8_t>(v >> shift));
    }
  }
  return out;
}

std::vector<uint8_t> Utf32(const std::u32string &text, bool bigEndian) {
  return Integers(text.size(), 4, bigEndian, [&text](size_t i) { return text[i]; });
}

// What must stay undetected, at the lengths where the rule is weakest.
TEST(Utf16Detection, BinaryFourByteTextIntegersAndSevenBitTextStayNo) {
  const std::u32string latin = U"The quick brown fox jumps over the lazy dog.\n";
  const std::u32string cyrillic = U"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440!\n";
  const std::u32string cjk = U"\u4E2D\u6587\u3002\u65E5\u672C\u8A9E \uD55C\uAD6D\uC5B4\n";
  std::vector<uint8_t> sevenBitNuls = tqtest::Bytes(
      "A plain 7-bit text, as a program's log or a README has it, with now and then a NUL "
      "that a careless writer left in it; its zeros fall on either side of the units.\n");
  for (size_t at : {7u, 41u, 91u, 121u, 151u}) sevenBitNuls[at] = 0;  // all odd
  std::vector<uint8_t> utf8Nuls = tqtest::Bytes(
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80 "
      "\xD0\x9A\xD0\xB0\xD0\xBA \xD0\xB4\xD0\xB5\xD0\xBB\xD0\xB0 \xD0\xA1\xD0\xBF\xD0\xB0");
  for (size_t at = 3; at < utf8Nuls.size(); at += 9) utf8Nuls[at] = 0;
  const struct {
    const char *name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"an executable's header", Hex("7F 45 4C 46 02 01 01 00 00 00 00 00 00 00 00 00 03 00 3E 00 "
                                     "01 00 00 00 40 10 00 00 00 00 00 00")},
      {"a DOS executable's header", Hex("4D 5A 90 00 03 00 00 00 04 00 00 00 FF FF 00 00 B8 00")},
      {"an image header", Hex("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52 00 00 01 00 00 00 "
                              "00 C8 08 06 00 00 00")},
      {"an archive header", Hex("50 4B 03 04 14 00 00 00 08 00 6B 5A 21 58 3C 2F 0B 1A 4E 02 00 "
                                "00 A4 05 00 00 0A 00 1C 00 52 45 41 44 4D 45 2E 74 78 74")},
      {"random bytes, 64 KB", Noise(65536, 1)},
      {"random bytes, 2 KB", Noise(2048, 2)},
      {"random bytes, 100", Noise(100, 3)},
      {"a sparse file",
       [] {
         std::vector<uint8_t> b(4096, 0);
         b[100] = 0x41;
         b[3001] = 0x7A;
         return b;
       }()},
      {"zeros", std::vector<uint8_t>(64, 0)},
      {"UTF-32LE Latin", Utf32(latin, false)},
      {"UTF-32BE Latin", Utf32(latin, true)},
      {"UTF-32LE Cyrillic with its mark", Hex("FF FE 00 00") + Utf32(cyrillic, false)},
      {"UTF-32BE CJK with its mark", Hex("00 00 FE FF") + Utf32(cjk, true)},
      {"UTF-32LE CJK", Utf32(cjk, false)},
      {"UTF-32BE Cyrillic", Utf32(cyrillic, true)},
      {"16-bit LE counting", Integers(64, 2, false, [](size_t i) { return i; })},
      {"16-bit BE counting", Integers(64, 2, true, [](size_t i) { return i; })},
      {"16-bit LE squares", Integers(300, 2, false, [](size_t i) { return i * i; })},
      {"16-bit BE small values", Integers(200, 2, true, [](size_t i) { return (i * 37) % 300; })},
      {"16-bit LE samples", Integers(500, 2, false, [](size_t i) { return (i * 7919) % 65536; })},
      {"32-bit LE counting", Integers(64, 4, false, [](size_t i) { return i * 3; })},
      {"32-bit BE offsets", Integers(64, 4, true, [](size_t i) { return 0x10000 + i * 600; })},
      {"32-bit LE 24-bit values",
       Integers(300, 4, false, [](size_t i) { return i * 48271 % 0xFFFFFF; })},
      {"7-bit text", tqtest::Bytes("plain 7-bit text, long enough to be judged")},
      {"7-bit text with a few NULs", sevenBitNuls},
      {"UTF-8 Cyrillic with NULs", utf8Nuls},
      // NULs before lowercase letters read as U+6500, U+6300...: ideographs
      // by their bytes, but between pairs of ASCII characters.
      {"7-bit and CJK text with NULs before letters",
       Hex("54 68 69 73 20 00 65 6E 00 65 00 63 65 00 00 73 20 69 6E 20 41 53 43 00 49 2E 0A 54 "
           "68 00 20 6E 65 00 00 20 73 65 6E 74 65 6E 63 65 20 69 73 20 69 6E 20 47 42 2E E5 B7 "
           "B1 E6 89 80 E4 B8 8D E6 AC 00 EF BC 8C E5 8B BF E6 96 BD E6 96 BC 42 79 65 2E 0A")},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ReaderReading(c.bytes), kNone) << c.name << ": " << ToHex(c.bytes).substr(0, 120);
    EXPECT_EQ(HostReading(c.bytes), kNone) << "host, " << c.name;
    // Nor any head of them past a four-byte mark.
    for (size_t length = 4; length < c.bytes.size() && length <= 256; length += 2) {
      const std::vector<uint8_t> head(c.bytes.begin(), c.bytes.begin() + length);
      ASSERT_EQ(ReaderReading(head), kNone) << c.name << ", first " << length << " bytes";
    }
  }
}

#ifdef TQ_TEST_DATA_DIR
std::vector<uint8_t> ReadDataFile(const std::string &path) {
  std::vector<uint8_t> bytes;
  if (FILE *file = std::fopen(path.c_str(), "rb")) {
    uint8_t chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
      bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
  }
  return bytes;
}

// UTF-8 to UTF-16 units; the texts are well-formed.
std::u16string FromUtf8(const std::vector<uint8_t> &bytes) {
  std::u16string out;
  for (size_t i = 0; i < bytes.size();) {
    const uint8_t lead = bytes[i];
    const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) c = (c << 6) | (bytes[i + k] & 0x3F);
    i += 1 + extra;
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// The plug-in's texts, in every script it is tried on, as unmarked UTF-16
// in both orders. The few that stay undetected are lines and titles of a
// few CJK, Arabic or Cyrillic words with no space or line end between them:
// nothing there tells UTF-16 from binary data.
TEST(Utf16Detection, TheProjectsTextsInEveryScript) {
  const struct {
    const char *text;
    bool found;
  } cases[] = {
      {"ar-a.txt", true},      {"ar-short.txt", true},   {"ar-line.txt", false},
      {"ar-marks.txt", false}, {"bg-a.txt", true},       {"cs-a.txt", true},
      {"cs-tiny.txt", true},   {"de-a.txt", true},       {"el-a.txt", true},
      {"el-man.txt", true},    {"el-title.txt", true},   {"en-a.txt", true},
      {"he-a.txt", true},      {"he-b.txt", true},       {"he-points.txt", true},
      {"he-short.txt", true},  {"hu-a.txt", true},       {"ja-a.txt", true},
      {"ja-b.txt", true},      {"ja-c.txt", true},       {"ja-mixed.txt", true},
      {"ja-short1.txt", true}, {"ja-short2.txt", false}, {"ja-tiny1.txt", false},
      {"ja-title.txt", false}, {"ko-a.txt", true},       {"ko-b.txt", true},
      {"ko-c.txt", true},      {"ko-short.txt", true},   {"ko-tiny.txt", true},
      {"pl-a.txt", true},      {"ru-a.txt", true},       {"ru-b.txt", true},
      {"ru-c.txt", true},      {"ru-short1.txt", true},  {"ru-tiny1.txt", true},
      {"uk-a.txt", true},      {"uk-b.txt", true},       {"uk-salt.txt", false},
      {"zhs-a.txt", true},     {"zhs-b.txt", true},      {"zhs-c.txt", true},
      {"zhs-short.txt", true}, {"zhs-tiny.txt", false},  {"zhs-title.txt", false},
      {"zht-a.txt", true},     {"zht-b.txt", true},      {"zht-c.txt", true},
      {"zht-short.txt", true}, {"zht-tiny.txt", false},  {"zht-title.txt", false},
  };
  for (const auto &c : cases) {
    const std::vector<uint8_t> utf8 =
        ReadDataFile(std::string(TQ_TEST_DATA_DIR) + "/langdetect/text/" + c.text);
    ASSERT_FALSE(utf8.empty()) << c.text;
    const std::u16string text = FromUtf8(utf8);
    EXPECT_EQ(ReaderReading(Le(text)), c.found ? kLe : kNone) << c.text << " LE";
    EXPECT_EQ(ReaderReading(Be(text)), c.found ? kBe : kNone) << c.text << " BE";
    // In its own UTF-8 no text reads as UTF-16.
    EXPECT_EQ(ReaderReading(utf8), kNone) << c.text << " as UTF-8";
  }
}
#endif

TEST(Utf16Detection, ReadsNothingPastTheSample) {
  // Eight Latin units of which the sample holds seven and a half.
  const std::vector<uint8_t> bytes = Le(u"Hello, W");
  const SampleSpan span{bytes.data(), static_cast<int32_t>(bytes.size() - 1)};
  EXPECT_EQ(tq::DetectUtf16(span), kNone);
  const SampleSpan negative{bytes.data(), -2};
  EXPECT_EQ(tq::DetectUtf16(negative), kNone);
}

TEST(Utf16Detection, HostAndReaderReadRandomSamplesAlike) {
  // Mostly Latin UTF-16 with now and then a unit that breaks the pattern.
  std::mt19937 random(1616);
  const auto pick = [&random](int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(random);
  };
  int found = 0;
  for (int round = 0; round < 3000; ++round) {
    std::u16string text;
    const int units = pick(60);
    const int noise = 1 << pick(6);  // one unit in 1 to 32 breaks the Latin run
    for (int i = 0; i < units; ++i) {
      const int kind = pick(noise) == 0 ? pick(3) : 3;
      text += kind == 0      ? static_cast<char16_t>(pick(0x20))
              : kind == 1    ? static_cast<char16_t>(0x7F + pick(0x21))
              : kind == 2    ? static_cast<char16_t>(0x100 + pick(0xFF00))
              : pick(4) != 0 ? static_cast<char16_t>(0x20 + pick(0x5F))
                             : static_cast<char16_t>(0xA0 + pick(0x60));
    }
    std::vector<uint8_t> bytes = Units(text, pick(2) == 0);
    if (pick(4) == 0) bytes.push_back(static_cast<uint8_t>(pick(256)));
    const int32_t mode = ReaderReading(bytes);
    found += mode != kNone;
    ASSERT_EQ(HostReading(bytes), mode) << ToHex(bytes);
  }
  EXPECT_GT(found, 300);  // both verdicts are well represented
}

class Utf16Driver : public ::testing::Test {
 protected:
  // Detection on `document`; the byte-order mode it leaves.
  int32_t Detect(const std::vector<uint8_t> &document, int32_t *mode) {
    RecordingHost host;
    host.document = document;
    if (pluginAnswer_ >= 0) {
      host.services()->hostFlags |= TQ_HOSTFLAG_LANG_DETECT;
      host.loadModuleSucceeds = true;
      host.symbol = PluginEntry;
    }
    int32_t reserved = 0;
    ReaderContext *context = TQAllocateContext(
        host.callbackData(), RecordingHost::InfoCallbackEntry, &reserved, host.services(), 0);
    EXPECT_EQ(TQInitDoc(context, 0, 0, nullptr), 0);
    const int32_t code = DetectCharset(context, 0);
    *mode = context->unicode->byteOrderMode;
    TQFreeContext(context);
    EXPECT_EQ(host.liveBlocks(), 0u);
    return code;
  }

  static int32_t TQ_CALL PluginEntry(HostServices *, const SampleSpan *, int32_t *code, int32_t) {
    if (pluginAnswer_ > 0) *code = pluginAnswer_;
    return pluginAnswer_ > 0 ? 1 : 0;
  }
  static int32_t pluginAnswer_;  // -1: no plug-in; 0: it leaves the sample; else its code
};
int32_t Utf16Driver::pluginAnswer_ = -1;

TEST_F(Utf16Driver, AnswersAfterEveryOtherStep) {
  const struct {
    const char *name;
    std::vector<uint8_t> document;
    int32_t plugin;
    int32_t code, mode;
  } cases[] = {
      {"marked LE", kLeMark + Le(u"Hi there"), -1, TQ_CHARSET_UTF8, kLe},
      {"unmarked BE", Be(u"Hello, world\r\n"), -1, TQ_CHARSET_UTF8, kBe},
      {"a plug-in that leaves it", Le(u"Hello, world\r\n"), 0, TQ_CHARSET_UTF8, kLe},
      {"a plug-in that decides comes first", Le(u"Hello, world\r\n"), 1252, 1252, kNone},
      // The four-byte mark is the byte-order test's.
      {"UTF-32LE mark", Hex("FF FE 00 00 41 00 00 00"), -1, TQ_CHARSET_UTF8,
       tq::kByteOrderLittleEndian},
      // Well-formed UTF-8 (41 00 C3 A9 ...) is the UTF-8 test's, even where
      // the units read as Latin-script UTF-16.
      {"the UTF-8 test answers first", Le(u"A\uA9C3BCDEFGH"), -1, TQ_CHARSET_UTF8, kNone},
      {"a BE mark before U+0000 reads as four-byte text", Hex("FE FF 00 00 00 41 00 42"), -1,
       TQ_CHARSET_UTF8, tq::kByteOrderLittleEndian},
      {"too short", Le(u"Hi!\r\n"), -1, TQ_CHARSET_NONE, kNone},
      {"binary", Hex("4D 5A 90 00 03 00 00 00 04 00 00 00 FF FF 00 00 B8 00"), -1, TQ_CHARSET_NONE,
       kNone},
  };
  for (const auto &c : cases) {
    pluginAnswer_ = c.plugin;
    int32_t mode = -1;
    EXPECT_EQ(Detect(c.document, &mode), c.code) << c.name;
    EXPECT_EQ(mode, c.mode) << c.name;
  }
  pluginAnswer_ = -1;
}

// --- conversion ------------------------------------------------------------

const std::string kHeader = "DOC CHARSET SETUP ";
std::string Text(const std::string &text) { return tqtest::DescribeText(text) + " "; }

// A document through detection and TQFillBuffer, buffers of `size` bytes.
RunResult Convert(RecordingHost &host, const std::vector<uint8_t> &document,
                  uint32_t size = 65536) {
  host.document = document;
  RunOptions options;
  options.bufferSize = size;
  options.maxCalls = 100000;
  return tqtest::RunDocument(host, options);
}

std::vector<std::string> Calls(const std::vector<uint8_t> &document) {
  RecordingHost host;
  const RunResult result = Convert(host, document);
  EXPECT_EQ(result.detected, TQ_CHARSET_UTF8) << ToHex(document);
  return tqtest::DescribeCalls(result);
}

// The text all calls give, tabs as TAB and line ends as LF.
std::string TextOf(const RunResult &result) {
  std::vector<Record> records;
  std::string error;
  EXPECT_TRUE(tqtest::WalkRecords(result.output(), &records, &error)) << error;
  std::string text;
  for (const Record &record : records) {
    if (record.type == TQ_RECORD_TEXT) text.append(record.payload.begin(), record.payload.end());
    if (record.type == TQ_RECORD_TAB) text += '\t';
    if (record.type == TQ_RECORD_LINE_END) text += '\n';
  }
  return text;
}

TEST(Utf16Fill, UnitsBecomeUtf8) {
  const struct {
    const char *name;
    std::vector<uint8_t> document;
    std::string calls;
  } cases[] = {
      {"tabs and line ends, LE", kLeMark + Le(u"a\r\nb\tc\nd"),
       kHeader + Text("a") + "LINE " + Text("b") + "TAB " + Text("c") + "LINE " + Text("d")},
      {"the same BE", kBeMark + Be(u"a\r\nb\tc\nd"),
       kHeader + Text("a") + "LINE " + Text("b") + "TAB " + Text("c") + "LINE " + Text("d")},
      {"two, three and four bytes", kLeMark + Le(u"\u00E9\u20AC\U0001F600"),
       kHeader + Text("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")},
      {"the mark alone", kLeMark, kHeader},
      {"a mark inside the text is a character", kBeMark + Be(u"a\uFEFFb"),
       kHeader + Text("a\xEF\xBB\xBF"
                      "b")},
      {"NUL stays text", kLeMark + Le(std::u16string(u"a\0b", 3)),
       kHeader + Text(std::string("a\0b", 3))},
      {"a lone high surrogate at the end", kLeMark + Le(u"a") + Hex("3D D8"), kHeader + Text("a?")},
      {"the units around the surrogates are characters", kLeMark + Le(u"\uD7FF\uE000"),
       kHeader + Text("\xED\x9F\xBF\xEE\x80\x80")},
      {"the last pair", kBeMark + Hex("DB FF DF FF"), kHeader + Text("\xF4\x8F\xBF\xBF")},
      {"the last units of one and two bytes", kLeMark + Le(u"\u007F\u07FF\u0800"),
       kHeader + Text("\x7F\xDF\xBF\xE0\xA0\x80")},
      {"a lone low surrogate", kBeMark + Hex("DC 00") + Be(u"a"), kHeader + Text("?a")},
      {"two low surrogates", kBeMark + Hex("DC 00 DC 00"), kHeader + Text("??")},
      {"a high surrogate before text", kLeMark + Hex("3D D8") + Le(u"a"), kHeader + Text("?a")},
      {"a high surrogate before a pair", kLeMark + Hex("3D D8 3D D8 00 DE"),
       kHeader + Text("?\xF0\x9F\x98\x80")},
      {"a trailing odd byte is dropped", kLeMark + Le(u"ab") + Hex("63"), kHeader + Text("ab")},
      {"unmarked Latin text", Le(u"Hello, world"), kHeader + Text("Hello, world")},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Calls(c.document), std::vector<std::string>{c.calls + "=100"}) << c.name;
  }
}

// The refill reads 2048 raw bytes at a time: every place of `middle` (after
// the mark and `before` units) around the first boundary.
void ExpectWholeAcrossTheRawRead(const std::u16string &middle, const std::string &expected) {
  for (size_t before = 1018; before <= 1026; ++before) {
    RecordingHost host;
    host.shortReadMax = 7;  // the stream's own short reads change nothing
    const RunResult result =
        Convert(host, kLeMark + Le(std::u16string(before, u'a') + middle + u"z"));
    EXPECT_EQ(TextOf(result), std::string(before, 'a') + expected + "z")
        << before << " units before";
  }
}

TEST(Utf16Fill, PairsCutByTheRawReadComeWhole) {
  ExpectWholeAcrossTheRawRead(u"\U0001F600", "\xF0\x9F\x98\x80");
  ExpectWholeAcrossTheRawRead(u"\U0001F600\U0001F600", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80");
}

TEST(Utf16Fill, LineEndPairsCutByTheRawReadCountOnce) {
  ExpectWholeAcrossTheRawRead(u"\r\n", "\n");
  ExpectWholeAcrossTheRawRead(u"\n\r", "\n");
  ExpectWholeAcrossTheRawRead(u"\r\r", "\n\n");
}

TEST(Utf16Fill, AHostThatMeasuresTooLongLosesNoText) {
  // The host claims a character longer than any text: the splitter carries
  // it and everything after it until the text buffer is full, so that a
  // refill has no room left. No refill can complete such a character: its
  // first byte stands for itself and the split goes on behind it, so the
  // whole text comes through, and nothing is written past the buffer.
  for (const auto &[last, utf8] : {std::pair<const char16_t *, std::string>{u"b", "b"},
                                   {u"\u20AC", "\xE2\x82\xAC"},
                                   {u"\U0001F600", "\xF0\x9F\x98\x80"}}) {
    RecordingHost host;
    host.charLength = [](const uint8_t *text, int32_t) { return *text == 'X' ? 5000 : 1; };
    std::u16string text = u"abX";
    std::string expected = "abX";
    for (int i = 0; i < 5000; ++i) {
      text += last;
      expected += utf8;
    }
    const RunResult result = Convert(host, kLeMark + Le(text));
    EXPECT_EQ(TextOf(result), expected);
    EXPECT_EQ(result.calls.back().percent, 100);
  }
}

TEST(Utf16Fill, NoHundredWhileTextIsCarried) {
  // A host that measures a continuation byte as the start of a long
  // character: the last character's tail is carried, and since the bytes
  // that end a character count no units, the count reaches the size before
  // the text is all split. The call must not say 100 then, or the host stops
  // with the tail unread.
  RecordingHost host;
  // U+C080 is EC 82 80 in UTF-8: measured as EC 82, then 80 as six bytes.
  host.charLength = [](const uint8_t *t, int32_t) { return *t == 0x80 ? 6 : *t == 0xEC ? 2 : 1; };
  std::u16string text;
  for (int i = 0; i < 40; ++i) text += u"a line of text\r\n";
  text += u"a \uC080";
  const RunResult result = Convert(host, kLeMark + Le(text));
  ASSERT_EQ(result.detected, TQ_CHARSET_UTF8);
  const std::string got = TextOf(result);
  ASSERT_GE(got.size(), 5u);
  EXPECT_EQ(got.substr(got.size() - 5), "a \xEC\x82\x80");
  EXPECT_EQ(result.calls.back().percent, 100);
}

TEST(Utf16Fill, PercentCountsTheDocumentsBytes) {
  // CJK is two bytes a character in the document and three in UTF-8; the
  // percent after each call is the raw bytes behind the text given so far.
  // Counting UTF-8 bytes would reach 100 a third of the way through.
  std::u16string text;
  for (int i = 0; i < 3000; ++i) text += i % 50 == 0 ? u"\U0001F600" : i % 7 == 0 ? u"a" : u"中";
  const std::vector<uint8_t> document = kLeMark + Le(text);
  RecordingHost host;
  const RunResult result = Convert(host, document, 1000);
  ASSERT_GT(result.calls.size(), 5u);
  uint64_t raw = 0;
  for (size_t i = 0; i < result.calls.size(); ++i) {
    std::vector<Record> records;
    std::string error;
    ASSERT_TRUE(tqtest::WalkRecords(result.calls[i].bytes, &records, &error)) << error;
    for (const Record &record : records) {
      if (record.type != TQ_RECORD_TEXT) continue;
      for (const uint8_t byte : record.payload)
        raw += ((byte & 0xC0) != 0x80 ? 2 : 0) + (byte >= 0xF0 ? 2 : 0);
    }
    const auto expected = static_cast<int32_t>(raw * 100 / document.size());
    if (i + 1 < result.calls.size()) {
      EXPECT_EQ(result.calls[i].percent, expected) << "call " << i;
      EXPECT_LT(expected, 100);
    }
  }
  EXPECT_EQ(result.calls.back().percent, 100);
  EXPECT_EQ(raw, document.size() - 2);  // all of it but the mark
}

// A document of every kind of unit, with pairs and line ends scattered over
// the refill boundaries, and the text it gives.
struct Mixed {
  std::u16string units;
  std::string text;
};

Mixed MixedDocument(size_t length) {
  static const struct {
    const char16_t *units;
    const char *text;
  } kPieces[] = {{u"ab", "ab"},
                 {u"\r\n", "\n"},
                 {u"\t", "\t"},
                 {u"\u00E9", "\xC3\xA9"},
                 {u"\u20AC", "\xE2\x82\xAC"},
                 {u"\U0001F600", "\xF0\x9F\x98\x80"},
                 {u"\n\r", "\n"},
                 {u"\r", "\n"},
                 {u"xyz", "xyz"},
                 {u"\u4E2D", "\xE4\xB8\xAD"}};
  Mixed mixed;
  for (size_t i = 0; mixed.units.size() < length; ++i) {
    const auto &piece = kPieces[(i * 7 + i / 3) % 10];
    mixed.units += piece.units;
    mixed.text += piece.text;
  }
  return mixed;
}

TEST(Utf16Fill, EveryBufferSizeGivesTheSameText) {
  // From the smallest buffer, the header's size, up: the runs of this text
  // are short, so every size serves.
  const Mixed mixed = MixedDocument(2500);
  for (const bool bigEndian : {false, true}) {
    const std::vector<uint8_t> document =
        (bigEndian ? kBeMark : kLeMark) + Units(mixed.units, bigEndian);
    for (uint32_t size = TQ_UNICODE_HEADER_SIZE; size <= 1200; size += size < 300 ? 1 : 37) {
      RecordingHost host;
      const RunResult result = Convert(host, document, size);
      ASSERT_EQ(result.calls.back().status, 0) << "size " << size;
      ASSERT_EQ(TextOf(result), mixed.text) << "size " << size << (bigEndian ? " BE" : " LE");
    }
  }
}

// --- the kernels --------------------------------------------------------------

using AsciiCopy = uint32_t (*)(const uint8_t *, uint32_t, uint8_t *);
struct AsciiVersion {
  const char *name;
  AsciiCopy little, big;
  uint32_t needs;  // the instruction sets it runs on; not run where missing
};
const AsciiVersion kAsciiVersions[] = {
    {"scalar", tq::utf16::AsciiUnitsScalar<false>, tq::utf16::AsciiUnitsScalar<true>, 0},
    {"words", tq::utf16::AsciiUnitsSwar<false>, tq::utf16::AsciiUnitsSwar<true>, 0},
#if TQ_X86
    {"sse2", tq::utf16::AsciiUnitsSse2<false>, tq::utf16::AsciiUnitsSse2<true>, tq::cpu::kSse2},
    {"avx2", tq::utf16::AsciiUnitsAvx2<false>, tq::utf16::AsciiUnitsAvx2<true>, tq::cpu::kAvx2},
#endif
    {"chosen", tq::utf16::AsciiUnits<false>, tq::utf16::AsciiUnits<true>, 0},
};

bool Runs(uint32_t needs) { return (tq::cpu::Features() & needs) == needs; }

TEST(Utf16Kernels, AsciiStretchEndsAtTheFirstOtherUnitWherever) {
  // Units that end a stretch, each at every place of a 72-unit window (two
  // blocks of thirty-two and a tail), the window cut at every count and
  // misaligned by one byte. 0080 and 0100 sit next to the ASCII bounds of
  // either byte, 8000 and up are the lanes a signed pack would saturate to
  // zero, 7F00 and 0041 in the other order's place are ASCII bytes in the
  // wrong half.
  const char16_t kStops[] = {0x0080, 0x00FF, 0x0100, 0x0180, 0x7F00, 0x4100,
                             0x8000, 0x8041, 0xD800, 0xDC00, 0xFFFF};
  constexpr size_t kWindow = 72;
  for (const bool bigEndian : {false, true}) {
    for (const char16_t stop : kStops) {
      for (size_t at = 0; at <= kWindow; ++at) {  // kWindow: no stop
        std::u16string text;
        for (size_t i = 0; i < kWindow; ++i) text += static_cast<char16_t>(i * 37 % 0x80);
        if (at < kWindow) text[at] = stop;
        for (const size_t shift : {0, 1}) {
          std::vector<uint8_t> bytes(shift, 0xAA);
          const std::vector<uint8_t> units = Units(text, bigEndian);
          bytes.insert(bytes.end(), units.begin(), units.end());
          for (uint32_t count = 0; count <= kWindow; ++count) {
            const uint32_t expected = static_cast<uint32_t>(std::min<size_t>(at, count));
            for (const AsciiVersion &v : kAsciiVersions) {
              if (!Runs(v.needs)) continue;
              std::vector<uint8_t> dst(kWindow + 16, 0xEE);
              const uint32_t copied =
                  (bigEndian ? v.big : v.little)(bytes.data() + shift, count, dst.data());
              const std::string where = std::string(v.name) + (bigEndian ? " BE" : " LE") +
                                        " stop " + std::to_string(stop) + " at " +
                                        std::to_string(at) + " count " + std::to_string(count);
              ASSERT_EQ(copied, expected) << where;
              for (uint32_t i = 0; i < copied; ++i)
                ASSERT_EQ(dst[i], text[i]) << where << " byte " << i;
              for (size_t i = count; i < dst.size(); ++i)
                ASSERT_EQ(dst[i], 0xEE) << where << " past the count, byte " << i;
            }
          }
        }
      }
    }
  }
}

using SourceCount = uint32_t (*)(const uint8_t *, const uint8_t *);
struct SourceVersion {
  const char *name;
  SourceCount count;
  uint32_t needs;
};
const SourceVersion kSourceVersions[] = {
    {"scalar", tq::utf16::SourceBytesScalar, 0},
    {"words", tq::utf16::SourceBytesSwar, 0},
#if TQ_X86
    {"sse2", tq::utf16::SourceBytesSse2, tq::cpu::kSse2},
    {"avx2", tq::utf16::SourceBytesAvx2, tq::cpu::kAvx2},
#endif
    {"chosen", tq::utf16::CountSourceBytes, 0},
};

TEST(Utf16Kernels, SourceBytesAgreeOnEveryWindow) {
  // Two per character and two more per four-byte lead, counted from the
  // byte values alone: every value at every place of short windows, and
  // long runs of the bytes that count most, past the point where the
  // vector version sums its lane counters.
  const uint8_t kPool[] = {0x00, 0x41, 0x7F, 0x80, 0xBF, 0xC0, 0xC3,
                           0xDF, 0xE0, 0xEF, 0xF0, 0xF4, 0xF7, 0xFF};
  std::vector<std::vector<uint8_t>> texts;
  for (int value = 0; value < 256; ++value) {
    for (size_t at = 0; at < 72; at += 3) {
      std::vector<uint8_t> text(72, 0x41);
      text[at] = static_cast<uint8_t>(value);
      texts.push_back(text);
    }
  }
  std::mt19937 random(16);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> text(random() % 300);
    for (uint8_t &byte : text) byte = kPool[random() % sizeof kPool];
    texts.push_back(text);
  }
  for (const int fill : {0x41, 0xBF, 0xF0, 0xFF})
    for (const size_t size : {2031, 2032, 2033, 4063, 4064, 4065, 4096, 4111, 8200})
      texts.emplace_back(size, static_cast<uint8_t>(fill));
  for (const std::vector<uint8_t> &text : texts) {
    for (size_t from = 0; from < 3 && from <= text.size(); ++from) {
      uint32_t expected = 0;
      for (size_t i = from; i < text.size(); ++i)
        expected += ((text[i] & 0xC0) != 0x80 ? 2 : 0) + (text[i] >= 0xF0 ? 2 : 0);
      for (const SourceVersion &v : kSourceVersions) {
        if (!Runs(v.needs)) continue;
        ASSERT_EQ(v.count(text.data() + from, text.data() + text.size()), expected)
            << v.name << ", " << text.size() << " bytes from " << from << ": " << ToHex(text);
      }
    }
  }
}

using ShortCopy = tq::utf16::Stretch (*)(const uint8_t *, uint32_t, uint8_t *, uint32_t);
struct ShortVersion {
  const char *name;
  ShortCopy little, big;
  uint32_t needs;
};
const ShortVersion kShortVersions[] = {
    {"scalar", tq::utf16::ShortUnitsScalar<false>, tq::utf16::ShortUnitsScalar<true>, 0},
#if TQ_X86
    {"ssse3", tq::utf16::ShortUnitsSsse3<false>, tq::utf16::ShortUnitsSsse3<true>, tq::cpu::kSsse3},
    {"avx2", tq::utf16::ShortUnitsAvx2<false>, tq::utf16::ShortUnitsAvx2<true>, tq::cpu::kAvx2},
#endif
    {"chosen", tq::utf16::ShortUnits<false>, tq::utf16::ShortUnits<true>, 0},
};

// What a stretch of units of one or two bytes gives, unit by unit.
std::string ShortUnitsModel(const std::u16string &text, uint32_t count, uint32_t room,
                            uint32_t *units) {
  std::string out;
  uint32_t n = 0;
  for (; n < count; ++n) {
    const uint32_t unit = text[n];
    if (unit >= 0x800) break;
    std::string character(1, static_cast<char>(unit));
    if (unit >= 0x80) {
      character = {static_cast<char>(0xC0 | unit >> 6), static_cast<char>(0x80 | (unit & 0x3F))};
    }
    if (out.size() + character.size() > room) break;
    out += character;
  }
  *units = n;
  return out;
}

// Runs every version the processor has over `text`, cut to `count` units
// and `room` bytes, at an even and an odd address, against the model:
// the units taken, the bytes written, and nothing stored at or past the
// room.
void ExpectShortUnitsAsTheModel(const std::u16string &text, uint32_t count, uint32_t room,
                                const std::string &what) {
  uint32_t expectedUnits = 0;
  const std::string expected = ShortUnitsModel(text, count, room, &expectedUnits);
  for (const bool bigEndian : {false, true}) {
    const std::vector<uint8_t> units = Units(text, bigEndian);
    for (const size_t shift : {0, 1}) {
      std::vector<uint8_t> bytes(shift, 0xAA);
      bytes.insert(bytes.end(), units.begin(), units.end());
      for (const ShortVersion &v : kShortVersions) {
        if (!Runs(v.needs)) continue;
        std::vector<uint8_t> dst(room + 40, 0xEE);
        const tq::utf16::Stretch done =
            (bigEndian ? v.big : v.little)(bytes.data() + shift, count, dst.data(), room);
        const std::string where = std::string(v.name) + (bigEndian ? " BE " : " LE ") + what +
                                  " count " + std::to_string(count) + " room " +
                                  std::to_string(room) + " shift " + std::to_string(shift);
        ASSERT_EQ(done.units, expectedUnits) << where;
        ASSERT_EQ(std::string(dst.begin(), dst.begin() + done.bytes), expected) << where;
        for (size_t i = room; i < dst.size(); ++i)
          ASSERT_EQ(dst[i], 0xEE) << where << " past the room, byte " << i;
      }
    }
  }
}

TEST(Utf16Kernels, ShortUnitsAgreeWhereverTwoByteUnitsStopsAndTheRoomFall) {
  // Two-byte units in every set of places of an eight-unit block, the block
  // at the start of the first and of the second half of a sixteen-unit
  // step and across the two, under every room: each set picks another
  // shuffle, and a room cut anywhere must not be overrun.
  const char16_t kTwoByte[] = {0x0080, 0x00E9, 0x00FF, 0x0100, 0x03A9, 0x0416, 0x05D0, 0x07FF};
  for (uint32_t set = 0; set < 256; ++set) {
    for (const size_t place : {0, 8, 4}) {
      std::u16string text;
      for (size_t i = 0; i < 40; ++i) text += static_cast<char16_t>(i * 37 % 0x80);
      for (size_t lane = 0; lane < 8; ++lane)
        if ((set >> lane & 1) != 0) text[place + lane] = kTwoByte[(set + lane) % 8];
      const uint32_t most = 2 * 40 + 1;
      for (uint32_t room = 0; room <= most; room += room < 40 ? 1 : 7)
        ExpectShortUnitsAsTheModel(text, 40, room,
                                   "set " + std::to_string(set) + " at " + std::to_string(place));
    }
  }
  // Units that end the stretch (0800 and those that the pack or the masks
  // could take for short ones) at every place of a 72-unit window of mixed
  // one- and two-byte units, the window cut at every count, then (for every
  // fourth place) the room cut at every byte.
  const char16_t kStops[] = {0x0800, 0x0FFF, 0x1000, 0x4100, 0x8000, 0x8041,
                             0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xF800, 0xFFFF};
  std::mt19937 random(27);
  for (const char16_t stop : kStops) {
    for (size_t at = 0; at <= 72; ++at) {  // 72: no stop
      std::u16string text;
      for (size_t i = 0; i < 72; ++i)
        text +=
            static_cast<char16_t>(random() % 2 == 0 ? random() % 0x80 : 0x80 + random() % 0x780);
      if (at < 72) text[at] = stop;
      const std::string what = "stop " + std::to_string(stop) + " at " + std::to_string(at);
      for (uint32_t count = 0; count <= 72; ++count)
        ExpectShortUnitsAsTheModel(text, count, 200, what);
      if (at % 4 != 0) continue;
      for (uint32_t room = 0; room <= 146; ++room) ExpectShortUnitsAsTheModel(text, 72, room, what);
    }
  }
}

TEST(Utf16Kernels, ConversionStopsWhereTheRoomEnds) {
  // Every room from none to all over stretches between characters of each
  // length: the conversion writes whole characters only, never past the
  // room, and takes exactly the units behind them. The second text holds
  // runs of two-byte characters longer than a vector step, the bounds of
  // the two-byte range, and unpaired surrogates.
  const struct {
    std::u16string text;
    std::string utf8;
  } cases[] = {
      {u"abcdefghijklmnopqrstu\u00E9vwxyz0123456789ABCDEFGHIJ\u20ACKLMNOPQRSTUVWXYZ"
       u"\U0001F600abcdefghijklmnopq",
       "abcdefghijklmnopqrstu\xC3\xA9vwxyz0123456789ABCDEFGHIJ\xE2\x82\xAC"
       "KLMNOPQRSTUVWXYZ\xF0\x9F\x98\x80"
       "abcdefghijklmnopq"},
      {u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440! \u039A\u03B1\u03BB\u03B7"
       u"\u03BC\u03AD\u03C1\u03B1 \u05E9\u05DC\u05D5\u05DD\u07FF\u0800\u07FF\u0080\u007F"
       u"\U0001F600\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"
       u"\u00E9\u00E9\u00E9\u00E9\u00E9\xDC00"
       u"ab\xD800"
       u"cd\u00E9\u00E9",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80! "
       "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 "
       "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\xDF\xBF\xE0\xA0\x80\xDF\xBF\xC2\x80\x7F"
       "\xF0\x9F\x98\x80"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9?ab?cd\xC3\xA9\xC3\xA9"},
  };
  for (const auto &c : cases) {
    const std::string &utf8 = c.utf8;
    for (const bool bigEndian : {false, true}) {
      const std::vector<uint8_t> units = Units(c.text, bigEndian);
      for (uint32_t room = 0; room <= utf8.size(); ++room) {
        std::vector<uint8_t> dst(utf8.size() + 40, 0xEE);
        const tq::Utf16Conversion done = tq::Utf16ToUtf8(
            units.data(), static_cast<uint32_t>(units.size()), bigEndian, true, dst.data(), room);
        // The longest prefix of whole characters that fits.
        uint32_t fits = 0;
        for (uint32_t i = 0; i <= room && i <= utf8.size(); ++i)
          if (i == utf8.size() || (static_cast<uint8_t>(utf8[i]) & 0xC0) != 0x80) fits = i;
        const std::string where = std::string(bigEndian ? "BE" : "LE") + " room " +
                                  std::to_string(room) + " of " + std::to_string(utf8.size());
        ASSERT_EQ(done.written, fits) << where;
        ASSERT_EQ(std::string(dst.begin(), dst.begin() + fits), utf8.substr(0, fits)) << where;
        ASSERT_EQ(done.consumed, tq::Utf16SourceBytes(dst.data(), dst.data() + fits)) << where;
        for (size_t i = room; i < dst.size(); ++i)
          ASSERT_EQ(dst[i], 0xEE) << where << " byte " << i;
      }
    }
  }
}

#ifdef TQ_TEST_HAVE_ICONV

// What iconv makes of UTF-16 in one byte order, as UTF-8.
std::string Iconv(const std::vector<uint8_t> &bytes, bool bigEndian) {
  iconv_t cd = iconv_open("UTF-8", bigEndian ? "UTF-16BE" : "UTF-16LE");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(bytes.size() * 2 + 16, '\0');
  auto *in = const_cast<char *>(reinterpret_cast<const char *>(bytes.data()));
  size_t inLeft = bytes.size();
  char *to = out.data();
  size_t outLeft = out.size();
  EXPECT_NE(iconv(cd, &in, &inLeft, &to, &outLeft), static_cast<size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

// Line ends as the reader gives them: CR LF, LF CR, CR and LF each one.
std::string NormaliseLineEnds(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      out += c;
      continue;
    }
    out += '\n';
    if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != c)
      ++i;
  }
  return out;
}

TEST(Utf16Property, RandomDocumentsMatchIconv) {
  std::mt19937 random(20261224);
  const auto pick = [&random](uint32_t low, uint32_t high) {
    return std::uniform_int_distribution<uint32_t>(low, high)(random);
  };
  for (int round = 0; round < 120; ++round) {
    const bool bigEndian = round % 2 == 1;
    const bool mark = round % 4 < 2;
    std::u16string text;
    if (mark) text += u'\uFEFF';
    const uint32_t length = pick(0, 6) == 0 ? pick(0, 30) : pick(0, 9000);
    while (text.size() < length) {
      const uint32_t kind = pick(0, 99);
      if (kind < 45) {
        text += static_cast<char16_t>(pick(0x20, 0x7E));
      } else if (kind < 55) {
        static const char16_t *const kLineEnds[] = {u"\n", u"\r", u"\r\n", u"\n\r"};
        text += kLineEnds[pick(0, 3)];
      } else if (kind < 60) {
        text += u'\t';
      } else if (kind < 75) {
        text += static_cast<char16_t>(pick(0x80, 0x7FF));
      } else if (kind < 90) {
        char16_t unit;
        do unit = static_cast<char16_t>(pick(0x800, 0xFFFF));
        while ((unit >= 0xD800 && unit < 0xE000) || unit == 0xFEFF);
        text += unit;
      } else {
        const uint32_t point = pick(0x10000, 0x10FFFF) - 0x10000;
        text += static_cast<char16_t>(0xD800 + (point >> 10));
        text += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
      }
    }
    const std::vector<uint8_t> units = Units(text, bigEndian);
    std::string expected = NormaliseLineEnds(Iconv(units, bigEndian));
    if (mark) expected.erase(0, 3);  // iconv keeps the mark; the reader skips it

    RecordingHost host;
    host.document = units;
    if (pick(0, 3) == 0) host.document.push_back(0x41);  // an odd byte at the end
    host.shortReadMax = pick(0, 2) == 0 ? static_cast<int32_t>(pick(1, 500)) : 0;
    RunOptions options;
    options.detect = false;
    options.maxCalls = 100000;
    // From the size with which no call has to answer "too small" (a run of
    // multi-byte characters up to the budget, and its record, fit).
    const uint32_t size = pick(0, 1) == 0 ? pick(140, 600) : pick(600, 70000);
    options.bufferSize = size;
    const int32_t mode = bigEndian ? kBe : kLe;
    host.services()->defaultCharset = TQ_CHARSET_UTF8;
    options.prepare = [mode](ReaderContext *context) { context->unicode->byteOrderMode = mode; };
    const RunResult result = tqtest::RunDocument(host, options);
    ASSERT_EQ(result.calls.back().status, 0) << "round " << round << ", buffer " << size;
    ASSERT_EQ(result.calls.back().percent, 100) << "round " << round;
    ASSERT_EQ(TextOf(result), expected) << "round " << round << ", buffer " << size;
  }
}

#endif  // TQ_TEST_HAVE_ICONV

}  // namespace
