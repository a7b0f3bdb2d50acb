// The UTF-7 walk end to end through TQFillBuffer and the recording host:
// records and percentages call by call for the cases that decide how a
// document comes out: runs and structure records, shift sequences kept
// whole, carried across chunks or, when too long to carry, written as they
// stand; and what is given back when the output is full.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "read_sizes.h"
#include "recording_host.h"
#include "run_document.h"

namespace {

using tqtest::RecordingHost;
using tqtest::RunDocument;

const std::string kHeader = "DOC STOPS SETUP ";

std::string Text(const std::string &text) { return tqtest::DescribeText(text) + " "; }
std::string Repeat(char c, size_t n) { return std::string(n, c); }

struct Document {
  std::string text;
  std::vector<uint32_t> sizes = {65536};  // per call; the last one repeats
};

struct FillCase {
  const char *name;
  Document document;
  std::vector<std::string> calls;
};

std::vector<std::string> Convert(RecordingHost &host, const Document &document) {
  host.document.assign(document.text.begin(), document.text.end());
  host.services()->defaultCharset = TQ_CHARSET_UTF7;
  return tqtest::DescribeCalls(RunDocument(host, tqtest::SizesInTurn(document.sizes)));
}

// A size field of 0 and a stream whose first Tell, the measurement when the
// document is opened, says 0: the size is unknown.
void NoMeasurableSize(RecordingHost &host) {
  host.useDeclaredSize = true;
  host.declaredSize = 0;
  host.tellOverride = [tells = 0](int64_t position) mutable { return ++tells == 1 ? 0 : position; };
}

// Every case under each stream read size: the records and percents stay.
void RunCases(const std::vector<FillCase> &cases) {
  for (const auto &c : cases) {
    tqtest::ExpectUnderEveryReadSize(
        c.name, c.calls, [&c](RecordingHost &host) { return Convert(host, c.document); });
  }
}

TEST(Utf7Fill, RunsAndShiftSequences) {
  RunCases({
      {"a sequence is a record of its own",
       {"Hi +AGE-x"},
       {kHeader + Text("Hi ") + Text("+AGE-") + Text("x") + "=100"}},
      {"so is +-", {"a+-b"}, {kHeader + Text("a") + Text("+-") + Text("b") + "=100"}},
      {"a '-' outside a sequence is text", {"a-b"}, {kHeader + Text("a-b") + "=100"}},
      // A sequence is '+', its base64 and a '-' right after it; any other
      // byte ends it and is read as usual.
      {"a space ends a sequence", {"+AGE x"}, {kHeader + Text("+AGE") + Text(" x") + "=100"}},
      {"line ends and tabs end a sequence",
       {"+AGE\nB-\t+C\r-d"},
       {kHeader + Text("+AGE") + "PARA " + Text("B-") + "TAB " + Text("+C") + "PARA " + Text("-d") +
        "=100"}},
      {"'+' and '/' are base64", {"+AG+E/-x"}, {kHeader + Text("+AG+E/-") + Text("x") + "=100"}},
      {"the bytes next to the letter and digit ranges end a sequence",
       {"+Z[+z{+9:+A@+a`+0-"},
       {kHeader + Text("+Z") + Text("[") + Text("+z") + Text("{") + Text("+9") + Text(":") +
        Text("+A") + Text("@") + Text("+a") + Text("`") + Text("+0-") + "=100"}},
      {"a '+' alone", {"+ a"}, {kHeader + Text("+") + Text(" a") + "=100"}},
      {"1A ends a sequence, which is closed in its place",
       {"+AGE\x1A"
        "b"},
       {kHeader + Text("+AGE-") + Text("b") + "=100"}},
      {"a second '-' is text", {"+AGE--"}, {kHeader + Text("+AGE-") + Text("-") + "=100"}},
      {"CR LF is one line end", {"a\r\nb"}, {kHeader + Text("a") + "PARA " + Text("b") + "=100"}},
      {"LF CR is two", {"a\n\rb"}, {kHeader + Text("a") + "PARA PARA " + Text("b") + "=100"}},
      {"form feed", {"a\fb"}, {kHeader + Text("a") + "PAGE " + Text("b") + "=100"}},
      {"1A is dropped",
       {"a\x1A"
        "b"},
       {kHeader + Text("a") + Text("b") + "=100"}},
      {"a lone 1A", {"\x1A"}, {kHeader + "=100"}},
      {"two tabs and no empty text", {"\t\t"}, {kHeader + "TAB TAB =100"}},
      {"an empty document", {""}, {kHeader + "=100"}},
      // Encoders that close sequences implicitly leave the last one open.
      {"a sequence open at the document's end comes out as text",
       {"ab +AGE"},
       {kHeader + Text("ab ") + Text("+AGE") + "=100"}},
  });
}

TEST(Utf7Fill, ChunkBoundaries) {
  // Chunks are 2052 bytes.
  const std::string pad = Repeat('p', 2046);
  const std::string a2051 = Repeat('a', 2051);
  const std::string long3000 = Repeat('A', 3000);
  RunCases({
      {"a sequence open at the chunk's end comes whole with the next",
       {pad + "x +AGE-y"},
       {kHeader + Text(pad + "x ") + "=99", Text("+AGE-") + Text("y") + "=100"}},
      {"a carried sequence that the document's end leaves open comes out as text",
       {pad + "x +AGEBCD"},
       {kHeader + Text(pad + "x ") + "=99", Text("+AGEBCD") + "=100"}},
      {"a sequence open at the end of a document that fills its last chunk",
       {pad + "x +AGE"},
       {kHeader + Text(pad + "x ") + Text("+AGE") + "=100"}},
      {"plain text at the chunk's end is written, not carried",
       {Repeat('a', 2000) + "\n" + Repeat('b', 1000)},
       {kHeader + Text(Repeat('a', 2000)) + "PARA " + Text(Repeat('b', 51)) + "=68",
        Text(Repeat('b', 949)) + "=100"}},
      {"a '+' that is the chunk's last byte is carried",
       {a2051 + "+AGE-y"},
       {kHeader + Text(a2051) + "=99", Text("+AGE-") + Text("y") + "=100"}},
      {"a sequence carried to the next chunk ends at its first byte that is not base64",
       {Repeat('p', 2047) + "x +AG x"},
       {kHeader + Text(Repeat('p', 2047) + "x ") + "=99", Text("+AG") + Text(" x") + "=100"}},
      {"a carried sequence closed by a '-' beginning the next chunk",
       {pad + "x +AGE-y"},
       {kHeader + Text(pad + "x ") + "=99", Text("+AGE-") + Text("y") + "=100"}},
      // Too long to carry: written as it stands, and the rest of the
      // document is plain text again.
      {"a sequence open across a whole chunk",
       {"+" + long3000 + "-z"},
       {kHeader + Text("+" + long3000.substr(0, 2051)) + "=68",
        Text(long3000.substr(2051) + "-z") + "=100"}},
      {"a carried sequence that grows past the carry",
       {"0123456789+" + long3000 + "\tz"},
       {kHeader + Text("0123456789") + "=68", Text("+" + long3000.substr(0, 2051)) + "=68",
        Text(long3000.substr(2051)) + "TAB " + Text("z") + "=100"}},
      {"a sequence of exactly the carry's size is still carried",
       {"0123+" + Repeat('A', 2047) + "-z"},
       {kHeader + Text("0123") + "=99", Text("+" + Repeat('A', 2047) + "-") + Text("z") + "=100"}},
  });
}

// The records of all calls as one stream, the structure records' bytes in
// their places, and the shift sequences among the TextRecords.
struct Stream {
  std::string text;
  std::vector<std::string> sequences;
  bool operator==(const Stream &) const = default;
};

Stream StreamOf(const tqtest::RunResult &run) {
  std::vector<tqtest::Record> records;
  std::string error;
  EXPECT_TRUE(tqtest::WalkRecords(run.output(), &records, &error)) << error;
  Stream stream;
  for (const auto &record : records) {
    const std::string payload(record.payload.begin(), record.payload.end());
    switch (record.type) {
      case TQ_RECORD_TEXT:
        stream.text += payload;
        if (payload.front() == '+') stream.sequences.push_back(payload);
        break;
      case TQ_RECORD_TAB:
        stream.text += '\t';
        break;
      case TQ_RECORD_PARAGRAPH_END:
        stream.text += '\n';
        break;
      case TQ_RECORD_PAGE_BREAK:
        stream.text += '\f';
        break;
      default:
        break;  // the header
    }
  }
  return stream;
}

// A 1A that ends a shift sequence is dropped, and a host that decodes the
// runs as one UTF-7 stream must not read the byte after it as more of the
// sequence: where that byte is base64 or '-', the sequence is closed with a
// '-' in the 1A's place. Each case holds at every buffer size that serves
// and under every read size, wherever chunks and give-backs fall.
TEST(Utf7Fill, SubstituteThatEndsASequenceClosesIt) {
  // Chunks are 2052 bytes.
  const std::string a2046 = Repeat('a', 2046), a2047 = Repeat('a', 2047);
  const std::string a2048 = Repeat('a', 2048);
  const std::string body2040 = Repeat('A', 2040);
  const struct {
    const char *name;
    std::string document;
    Stream expected;
  } cases[] = {
      {"before a letter",
       "abc+AOkA6Q\x1A"
       "de",
       {"abc+AOkA6Q-de", {"+AOkA6Q-"}}},
      {"before '-'", "abc+AOkA6Q\x1A-de", {"abc+AOkA6Q--de", {"+AOkA6Q-"}}},
      {"before '+'", "+AOk\x1A+AOk-", {"+AOk-+AOk-", {"+AOk-", "+AOk-"}}},
      {"before '/', a base64 byte", "+AOk\x1A/x", {"+AOk-/x", {"+AOk-"}}},
      {"before a digit",
       "+AOk\x1A"
       "9",
       {"+AOk-9", {"+AOk-"}}},
      {"before a space", "+AOkA6Q\x1A de", {"+AOkA6Q de", {"+AOkA6Q"}}},
      {"before a line end", "+AOk\x1A\r\nx", {"+AOk\nx", {"+AOk"}}},
      {"before a byte above 7F", "+AOk\x1A\xC3", {"+AOk\xC3", {"+AOk"}}},
      {"two 1A in a row",
       "+AOkA6Q\x1A\x1A"
       "de",
       {"+AOkA6Q-de", {"+AOkA6Q-"}}},
      {"three before a space", "+AOk\x1A\x1A\x1A x", {"+AOk x", {"+AOk"}}},
      {"at the end of the document", "ab+AOkA6Q\x1A", {"ab+AOkA6Q", {"+AOkA6Q"}}},
      {"two at the end of the document", "ab+AOk\x1A\x1A", {"ab+AOk", {"+AOk"}}},
      {"after a closed sequence: nothing to close",
       "+AOk-\x1A"
       "b",
       {"+AOk-b", {"+AOk-"}}},
      {"after a '+' alone",
       "+\x1A"
       "b",
       {"+-b", {"+-"}}},
      {"1A as a chunk's last byte, the letter in the next",
       a2046 + " +AOk\x1A"
               "de",
       {a2046 + " +AOk-de", {"+AOk-"}}},
      {"1A as a chunk's first byte",
       a2047 + " +AOk\x1A"
               "de",
       {a2047 + " +AOk-de", {"+AOk-"}}},
      {"1A bytes on both sides of a chunk's end",
       a2046 + "+AOk\x1A\x1A\x1A"
               "de",
       {a2046 + "+AOk-de", {"+AOk-"}}},
      {"1A bytes across a chunk's end before a space",
       a2046 + "+AOk\x1A\x1A\x1A de",
       {a2046 + "+AOk de", {"+AOk"}}},
      {"1A as the last byte of a document that fills its chunk",
       a2048 + "+AO\x1A",
       {a2048 + "+AO", {"+AO"}}},
      {"a sequence and 1A bytes too long to carry are closed",
       "01+" + body2040 + Repeat('\x1A', 12) + "de",
       {"01+" + body2040 + "-de", {"+" + body2040 + "-"}}},
  };
  for (const auto &c : cases) {
    // The longest sequence's record and the reserve: every size from there
    // serves; smaller ones may too, and must give the same text.
    size_t longest = 0;
    for (const auto &sequence : c.expected.sequences) longest = std::max(longest, sequence.size());
    const auto serves = static_cast<uint32_t>(TQ_BYTE_TEXT_HEADER_SIZE + 9 + longest + 100);
    std::vector<uint32_t> sizes = {serves, serves + 1, 1000, 2300, 4096, 65536};
    for (uint32_t size = TQ_BYTE_TEXT_HEADER_SIZE + 1; size < serves + 200; size += 7) {
      sizes.push_back(size);
    }
    for (const uint32_t size : sizes) {
      for (const int32_t readSize : tqtest::kReadSizes) {
        RecordingHost host;
        host.shortReadMax = readSize;
        host.document.assign(c.document.begin(), c.document.end());
        host.services()->defaultCharset = TQ_CHARSET_UTF7;
        tqtest::RunOptions options;
        options.detect = false;
        options.bufferSize = size;
        options.stopOnStatus = true;
        const tqtest::RunResult run = RunDocument(host, options);
        if (run.calls.back().status != 0) {
          EXPECT_LT(size, serves) << c.name << ", size " << size;
          continue;
        }
        EXPECT_EQ(run.calls.back().percent, 100) << c.name;
        EXPECT_EQ(StreamOf(run), c.expected)
            << c.name << ", size " << size << ", reads of " << readSize;
      }
    }
  }
}

// Chunks are 2052 bytes: a CR that is the last byte of a chunk goes back to
// the stream unless the chunk ends the document.
TEST(Utf7Fill, CrLfCutByAChunkCountsOnce) {
  const std::string a2050 = Repeat('a', 2050), a2051 = Repeat('a', 2051);
  const std::vector<FillCase> cases = {
      {"CR at byte 2052, LF at the next chunk's first",
       {a2051 + "\r\nb"},
       {kHeader + Text(a2051) + "=99", "PARA " + Text("b") + "=100"}},
      {"CR at byte 2051, LF at 2052",
       {a2050 + "\r\nb"},
       {kHeader + Text(a2050) + "PARA =99", Text("b") + "=100"}},
      {"a sequence ended by the CR",
       {Repeat('a', 2047) + "+AGE\r\nb"},
       {kHeader + Text(Repeat('a', 2047)) + Text("+AGE") + "=99", "PARA " + Text("b") + "=100"}},
      {"the document ends after the CR: its size says so",
       {a2051 + "\r"},
       {kHeader + Text(a2051) + "PARA =100"}},
      {"a small buffer after the CR",
       {a2051 + "\r\nb", {2300, 200}},
       {kHeader + Text(a2051) + "=99", "PARA " + Text("b") + "=100"}},
      {"the run before the CR goes back first",
       {a2051 + "\r\nb", {2200, 2200}},
       {kHeader + "=0", Text(a2051) + "=99", "PARA " + Text("b") + "=100"}},
  };
  RunCases(cases);
  for (const int32_t shortReads : {0, 3}) {
    // No size and none measurable: the next read tells that the CR ended it.
    RecordingHost host;
    host.shortReadMax = shortReads;
    NoMeasurableSize(host);
    EXPECT_EQ(Convert(host, {a2051 + "\r"}),
              (std::vector<std::string>{kHeader + Text(a2051) + "=0", "PARA =0", "=100"}));
  }
}

TEST(Utf7Fill, FullOutputGivesBytesBack) {
  // The limit lies 100 bytes before the buffer's end; the header takes 105.
  const std::string b150 = Repeat('b', 150);
  const std::string long3000 = Repeat('A', 3000);
  RunCases({
      {"a run that does not fit goes back from its start",
       {"aaaa\n" + b150 + "\n", {300}},
       {kHeader + Text("aaaa") + "PARA =3", Text(b150) + "PARA =100"}},
      {"a sequence that does not fit goes back from its '+'",
       {"ab+" + b150 + "-c", {300}},
       {kHeader + Text("ab") + "=1", Text("+" + b150 + "-") + Text("c") + "=100"}},
      {"so does a sequence too long to carry",
       {"ab\n+" + long3000 + "-", {2200}},
       {kHeader + Text("ab") + "PARA =0", Text("+" + long3000.substr(0, 2051)) + "=68",
        Text(long3000.substr(2051) + "-") + "=100"}},
      {"room for no text at a tab: the tab still goes in",
       {Repeat('a', 80) + "\n\tb", {300}},
       {kHeader + Text(Repeat('a', 80)) + "PARA TAB =98", Text("b") + "=100"}},
      {"no room left at a tab: it goes back",
       {Repeat('a', 81) + "\n\tb", {300}},
       {kHeader + Text(Repeat('a', 81)) + "PARA =97", "TAB " + Text("b") + "=100"}},
      {"no room left at a sequence that reaches the chunk's end: it goes back",
       {Repeat('a', 86) + "+" + long3000.substr(0, 1965) + "-z", {300, 4096}},
       {kHeader + Text(Repeat('a', 86)) + "=4",
        Text("+" + long3000.substr(0, 1965) + "-") + Text("z") + "=100"}},
      {"no room at all after the header",
       {"abc", {205, 4096}},
       {kHeader + "=0", Text("abc") + "=100"}},
  });
}

TEST(Utf7Fill, TooSmallBuffersGetStatus7AndLoseNothing) {
  const std::string long3000 = Repeat('A', 3000);
  RunCases({
      {"a header call below 105",
       {"abc", {104, 105, 4096}},
       {"=100 !7", kHeader + "=0", Text("abc") + "=100"}},
      {"no room in an empty buffer",
       {"abc", {105, 100, 4096}},
       {kHeader + "=0", "=100 !7", Text("abc") + "=100"}},
      {"a sequence that no buffer of this size holds",
       {"+" + Repeat('A', 500) + "-", {105, 300, 4096}},
       {kHeader + "=0", "=100 !7", Text("+" + Repeat('A', 500) + "-") + "=100"}},
      {"a sequence too long to carry in a buffer too small for it",
       {"+" + long3000, {105, 1000, 4096}},
       {kHeader + "=0", "=100 !7", Text("+" + long3000.substr(0, 2051)) + "=68",
        Text(long3000.substr(2051)) + "=100"}},
  });
}

TEST(Utf7Fill, TheBufferThatServesHoldsASequenceOfAWholeChunk) {
  // An open sequence that fills a whole chunk: after the header call it
  // takes TQ_UTF7_BUFFER_THAT_SERVES bytes, and one byte less cannot hold it.
  const std::string sequence = "+" + Repeat('A', TQ_UTF7_CHUNK_SIZE - 1);
  const std::string text = "ab " + sequence + Repeat('B', 100) + " z";
  for (const uint32_t size :
       {uint32_t{TQ_UTF7_BUFFER_THAT_SERVES}, TQ_UTF7_BUFFER_THAT_SERVES - 1u}) {
    RecordingHost host;
    const auto calls = Convert(host, {text, {size, size, 65536}});
    const bool serves = size == TQ_UTF7_BUFFER_THAT_SERVES;
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1], serves ? Text(sequence) + "=95" : "=100 !7") << size;
  }
}

