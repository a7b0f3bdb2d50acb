// Random documents through the Unicode and UTF-7 paths, with random buffer
// sizes (tiny ones included) and streams that deliver a few bytes a read:
// every call's records walk to bytesWritten and stay inside the buffer
// (RunDocument's canary), a call is either status 0 or a status 7 that
// wrote nothing, and all calls together give back the text. UTF-8 and
// four-byte documents in both byte orders, with and without a byte-order
// mark; UTF-7 documents with short, long and open shift sequences and long
// plain lines.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "recording_host.h"
#include "run_document.h"
#include "toolkit/charset_services.h"

namespace {

using tqtest::Record;
using tqtest::RecordingHost;
using tqtest::RunOptions;
using tqtest::RunResult;

class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine_); }
  bool OneIn(int n) { return Pick(n) == 0; }
  uint32_t Between(uint32_t low, uint32_t high) {
    return std::uniform_int_distribution<uint32_t>(low, high)(engine_);
  }

 private:
  std::mt19937 engine_;
};

// Mostly small sizes, so that a document takes many calls; some too small
// for the next record (or for anything); now and then one that holds a
// whole UTF-7 chunk, or far more.
uint32_t PickBufferSize(Random &random) {
  const int kind = random.Pick(20);
  if (kind < 2) return random.Between(0, 120);
  if (kind < 12) return random.Between(120, 600);
  if (kind < 17) return random.Between(600, 3000);
  if (kind < 19) return random.Between(3000, 6000);
  return random.Between(6000, 70000);
}

// What the host saw, record by record, over all calls.
struct Output {
  std::vector<Record> records;  // after the header
  std::string text;             // text bytes, with tabs and form feeds put back
  size_t lineEnds = 0;          // LineEndRecords and ParagraphEndRecords
};

Output Flatten(std::vector<Record> records) {
  Output output;
  for (const Record &record : records) {
    switch (record.type) {
      case TQ_RECORD_TEXT:
        output.text.append(record.payload.begin(), record.payload.end());
        break;
      case TQ_RECORD_TAB:
        output.text += '\t';
        break;
      case TQ_RECORD_PAGE_BREAK:
        output.text += '\f';
        break;
      case TQ_RECORD_LINE_END:
      case TQ_RECORD_PARAGRAPH_END:
        ++output.lineEnds;
        break;
      default:
        ADD_FAILURE() << "record type " << int{record.type} << " after the header";
    }
  }
  output.records = std::move(records);
  return output;
}

// Runs the document on one path and checks what every call must hold
// whatever the text: status 0, or 7 with nothing written; the header once,
// at the front of the first output; the end at 100.
Output RunOnPath(RecordingHost &host, int32_t charset, int32_t byteOrderMode, uint32_t seed) {
  host.services()->defaultCharset = charset;
  auto random = std::make_shared<Random>(seed);
  host.shortReadMax = random->OneIn(3) ? static_cast<int32_t>(random->Between(1, 300)) : 0;
  RunOptions options;
  options.detect = false;
  options.stopOnStatus = false;
  options.maxCalls = 100000;
  options.bufferSizeFor = [random](int) { return PickBufferSize(*random); };
  options.prepare = [byteOrderMode](ReaderContext *context) {
    context->unicode->byteOrderMode = byteOrderMode;
  };
  const RunResult result = RunDocument(host, options);

  const std::vector<uint8_t> header =
      charset == TQ_CHARSET_UTF7
          ? std::vector<uint8_t>{TQ_RECORD_DOCUMENT_START, TQ_RECORD_TAB_STOPS,
                                 TQ_RECORD_PAGE_SETUP}
          : std::vector<uint8_t>{TQ_RECORD_DOCUMENT_START, TQ_RECORD_CHARSET, TQ_RECORD_PAGE_SETUP};
  std::vector<Record> body;
  bool headerSeen = false;
  for (const auto &call : result.calls) {
    if (call.status == TQ_STATUS_BUFFER_TOO_SMALL) {
      EXPECT_TRUE(call.bytes.empty());
      EXPECT_EQ(call.percent, 100);
      continue;
    }
    EXPECT_EQ(call.status, 0);
    std::vector<Record> records;
    std::string error;
    EXPECT_TRUE(tqtest::WalkRecords(call.bytes, &records, &error)) << error;
    size_t first = 0;
    if (!headerSeen) {
      headerSeen = true;
      EXPECT_GE(records.size(), header.size());
      for (; first < header.size() && first < records.size(); ++first) {
        EXPECT_EQ(records[first].type, header[first]);
      }
    }
    for (size_t i = first; i < records.size(); ++i) {
      EXPECT_NE(records[i].type,
                charset == TQ_CHARSET_UTF7 ? TQ_RECORD_LINE_END : TQ_RECORD_PARAGRAPH_END);
      body.push_back(records[i]);
    }
  }
  EXPECT_TRUE(headerSeen);
  if (!result.calls.empty()) {
    EXPECT_EQ(result.calls.back().status, 0);
    EXPECT_EQ(result.calls.back().percent, 100);
  }
  return Flatten(std::move(body));
}

