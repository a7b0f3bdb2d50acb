// The host's text: well-formed UTF-8 and its repair, the document's text
// decoded as one stream in pieces of any size, and the step the host names
// for a document's CharsetCode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "charsets/charset_table.h"
#include "engine/decision.h"
#include "engine/decoding/byte_table.h"
#include "engine/decoding/text_decoder.h"
#include "reference/host.h"
#include "toolkit/token_stream.h"
#include "toolkit/utf8.h"
#include "tq/tokens.h"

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

TEST(HostUtf8, RepairAgreesWithTheSequenceTestOnMixedText) {
  // The word step and the forms taken in line, against the careful test
  // applied byte by byte: ASCII runs of every length up to 20 between
  // sequences well-formed, overlong, surrogate, too large, bad in any byte
  // and cut, so that each meets every place in a word and the text's end.
  const char *pieces[] = {"\xC3\xA9",     "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xEF\xBF\xBF",
                          "\xE0\xA0\x80", "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF", "\xC1\xBF",
                          "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3",
                          "\xE4\xB8",     "\xE4\x28\xAD", "\xEE\x80\x28",     "\xF0\x9F\x98",
                          "\x80",         "\xFF",         "\xC2\xC2\xA9"};
  std::mt19937 random(8);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    while (text.size() < 200) {
      text.append(random() % 21, 'a');
      text += pieces[random() % std::size(pieces)];
    }
    text.resize(text.size() - random() % 4);
    const auto *data = reinterpret_cast<const uint8_t *>(text.data());
    for (const bool holdCut : {false, true}) {
      std::string expected;
      uint64_t expectedReplaced = 0;
      size_t at = 0;
      while (at < text.size()) {
        const int length = tqhost::Utf8SequenceLength(data + at, text.size() - at);
        if (length < 0 && holdCut) break;
        if (length > 0) {
          expected.append(text, at, static_cast<size_t>(length));
          at += static_cast<size_t>(length);
        } else {
          expected += "\xEF\xBF\xBD";
          ++expectedReplaced;
          ++at;
        }
      }
      std::string out;
      uint64_t replaced = 0;
      EXPECT_EQ(tqhost::AppendWellFormedUtf8(data, text.size(), holdCut, &out, &replaced), at);
      ASSERT_EQ(out, expected) << round;
      EXPECT_EQ(replaced, expectedReplaced);
    }
  }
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

// Decodes `bytes` in calls whose sizes go round `sizes`, so that
// characters are cut at call ends in every way.
std::string DecodeInCalls(tqhost::TextDecoder &decoder, const std::string &bytes,
                          const std::vector<size_t> &sizes) {
  std::string out;
  const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
  size_t at = 0;
  for (size_t call = 0; at < bytes.size(); ++call) {
    const size_t n = std::min(sizes[call % sizes.size()], bytes.size() - at);
    decoder.Decode(data + at, n, &out);
    at += n;
  }
  decoder.Finish(&out);
  return out;
}

// `bytes` as records: TextRecords cut as DecodeInCalls cuts calls, and
// each tab, LF and form feed a structure record of its own.
std::vector<TokenRecord> RecordsOf(const std::string &bytes, const std::vector<size_t> &sizes) {
  std::vector<TokenRecord> records;
  const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
  size_t at = 0;
  for (size_t piece = 0; at < bytes.size(); ++piece) {
    const size_t end = std::min(at + sizes[piece % sizes.size()], bytes.size());
    for (size_t start = at; at <= end; ++at) {
      const char c = at < end ? bytes[at] : 0;
      if (at < end && c != '\t' && c != '\n' && c != '\f') continue;
      if (at > start) {
        records.push_back(TokenRecord{TQ_RECORD_TEXT, 0, 0, data + start, at - start});
      }
      if (at < end) {
        const uint8_t type = c == '\t'   ? TQ_RECORD_TAB
                             : c == '\n' ? TQ_RECORD_LINE_END
                                         : TQ_RECORD_PAGE_BREAK;
        records.push_back(TokenRecord{type, 0, 0, nullptr, 0});
      }
      start = at + 1;
    }
    at = end;
  }
  return records;
}