// A plain run that does not fit an output with nothing in it yet is cut to
// the room, as byte text is; the header counts as written, and a sequence
// is never cut. 300 bytes leave a room of 200 on later calls.
TEST(Utf7Fill, PlainRunsLongerThanTheRoomAreCut) {
  const std::string a500 = Repeat('a', 500);
  const std::string sequence = "+" + Repeat('A', 500) + "-";
  RunCases({
      {"a run longer than the room: back after the header, then cut call by call",
       {a500, {300}},
       {kHeader + "=0", Text(Repeat('a', 200)) + "=40", Text(Repeat('a', 200)) + "=80",
        Text(Repeat('a', 100)) + "=100"}},
      {"and in a later call, after the text before it",
       {"ab\n" + a500, {300}},
       {kHeader + Text("ab") + "PARA =0", Text(Repeat('a', 200)) + "=40",
        Text(Repeat('a', 200)) + "=80", Text(Repeat('a', 100)) + "=100"}},
      {"a run that exactly fits is written before its line end",
       {Repeat('b', 191) + "\nc", {105, 300}},
       {kHeader + "=0", Text(Repeat('b', 191)) + "PARA =99", Text("c") + "=100"}},
      {"one byte too long: written whole, its line end goes back",
       {Repeat('b', 192) + "\nc", {105, 300}},
       {kHeader + "=0", Text(Repeat('b', 192)) + "=98", "PARA " + Text("c") + "=100"}},
      {"cut before a sequence, which goes back from its '+' when it does not fit",
       {Repeat('a', 250) + sequence.substr(0, 151) + "-b", {105, 300}},
       {kHeader + "=0", Text(Repeat('a', 200)) + "=49", Text(Repeat('a', 50)) + "=62",
        Text(sequence.substr(0, 151) + "-") + Text("b") + "=100"}},
      {"a sequence too long for the buffer still gets status 7",
       {Repeat('a', 300) + sequence, {105, 300, 300, 300, 4096}},
       {kHeader + "=0", Text(Repeat('a', 200)) + "=24", Text(Repeat('a', 100)) + "=37", "=100 !7",
        Text(sequence) + "=100"}},
      {"a room of one byte takes one",
       {"abcdef\n", {105, 101}},
       {kHeader + "=0", Text("a") + "=14", Text("b") + "=28", Text("c") + "=42", Text("d") + "=57",
        Text("e") + "=71", Text("f") + "=85", "PARA =100"}},
  });
  // No size, and none measurable: the cut comes from the chunk that the
  // short read says ends the document.
  RecordingHost host;
  NoMeasurableSize(host);
  EXPECT_EQ(Convert(host, {a500, {300}}),
            (std::vector<std::string>{kHeader + "=0", Text(Repeat('a', 200)) + "=0",
                                      Text(Repeat('a', 200)) + "=0", Text(Repeat('a', 100)) + "=0",
                                      "=100"}));
}