// --- Unicode path ----------------------------------------------------------

constexpr uint32_t kByteOrderMark = 0xFEFF;

// Random text as code points: mostly ASCII, line ends of every kind, tabs,
// control bytes that stay text, characters of two, three and four bytes.
// The mark may lead, where the path skips it; U+FEFF anywhere else is text.
std::vector<uint32_t> MakeCodePoints(Random &random, bool mark) {
  std::vector<uint32_t> points;
  if (mark) points.push_back(kByteOrderMark);
  const int length = random.OneIn(5) ? random.Pick(40) : random.Pick(9000);
  while (static_cast<int>(points.size()) < length) {
    const int kind = random.Pick(100);
    if (kind < 50) {
      points.push_back(random.Between(0x20, 0x7E));
    } else if (kind < 58) {
      static const char *const kLineEnds[] = {"\n", "\r", "\r\n", "\n\r"};
      for (const char *c = kLineEnds[random.Pick(4)]; *c != 0; ++c) points.push_back(*c);
    } else if (kind < 63) {
      points.push_back('\t');
    } else if (kind < 65) {
      static const uint32_t kControls[] = {0x00, 0x0B, 0x0C, 0x1A, 0x7F, kByteOrderMark};
      points.push_back(kControls[random.Pick(6)]);
    } else if (kind < 78) {
      points.push_back(random.Between(0x80, 0x7FF));
    } else if (kind < 92) {
      uint32_t point;
      do point = random.Between(0x800, 0xFFFF);
      while (point >= 0xD800 && point <= 0xDFFF);
      points.push_back(point);
    } else {
      points.push_back(random.Between(0x10000, 0x10FFFF));
    }
  }
  return points;
}

