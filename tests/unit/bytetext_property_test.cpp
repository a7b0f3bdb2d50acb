// Random byte-text documents through random buffer sizes, tiny ones
// included: every call's records walk to bytesWritten and stay inside the
// buffer (RunDocument's canary), statuses and percentages are the ones the
// position allows, and all calls together give back the document less what
// the reader drops (1A, filtered bytes, a character cut by the document's
// end). The expectation is built from an independent model of the rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/records.h"
#include "recording_host.h"
#include "run_document.h"
#include "toolkit/charset_services.h"

namespace {

using tqtest::RecordingHost;

// Structure records in the token sequence, after the 256 byte values.
constexpr int kTabToken = 256;
constexpr int kParagraphToken = 257;
constexpr int kPageToken = 258;

bool IsLeadCharset(int32_t charset) { return (charset >= 1 && charset <= 4) || charset == 94; }

// The filter on a single-byte character: the control bytes go, ISO-2022
// keeps its escape and shift bytes, and only windows-1252 drops 81, 8D, 8F
// and 90.
bool Passes(uint8_t b, int32_t charset) {
  const bool iso2022 = charset == 55 || charset == 57;
  if (b < 0x20)
    return b == 0x09 || b == 0x0A || b == 0x0D ||
           (iso2022 && (b == 0x0E || b == 0x0F || b == 0x1B));
  if (b == 0x7F) return false;
  return charset != 1252 || (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90);
}

// The end of the last whole character of `bytes`, walking from the start;
// `boundaries`, when given, receives every character's end, and `single`
// the start of every one-byte character.
size_t CompleteEnd(const std::vector<uint8_t> &bytes, int32_t charset,
                   std::set<size_t> *boundaries = nullptr, std::set<size_t> *single = nullptr) {
  size_t at = 0;
  while (at < bytes.size()) {
    if (boundaries != nullptr) boundaries->insert(at);
    const uint8_t b = bytes[at];
    const size_t left = bytes.size() - at;
    size_t width = 1;
    if (charset != 94) {
      width = tqhost::IsDoubleByteLead(b, charset) ? 2 : 1;
    } else if (b >= 0x81 && b <= 0xFE) {
      const uint8_t t = left > 1 ? bytes[at + 1] : 0;
      width = left == 1 || (t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFE) ? 2 : 4;
    }
    if (width > left) break;
    if (single != nullptr && width == 1) single->insert(at);
    at += width;
  }
  if (boundaries != nullptr) boundaries->insert(at);
  return at;
}

struct Sample {
  std::vector<uint8_t> bytes;
  int32_t charset = 1252;
  bool filter = false;
  int32_t shortReadMax = 0;
};

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  // mt19937's output is fixed by the standard, unlike the distributions', so
  // every build walks the same documents.
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  uint8_t Byte(int low, int high) { return static_cast<uint8_t>(low + Pick(high - low + 1)); }

  Sample MakeSample() {
    static const int32_t kCharsets[] = {1252, 1252, 57, 50, 1, 2, 94, 94, 55, 1250};
    Sample s;
    s.charset = kCharsets[Pick(10)];
    s.filter = Pick(2) == 1;
    s.shortReadMax = Pick(3) == 0 ? 1 + Pick(700) : 0;
    const size_t target = static_cast<size_t>(Pick(4) == 0 ? Pick(40) : Pick(10000));
    auto &b = s.bytes;
    while (b.size() < target) {
      switch (Pick(12)) {
        case 0:
        case 1:
        case 2: {
          for (int n = 1 + Pick(12); n > 0; --n) b.push_back(Byte('a', 'z'));
          b.push_back(' ');
          break;
        }
        case 3: {
          static const uint8_t kEnds[] = {0x09, 0x0A, 0x0C, 0x0D, 0x1A};
          b.push_back(kEnds[Pick(5)]);
          break;
        }
        case 4:
          b.push_back(Pick(2) ? 0x0D : 0x0A);
          b.push_back(b.back() == 0x0D ? 0x0A : 0x0D);
          break;
        case 5:
          b.push_back(Byte(0x80, 0xFF));
          break;
        case 6:
          b.push_back(Byte(0x00, 0x1F));
          break;
        case 7: {
          static const uint8_t kDropped[] = {0x7F, 0x81, 0x8D, 0x8F, 0x90};
          b.push_back(kDropped[Pick(5)]);
          break;
        }
        case 8:
        case 9:
          AddCharacter(s.charset, &b);
          break;
        case 10:
          if (Pick(3) == 0) {
            for (int n = 100 + Pick(3000); n > 0; --n) b.push_back(Byte('A', 'Z'));
          }
          break;
        default:
          b.push_back(Byte(0x20, 0x7E));
          break;
      }
    }
    if (Pick(4) == 0) {
      // A character cut by the document's end.
      b.push_back(0x81);
      if (s.charset == 94 && Pick(2)) b.push_back(0x30);
      if (s.charset == 94 && Pick(2)) b.push_back(0x82);
    }
    return s;
  }

