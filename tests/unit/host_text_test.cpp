// The host's text: well-formed UTF-8 and its repair, the document's text
// decoded as one stream in pieces of any size, and the step the host names
// for a document's CharsetCode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decision.h"
#include "host.h"
#include "text_decoder.h"
#include "tq/tokens.h"
#include "utf8.h"

namespace {

using tqhost::TokenRecord;

TEST(HostUtf8, SequenceLengths) {
  struct Case {
    const char *bytes;
    int length;
  } cases[] = {
      {"a", 1},
      {"\x7F", 1},
      {"\xC2\x80", 2},
      {"\xC2\xC0", 0},
      {"\xDF\xBF", 2},
      {"\xC3\xA9", 2},
      {"\xEF\xBF\xBF", 3},
      {"\xE0\x9F\xBF", 0},
      {"\xF0\x8F\xBF\xBF", 0},
      {"\xF0\x90\x80\x80", 4},
      {"\xE2\x82\xAC", 3},
      {"\xF0\x9F\x98\x80", 4},
      {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF
      {"\xF4\x90\x80\x80", 0},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\xED\xA0\x80", 0},  // a surrogate
      {"\xED\x9F\xBF", 3},
      {"\xC0\xAF", 0},
      {"\xC1\xBF", 0},
      {"\xE0\x80\xAF", 0},
      {"\xE0\xA0\x80", 3},
      {"\xF0\x80\x80\xAF", 0},
      {"\x80", 0},
      {"\xFF", 0},
      {"\xE2\x82", -1},
      {"\xE2\x28\xAC", 0},
      {"\xF0\x9F\x98", -1},
  };
  for (const Case &c : cases) {
    const std::string bytes = c.bytes;
    EXPECT_EQ(
        tqhost::Utf8SequenceLength(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()),
        c.length)
        << bytes;
  }
}

TEST(HostUtf8, RepairReplacesEachBadByteAndMayHoldACutEnd) {
  const std::string bytes = "ok \xF5\x80 caf\xC3\xA9 \xE2\x82";
  const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
  std::string out;
  uint64_t replaced = 0;
  EXPECT_EQ(tqhost::AppendWellFormedUtf8(data, bytes.size(), true, &out, &replaced),
            bytes.size() - 2);
  EXPECT_EQ(out, "ok \xEF\xBF\xBD\xEF\xBF\xBD caf\xC3\xA9 ");
  EXPECT_EQ(replaced, 2u);
  out.clear();
  EXPECT_EQ(tqhost::AppendWellFormedUtf8(data, bytes.size(), false, &out, &replaced), bytes.size());
  EXPECT_EQ(out, "ok \xEF\xBF\xBD\xEF\xBF\xBD caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(replaced, 6u);
  // ASCII a word at a time, and a stray continuation byte right after a
  // sequence.
  const std::string runs = "sixteen ascii by\xC3\xA9\x80tes";
  out.clear();
  EXPECT_EQ(tqhost::AppendWellFormedUtf8(reinterpret_cast<const uint8_t *>(runs.data()),
                                         runs.size(), true, &out, &replaced),
            runs.size());
  EXPECT_EQ(out, "sixteen ascii by\xC3\xA9\xEF\xBF\xBDtes");
  EXPECT_EQ(replaced, 7u);
}

TEST(HostTextDecoder, ACutCharacterWaitsForTheNextCallAndBadBytesBecomeReplacements) {
  // The host's own UTF-8 decoder, one over iconv (EUC-JP has no byte
  // table) and a byte table (windows-1252): a character cut between calls,
  // a byte that is no character, and a character cut by the document's end,
  // whose bytes all count as replaced.
  const std::string expected =
      "a\xE3\x81\x82"
      "b\xEF\xBF\xBD"
      "c\xEF\xBF\xBD";
  const struct {
    const char *charset;
    std::vector<std::string> calls;
    std::string text;
    uint64_t replaced;
  } cases[] = {
      {"UTF-8",
       {"a\xE3\x81",
        "\x82"
        "b\xFF"
        "c\xE2\x82"},
       expected,
       3},
      {"EUC-JP",
       {"a\xA4",
        "\xA2"
        "b\xFF"
        "c\xA4"},
       expected,
       2},
      {"WINDOWS-1252",
       {"caf\xE9 \x80", " \xFF \x81"},
       "caf\xC3\xA9 \xE2\x82\xAC \xC3\xBF \xEF\xBF\xBD",
       1},
  };
  for (const auto &c : cases) {
    std::string error;
    std::unique_ptr<tqhost::TextDecoder> decoder = tqhost::TextDecoder::Create(c.charset, &error);
    if (decoder == nullptr) GTEST_SKIP() << error;
    std::string out;
    for (const std::string &bytes : c.calls) {
      decoder->Decode(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &out);
    }
    decoder->Finish(&out);
    EXPECT_EQ(out, c.text) << c.charset;
    EXPECT_EQ(decoder->replaced(), c.replaced) << c.charset;
  }
}

// Records of a document, built by hand.
struct Records {
  std::vector<std::vector<uint8_t>> storage;
  std::vector<TokenRecord> records;
  void Text(const std::string &bytes) {
    storage.emplace_back(bytes.begin(), bytes.end());
    records.push_back(TokenRecord{TQ_RECORD_TEXT, 0, 0, storage.back().data(), bytes.size()});
  }
  void Mark(uint8_t type) { records.push_back(TokenRecord{type, 0, 0, nullptr, 0}); }
};

std::string Rebuild(int32_t code, const Records &document, size_t callSize) {
  std::string error;
  std::unique_ptr<tqhost::DocumentText> text = tqhost::DocumentText::ForCharset(code, &error);
  EXPECT_NE(text, nullptr) << error;
  if (text == nullptr) return "";
  std::string out;
  for (size_t at = 0; at < document.records.size(); at += callSize) {
    std::vector<TokenRecord> call(
        document.records.begin() + static_cast<std::ptrdiff_t>(at),
        document.records.begin() +
            static_cast<std::ptrdiff_t>(std::min(document.records.size(), at + callSize)));
    text->Add(call, &out, true);
  }
  text->Finish(&out);
  return out;
}

TEST(HostDocumentText, OneStreamWhereverTheCallsEnd) {
  // UTF-8 with a character cut between two records, a CR LF across
  // records, tabs, line ends, a page break and an end-of-file mark.
  Records document;
  document.Text("Gr\xC3");
  document.Text(
      "\xBC\xC3\x9F"
      "e\r");
  document.Text("\nx\x1A");
  document.Mark(TQ_RECORD_TAB);
  document.Text("y");
  document.Mark(TQ_RECORD_LINE_END);
  document.Mark(TQ_RECORD_PAGE_BREAK);
  document.Text("\xE2\x82");  // cut by the end
  for (size_t callSize = 1; callSize <= document.records.size(); ++callSize) {
    EXPECT_EQ(Rebuild(TQ_CHARSET_UTF8, document, callSize),
              "Gr\xC3\xBC\xC3\x9F"
              "e\nx\ty\n\f\xEF\xBF\xBD")
        << callSize;
  }
}

TEST(HostDocumentText, HeldBackLettersComeOutBeforeTheLineEnd) {
  std::string error;
  if (tqhost::TextDecoder::Create("WINDOWS-1255", &error) == nullptr) {
    GTEST_SKIP() << error;
  }
  Records document;
  document.Text("\xF9\xEC\xE5\xED");  // shalom, its last letter held back
  document.Mark(TQ_RECORD_PARAGRAPH_END);
  document.Text("\xE0");
  for (size_t callSize : {1, 3}) {
    EXPECT_EQ(Rebuild(1255, document, callSize), "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\n\xD7\x90")
        << callSize;
  }
}

TEST(HostDecision, ASampleCutShortIsNotCalledNoAnswer) {
  tqhost::DocumentObservations observed;
  tqhost::DecisionFacts facts;
  facts.detectRan = true;
  facts.defaultCharset = 1252;
  facts.observed = &observed;
  struct Case {
    int64_t size;
    int64_t sample;
    const char *why;
  } cases[] = {
      {100, 100, "no test answered"},
      {100, 40, "no test ran: the stream gave 40 of the 100 sample bytes"},
      {100000, 65536, "no test answered"},
      {100000, 32768, "no test ran: the stream gave 32768 of the 65536 sample bytes"},
      {0, 0, "empty document"},
  };
  for (const Case &c : cases) {
    facts.documentSize = c.size;
    facts.sampleBytes = c.sample;
    EXPECT_EQ(tqhost::Decide(facts).description, std::string("the host's default (") + c.why + ")");
  }
}

}  // namespace