// Records [first, first + count) written out as the reader writes them,
// the bytes a fill call hands the host.
std::vector<uint8_t> TokenBytes(const std::vector<TokenRecord> &records, size_t first,
                                size_t count) {
  std::vector<uint8_t> bytes;
  const auto put32 = [&bytes](size_t value) {
    for (int shift = 0; shift < 32; shift += 8)
      bytes.push_back(static_cast<uint8_t>(value >> shift));
  };
  for (size_t i = first; i < std::min(records.size(), first + count); ++i) {
    const TokenRecord &record = records[i];
    bytes.push_back(record.type);
    if (record.type == TQ_RECORD_TEXT) {
      put32(TQ_TEXT_RECORD_OVERHEAD + record.payloadLength);
      put32(record.payloadLength);
      bytes.insert(bytes.end(), record.payload, record.payload + record.payloadLength);
    } else {
      const uint32_t length = tqhost::FixedRecordLength(record.type);
      put32(length);
      bytes.resize(bytes.size() + length - TQ_RECORD_PREFIX_SIZE, 0);
    }
  }
  return bytes;
}

// Calls `take` with the records `perCall` at a time, as the checked bytes
// of a fill call.
template <typename Take>
void InCallsOf(const std::vector<TokenRecord> &records, size_t perCall, Take take) {
  for (size_t first = 0; first < records.size(); first += perCall) {
    const std::vector<uint8_t> bytes = TokenBytes(records, first, perCall);
    take(tqhost::CheckedStream{bytes.data(), bytes.size()});
  }
}

// Decodes `bytes` as RecordsOf them, `perCall` records to a call: a few, as
// a call near its end has them, or many, as a full call has.
std::string DecodeAsRecords(tqhost::TextDecoder &decoder, const std::string &bytes,
                            const std::vector<size_t> &sizes, size_t perCall = 7) {
  std::string out;
  InCallsOf(RecordsOf(bytes, sizes), perCall,
            [&](tqhost::CheckedStream call) { decoder.DecodeRecords(call, &out); });
  decoder.Finish(&out);
  return out;
}

// Byte streams that show a charset's table every byte and every pair: the
// pairs back to back (so that a byte that begins no character shifts the
// rest), each pair with a space after it, random bytes mostly above 7F,
// and, for GB18030, four-byte forms whole, cut and broken. Every stream
// also ends in a character cut by the document's end.
std::vector<std::string> TableStreams(bool multiByte, bool fourByteForm) {
  std::vector<std::string> streams(3);
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      if (!multiByte && b % 16 != 0) continue;
      streams[0] += static_cast<char>(a);
      streams[0] += static_cast<char>(b);
      streams[1] += static_cast<char>(a);
      streams[1] += static_cast<char>(b);
      streams[1] += ' ';
    }
  }
  std::mt19937 random(18);
  for (size_t i = 0; i < (multiByte ? 65536u : 8192u); ++i) {
    const auto r = static_cast<uint32_t>(random());
    streams[2] += static_cast<char>(r % 4 == 0 ? r >> 8 & 0x7F : 0x80 | (r >> 8 & 0x7F));
  }
  // Prose: ASCII runs of every length up to 70 between single bytes above
  // 7F, as Latin text in a single-byte charset has them.
  std::string prose;
  for (size_t run = 0; run <= 70; ++run) {
    for (size_t i = 0; i < run; ++i) prose += static_cast<char>('a' + (run + i) % 26);
    prose += static_cast<char>(0x80 | (run * 37 & 0x7F));
  }
  streams.push_back(prose);
  if (fourByteForm) {
    std::string fours;
    for (const int first : {0x81, 0x84, 0x90, 0xE3, 0xFE}) {
      for (int second = 0x30; second <= 0x39; ++second) {
        for (int third = 0x80; third <= 0xFF; ++third) {
          for (int fourth = 0x2F; fourth <= 0x3A; ++fourth) {
            fours += static_cast<char>(first);
            fours += static_cast<char>(second);
            fours += static_cast<char>(third);
            if (third % 7 != 0) fours += static_cast<char>(fourth);  // now and then cut short
          }
        }
      }
    }
    streams.push_back(fours);
  }
  for (std::string &stream : streams) stream += "\x81\x30\x81";
  return streams;
}