  // Buffer sizes from hopeless through around the header and the reserve to
  // the host's usual 64 KB. Profile 0 keeps to small buffers, where runs are
  // cut and given back all the time; profile 2 to large ones.
  uint32_t BufferSize(int profile) {
    const int r = Pick(100);
    if (profile == 0) {
      if (r < 8) return static_cast<uint32_t>(Pick(20));
      if (r < 35) return static_cast<uint32_t>(90 + Pick(40));
      return static_cast<uint32_t>(130 + Pick(300));
    }
    if (profile == 2) return r < 50 ? static_cast<uint32_t>(4096 + Pick(4096)) : 65536;
    if (r < 8) return static_cast<uint32_t>(Pick(20));
    if (r < 25) return static_cast<uint32_t>(90 + Pick(40));
    if (r < 60) return static_cast<uint32_t>(120 + Pick(400));
    if (r < 92) return static_cast<uint32_t>(500 + Pick(5000));
    return 65536;
  }

 private:
  void AddCharacter(int32_t charset, std::vector<uint8_t> *b) {
    if (charset == 94 && Pick(2)) {
      b->insert(b->end(), {Byte(0x81, 0xFE), Byte(0x30, 0x39), Byte(0x81, 0xFE), Byte(0x30, 0x39)});
      return;
    }
    b->push_back(charset == 1 ? (Pick(2) ? Byte(0x81, 0x9F) : Byte(0xE0, 0xFC)) : Byte(0x81, 0xFE));
    b->push_back(Byte(0x40, 0xFE));
  }

  std::mt19937 rng_;
};

// What the calls should give back, given the stream offsets at which calls
// began. CR LF is one line end wherever the chunks fall; the filter judges
// single-byte characters only.
std::vector<int> ExpectedTokens(const Sample &s, const std::set<int64_t> &starts) {
  std::vector<int> out;
  const auto &b = s.bytes;
  if (IsLeadCharset(s.charset)) {
    std::set<size_t> single;
    const size_t end = CompleteEnd(b, s.charset, nullptr, &single);
    for (size_t i = 0; i < end; ++i) {
      if (!s.filter || !single.count(i) || Passes(b[i], s.charset)) out.push_back(b[i]);
    }
    // A chunk whose whole characters are one 1A writes nothing.
    if (!s.filter && end > 0 && b[end - 1] == 0x1A && starts.count(static_cast<int64_t>(end - 1)))
      out.pop_back();
    return out;
  }
  for (size_t i = 0; i < b.size(); ++i) {
    switch (b[i]) {
      case 0x09:
        out.push_back(kTabToken);
        break;
      case 0x0D:
        if (i + 1 < b.size() && b[i + 1] == 0x0A) ++i;
        [[fallthrough]];
      case 0x0A:
        out.push_back(kParagraphToken);
        break;
      case 0x0C:
        out.push_back(kPageToken);
        break;
      case 0x1A:
        break;
      default:
        if (!s.filter || Passes(b[i], s.charset)) out.push_back(b[i]);
    }
  }
  return out;
}

