// The Unicode path end to end through TQFillBuffer and the recording host:
// records and percentages call by call for the cases that decide how a
// document comes out (line ends, tabs, the byte-order mark, characters cut
// by the end of the text, the budget, buffers too small for a record), and
// what the refill asks of the stream and the host's converter.
#include "unicode/unicode_fill.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/context.h"
#include "read_sizes.h"
#include "recording_host.h"
#include "run_document.h"

namespace {

using tqtest::DescribeCalls;
using tqtest::RecordingHost;
using tqtest::RunDocument;
using tqtest::RunOptions;
using tqtest::RunResult;
using namespace std::string_literals;

const std::string kHeader = "DOC CHARSET SETUP ";

std::string Text(const std::string &text) { return tqtest::DescribeText(text) + " "; }
std::string Repeat(char c, size_t n) { return std::string(n, c); }

struct Document {
  std::string text;
  std::vector<uint32_t> sizes = {65536};  // per call; the last one repeats
  int32_t byteOrderMode = 0;
};

RunResult Convert(RecordingHost &host, const Document &document) {
  host.document.assign(document.text.begin(), document.text.end());
  host.services()->defaultCharset = TQ_CHARSET_UTF8;
  RunOptions options = tqtest::SizesInTurn(document.sizes);
  const int32_t mode = document.byteOrderMode;
  options.prepare = [mode](ReaderContext *context) { context->unicode->byteOrderMode = mode; };
  return RunDocument(host, options);
}

struct FillCase {
  const char *name;
  Document document;
  std::vector<std::string> calls;
};

// Every case under each stream read size: the records and percents stay.
void RunCases(const std::vector<FillCase> &cases) {
  for (const auto &c : cases) {
    tqtest::ExpectUnderEveryReadSize(c.name, c.calls, [&c](RecordingHost &host) {
      return DescribeCalls(Convert(host, c.document));
    });
  }
}

TEST(UnicodeFill, TextBecomesRunsTabsAndLineEnds) {
  RunCases({
      {"empty document: the header alone", {""}, {kHeader + "=100"}},
      {"CR LF is one line end", {"a\r\nb"}, {kHeader + Text("a") + "LINE " + Text("b") + "=100"}},
      {"so is LF CR", {"a\n\rb"}, {kHeader + Text("a") + "LINE " + Text("b") + "=100"}},
      {"CR CR is two", {"\r\r"}, {kHeader + "LINE LINE =100"}},
      {"LF LF is two", {"\n\n"}, {kHeader + "LINE LINE =100"}},
      {"CR LF CR LF is two", {"\r\n\r\n"}, {kHeader + "LINE LINE =100"}},
      {"tab", {"a\tb"}, {kHeader + Text("a") + "TAB " + Text("b") + "=100"}},
      {"two tabs and no empty text", {"\t\t"}, {kHeader + "TAB TAB =100"}},
      {"other control bytes stay text",
       {"\f\x1A\x00x"s},
       {kHeader + Text("\f\x1A\x00x"s) + "=100"}},
      {"a leading byte-order mark is skipped",
       {"\xEF\xBB\xBF"
        "ab"},
       {kHeader + Text("ab") + "=100"}},
      {"a mark alone leaves the header", {"\xEF\xBB\xBF"}, {kHeader + "=100"}},
      {"a mark inside the text is a character",
       {"a\xEF\xBB\xBF"
        "b"},
       {kHeader +
        Text("a\xEF\xBB\xBF"
             "b") +
        "=100"}},
      {"multi-byte characters",
       {"\xC3\xA9t\xE2\x82\xAC\xF0\x9F\x98\x80"},
       {kHeader + Text("\xC3\xA9t\xE2\x82\xAC\xF0\x9F\x98\x80") + "=100"}},
      {"a character cut by the end of the document gives its bytes",
       {"ab\xE2\x82"},
       {kHeader + Text("ab") + Text("\xE2\x82") + "=100"}},
      {"a stray lead byte near the end loses none of the text after it",
       {"xyz\xFF"
        "bc\r\n"},
       {kHeader + Text("xyz") +
        Text("\xFF"
             "bc") +
        "LINE =100"}},
  });
}

TEST(UnicodeFill, CharacterCutByTheTextBufferIsCarried) {
  // Every cut of a 2-, 3- and 4-byte character by the 4096-byte text buffer:
  // the run ends before the character, which comes whole at the front of the
  // next refill, and that refill asks only for the room after it.
  const std::string characters[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  for (const auto &character : characters) {
    for (size_t cut = 1; cut < character.size(); ++cut) {
      RecordingHost host;
      const std::string before = Repeat('a', 4096 - cut);
      const auto calls = DescribeCalls(Convert(host, {before + character + "z"}));
      EXPECT_EQ(calls,
                std::vector<std::string>{kHeader + Text(before) + Text(character + "z") + "=100"})
          << character.size() << "-byte character, cut after " << cut;
      const auto reads = host.calls("stream.read");
      ASSERT_GE(reads.size(), 2u);
      EXPECT_EQ(reads[1], "stream.read(n=" + std::to_string(4096 - cut) + ") -> " +
                              std::to_string(character.size() - cut + 1));
    }
  }
}

TEST(UnicodeFill, BudgetEndsTheCallAndTheNextGoesOnWithoutReading) {
  // 100 bytes: a budget of 90. The first call has 30 left after the header.
  RecordingHost host;
  const auto calls = DescribeCalls(Convert(host, {Repeat('a', 200), {100}}));
  EXPECT_EQ(calls, (std::vector<std::string>{kHeader + Text(Repeat('a', 30)) + "=15",
                                             Text(Repeat('a', 90)) + "=60",
                                             Text(Repeat('a', 80)) + "=100"}));
  // All of it came with the first refill.
  EXPECT_EQ(host.calls("stream.read"),
            (std::vector<std::string>{"stream.read(n=4096) -> 200", "stream.read(n=3896) -> 0"}));
}

TEST(UnicodeFill, BudgetTestComesBeforeEveryByte) {
  // 1000 bytes: a budget of 900. The header and a pending run of 840 reach
  // it at the tab, which waits; one byte less and the tab still goes in,
  // though its record and the run's pass the budget.
  RunCases({
      {"reached at the tab",
       {Repeat('a', 840) + "\tb", {1000}},
       {kHeader + Text(Repeat('a', 840)) + "=99", "TAB " + Text("b") + "=100"}},
      {"one short of it",
       {Repeat('a', 839) + "\tbc", {1000}},
       {kHeader + Text(Repeat('a', 839)) + "TAB =99", Text("bc") + "=100"}},
      {"reached by the records alone",
       {Repeat('a', 825) + "\tb", {1000}},
       {kHeader + Text(Repeat('a', 825)) + "TAB =99", Text("b") + "=100"}},
  });
}

TEST(UnicodeFill, RecordsNeverPassTheBufferEnd) {
  // A record that would end past the buffer is left, with everything after
  // it, for the next call; a call that cannot write even its first record
  // reports 7 and loses nothing.
  RunCases({
      {"a tab after a run: the tab waits",
       {"ab\tc", {75}},
       {kHeader + Text("ab") + "=50", "TAB " + Text("c") + "=100"}},
      {"a line end after a run waits, still one with its LF",
       {"ab\r\nc", {75}},
       {kHeader + Text("ab") + "=40", "LINE " + Text("c") + "=100"}},
      {"a record may end at the buffer's last byte",
       {Repeat('a', 30), {90}},
       {kHeader + Text(Repeat('a', 21)) + "=70", Text(Repeat('a', 9)) + "=100"}},
      {"a run after the header waits; alone it does not fit 70 bytes",
       {Repeat('a', 100), {70, 70, 4096}},
       {kHeader + "=0", "=100 !7", Text(Repeat('a', 100)) + "=100"}},
      {"a cut character behind a run that does not fit is met again",
       {"ab\xE2\x82", {60, 10, 4096}},
       {kHeader + "=0", "=100 !7", Text("ab") + Text("\xE2\x82") + "=100"}},
      {"a header call below 60 bytes",
       {"abc", {59, 60, 4096}},
       {"=100 !7", kHeader + "=0", Text("abc") + "=100"}},
      {"an empty document below 60 bytes", {"", {0, 60}}, {"=100 !7", kHeader + "=100"}},
      {"a budget of 0",
       {Repeat('a', 300), {100, 1, 0, 4096}},
       {kHeader + Text(Repeat('a', 30)) + "=10", "=100 !7", "=100 !7",
        Text(Repeat('a', 270)) + "=100"}},
  });
}

TEST(UnicodeFill, UnmeasurableCharactersStandForThemselves) {
  // A host that gives 0 or less for a byte: it goes out as a one-byte
  // character, and the text after it with it.
  RecordingHost host;
  host.charLength = [](const uint8_t *text, int32_t) -> int32_t {
    return *text == 0x80 ? 0 : *text == 0xFF ? -1 : 1;
  };
  const std::string text =
      "a\x80"
      "b\xFF"
      "c" +
      Repeat('d', 5000);
  const auto calls = DescribeCalls(Convert(host, {text}));
  EXPECT_EQ(calls, std::vector<std::string>{kHeader + Text(text.substr(0, 4096)) +
                                            Text(text.substr(4096)) + "=100"});
}

TEST(UnicodeFill, PercentIsTextSplitAgainstTheSize) {
  // The size as the stream reports it; 0 or less gives 0 until the end.
  for (const int64_t size : {int64_t{0}, int64_t{-5}}) {
    RecordingHost host;
    host.useDeclaredSize = true;
    host.declaredSize = size;
    host.tellOverride = [size](int64_t) { return size; };
    const auto calls = DescribeCalls(Convert(host, {Repeat('a', 200), {100}}));
    EXPECT_EQ(calls, (std::vector<std::string>{kHeader + Text(Repeat('a', 30)) + "=0",
                                               Text(Repeat('a', 90)) + "=0",
                                               Text(Repeat('a', 80)) + "=100"}))
        << "size " << size;
  }
}

TEST(UnicodeFill, BudgetIsNineTenthsInSixtyFourBits) {
  // 500 000 000 bytes would wrap a 32-bit product. The host's buffer is
  // smaller than the size claimed: an empty document writes only the header.
  for (const uint32_t size : {1000u, 500000000u, 0xFFFFFFFFu}) {
    RecordingHost host;
    int32_t reserved;
    ReaderContext *context = TQAllocateContext(
        host.callbackData(), RecordingHost::InfoCallbackEntry, &reserved, host.services(), 0);
    ASSERT_EQ(TQInitDoc(context, 0, 0, nullptr), 0);
    uint8_t buffer[TQ_UNICODE_HEADER_SIZE];
    const tq::FillResult result = tq::UnicodeFillBuffer(context->unicode, buffer, size);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.bytesWritten, TQ_UNICODE_HEADER_SIZE);
    EXPECT_EQ(context->unicode->outBudget, static_cast<uint32_t>(uint64_t{size} * 9 / 10));
    TQFreeContext(context);
  }
  uint8_t buffer[64];
  const tq::FillResult result = tq::UnicodeFillBuffer(nullptr, buffer, sizeof buffer);
  EXPECT_EQ(result.status, TQ_STATUS_NO_CONTEXT);
  EXPECT_EQ(result.bytesWritten, 0);
}

// Four-byte text, big-endian (mode 1) or little-endian (mode 2).
std::string Utf32(const std::vector<uint32_t> &units, int32_t mode) {
  std::string out;
  for (uint32_t unit : units) {
    for (int i = 0; i < 4; ++i) {
      const int shift = mode == 1 ? 24 - 8 * i : 8 * i;
      out += static_cast<char>(unit >> shift & 0xFF);
    }
  }
  return out;
}

// A CR or LF that ends a refill whose read was full waits for the next
// refill, where its partner may be: CR LF and LF CR count once wherever the
// 4096-byte text buffer (or, for four-byte text, the 2048-byte raw read)
// ends. At the end of the text it is still a line end.
TEST(UnicodeFill, LineEndPairCutByARefillCountsOnce) {
  const std::string a4095 = Repeat('a', 4095);
  const std::vector<uint32_t> a511(511, 'a');
  const auto utf32 = [&a511](const std::vector<uint32_t> &tail, int32_t mode) {
    std::vector<uint32_t> units = a511;
    units.insert(units.end(), tail.begin(), tail.end());
    return Utf32(units, mode);
  };
  const std::string t511 = Text(Repeat('a', 511));
  struct Case {
    const char *name;
    Document document;
    std::vector<std::string> calls;
    int32_t shortReads = 0;
  } cases[] = {
      {"UTF-8: CR LF", {a4095 + "\r\nb"}, {kHeader + Text(a4095) + "LINE " + Text("b") + "=100"}},
      {"UTF-8: LF CR", {a4095 + "\n\rb"}, {kHeader + Text(a4095) + "LINE " + Text("b") + "=100"}},
      {"UTF-8: CR CR is two",
       {a4095 + "\r\rb"},
       {kHeader + Text(a4095) + "LINE LINE " + Text("b") + "=100"}},
      {"UTF-8: through short reads",
       {a4095 + "\r\nb"},
       {kHeader + Text(a4095) + "LINE " + Text("b") + "=100"},
       5},
      {"UTF-8: the document ends after the CR",
       {a4095 + "\r"},
       {kHeader + Text(a4095) + "LINE =100"}},
      {"UTF-8: a small buffer",
       {Repeat('a', 4050) + "\t" + Repeat('a', 44) + "\r\nb", {1000}},
       {kHeader + Text(Repeat('a', 840)) + "=20", Text(Repeat('a', 900)) + "=42",
        Text(Repeat('a', 900)) + "=64", Text(Repeat('a', 900)) + "=86",
        Text(Repeat('a', 510)) + "TAB " + Text(Repeat('a', 44)) + "LINE " + Text("b") + "=100"}},
      {"UTF-32BE: CR LF",
       {utf32({'\r', '\n', 'b'}, 1), {65536}, 1},
       {kHeader + t511 + "LINE " + Text("b") + "=100"}},
      {"UTF-32BE: LF CR",
       {utf32({'\n', '\r', 'b'}, 1), {65536}, 1},
       {kHeader + t511 + "LINE " + Text("b") + "=100"}},
      {"UTF-32LE: CR LF",
       {utf32({'\r', '\n', 'b'}, 2), {65536}, 2},
       {kHeader + t511 + "LINE " + Text("b") + "=100"}},
      {"UTF-32LE: LF CR",
       {utf32({'\n', '\r', 'b'}, 2), {65536}, 2},
       {kHeader + t511 + "LINE " + Text("b") + "=100"}},
      {"UTF-32LE: the document ends after the CR",
       {utf32({'\r'}, 2), {65536}, 2},
       {kHeader + t511 + "LINE =100"}},
  };
  for (const auto &c : cases) {
    RecordingHost host;
    host.shortReadMax = c.shortReads;
    EXPECT_EQ(DescribeCalls(Convert(host, c.document)), c.calls) << c.name;
  }
  // The CR waits at the front of the next refill, which asks for the room
  // after it.
  RecordingHost host;
  Convert(host, {a4095 + "\r\nb"});
  EXPECT_EQ(host.calls("stream.read"),
            (std::vector<std::string>{"stream.read(n=4096) -> 4096", "stream.read(n=4095) -> 2",
                                      "stream.read(n=4093) -> 0"}));
}

TEST(UnicodeRefill, FourByteTextGoesThroughTheHostConverter) {
  for (const int32_t mode : {1, 2}) {
    const std::string swap = mode == 1 ? "1" : "0";
    RecordingHost host;
    host.services()->sourceCharset = 1252;
    host.services()->swapBytes = 9;
    const std::string text = Utf32({0xFEFF, 'a', 0x20AC, '\n', 'b'}, mode) + "\x00\x00"s;
    const auto calls = DescribeCalls(Convert(host, {text, {65536}, mode}));
    // The mark converts to EF BB BF and is skipped; the two bytes of a
    // partial unit at the end are not handed over.
    EXPECT_EQ(calls, std::vector<std::string>{kHeader + Text("a\xE2\x82\xAC") + "LINE " +
                                              Text("b") + "=100"})
        << "mode " << mode;
    EXPECT_EQ(host.calls("host.convertUnicode"),
              std::vector<std::string>{"host.convertUnicode(100, src=20, room=4096, 63, "
                                       "sourceCharset=53, swap=" +
                                       swap + ") -> 9"});
    EXPECT_EQ(host.services()->sourceCharset, 1252);
    EXPECT_EQ(host.services()->swapBytes, mode == 1 ? 1 : 0);
  }
}

TEST(UnicodeRefill, RawReadsAreWholeUnitsWhateverTheStreamDelivers) {
  // 700 units with a stream that gives at most 3 bytes a read: the first
  // conversion still gets 2048 bytes, the second the 752 that are left.
  std::vector<uint32_t> units(700, 'x');
  RecordingHost host;
  host.shortReadMax = 3;
  const auto calls = DescribeCalls(Convert(host, {Utf32(units, 1), {65536}, 1}));
  EXPECT_EQ(calls, std::vector<std::string>{kHeader + Text(Repeat('x', 512)) +
                                            Text(Repeat('x', 188)) + "=100"});
  const auto conversions = host.calls("host.convertUnicode");
  ASSERT_EQ(conversions.size(), 2u);
  EXPECT_NE(conversions[0].find("src=2048"), std::string::npos) << conversions[0];
  EXPECT_NE(conversions[1].find("src=752"), std::string::npos) << conversions[1];
}

TEST(UnicodeRefill, NoRawTextLeavesTheHostAlone) {
  // An empty document, and one of a partial unit only: no conversion call,
  // and neither host field is touched.
  for (const std::string &text : {""s, "\x00\x00\x00"s}) {
    RecordingHost host;
    host.services()->sourceCharset = 1252;
    host.services()->swapBytes = 9;
    EXPECT_EQ(DescribeCalls(Convert(host, {text, {65536}, 1})),
              std::vector<std::string>{kHeader + "=100"});
    EXPECT_TRUE(host.calls("host.convertUnicode").empty());
    EXPECT_EQ(host.services()->sourceCharset, 1252);
    EXPECT_EQ(host.services()->swapBytes, 9);
  }
}

TEST(UnicodeRefill, DetectedFourByteDocumentsTakeTheConverter) {
  // Through detection: the byte-order patterns choose the mode.
  for (const int32_t mode : {1, 2}) {
    RecordingHost host;
    const std::string text = Utf32({'H', 'i', '\t', 0xE9}, mode);
    host.document.assign(text.begin(), text.end());
    RunOptions options;
    const RunResult result = RunDocument(host, options);
    EXPECT_EQ(result.detected, TQ_CHARSET_UTF8);
    EXPECT_EQ(DescribeCalls(result),
              std::vector<std::string>{kHeader + Text("Hi") + "TAB " + Text("\xC3\xA9") + "=100"})
        << "mode " << mode;
  }
}

// --- the mark and the percent in every mode -------------------------------

// Code points in the document's encoding for each byte-order mode: 0 UTF-8,
// 1 and 2 UTF-32BE and LE, 3 and 4 UTF-16BE and LE.
std::string Encode(const std::vector<uint32_t> &points, int32_t mode) {
  std::string out;
  const auto put = [&out](uint32_t value, int bytes, bool bigEndian) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
      out += static_cast<char>(value >> shift & 0xFF);
    }
  };
  for (const uint32_t p : points) {
    if (mode == tq::kByteOrderBigEndian || mode == tq::kByteOrderLittleEndian) {
      put(p, 4, mode == tq::kByteOrderBigEndian);
    } else if (tq::IsUtf16Mode(mode)) {
      const bool bigEndian = mode == tq::kByteOrderUtf16BigEndian;
      if (p < 0x10000) {
        put(p, 2, bigEndian);
      } else {
        put(0xD800 + ((p - 0x10000) >> 10), 2, bigEndian);
        put(0xDC00 + ((p - 0x10000) & 0x3FF), 2, bigEndian);
      }
    } else if (p < 0x80) {
      out += static_cast<char>(p);
    } else if (p < 0x800) {
      put(0xC080 | (p >> 6) << 8 | (p & 0x3F), 2, true);
    } else if (p < 0x10000) {
      put(0xE08080 | (p >> 12) << 16 | (p >> 6 & 0x3F) << 8 | (p & 0x3F), 3, true);
    } else {
      put(0xF0808080u | (p >> 18) << 24 | (p >> 12 & 0x3F) << 16 | (p >> 6 & 0x3F) << 8 |
              (p & 0x3F),
          4, true);
    }
  }
  return out;
}