TEST(Utf7Fill, SequenceCarriedOutOfTheLastChunkOfAnUnknownSize) {
  // The chunk is full and the size unknown, so the open sequence is carried;
  // the next read finds nothing, and the carried bytes still go out.
  const std::string a2048 = Repeat('a', 2048), a2051 = Repeat('a', 2051);
  const struct {
    std::string text;
    std::vector<std::string> calls;
  } cases[] = {
      {a2048 + "+AGE", {kHeader + Text(a2048) + "=0", Text("+AGE") + "=0", "=100"}},
      {a2051 + "+", {kHeader + Text(a2051) + "=0", Text("+") + "=0", "=100"}},
  };
  for (const auto &c : cases) {
    RecordingHost host;
    NoMeasurableSize(host);
    EXPECT_EQ(Convert(host, {c.text}), c.calls) << c.text.size();
  }
}

TEST(Utf7Fill, PercentWithoutADocumentSize) {
  // A size of 0 (the stream measures as 0 once): 0 until the end.
  RecordingHost host;
  host.useDeclaredSize = true;
  host.declaredSize = 0;
  bool measured = false;
  host.tellOverride = [&measured](int64_t position) {
    if (measured) return position;
    measured = true;
    return int64_t{0};
  };
  const std::string text = Repeat('a', 3000);
  EXPECT_EQ(Convert(host, {text}),
            (std::vector<std::string>{kHeader + Text(text.substr(0, 2052)) + "=0",
                                      Text(text.substr(2052)) + "=0", "=100"}));
}

}  // namespace
