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

#include "charset_services.h"
#include "core/context.h"
#include "detect/signatures.h"
#include "entry/entries.h"
#include "record_pictures.h"
#include "recording_host.h"
#include "run_document.h"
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
      // The pattern: eight units at least, three in four Latin-1 beside a
      // zero byte, not one zero beside a control.
      {"Latin LE, eight units", Le(u"Hello, W"), kLe},
      {"Latin BE, eight units", Be(u"Hello, W"), kBe},
      {"seven units are too few", Le(u"Hello, "), kNone},
      {"Latin-1 letters and line ends", Le(u"Gr\u00FC\u00DFe aus K\u00F6ln\r\n\tja\f"), kLe},
      {"a trailing odd byte is ignored", Le(u"Hello, W") + Hex("41"), kLe},
      {"a quarter beyond Latin-1", Le(u"\u2019\u201Cabcdef"), kLe},
      {"more than a quarter", Le(u"\u2019\u201C\u201Dabcdefgh"), kNone},
      // Latin Extended letters count against the bar; prose has few.
      {"Czech prose", Le(u"Dobr\u00FD den, d\u011Bkuji, m\u00E1m se dob\u0159e."), kLe},
      // The edges of the bytes that may stand beside a zero.
      {"NBSP and y with diaeresis", Le(u"\u00A0\u00FFabcdef"), kLe},
      {"space, tilde and form feed", Be(u" ~\fabcde"), kBe},
      {"the last C1 control", Le(u"abcdefg\u009F"), kNone},
      {"the last C0 control", Le(u"abcdefg\u001F"), kNone},
      {"a vertical tab", Le(u"abcdefg\u000B"), kNone},
      {"Cyrillic without a mark stays undetected",
       Le(u"\u041F\u0440\u0438\u0432\u0435\u0442, "
          u"\u043C\u0438\u0440"),
       kNone},
      {"CJK without a mark stays undetected", Be(u"中文中文中文中文"), kNone},
      // Binary data with zero bytes.
      {"a NUL unit in Latin text", Le(u"Hello") + Hex("00 00") + Le(u"World"), kNone},
      {"a control beside a zero", Le(u"Hello") + Hex("01 00") + Le(u"World"), kNone},
      {"a C1 control beside a zero", Le(u"Hello") + Hex("85 00") + Le(u"World"), kNone},
      {"DEL beside a zero", Be(u"Hello\u007FWorld"), kNone},
      {"an executable's header", Hex("4D 5A 90 00 03 00 00 00 04 00 00 00 FF FF 00 00 B8 00"),
       kNone},
      {"small 16-bit integers", Hex("01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00"), kNone},
      {"32-bit integers", Hex("41 00 00 00 42 00 00 00 43 00 00 00 44 00 00 00"), kNone},
      {"UTF-32LE text", Hex("48 00 00 00 69 00 00 00 21 00 00 00 0A 00 00 00 41 00"), kNone},
      {"UTF-32BE text", Hex("00 00 00 48 00 00 00 69 00 00 00 21 00 00 00 0A 00 00"), kNone},
      {"an image header", Hex("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52"), kNone},
      {"zeros", std::vector<uint8_t>(64, 0), kNone},
      {"7-bit text", tqtest::Bytes("plain 7-bit text, long enough"), kNone},
      {"an empty sample", {}, kNone},
  };
  for (const auto &c : cases) {
    const SampleSpan span{c.bytes.data(), static_cast<int32_t>(c.bytes.size())};
    EXPECT_EQ(tq::DetectUtf16(span), c.mode) << c.name << ": " << ToHex(c.bytes);
    EXPECT_EQ(HostReading(c.bytes), ReaderReading(c.bytes)) << "host, " << c.name;
  }
}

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

TEST(Utf16Fill, AHostThatMeasuresTooLongLeavesTheRestUnread) {
  // The host claims a character longer than any text: the splitter carries
  // it and everything after it until the text buffer is full, so that each
  // refill has less room, down to too little for one character. The text
  // ends there, as on the other Unicode modes, and nothing is written past
  // the buffer.
  for (const char16_t *last : {u"b", u"\u20AC", u"\U0001F600"}) {
    RecordingHost host;
    host.charLength = [](const uint8_t *text, int32_t) { return *text == 'X' ? 5000 : 1; };
    std::u16string text = u"abX";
    for (int i = 0; i < 5000; ++i) text += last;
    const RunResult result = Convert(host, kLeMark + Le(text));
    EXPECT_EQ(TextOf(result), "ab");
    EXPECT_EQ(result.calls.back().percent, 100);
  }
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

TEST(Utf16Kernels, ConversionStopsWhereTheRoomEnds) {
  // Every room from none to all over ASCII stretches between characters of
  // each length: the conversion writes whole characters only, never past
  // the room, and takes exactly the units behind them.
  const std::u16string text =
      u"abcdefghijklmnopqrstu\u00E9vwxyz0123456789ABCDEFGHIJ\u20ACKLMNOPQRSTUVWXYZ"
      u"\U0001F600abcdefghijklmnopq";
  const std::string utf8 =
      "abcdefghijklmnopqrstu\xC3\xA9vwxyz0123456789ABCDEFGHIJ\xE2\x82\xAC"
      "KLMNOPQRSTUVWXYZ\xF0\x9F\x98\x80"
      "abcdefghijklmnopq";
  for (const bool bigEndian : {false, true}) {
    const std::vector<uint8_t> units = Units(text, bigEndian);
    for (uint32_t room = 0; room <= utf8.size(); ++room) {
      std::vector<uint8_t> dst(utf8.size() + 16, 0xEE);
      const tq::Utf16Conversion done = tq::Utf16ToUtf8(
          units.data(), static_cast<uint32_t>(units.size()), bigEndian, true, dst.data(), room);
      // The longest prefix of whole characters that fits.
      uint32_t fits = 0;
      for (uint32_t i = 0; i <= room && i <= utf8.size(); ++i)
        if (i == utf8.size() || (static_cast<uint8_t>(utf8[i]) & 0xC0) != 0x80) fits = i;
      const std::string where =
          std::string(bigEndian ? "BE" : "LE") + " room " + std::to_string(room);
      ASSERT_EQ(done.written, fits) << where;
      ASSERT_EQ(std::string(dst.begin(), dst.begin() + fits), utf8.substr(0, fits)) << where;
      ASSERT_EQ(done.consumed, tq::Utf16SourceBytes(dst.data(), dst.data() + fits)) << where;
      for (size_t i = room; i < dst.size(); ++i) ASSERT_EQ(dst[i], 0xEE) << where << " byte " << i;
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