void CheckSample(const Sample &s, Generator &gen, const std::string &label) {
  RecordingHost host;
  host.document = s.bytes;
  host.shortReadMax = s.shortReadMax;
  host.infoAt164 = s.filter ? 1 : 0;
  host.services()->defaultCharset = s.charset;
  tqtest::RunOptions options;
  options.detect = false;
  options.stopOnStatus = false;
  options.maxCalls = 100000;
  const int profile = gen.Pick(3);
  options.bufferSizeFor = [&gen, profile](int) { return gen.BufferSize(profile); };
  const tqtest::RunResult result = RunDocument(host, options);
  ASSERT_FALSE(result.calls.empty()) << label;
  ASSERT_EQ(result.calls.back().status, 0) << label;
  ASSERT_EQ(result.calls.back().percent, 100) << label;

  // Calls that began at a stream offset, by their first seek: all but those
  // refused for the header. (A call may seek once more, past bytes that it
  // knows it will not use.)
  std::vector<int64_t> seeks;
  std::set<int64_t> starts;
  for (const auto &call : result.calls) {
    for (size_t at = call.logBegin; at < call.logEnd; ++at) {
      long long offset;
      int origin;
      if (std::sscanf(host.log[at].c_str(), "stream.seek(%lld, origin=%d)", &offset, &origin) ==
              2 &&
          origin == TQ_SEEK_SET) {
        seeks.push_back(offset);
        starts.insert(offset);
        break;
      }
    }
  }

  uint8_t header[TQ_BYTE_TEXT_HEADER_SIZE];
  tq::WriteByteTextHeader(header, 0);
  const bool lead = IsLeadCharset(s.charset);
  // Unfiltered lead-byte text must be cut between characters only.
  std::set<size_t> boundaries;
  if (lead) CompleteEnd(s.bytes, s.charset, &boundaries);
  const bool checkCuts = lead && !s.filter;
  const auto size = static_cast<int64_t>(s.bytes.size());
  bool headerSeen = false;
  size_t seek = 0;  // index of the seek of the current call
  std::vector<int> tokens;
  for (size_t i = 0; i < result.calls.size(); ++i) {
    const auto &call = result.calls[i];
    const std::string where =
        label + " call " + std::to_string(i) + " size " + std::to_string(call.bufferSize);
    const bool refusedHeader = !headerSeen && call.status != 0;
    if (call.status != 0) {
      ASSERT_EQ(call.status, TQ_STATUS_BUFFER_TOO_SMALL) << where;
      EXPECT_TRUE(call.bytes.empty()) << where;
      EXPECT_EQ(call.percent, 100) << where;
      // Only a buffer that cannot serve the document is refused.
      const uint32_t enough = refusedHeader ? TQ_BYTE_TEXT_HEADER_SIZE : lead ? 13 : 101;
      EXPECT_LT(call.bufferSize, enough) << where;
    }
    if (!refusedHeader) {
      ASSERT_LT(seek, seeks.size()) << where;
      // The position this call leaves is where the next one begins.
      if (seek + 1 < seeks.size() && !s.bytes.empty()) {
        const int64_t next = seeks[seek + 1];
        if (call.status != 0) {
          EXPECT_EQ(next, seeks[seek]) << where << ": a refused call moved the stream";
        } else {
          EXPECT_EQ(call.percent, static_cast<int32_t>(next * 100 / size)) << where;
        }
      }
      ++seek;
    }
    if (call.status != 0) continue;

    std::vector<tqtest::Record> records;
    std::string error;
    ASSERT_TRUE(tqtest::WalkRecords(call.bytes, &records, &error)) << where << ": " << error;
    size_t first = 0;
    if (!headerSeen) {
      headerSeen = true;
      ASSERT_GE(call.bytes.size(), sizeof header) << where;
      ASSERT_EQ(std::memcmp(call.bytes.data(), header, sizeof header), 0) << where;
      first = 3;
    }
    for (size_t r = first; r < records.size(); ++r) {
      const auto &record = records[r];
      if (record.type == TQ_RECORD_TEXT) {
        tokens.insert(tokens.end(), record.payload.begin(), record.payload.end());
        if (checkCuts && !boundaries.count(tokens.size()))
          ADD_FAILURE() << where << ": a text record ends inside a character at " << tokens.size();
      } else if (!lead && record.type == TQ_RECORD_TAB) {
        tokens.push_back(kTabToken);
      } else if (!lead && record.type == TQ_RECORD_PARAGRAPH_END) {
        tokens.push_back(kParagraphToken);
      } else if (!lead && record.type == TQ_RECORD_PAGE_BREAK) {
        tokens.push_back(kPageToken);
      } else {
        ADD_FAILURE() << where << ": record type " << int{record.type};
      }
    }
  }
  EXPECT_TRUE(headerSeen) << label;
  const std::vector<int> expected = ExpectedTokens(s, starts);
  ASSERT_EQ(tokens.size(), expected.size()) << label;
  for (size_t i = 0; i < tokens.size(); ++i) {
    ASSERT_EQ(tokens[i], expected[i]) << label << " token " << i;
  }
}

TEST(ByteTextProperty, RandomDocumentsThroughRandomBuffers) {
  Generator gen(0x7E57B17E);
  for (int n = 0; n < 600; ++n) {
    const Sample s = gen.MakeSample();
    const std::string label = "sample " + std::to_string(n) + " (charset " +
                              std::to_string(s.charset) + (s.filter ? ", filter" : "") + ", " +
                              std::to_string(s.bytes.size()) + " bytes)";
    CheckSample(s, gen, label);
    if (HasFatalFailure() || HasFailure()) break;
  }
}

}  // namespace