constexpr uint32_t kMark = 0xFEFF;
constexpr int32_t kModes[] = {0, 1, 2, 3, 4};

// What the records of all calls stand for, as UTF-8 with tabs and LF line
// ends, after each call.
std::vector<std::string> TextAfterEachCall(const RunResult &run) {
  std::vector<std::string> texts;
  std::string text;
  for (const auto &call : run.calls) {
    std::vector<tqtest::Record> records;
    std::string error;
    EXPECT_TRUE(tqtest::WalkRecords(call.bytes, &records, &error)) << error;
    for (const auto &record : records) {
      if (record.type == TQ_RECORD_TEXT) text.append(record.payload.begin(), record.payload.end());
      if (record.type == TQ_RECORD_TAB) text += '\t';
      if (record.type == TQ_RECORD_LINE_END) text += '\n';
    }
    texts.push_back(text);
  }
  return texts;
}

// Every buffer size from the smallest header call to 400 bytes, and a few
// larger ones: the budget and the buffer's end fall on every offset.
std::vector<uint32_t> EverySize() {
  std::vector<uint32_t> sizes = {1000, 4096, 65536};
  for (uint32_t size = TQ_UNICODE_HEADER_SIZE; size <= 400; ++size) sizes.push_back(size);
  return sizes;
}