TEST(HostTextDecoder, EveryTableDecodesAsItsConverter) {
  // Each charset of the host's table that the host decodes with a table of
  // its own, against iconv's converter alone on the whole stream: the
  // same text and the same count of replaced bytes, wherever the calls or
  // the records cut the characters. UTF-8, decoded by the host itself,
  // against the converter too.
  size_t count = 0;
  const tqhost::CharsetEntry *charsets = tqhost::CharsetTable(&count);
  size_t tables = 0;
  for (size_t i = 0; i < count; ++i) {
    const char *name = charsets[i].iconvName;
    std::string error;
    std::unique_ptr<tqhost::TextDecoder> reference =
        tqhost::TextDecoder::CreateConverterOnly(name, &error);
    if (reference == nullptr) GTEST_SKIP() << error;
    std::unique_ptr<tqhost::TextDecoder> table = tqhost::TextDecoder::Create(name, &error);
    ASSERT_NE(table, nullptr) << name;
    if (!table->direct()) continue;
    ++tables;
    const bool multiByte =
        charsets[i].code <= 4 || charsets[i].code == 94 || charsets[i].code == 51932;
    for (const std::string &stream : TableStreams(multiByte, charsets[i].code == 94)) {
      std::unique_ptr<tqhost::TextDecoder> converter =
          tqhost::TextDecoder::CreateConverterOnly(name, &error);
      const std::string expected = DecodeInCalls(*converter, stream, {stream.size()});
      for (const std::vector<size_t> &sizes :
           {std::vector<size_t>{stream.size()}, std::vector<size_t>{1, 2, 3, 5, 8, 13, 4096},
            std::vector<size_t>{21, 33, 47, 64, 63, 65, 31, 32}}) {
        std::unique_ptr<tqhost::TextDecoder> decoder = tqhost::TextDecoder::Create(name, &error);
        const std::string got = DecodeInCalls(*decoder, stream, sizes);
        ASSERT_EQ(got.size(), expected.size()) << name << " in calls of " << sizes.size();
        ASSERT_TRUE(got == expected) << name << " in calls of " << sizes.size();
        EXPECT_EQ(decoder->replaced(), converter->replaced()) << name;
        for (const size_t perCall : {7, 5000}) {
          std::unique_ptr<tqhost::TextDecoder> fromRecords =
              tqhost::TextDecoder::Create(name, &error);
          ASSERT_TRUE(DecodeAsRecords(*fromRecords, stream, sizes, perCall) == expected)
              << name << " as records in pieces of " << sizes.size() << ", " << perCall
              << " to a call";
          EXPECT_EQ(fromRecords->replaced(), converter->replaced()) << name;
        }
      }
    }
  }
  // The charsets with tables of the host's own (the single-byte ones that
  // hold nothing back, and the stateless multi-byte ones).
  for (const char *name : {"CP932", "CP936", "CP949", "CP950", "GB18030", "EUC-JP", "WINDOWS-1252",
                           "KOI8-R", "ISO-8859-5"}) {
    std::string error;
    std::unique_ptr<tqhost::TextDecoder> decoder = tqhost::TextDecoder::Create(name, &error);
    ASSERT_NE(decoder, nullptr) << error;
    EXPECT_TRUE(decoder->direct()) << name << " has no table";
  }
  EXPECT_GE(tables, 9u);
}

#if defined(TQ_HAVE_ICONV)
TEST(HostTextDecoder, WrittenByteTablesAreThoseOfThisIconv) {
  // The tables written at build time (scripts/gen-byte-tables) against
  // the probe of this machine's converters: each the same, byte for byte,
  // and no charset that the probe takes left without one.
  size_t tables = 0;
  size_t count = 0;
  const tqhost::CharsetEntry *charsets = tqhost::CharsetTable(&count);
  for (size_t i = 0; i < count; ++i) {
    const char *name = charsets[i].iconvName;
    const std::unique_ptr<tqhost::decoding::ByteTable> probed =
        tqhost::decoding::ProbeByteTable(name);
    const std::unique_ptr<tqhost::decoding::ByteTable> made =
        tqhost::decoding::WrittenByteTable(name);
    EXPECT_EQ(probed != nullptr, made != nullptr) << name << ": run scripts/gen-byte-tables";
    if (probed == nullptr || made == nullptr) continue;
    ++tables;
    for (int b = 0; b < 256; ++b) {
      ASSERT_EQ(made->length[b], probed->length[b]) << name << " byte " << b;
      ASSERT_EQ(made->lengthDropping[b], probed->lengthDropping[b]) << name << " byte " << b;
      ASSERT_EQ(made->invalid[b], probed->invalid[b]) << name << " byte " << b;
      ASSERT_EQ(std::string(made->utf8[b], made->length[b]),
                std::string(probed->utf8[b], probed->length[b]))
          << name << " byte " << b;
    }
  }
  EXPECT_GE(tables, 30u);
}
#endif