std::string Utf8(const std::vector<uint32_t> &points) {
  std::string out;
  for (uint32_t p : points) {
    if (p < 0x80) {
      out += static_cast<char>(p);
    } else if (p < 0x800) {
      out += static_cast<char>(0xC0 | p >> 6);
      out += static_cast<char>(0x80 | (p & 0x3F));
    } else if (p < 0x10000) {
      out += static_cast<char>(0xE0 | p >> 12);
      out += static_cast<char>(0x80 | (p >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (p & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | p >> 18);
      out += static_cast<char>(0x80 | (p >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (p >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (p & 0x3F));
    }
  }
  return out;
}

std::string Utf32(const std::vector<uint32_t> &points, bool bigEndian) {
  std::string out;
  for (uint32_t p : points) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(p >> (bigEndian ? 24 - 8 * i : 8 * i));
  }
  return out;
}

// No TextRecord begins or ends inside a character.
void ExpectWholeCharacters(const std::vector<Record> &records, const std::string &what) {
  for (const Record &record : records) {
    if (record.type != TQ_RECORD_TEXT) continue;
    ASSERT_FALSE(record.payload.empty()) << what;
    EXPECT_NE(record.payload[0] & 0xC0, 0x80) << what;
    size_t at = 0;
    while (at < record.payload.size()) {
      at += static_cast<size_t>(tqhost::Utf8CharLength(record.payload[at]));
    }
    EXPECT_EQ(at, record.payload.size()) << what;
  }
}

// The Unicode path gives back the text less the mark, with every line end
// a record: one per CR LF or LF CR pair, wherever refills cut it, and one
// per other CR or LF.
void ExpectUnicodeText(const Output &output, std::vector<uint32_t> points,
                       const std::string &what) {
  if (!points.empty() && points[0] == kByteOrderMark) points.erase(points.begin());
  const std::string utf8 = Utf8(points);
  std::string text;
  size_t lineBytes = 0, pairs = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (c != '\r' && c != '\n') {
      text += c;
      continue;
    }
    ++lineBytes;
    if (i + 1 < utf8.size() && (utf8[i + 1] == '\r' || utf8[i + 1] == '\n') && utf8[i + 1] != c) {
      ++lineBytes;
      ++pairs;
      ++i;
    }
  }
  EXPECT_EQ(output.text, text) << what;
  EXPECT_EQ(output.lineEnds, lineBytes - pairs) << what;
  ExpectWholeCharacters(output.records, what);
}

TEST(UnicodeProperty, RandomUtf8DocumentsComeBackWhole) {
  Random random(20261222);
  for (int round = 0; round < 100; ++round) {
    const std::vector<uint32_t> points = MakeCodePoints(random, random.OneIn(4));
    RecordingHost host;
    const std::string document = Utf8(points);
    host.document.assign(document.begin(), document.end());
    const Output output = RunOnPath(host, TQ_CHARSET_UTF8, 0, random.Between(0, 1u << 30));
    ExpectUnicodeText(output, points, "UTF-8 round " + std::to_string(round));
  }
}

TEST(UnicodeProperty, RandomFourByteDocumentsComeBackWhole) {
  Random random(7);
  for (int round = 0; round < 80; ++round) {
    const int32_t mode = 1 + round % 2;
    const std::vector<uint32_t> points = MakeCodePoints(random, round % 4 >= 2);
    RecordingHost host;
    std::string document = Utf32(points, mode == 1);
    // A partial unit at the very end is dropped.
    if (random.OneIn(4)) document += std::string(static_cast<size_t>(1 + random.Pick(3)), 'z');
    host.document.assign(document.begin(), document.end());
    const Output output = RunOnPath(host, TQ_CHARSET_UTF8, mode, random.Between(0, 1u << 30));
    ExpectUnicodeText(output, points, "UTF-32 round " + std::to_string(round));
  }
}

TEST(UnicodeProperty, EveryBudgetCutsBetweenCharacters) {
  // One document of mixed character lengths through every buffer size from
  // the smallest header call up: the budget and the buffer's end fall on
  // every offset of every character.
  Random random(99);
  std::vector<uint32_t> points;
  for (int i = 0; i < 300; ++i) {
    static const uint32_t kSamples[] = {'a', 0xE9, 0x20AC, 0x1F600, '\t', '\n'};
    points.push_back(kSamples[random.Pick(6)]);
  }
  const std::string document = Utf8(points);
  for (uint32_t size = TQ_UNICODE_HEADER_SIZE; size <= 400; ++size) {
    RecordingHost host;
    host.document.assign(document.begin(), document.end());
    host.services()->defaultCharset = TQ_CHARSET_UTF8;
    RunOptions options;
    options.detect = false;
    options.bufferSize = size;
    options.maxCalls = 5000;
    const RunResult result = tqtest::RunDocument(host, options);
    // A size too small for some record stops there with status 7; what
    // every size wrote is whole characters.
    std::vector<Record> records;
    std::string error;
    ASSERT_TRUE(tqtest::WalkRecords(result.output(), &records, &error)) << error;
    const std::string what = "size " + std::to_string(size);
    if (result.calls.back().status != 0) {
      ExpectWholeCharacters(records, what);
      continue;
    }
    ASSERT_GE(records.size(), 3u) << what;
    ExpectUnicodeText(Flatten({records.begin() + 3, records.end()}), points, what);
  }
}

// --- UTF-7 path ------------------------------------------------------------

constexpr size_t kCarryLimit = 2048;

// A UTF-7 document and what it must come out as.
struct Utf7Document {
  std::string bytes;
  std::string text;                         // what the records give back
  std::vector<std::string> shortSequences;  // at most 2048 bytes, each a record
};

char Base64Char(Random &random) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/";
  return kAlphabet[random.Pick(sizeof kAlphabet - 1)];
}

// A sequence's body is base64; '+' inside it only in short ones, since the
// part of a long one that does not fit a chunk is read as plain text again.
std::string SequenceBody(Random &random, size_t length, bool plainSafe) {
  std::string body;
  while (body.size() < length) body += !plainSafe && random.OneIn(12) ? '+' : Base64Char(random);
  return body;
}

// Appends `c` to the document, and to its text unless the path drops it or
// makes it a line end.
void AddPlain(Utf7Document &d, char c) {
  d.bytes += c;
  if (c != '\r' && c != '\n' && c != '\x1A') d.text += c;
}

Utf7Document MakeUtf7(Random &random) {
  Utf7Document d;
  const size_t length = random.OneIn(5) ? static_cast<size_t>(random.Pick(40))
                                        : static_cast<size_t>(random.Pick(12000));
  const auto plainByte = [&random] {
    char c;
    do c = static_cast<char>(random.Between(0x20, 0x7E));
    while (c == '+');
    return c;
  };
  while (d.bytes.size() < length) {
    const int kind = random.Pick(100);
    if (kind < 59) {
      AddPlain(d, plainByte());
    } else if (kind < 60) {
      // A line far longer than most buffers, as iconv writes prose.
      for (uint32_t n = random.Between(200, 5000); n > 0; --n) AddPlain(d, plainByte());
    } else if (kind < 72) {
      static const char *const kSpecials[] = {"\t", "\r", "\n", "\r\n", "\f", "\x1A"};
      for (const char *c = kSpecials[random.Pick(6)]; *c != 0; ++c) AddPlain(d, *c);
    } else if (kind < 97) {
      // Closed by '-', or implicitly by the byte after it, which is neither
      // base64 nor '-' and is read as usual.
      const size_t body = random.OneIn(30) ? random.Between(100, kCarryLimit - 2)
                                           : static_cast<size_t>(random.Pick(30));
      const bool dash = random.OneIn(2);
      std::string sequence = "+" + SequenceBody(random, body, false) + (dash ? "-" : "");
      d.bytes += sequence;
      if (dash) {
        d.text += sequence;
        d.shortSequences.push_back(sequence);
        continue;
      }
      static const char kEnders[] = " .,;:!?()\t\r\n\f\x1A";
      const char ender = kEnders[random.Pick(sizeof kEnders - 1)];
      if (ender != '\x1A') {
        d.text += sequence;
        d.shortSequences.push_back(sequence);
        AddPlain(d, ender);
        continue;
      }
      // Ended by 1A bytes: the sequence is closed in the first one's place
      // when the byte after them is base64 or '-'.
      const size_t substitutes = body < 100 ? 1 + static_cast<size_t>(random.Pick(3)) : 1;
      static const char kFollowers[] = "aZ9/- .";
      const char follower = kFollowers[random.Pick(sizeof kFollowers - 1)];
      d.bytes += std::string(substitutes, '\x1A');
      if (follower != ' ' && follower != '.') sequence += '-';
      d.text += sequence;
      d.shortSequences.push_back(sequence);
      AddPlain(d, follower);
    } else {
      const std::string sequence =
          "+" + SequenceBody(random, random.Between(2048, 5000), true) + "-";
      d.bytes += sequence;
      d.text += sequence;
    }
  }
  if (random.OneIn(3)) {
    // Open at the end: written as it stands, whether it was carried into
    // the last chunk or was too long to carry.
    const bool tooLong = random.OneIn(3);
    const std::string open =
        "+" + (tooLong ? SequenceBody(random, random.Between(2048, 4000), true)
                       : SequenceBody(random, static_cast<size_t>(random.Pick(60)), false));
    d.bytes += open;
    d.text += open;
    if (!tooLong) d.shortSequences.push_back(open);
  }
  return d;
}

TEST(Utf7Property, RandomDocumentsComeBackWithSequencesWhole) {
  Random random(54);
  for (int round = 0; round < 100; ++round) {
    const Utf7Document document = MakeUtf7(random);
    RecordingHost host;
    host.document.assign(document.bytes.begin(), document.bytes.end());
    const Output output = RunOnPath(host, TQ_CHARSET_UTF7, 0, random.Between(0, 1u << 30));
    EXPECT_EQ(output.text, document.text) << "round " << round;
    std::vector<std::string> sequences;
    for (const Record &record : output.records) {
      const auto &p = record.payload;
      if (record.type == TQ_RECORD_TEXT && p.front() == '+' && p.size() <= kCarryLimit) {
        sequences.emplace_back(p.begin(), p.end());
      }
    }
    EXPECT_EQ(sequences, document.shortSequences) << "round " << round;
  }
}

}  // namespace