RunResult ConvertAtSize(RecordingHost &host, const std::string &document, int32_t mode,
                        uint32_t size) {
  host.document.assign(document.begin(), document.end());
  host.services()->defaultCharset = TQ_CHARSET_UTF8;
  RunOptions options;
  options.detect = false;
  options.bufferSize = size;
  options.maxCalls = 100000;
  options.prepare = [mode](ReaderContext *context) { context->unicode->byteOrderMode = mode; };
  return RunDocument(host, options);
}

// U+FEFF is skipped where the document begins and nowhere else: not where a
// refill begins (4096 bytes of UTF-8, 2048 raw bytes of UTF-16 and UTF-32),
// and not where a call resumes after a full output, whatever the buffer
// size or the stream's reads.
TEST(UnicodeFill, MarkIsSkippedOnlyWhereTheDocumentBegins) {
  const std::vector<uint32_t> x50(50, 'x'), y50(50, 'y');
  const auto join = [](std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> all;
    for (const auto &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const struct {
    const char *name;
    std::vector<uint32_t> points;
    std::string utf8Text;  // the text every size must give
  } cases[] = {
      {"a mark between two words", join({x50, {kMark}, y50}),
       Repeat('x', 50) + "\xEF\xBB\xBF" + Repeat('y', 50)},
      {"a leading mark goes, a second stays", join({{kMark, 'a', kMark, 'b'}}),
       "a\xEF\xBB\xBF"
       "b"},
      {"two leading marks: the second is text", join({{kMark, kMark}, y50}),
       "\xEF\xBB\xBF" + Repeat('y', 50)},
      {"a mark after a line end and a tab", join({{'a', '\n', kMark, '\t', kMark, 'b'}}),
       "a\n\xEF\xBB\xBF\t\xEF\xBB\xBF"
       "b"},
  };
  for (const int32_t mode : kModes) {
    // Where a refill begins: 4096 UTF-8 bytes, 1024 UTF-16 units, 512
    // four-byte units.
    const size_t unitsPerRefill = mode == 0 ? 4096 : tq::IsUtf16Mode(mode) ? 1024 : 512;
    const std::vector<uint32_t> fill(unitsPerRefill - 1, 'a');
    std::vector<std::pair<std::string, std::string>> documents;
    for (const auto &c : cases) documents.emplace_back(Encode(c.points, mode), c.utf8Text);
    documents.emplace_back(Encode(join({{kMark}, fill, {kMark}, y50}), mode),
                           Repeat('a', fill.size()) + "\xEF\xBB\xBF" + Repeat('y', 50));
    for (size_t i = 0; i < documents.size(); ++i) {
      const auto &[document, expected] = documents[i];
      for (const uint32_t size : EverySize()) {
        for (const int32_t readSize : tqtest::kReadSizes) {
          if (readSize != 0 && size % 5 != 0) continue;
          RecordingHost host;
          host.shortReadMax = readSize;
          const RunResult run = ConvertAtSize(host, document, mode, size);
          if (run.calls.back().status != 0) {
            // Below 90 bytes a run cut at the budget may not fit the
            // buffer: such a size does not serve.
            EXPECT_LT(size, 90u) << "mode " << mode << ", document " << i;
            continue;
          }
          EXPECT_EQ(TextAfterEachCall(run).back(), expected)
              << "mode " << mode << ", document " << i << ", size " << size << ", reads of "
              << readSize;
        }
      }
    }
  }
}

// The percent is the document bytes behind the text written so far, the
// mark's included, against the document's size: after every call, within
// 2 points, in every mode (in four-byte text it used to count the UTF-8
// against the raw size); 100 comes with the last call, and only there.
TEST(UnicodeFill, PercentCountsTheDocumentsBytes) {
  // LF line ends only, so that each record stands for a known number of
  // units. A mark leads, and one more stands in the text.
  std::vector<uint32_t> cycle;
  for (const uint32_t p : {uint32_t{'a'}, uint32_t{'b'}, uint32_t{0xE9}, uint32_t{0x20AC},
                           uint32_t{'\t'}, uint32_t{0x1F600}, uint32_t{'c'}, uint32_t{'\n'}}) {
    cycle.push_back(p);
  }
  const auto utf8 = [](uint32_t p) { return Encode({p}, 0); };
  for (const int32_t mode : kModes) {
    for (const size_t units : {size_t{256}, size_t{3000}, size_t{26000}}) {
      std::vector<uint32_t> points = {kMark};
      while (points.size() < units) {
        points.insert(points.end(), cycle.begin(), cycle.end());
        if (points.size() == 1 + 50 * cycle.size()) points.push_back(kMark);
      }
      const std::string document = Encode(points, mode);
      // The document bytes behind each byte of the expected text.
      std::vector<int64_t> behind = {static_cast<int64_t>(Encode({kMark}, mode).size())};
      for (size_t i = 1; i < points.size(); ++i) {
        const int64_t bytes = static_cast<int64_t>(Encode({points[i]}, mode).size());
        const std::string text = utf8(points[i]);
        for (size_t k = 0; k < text.size(); ++k) {
          behind.push_back(behind.back() + (k + 1 == text.size() ? bytes : 0));
        }
      }
      for (const uint32_t size : {100u, 1000u, 65536u}) {
        for (const int32_t readSize : {0, 7}) {
          RecordingHost host;
          host.shortReadMax = readSize;
          const RunResult run = ConvertAtSize(host, document, mode, size);
          const std::vector<std::string> texts = TextAfterEachCall(run);
          const std::string what = "mode " + std::to_string(mode) + ", " +
                                   std::to_string(document.size()) + " bytes, size " +
                                   std::to_string(size) + ", reads of " + std::to_string(readSize);
          ASSERT_EQ(run.calls.back().percent, 100) << what;
          ASSERT_EQ(texts.back().size() + 1, behind.size()) << what;
          for (size_t call = 0; call + 1 < run.calls.size(); ++call) {
            const int64_t exact =
                behind[texts[call].size()] * 100 / static_cast<int64_t>(document.size());
            const int32_t percent = run.calls[call].percent;
            ASSERT_LT(percent, 100) << what << ", call " << call;
            ASSERT_LE(std::abs(percent - exact), 2)
                << what << ", call " << call << ": " << percent << " for " << exact;
          }
        }
      }
    }
  }
}

}  // namespace