TEST(HostTextDecoder, AConverterLeftInAShiftStateComesBackInTheInitialOne) {
  // A document cut off inside a shift sequence leaves its converter in
  // the shifted state; the thread's next document in the charset gets that
  // converter back and must read ASCII as ASCII. Also for UTF-7.
  for (const auto &[name, shifted] :
       {std::pair<const char *, std::string>{"ISO-2022-JP", "\x1b$B\x30\x21"},
        {"UTF-7", "+AGEAYgBj"}}) {
    std::string error;
    std::string out;
    {
      std::unique_ptr<tqhost::TextDecoder> first = tqhost::TextDecoder::Create(name, &error);
      if (first == nullptr) GTEST_SKIP() << error;
      first->Decode(reinterpret_cast<const uint8_t *>(shifted.data()), shifted.size(), &out);
    }
    std::unique_ptr<tqhost::TextDecoder> next = tqhost::TextDecoder::Create(name, &error);
    ASSERT_NE(next, nullptr) << error;
    out.clear();
    const std::string plain = "plain words\n";
    next->Decode(reinterpret_cast<const uint8_t *>(plain.data()), plain.size(), &out);
    next->Finish(&out);
    EXPECT_EQ(out, plain) << name;
    EXPECT_EQ(next->replaced(), 0u) << name;
  }
}

// Text with CR LF and lone CR as LF and U+001A left out.
std::string Normalised(const std::string &text) {
  std::string out;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\r') {
      out += '\n';
      if (at + 1 < text.size() && text[at + 1] == '\n') ++at;
    } else if (text[at] != '\x1A') {
      out += text[at];
    }
  }
  return out;
}

