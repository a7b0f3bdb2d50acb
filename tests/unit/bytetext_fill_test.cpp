// The byte-text fill end to end through the recording host: what each call
// writes and reports for the cases that decide how a document comes out, the
// statuses, and the hand-offs to the Unicode and UTF-7 paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/records.h"
#include "read_sizes.h"
#include "recording_host.h"
#include "run_document.h"

namespace {

using tqtest::Describe;
using tqtest::RecordingHost;
using tqtest::RunDocument;
using tqtest::RunOptions;
using tqtest::RunResult;
using namespace std::string_literals;

constexpr const char *kHeader = "DOC STOPS SETUP";

// A TextRecord as Describe shows it.
std::string T(const std::string &text) {
  std::vector<tqtest::Record> record{{TQ_RECORD_TEXT, {text.begin(), text.end()}}};
  return Describe(record);
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// One call as "records =percent", with " !status" when it is not 0.
std::string Call(std::vector<std::string> records, int percent, int status = 0) {
  std::string out;
  for (const auto &r : records) out += r + " ";
  out += "=" + std::to_string(percent);
  if (status != 0) out += " !" + std::to_string(status);
  return out;
}

std::vector<std::string> Calls(const RunResult &result) {
  std::vector<std::string> out;
  for (const auto &call : result.calls) {
    std::vector<tqtest::Record> records;
    std::string error;
    EXPECT_TRUE(tqtest::WalkRecords(call.bytes, &records, &error)) << error;
    std::string line = Describe(records);
    out.push_back(Call(line.empty() ? std::vector<std::string>{} : std::vector<std::string>{line},
                       call.percent, call.status));
  }
  return out;
}

struct Document {
  std::string text;
  int32_t charset = 1252;  // the host's default; detection is left out
  bool filter = false;
  std::vector<uint32_t> sizes = {65536};  // per call; the last one repeats
};

RunResult Convert(RecordingHost &host, const Document &document) {
  host.document.assign(document.text.begin(), document.text.end());
  host.services()->defaultCharset = document.charset;
  host.infoAt164 = document.filter ? 1 : 0;
  RunOptions options;
  options.detect = false;
  options.stopOnStatus = false;
  options.maxCalls = 50;
  const auto sizes = document.sizes;
  options.bufferSizeFor = [sizes](int call) {
    return sizes[std::min(static_cast<size_t>(call), sizes.size() - 1)];
  };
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
    tqtest::ExpectUnderEveryReadSize(
        c.name, c.calls, [&c](RecordingHost &host) { return Calls(Convert(host, c.document)); });
  }
}

TEST(ByteTextFill, CallsWriteWhatTheDocumentHolds) {
  const std::string longA = Repeat('a', 4097);
  const std::vector<FillCase> cases = {
      {"empty document", {""}, {Call({kHeader}, 100)}},
      {"CR LF is one line end", {"a\r\nb"}, {Call({kHeader, T("a"), "PARA", T("b")}, 100)}},
      {"LF CR is two", {"a\n\rb"}, {Call({kHeader, T("a"), "PARA PARA", T("b")}, 100)}},
      {"tabs and no empty text", {"\t\t"}, {Call({kHeader, "TAB TAB"}, 100)}},
      {"form feed", {"a\fb"}, {Call({kHeader, T("a"), "PAGE", T("b")}, 100)}},
      {"1A is dropped",
       {"a\x1A"
        "b"},
       {Call({kHeader, T("a"), T("b")}, 100)}},
      {"a lone 1A", {"\x1A"}, {Call({kHeader}, 100)}},
      {"a chunk of tabs: one record each, no text between them",
       {Repeat('\t', 4098) + "a"},
       {Call({kHeader,
              [] {
                std::string tabs = "TAB";
                for (int i = 1; i < 4098; ++i) tabs += " TAB";
                return tabs;
              }()},
             99),
        Call({T("a")}, 100)}},
      {"a chunk without run ends is one record",
       {Repeat('q', 4098)},
       {Call({kHeader, T(Repeat('q', 4098))}, 100)}},

      // Lead-byte charsets: one run per chunk, control bytes inside the text.
      {"charset 1 keeps control bytes as text",
       {"a\tb\r\n\f\x1A", 1},
       {Call({kHeader, T("a\tb\r\n\f\x1A")}, 100)}},
      {"charset 4 alike", {"a\tb", 4}, {Call({kHeader, T("a\tb")}, 100)}},
      {"charset 5 is scanned", {"a\tb", 5}, {Call({kHeader, T("a"), "TAB", T("b")}, 100)}},
      {"charset 94: a lone lead byte at the chunk's end goes back",
       {longA + "\x81\x40z", 94},
       {Call({kHeader, T(longA)}, 99), Call({T("\x81\x40z")}, 100)}},
      {"charset 94: 81 30 33 at the chunk's end begins a 4-byte character",
       {Repeat('a', 4095) + "\x81\x30\x33\x38z", 94},
       {Call({kHeader, T(Repeat('a', 4095))}, 99), Call({T("\x81\x30\x33\x38z")}, 100)}},
      {"charset 94: a cut character at the document's end is dropped",
       {"ab\x81\x30\x33", 94},
       {Call({kHeader, T("ab")}, 100)}},
      {"charset 94: a trail byte of 7F makes a 4-byte character",
       {"a\x81\x7F", 94},
       {Call({kHeader, T("a")}, 100)}},
      {"charset 94: so does a trail byte of FF", {"a\x81\xFF", 94}, {Call({kHeader, T("a")}, 100)}},
      {"charset 94: a trail byte of 7E makes a 2-byte character",
       {"a\x81\x7E", 94},
       {Call({kHeader, T("a\x81\x7E")}, 100)}},
      {"charset 94: so does a trail byte of FE",
       {"a\x81\xFE", 94},
       {Call({kHeader, T("a\x81\xFE")}, 100)}},
      {"charset 94: 80 and FF are characters of one byte",
       {"a\x80\xFF", 94},
       {Call({kHeader, T("a\x80\xFF")}, 100)}},
      {"charset 2: a chunk whose whole characters are one 1A writes nothing",
       {"\x1A\x81", 2},
       {Call({kHeader}, 100)}},
      {"charset 2: a lead byte at the chunk's end goes back",
       {longA + "\x81\x41", 2},
       {Call({kHeader, T(longA)}, 99), Call({T("\x81\x41")}, 100)}},
      {"charset 2: a lead byte at the document's end is dropped",
       {"ab\x81", 2},
       {Call({kHeader, T("ab")}, 100)}},

      // Output full. 300 bytes leave 95 of room after the header, 200 later.
      {"a run that does not fit after other records goes back whole",
       {Repeat('a', 150) + "\n" + Repeat('b', 150) + "\n", 1252, false, {300}},
       {Call({kHeader}, 0), Call({T(Repeat('a', 150)), "PARA"}, 50),
        Call({T(Repeat('b', 150)), "PARA"}, 100)}},
      {"a first run longer than the room is cut to the room",
       {Repeat('a', 80) + "\n", 1252, false, {150}},
       {Call({kHeader}, 0), Call({T(Repeat('a', 50))}, 61),
        Call({T(Repeat('a', 30)), "PARA"}, 100)}},
      {"a first run within the room whose record is not: written, its end goes back",
       {Repeat('a', 45) + "\nc", 1252, false, {150}},
       {Call({kHeader}, 0), Call({T(Repeat('a', 45))}, 95), Call({"PARA", T("c")}, 100)}},
      {"the chunk's last run may reach into the reserve",
       {Repeat('a', 80), 1252, false, {150}},
       {Call({kHeader}, 0), Call({T(Repeat('a', 80))}, 100)}},
      {"a last run that ends at the buffer's last byte is written",
       {"x\n" + Repeat('a', 126), 1252, false, {105, 150}},
       {Call({kHeader}, 0), Call({T("x"), "PARA", T(Repeat('a', 126))}, 100)}},
      {"a run whose record ends where the reserve begins is written",
       {Repeat('a', 41) + "\nb", 1252, false, {105, 150}},
       {Call({kHeader}, 0), Call({T(Repeat('a', 41)), "PARA"}, 97), Call({T("b")}, 100)}},
      {"a run whose record would reach one byte into the reserve: written, its end goes back",
       {Repeat('a', 42) + "\nc", 1252, false, {105, 150}},
       {Call({kHeader}, 0), Call({T(Repeat('a', 42))}, 95), Call({"PARA", T("c")}, 100)}},
      {"in a large buffer too, a run whose record ends where the reserve begins is written",
       {"x\n" + Repeat('a', 976) + "\nc", 1252, false, {105, 1100}},
       {Call({kHeader}, 0), Call({T("x"), "PARA", T(Repeat('a', 976)), "PARA"}, 99),
        Call({T("c")}, 100)}},
      {"and one a byte longer goes back with its line end",
       {"x\n" + Repeat('a', 977) + "\nc", 1252, false, {105, 1100}},
       {Call({kHeader}, 0), Call({T("x"), "PARA"}, 0),
        Call({T(Repeat('a', 977)), "PARA", T("c")}, 100)}},
      {"a run past the reserve goes back with its line end after other records",
       {"x\n" + Repeat('a', 30) + "\nb", 1252, false, {105, 150}},
       {Call({kHeader}, 0), Call({T("x"), "PARA"}, 5),
        Call({T(Repeat('a', 30)), "PARA", T("b")}, 100)}},
      {"a last run past the buffer's end is cut there when nothing is written",
       {Repeat('a', 200), 1252, false, {150}},
       {Call({kHeader}, 0), Call({T(Repeat('a', 141))}, 70), Call({T(Repeat('a', 59))}, 100)}},
      {"a last run past the buffer's end goes back after other records",
       {"x\n" + Repeat('a', 200), 1252, false, {150}},
       {Call({kHeader}, 0), Call({T("x"), "PARA"}, 0), Call({T(Repeat('a', 141))}, 70),
        Call({T(Repeat('a', 59))}, 100)}},
      {"a whole lead-byte chunk is cut between characters",
       {"\x81\x41\x82\x42\x83\x43", 2, false, {105, 14}},
       {Call({kHeader}, 0), Call({T("\x81\x41\x82\x42")}, 66), Call({T("\x83\x43")}, 100)}},
      {"charset 94 is cut between 4-byte characters",
       {"\x81\x30\x81\x30\x81\x30\x81\x30", 94, false, {105, 16}},
       {Call({kHeader}, 0), Call({T("\x81\x30\x81\x30")}, 50), Call({T("\x81\x30\x81\x30")}, 100)}},
      {"a cut to a lone 1A still writes it",
       {"\x1A"
        "b",
        1,
        false,
        {105, 10}},
       {Call({kHeader}, 0), Call({T("\x1A")}, 50), Call({T("b")}, 100)}},

      // The control filter.
      {"filter: dropped bytes leave the run",
       {"\x00"
        "A\x00"
        "B"s,
        1252, true},
       {Call({kHeader, T("AB")}, 100)}},
      {"filter: the four dropped bytes above 7F",
       {"A\x81\x9D\x8F"
        "B",
        1252, true},
       {Call({kHeader, T("A\x9D"
                         "B")},
             100)}},
      {"filter: a run of dropped bytes writes nothing",
       {"\x01\x7F\x1F", 1252, true},
       {Call({kHeader}, 100)}},
      {"filter: lead-byte text loses single-byte 0C and 1A, never a byte of a character",
       {"a\tb\f\x1A\x81"
        "c",
        1, true},
       {Call({kHeader, T("a\tb\x81"
                         "c")},
             100)}},
      {"filter: a filtered run may reach into the reserve",
       {Repeat('a', 150) + "\nz", 1252, true, {105, 200}},
       {Call({kHeader}, 0), Call({T(Repeat('a', 150)), "PARA"}, 99), Call({T("z")}, 100)}},
      {"filter: a tab record that ends at the buffer's last byte is written",
       {Repeat('a', 185) + "\tb", 1252, true, {105, 200}},
       {Call({kHeader}, 0), Call({T(Repeat('a', 185)), "TAB"}, 99), Call({T("b")}, 100)}},
      {"filter: a tab record that would pass the buffer's end goes back",
       {Repeat('a', 188) + "\tb", 1252, true, {105, 200}},
       {Call({kHeader}, 0), Call({T(Repeat('a', 188))}, 98), Call({"TAB", T("b")}, 100)}},
  };
  RunCases(cases);
}

// Runs of the lengths around the blocks that their text is copied in, each
// followed by a line end, a tab or a page break (and so by an empty run).
TEST(ByteTextFill, RunsOfEveryLengthAroundTheCopyBlocksComeOutWhole) {
  std::string text;
  std::vector<std::string> records = {kHeader};
  const char *const kEnds[] = {"\r\n", "\n", "\t", "\f"};
  const char *const kMarks[] = {"PARA", "PARA", "TAB", "PAGE"};
  int index = 0;
  for (size_t n : {0,  1,  2,  3,  7,  8,  9,  15,  16,  17,  31,  32,  33,
                   63, 64, 65, 95, 96, 97, 98, 127, 128, 129, 200, 1000}) {
    const std::string run(n, static_cast<char>('a' + index % 26));
    text += run + kEnds[index % 4];
    if (n > 0) records.push_back(T(run));
    records.emplace_back(kMarks[index % 4]);
    ++index;
  }
  ASSERT_LT(text.size(), 4098u);
  RunCases({{"one chunk", {text}, {Call(records, 100)}}});
}

// Chunks are 4098 bytes: a CR that is the last byte of a chunk goes back to
// the stream unless the chunk ends the document, so that an LF beginning the
// next chunk makes one line end with it.
TEST(ByteTextFill, CrLfCutByAChunkCountsOnce) {
  const std::string a4096 = Repeat('a', 4096), a4097 = Repeat('a', 4097);
  struct Case {
    const char *name;
    Document document;
    std::vector<std::string> calls;
    bool unknownSize = false;  // the stream reports no size and cannot be measured
    int32_t shortReads = 0;
  } cases[] = {
      {"CR at byte 4098, LF at the next chunk's first",
       {a4097 + "\r\ny"},
       {Call({kHeader, T(a4097)}, 99), Call({"PARA", T("y")}, 100)}},
      {"CR at byte 4097, LF at 4098",
       {a4096 + "\r\ny"},
       {Call({kHeader, T(a4096), "PARA"}, 99), Call({T("y")}, 100)}},
      {"the same through short reads",
       {a4097 + "\r\ny"},
       {Call({kHeader, T(a4097)}, 99), Call({"PARA", T("y")}, 100)},
       false,
       7},
      {"LF CR cut by the chunk is still two",
       {a4097 + "\n\ry"},
       {Call({kHeader, T(a4097), "PARA"}, 99), Call({"PARA", T("y")}, 100)}},
      {"CR CR cut by the chunk is two",
       {a4097 + "\r\ry"},
       {Call({kHeader, T(a4097)}, 99), Call({"PARA PARA", T("y")}, 100)}},
      {"filtered text alike",
       {a4097 + "\r\ny", 1252, true},
       {Call({kHeader, T(a4097)}, 99), Call({"PARA", T("y")}, 100)}},
      {"the document ends after the CR: its size says so",
       {a4097 + "\r"},
       {Call({kHeader, T(a4097), "PARA"}, 100)}},
      {"the document ends after the CR: the next read says so",
       {a4097 + "\r"},
       {Call({kHeader, T(a4097)}, 0), Call({"PARA"}, 0), Call({}, 100)},
       true},
      {"a small buffer: the run before the CR fills a call, the CR waits",
       {Repeat('a', 3998) + "\r\n", 1252, false, {105, 4200, 4200}},
       {Call({kHeader}, 0), Call({T(Repeat('a', 3998)), "PARA"}, 100)}},
  };
  for (const auto &c : cases) {
    RecordingHost host;
    host.shortReadMax = c.shortReads;
    int tells = 0;
    if (c.unknownSize) {
      host.useDeclaredSize = true;
      host.declaredSize = 0;
      host.tellOverride = [&tells](int64_t position) { return ++tells == 1 ? -1 : position; };
    }
    EXPECT_EQ(Calls(Convert(host, c.document)), c.calls) << c.name;
  }
  // The CR is read again in front of its LF.
  RecordingHost host;
  Convert(host, {a4097 + "\r\ny"});
  EXPECT_EQ(host.calls("stream.seek").back(), "stream.seek(4097, origin=0)");
}

// The filter never takes a byte out of a character: the bytes of multi-byte
// characters pass, ISO-2022 keeps its escape and shift bytes, and 81, 8D,
// 8F, 90 are dropped only where windows-1252 leaves them unassigned.
TEST(ByteTextFill, FilterKeepsEveryCharacter) {
  const FillCase cases[] = {
      {"Shift_JIS: 81 42 is a character",
       {"a\x81\x42\x01"
        "b",
        1, true},
       {Call({kHeader, T("a\x81\x42"
                         "b")},
             100)}},
      {"GBK: a trail byte of 8D or 90",
       {"\xB0\x8D\xB0\x90\x7F", 2, true},
       {Call({kHeader, T("\xB0\x8D\xB0\x90")}, 100)}},
      {"GB18030: a four-byte character around 81",
       {"\x81\x30\x81\x30\x0B\x80", 94, true},
       {Call({kHeader, T("\x81\x30\x81\x30\x80")}, 100)}},
      {"Big5: a trail byte of 0D passes with its lead byte",
       {"\xA4\x0D\x0C", 3, true},
       {Call({kHeader, T("\xA4\x0D")}, 100)}},
      {"ISO-2022-JP: escapes pass",
       {"\x1B$BF|\x1B(B\x01", 55, true},
       {Call({kHeader, T("\x1B$BF|\x1B(B")}, 100)}},
      {"ISO-2022-KR: escape, SO and SI pass",
       {"\x1B$)C\x0E!!\x0F\x07", 57, true},
       {Call({kHeader, T("\x1B$)C\x0E!!\x0F")}, 100)}},
      {"windows-1250: 8D and 8F are letters",
       {"\x8D\x8F\x81\x90\x00", 1250, true},
       {Call({kHeader, T("\x8D\x8F\x81\x90")}, 100)}},
      {"windows-1252: 81, 8D, 8F, 90 are dropped",
       {"a\x81\x8D\x8F\x90\x1B", 1252, true},
       {Call({kHeader, T("a")}, 100)}},
      {"charset 0: as windows-1252", {"a\x81\x0E", 0, true}, {Call({kHeader, T("a")}, 100)}},
      {"a cut with nothing written keeps a character whole",
       {"\x01\x81\x42\x82\x43\x83\x44", 1, true, {105, 14}},
       {Call({kHeader}, 0), Call({T("\x81\x42\x82\x43")}, 71), Call({T("\x83\x44")}, 100)}},
  };
  for (const auto &c : cases) {
    RecordingHost host;
    host.services()->defaultCharset = c.document.charset;
    EXPECT_EQ(Calls(Convert(host, c.document)), c.calls) << c.name;
  }
}

TEST(ByteTextFill, FilterTakesCharactersAsIsLeadByteMeasuresThem) {
  // A host whose IsLeadByte calls 01 a lead byte: 01 41 is a character and
  // passes whole, in a record of its own and when cut to a small buffer.
  for (const uint32_t size : {65536u, 12u}) {
    RecordingHost host;
    host.isLeadByte = [](uint32_t byte, int32_t) { return byte == 0x01 ? 1 : 0; };
    const auto calls = Calls(Convert(host, {"\x01"
                                            "A\x0B\x01"
                                            "B",
                                            1,
                                            true,
                                            {105, size}}));
    const std::vector<std::string> whole = {Call({kHeader}, 0), Call({T("\x01"
                                                                        "A\x01"
                                                                        "B")},
                                                                     100)};
    const std::vector<std::string> cut = {Call({kHeader}, 0),
                                          Call({T("\x01"
                                                  "A")},
                                               60),
                                          Call({T("\x01"
                                                  "B")},
                                               100)};
    EXPECT_EQ(calls, size == 12u ? cut : whole) << size;
  }
}

TEST(ByteTextFill, FilterCutsToTheBufferEndByPassingBytes) {
  // 200 passing bytes, each followed by a dropped one: the record of all of
  // them needs 209 bytes. With nothing written yet the cut keeps 191 passing
  // bytes and the dropped byte after the last of them.
  std::string text;
  for (int i = 0; i < 200; ++i) text += "a\x01";
  text += "\n";
  RecordingHost host;
  const auto calls = Calls(Convert(host, {text, 1252, true, {105, 200}}));
  EXPECT_EQ(calls, (std::vector<std::string>{Call({kHeader}, 0), Call({T(Repeat('a', 191))}, 95),
                                             Call({T(Repeat('a', 9)), "PARA"}, 100)}));
  EXPECT_EQ(host.calls("stream.seek").back(), "stream.seek(382, origin=0)");
}

TEST(ByteTextFill, HeaderIsTheFixedByteTextHeader) {
  for (uint32_t flag : {0u, 1u}) {
    RecordingHost host;
    host.infoAt152 = flag;
    const RunResult result = Convert(host, {"x"});
    ASSERT_EQ(result.calls.size(), 1u);
    uint8_t header[TQ_BYTE_TEXT_HEADER_SIZE];
    tq::WriteByteTextHeader(header, static_cast<int32_t>(flag));
    const auto &bytes = result.calls[0].bytes;
    ASSERT_GE(bytes.size(), sizeof header);
    EXPECT_EQ(std::memcmp(bytes.data(), header, sizeof header), 0) << "docInfoFlag " << flag;
  }
}

TEST(ByteTextFill, TooSmallBuffersGetStatus7AndLoseNothing) {
  const std::vector<FillCase> cases = {
      {"header call below 105",
       {"abc", 1252, false, {104, 105, 4096}},
       {Call({}, 100, 7), Call({kHeader}, 0), Call({T("abc")}, 100)}},
      {"empty document below 105",
       {"", 1252, false, {0, 105}},
       {Call({}, 100, 7), Call({kHeader}, 100)}},
      {"later calls with 100 bytes or less",
       {Repeat('a', 300), 1252, false, {105, 100, 0, 4096}},
       {Call({kHeader}, 0), Call({}, 100, 7), Call({}, 100, 7), Call({T(Repeat('a', 300))}, 100)}},
      {"a character that no cut can hold",
       {"\x81\x41", 2, false, {105, 10, 11}},
       {Call({kHeader}, 0), Call({}, 100, 7), Call({T("\x81\x41")}, 100)}},
      {"filter: a character whose passing bytes no cut can hold",
       {"\x82\x42", 2, true, {105, 10, 11}},
       {Call({kHeader}, 0), Call({}, 100, 7), Call({T("\x82\x42")}, 100)}},
  };
  RunCases(cases);
}

TEST(ByteTextFill, UnopenedContextGetsStatus22OnEveryPath) {
  for (int32_t charset : {1252, int{TQ_CHARSET_UTF8}, int{TQ_CHARSET_UTF7}}) {
    RecordingHost host;
    host.Plan({.operations = tqtest::FaultPlan::kOpen});
    host.services()->defaultCharset = charset;
    int32_t reserved;
    ReaderContext *context = TQAllocateContext(
        host.callbackData(), RecordingHost::InfoCallbackEntry, &reserved, host.services(), 0);
    ASSERT_EQ(TQInitDoc(context, 0, 0, nullptr), TQ_STATUS_NO_STREAM);
    host.clearLog();
    uint8_t buffer[4096];
    int32_t written = -1, percent = -1;
    EXPECT_EQ(TQFillBuffer(context, buffer, &written, &percent, sizeof buffer), TQ_STATUS_NO_STREAM)
        << charset;
    EXPECT_EQ(written, 0);
    EXPECT_EQ(percent, 100);
    EXPECT_TRUE(host.log.empty()) << host.logText();
    EXPECT_EQ(context->headerPending, 1);
    EXPECT_EQ(context->detectedCharset, 0);
    TQFreeContext(context);
  }
  int32_t written = -1, percent = -1;
  uint8_t buffer[16];
  EXPECT_EQ(TQFillBuffer(nullptr, buffer, &written, &percent, sizeof buffer), TQ_STATUS_OK);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(percent, 100);
}

TEST(ByteTextFill, DefaultCharsetIsTakenBeforeTheDispatch) {
  // A default of UTF-8 goes to the Unicode path from the first call: the
  // Unicode header, and reads of that path's 4096 bytes, not byte-text chunks.
  RecordingHost unicode;
  RunResult result = Convert(unicode, {"abc", TQ_CHARSET_UTF8});
  EXPECT_EQ(Calls(result), (std::vector<std::string>{Call({"DOC CHARSET SETUP", T("abc")}, 100)}));
  EXPECT_EQ(unicode.calls("stream.read").front(), "stream.read(n=4096) -> 3");

  // A default of UTF-7 reads chunks of 2052 bytes and hands them on; the
  // header is this path's.
  RecordingHost utf7;
  result = Convert(utf7, {"abc", TQ_CHARSET_UTF7});
  ASSERT_FALSE(result.calls.empty());
  EXPECT_EQ(Calls(result)[0].substr(0, std::strlen(kHeader)), kHeader);
  EXPECT_EQ(utf7.calls("stream.read").front(), "stream.read(n=2052) -> 3");
}

TEST(ByteTextFill, FirstByteHintForADefaultOf50) {
  // Only the first call writes it, from the first byte of the document; the
  // small buffer makes many calls.
  struct Case {
    int32_t charset;
    std::string text;
    int32_t hint;
  } cases[] = {
      {50, "\x1B$B" + Repeat('x', 5000), 27},
      {50,
       "\x00"
       "a"s,
       0},
      {50, "Abc\x01", 1},
      {50, "\x7F", 1},
      {50, " ", 1},
      {1252, "\x1B", -5},
      {50, "", -5},
  };
  for (const auto &c : cases) {
    RecordingHost host;
    host.services()->firstByteHint = -5;
    Convert(host, {c.text, c.charset, false, {150}});
    EXPECT_EQ(host.services()->firstByteHint, c.hint) << c.charset << " " << c.text.size();
  }
}

TEST(ByteTextFill, Iso2022KrPrimesTheHostConverterOnce) {
  RecordingHost host;
  host.services()->sourceCharset = 1252;
  const RunResult result = Convert(host, {Repeat('k', 9000), TQ_CHARSET_ISO2022_KR});
  EXPECT_EQ(result.calls.size(), 3u);
  EXPECT_EQ(host.calls("host.convertText"),
            (std::vector<std::string>{
                "host.convertText(src=10 zeros, dst=null/10, 63, 0, sourceCharset=57)"}));
  EXPECT_EQ(host.services()->sourceCharset, 1252);
}

TEST(ByteTextFill, UnknownSizeReportsZeroUntilTheStreamEnds) {
  // The opening measures a size of -1; the text still arrives in full.
  RecordingHost host;
  host.useDeclaredSize = true;
  host.declaredSize = 0;
  int tells = 0;
  host.tellOverride = [&tells](int64_t position) { return ++tells == 1 ? -1 : position; };
  const auto calls = Calls(Convert(host, {Repeat('a', 5000)}));
  EXPECT_EQ(calls, (std::vector<std::string>{Call({kHeader, T(Repeat('a', 4098))}, 0),
                                             Call({T(Repeat('a', 902))}, 0), Call({}, 100)}));
}

// A stream whose size field is smaller than its text (wrong, or a file that
// grew): the percent stops at 99 until the stream ends, so that a host that
// stops at 100 still gets all the text. Both fills that divide by the size.
TEST(ByteTextFill, SizeFieldSmallerThanTheTextHoldsAt99UntilTheEnd) {
  RecordingHost host;
  host.useDeclaredSize = true;
  host.declaredSize = 1000;
  EXPECT_EQ(Calls(Convert(host, {Repeat('a', 5000)})),
            (std::vector<std::string>{Call({kHeader, T(Repeat('a', 4098))}, 99),
                                      Call({T(Repeat('a', 902))}, 99), Call({}, 100)}));

  // Just past 100: 4098 bytes read of a size of 4050.
  RecordingHost justOver;
  justOver.useDeclaredSize = true;
  justOver.declaredSize = 4050;
  EXPECT_EQ(Calls(Convert(justOver, {Repeat('a', 5000)})),
            (std::vector<std::string>{Call({kHeader, T(Repeat('a', 4098))}, 99),
                                      Call({T(Repeat('a', 902))}, 99), Call({}, 100)}));

  RecordingHost unicodeHost;
  unicodeHost.useDeclaredSize = true;
  unicodeHost.declaredSize = 1000;
  const RunResult unicode = Convert(unicodeHost, {Repeat('a', 5000), 53});
  ASSERT_EQ(unicode.calls.size(), 1u);
  EXPECT_EQ(unicode.calls[0].percent, 100);
  std::vector<tqtest::Record> records;
  std::string error;
  ASSERT_TRUE(tqtest::WalkRecords(unicode.calls[0].bytes, &records, &error)) << error;
  size_t text = 0;
  for (const auto &record : records) {
    if (record.type == TQ_RECORD_TEXT) text += record.payload.size();
  }
  EXPECT_EQ(text, 5000u);
}

TEST(ByteTextFill, PositionsPast4GBReachSeekWhole) {
  // A stream whose Tell counts from 4 GB: the next call seeks there, with
  // the high half of the position intact.
  RecordingHost host;
  host.tellOverride = [](int64_t position) { return position + (int64_t{1} << 32); };
  Convert(host, {Repeat('a', 5000)});
  EXPECT_EQ(
      host.calls("stream.seek"),
      (std::vector<std::string>{"stream.seek(0, origin=0)", "stream.seek(4294971394, origin=0)"}));
}

TEST(ByteTextFill, EachCallSeeksToWhereTheLastStopped) {
  RecordingHost host;
  const RunResult result = Convert(host, {Repeat('a', 4097) + "\x81\x40z", 94});
  ASSERT_EQ(result.calls.size(), 2u);
  EXPECT_EQ(host.calls("stream.seek"),
            (std::vector<std::string>{"stream.seek(0, origin=0)", "stream.seek(4097, origin=0)"}));
  // The byte given back is read again, in front of the rest.
  EXPECT_EQ(host.calls("stream.read"),
            (std::vector<std::string>{"stream.read(n=4098) -> 4098", "stream.read(n=4098) -> 3",
                                      "stream.read(n=4095) -> 0"}));
}

}  // namespace