TEST(HostDocumentText, Utf7AsItsConverterReadsIt) {
  // UTF-7 (the host decodes the common shift sequences itself) against
  // iconv's converter alone on the whole stream: shift sequences closed by
  // '-' and by other bytes, cut by the calls and the records, of every
  // length, with bits left over, surrogate pairs and lone surrogates,
  // "+-", bytes that are no UTF-7, and a sequence cut by the end.
  std::string error;
  if (tqhost::TextDecoder::CreateConverterOnly("UTF-7", &error) == nullptr) GTEST_SKIP() << error;
  const char *base64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Shift sequences that decode without a fault (the host's own, and
  // surrogate pairs, which go to the converter) and the bytes that may end
  // them; then sequences with a fault and bytes that are no UTF-7, after
  // which the document's converter takes over.
  const std::vector<std::string> sound = {"AOk",      "AOk-",      "AOkA6Q", "2D3eAA-", "AGEAYgBj",
                                          "ZeVnLIqe", "ZeVnLIqe-", "",       "-",       "AA0-"};
  const std::vector<std::string> soundEnds = {" ", "-", "\t", "\n", "x", ".", "!", ""};
  const std::vector<std::string> faulty = {"2D3eAw", "3gA-", "2D0",  "A-",
                                           "AB-",    "ABC-", "AOkA", "AAA"};
  const std::vector<std::string> faultyEnds = {"\f", "\x80", "~", "\\", "\x1B"};
  std::mt19937 random(7);
  const auto pick = [&random](const std::vector<std::string> &from) {
    return from[random() % from.size()];
  };
  for (int round = 0; round < 40; ++round) {
    // 0: sound throughout; 1: a fault now and then; 2: sound, one fault
    // near the end; 3: bytes that are no UTF-7 between words only.
    const int mode = round % 4;
    std::string stream;
    while (stream.size() < 6000) {
      const bool fault = mode == 1 ? random() % 8 == 0 : mode == 2 && stream.size() > 5000;
      if (mode == 3 && random() % 3 == 0) stream += pick(faultyEnds) + " ";
      stream += pick(soundEnds);
      stream += '+';
      if (!fault && random() % 4 == 0) {
        const size_t units = random() % (round % 5 == 0 ? 500 : 12);
        for (size_t n = 0; n < units; ++n) stream += "AOk"[n % 3];  // runs of é, cut anywhere
        if (units % 3 != 0) stream += "A";
        for (size_t n = random() % 3; n > 0; --n) stream += base64[random() % 64];
      } else {
        stream += pick(fault ? faulty : sound);
      }
      stream += fault ? pick(faultyEnds) : pick(soundEnds);
      if (random() % 3 == 0) stream += "plain text";
    }
    if (round % 2 == 0) stream += "+AO";
    std::unique_ptr<tqhost::TextDecoder> converter =
        tqhost::TextDecoder::CreateConverterOnly("UTF-7", &error);
    const std::string expected = Normalised(DecodeInCalls(*converter, stream, {stream.size()}));
    std::unique_ptr<tqhost::DocumentText> text =
        tqhost::DocumentText::ForCharset(TQ_CHARSET_UTF7, &error);
    ASSERT_NE(text, nullptr) << error;
    std::string got;
    InCallsOf(RecordsOf(stream, {1, 2, 3, 5, 8, 13, 4096}), 7,
              [&](tqhost::CheckedStream call) { text->Add(call, &got, true); });
    text->Finish(&got);
    const auto differ = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    const auto at = static_cast<size_t>(differ.first - got.begin());
    ASSERT_TRUE(got == expected) << "round " << round << ", from byte " << at << ": "
                                 << got.substr(at, 40) << " | " << expected.substr(at, 40);
    EXPECT_EQ(text->replaced(), converter->replaced()) << round;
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

// With `trusted`, the text is taken as UTF-8 that the reader wrote itself
// (DocumentText::TrustWritten).
std::string Rebuild(int32_t code, const Records &document, size_t callSize, bool trusted = false) {
  std::string error;
  std::unique_ptr<tqhost::DocumentText> text = tqhost::DocumentText::ForCharset(code, &error);
  EXPECT_NE(text, nullptr) << error;
  if (text == nullptr) return "";
  if (trusted) text->TrustWritten();
  std::string out;
  for (size_t at = 0; at < document.records.size(); at += callSize) {
    const std::vector<uint8_t> call = TokenBytes(document.records, at, callSize);
    text->Add(tqhost::CheckedStream{call.data(), call.size()}, &out, true);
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
  // The same when the text is trusted as the reader's own: where a record
  // cuts a character, the walk's check of the record's ends finds it.
  for (const bool trusted : {false, true}) {
    for (size_t callSize = 1; callSize <= document.records.size(); ++callSize) {
      EXPECT_EQ(Rebuild(TQ_CHARSET_UTF8, document, callSize, trusted),
                "Gr\xC3\xBC\xC3\x9F"
                "e\nx\ty\n\f\xEF\xBF\xBD")
          << callSize << (trusted ? " trusted" : "");
    }
  }
}

TEST(HostDocumentText, LineEndsAndEndOfFileMarksWhereverTheCallsEnd) {
  // CR LF and lone CR become LF and U+001A goes, in the text of a record,
  // across records and across calls, on a table's path (windows-1252), the
  // host's UTF-8 and a converter's (ISO-2022-JP).
  const struct {
    std::vector<std::string> texts;
    const char *expected;
  } cases[] = {
      {{"a\r\nb\rc\r"}, "a\nb\nc\n"},
      {{"a\r", "\nb"}, "a\nb"},
      {{"a\r", "", "\nb"}, "a\nb"},
      {{"a\r", "\r\n", "\n"}, "a\n\n\n"},
      {{"\x1A"
        "a\x1A\r\x1A\nb\x1A"},
       "a\n\nb"},
      {{"\r\x1A", "\n"}, "\n\n"},
      {{"long text without either of them", " and more of it"},
       "long text without either of them and more of it"},
      {{"\r"}, "\n"},
  };
  for (const int32_t code :
       {int32_t{1252}, int32_t{TQ_CHARSET_UTF8}, int32_t{TQ_CHARSET_ISO2022_JP}}) {
    std::string error;
    if (tqhost::DocumentText::ForCharset(code, &error) == nullptr) continue;  // no iconv here
    for (const auto &c : cases) {
      Records document;
      for (const std::string &text : c.texts) document.Text(text);
      for (size_t callSize = 1; callSize <= document.records.size(); ++callSize) {
        EXPECT_EQ(Rebuild(code, document, callSize), c.expected) << code << " " << callSize;
      }
    }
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