namespace {

// The text of a run's TextRecords, in order, and a mark for each structure
// record.
std::string TextOf(const RunResult &result) {
  std::string text;
  for (const auto &call : result.calls) {
    std::vector<tqtest::Record> records;
    std::string error;
    EXPECT_TRUE(tqtest::WalkRecords(call.bytes, &records, &error)) << error;
    for (const auto &record : records) {
      if (record.type == TQ_RECORD_TEXT) {
        text.append(record.payload.begin(), record.payload.end());
      } else if (record.type == TQ_RECORD_PARAGRAPH_END) {
        text += '|';
      }
    }
  }
  return text;
}

}  // namespace

TEST(ByteTextFill, SmallBuffersOverLongRunsSearchEachByteOnce) {
  // A call cut inside a long run learns how far the run goes; the next one,
  // which reads the rest of the run again, starts its search behind it and
  // reads past it (a second seek). The letters change every byte or every
  // letter, so a byte taken from the wrong place shows. With the filter the
  // run's dropped bytes let a cut take more bytes than the buffer holds, so
  // there nothing is skipped.
  std::string letters;
  std::string expected;
  for (int i = 0; i < 4000; ++i) letters += static_cast<char>('a' + i % 23);
  expected = letters;
  letters += "\n" + letters.substr(0, 2500);
  expected += "|" + expected.substr(0, 2500);
  std::string sparse;
  std::string passing;
  for (int i = 0; i < 3000; ++i) {
    sparse += static_cast<char>('a' + i % 26);
    sparse += "\x01\x01\x01";
    passing += static_cast<char>('a' + i % 26);
  }
  const struct {
    const char *name;
    Document document;
    std::string text;
    bool skips;  // some call seeks past bytes it knows
  } cases[] = {
      {"a long line", {letters, 1252, false, {105, 256}}, expected, true},
      {"a long line, changing sizes",
       {letters, 1252, false, {105, 300, 160, 2000, 400}},
       expected,
       true},
      {"the filter", {sparse, 1252, true, {105, 200}}, passing, false},
  };
  for (const auto &c : cases) {
    for (const int32_t readSize : tqtest::kReadSizes) {
      RecordingHost host;
      host.shortReadMax = readSize;
      const RunResult result = Convert(host, c.document);
      EXPECT_EQ(TextOf(result), c.text) << c.name << ", reads of " << readSize;
      ASSERT_FALSE(result.calls.empty());
      EXPECT_EQ(result.calls.back().percent, 100) << c.name;
      const size_t seeks = host.calls("stream.seek").size();
      EXPECT_EQ(seeks > result.calls.size(), c.skips) << c.name << ", reads of " << readSize;
    }
  }
}
