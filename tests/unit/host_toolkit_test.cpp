// The host toolkit (host/): the pieces that the reference host, the tests'
// recording host and the benchmarks' lean host are built from, each checked
// here once against byte vectors written out in hex.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "record_pictures.h"
#include "toolkit/charset_services.h"
#include "toolkit/token_stream.h"
#include "toolkit/tracking_pool.h"
#include "toolkit/trampolines.h"
#include "toolkit/wire.h"
#include "tq/tqtext.h"

namespace {

using tqtest::Hex;
using tqtest::ToHex;

TEST(HostWire, Le32ReadsAndWritesFourLittleEndianBytesAtAnyOffset) {
  const struct {
    const char *hex;
    uint32_t value;
  } cases[] = {
      {"00 00 00 00", 0},          {"01 00 00 00", 1},     {"78 56 34 12", 0x12345678},
      {"80 04 00 00", 1152},       {"00 28 00 00", 10240}, {"FF FF FF FF", 0xFFFFFFFF},
      {"00 00 00 80", 0x80000000}, {"35 00 00 00", 53},
  };
  for (const auto &c : cases) {
    const std::vector<uint8_t> bytes = Hex(c.hex);
    // One byte of lead so that the field is not aligned.
    std::vector<uint8_t> unaligned = Hex("EE");
    unaligned.insert(unaligned.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(tqhost::Le32(unaligned.data() + 1), c.value) << c.hex;

    std::vector<uint8_t> written = Hex("EE EE EE EE EE EE");
    tqhost::PutLe32(written.data() + 1, c.value);
    EXPECT_EQ(ToHex(written), ToHex(Hex(std::string("EE ") + c.hex + " EE"))) << c.hex;
  }
}

TEST(HostWire, OffsetsSplitIntoLowAndHighHalvesAndJoinBack) {
  const struct {
    int64_t offset;
    uint32_t low;
    int32_t high;
  } cases[] = {
      {0, 0, 0},
      {4098, 4098, 0},
      {0xFFFFFFFFll, 0xFFFFFFFFu, 0},
      {int64_t{1} << 32, 0, 1},
      {(int64_t{1} << 32) + 10, 10, 1},
      {-1, 0xFFFFFFFFu, -1},
      {-4098, 0xFFFFEFFEu, -1},
      {-(int64_t{1} << 32), 0, -1},
      {INT64_MAX, 0xFFFFFFFFu, INT32_MAX},
      {INT64_MIN, 0, INT32_MIN},
  };
  for (const auto &c : cases) {
    uint32_t low = 1;
    int32_t high = 1;
    tqhost::SplitOffset(c.offset, &low, &high);
    EXPECT_EQ(low, c.low) << c.offset;
    EXPECT_EQ(high, c.high) << c.offset;
    EXPECT_EQ(tqhost::JoinOffset(c.low, c.high), c.offset) << c.offset;
  }
}

TEST(HostTrackingPool, CountsLiveBlocksAndRefusesForeignFrees) {
  tqhost::TrackingPool pool;
  auto *a = static_cast<uint8_t *>(pool.Allocate(4));
  void *b = pool.Allocate(0);
  void *c = pool.Allocate(100);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(ToHex({a, a + 4}), "a5 a5 a5 a5");  // poisoned, not zeros
  EXPECT_EQ(pool.SerialOf(a), 1u);
  EXPECT_EQ(pool.SerialOf(b), 2u);
  EXPECT_EQ(pool.SerialOf(c), 3u);
  EXPECT_EQ(pool.liveBlocks(), 3u);

  EXPECT_TRUE(pool.Free(b));  // out of order
  EXPECT_EQ(pool.SerialOf(b), 0u);
  EXPECT_EQ(pool.SerialOf(c), 3u);
  EXPECT_FALSE(pool.Free(b));  // twice
  EXPECT_FALSE(pool.Free(nullptr));
  int foreign = 0;
  EXPECT_FALSE(pool.Free(&foreign));
  const tqhost::PoolCounts &counts = pool.counts();
  EXPECT_EQ(counts.allocations, 3u);
  EXPECT_EQ(counts.bytesAllocated, 104u);
  EXPECT_EQ(counts.frees, 1u);
  EXPECT_EQ(counts.badFrees, 3u);
  EXPECT_EQ(counts.liveBlocks, 2u);
  EXPECT_EQ(counts.liveBytes, 104u);
  EXPECT_EQ(counts.peakBlocks, 3u);
  EXPECT_EQ(counts.peakBytes, 104u);

  // A fresh count keeps the live blocks; a release takes them back.
  pool.ResetCounts();
  EXPECT_EQ(pool.counts().allocations, 0u);
  EXPECT_EQ(pool.counts().liveBlocks, 2u);
  EXPECT_EQ(pool.counts().liveBytes, 104u);
  EXPECT_EQ(pool.Allocate(1) != nullptr, true);
  EXPECT_EQ(pool.counts().peakBlocks, 3u);
  uint64_t bytes = 0;
  EXPECT_EQ(pool.ReleaseAll(&bytes), 3u);
  EXPECT_EQ(bytes, 105u);
  EXPECT_EQ(pool.liveBlocks(), 0u);
  EXPECT_EQ(pool.counts().liveBytes, 0u);
  EXPECT_FALSE(pool.Free(a));
}

// A stream object that notes what its entries received.
struct NotingStream {
  HostStream stream;
  std::string calls;

  int32_t Open() { return Note("open", 1); }
  int32_t Read(void *buffer, int32_t count) {
    static_cast<uint8_t *>(buffer)[0] = 0x61;
    return Note("read " + std::to_string(count), 1);
  }
  int32_t Seek(int64_t offset, int32_t origin) {
    return Note("seek " + std::to_string(offset) + " " + std::to_string(origin), 0);
  }
  int64_t Tell() { return Note("tell", -5); }
  int32_t Close() { return Note("close", 0); }
  int32_t Release() { return Note("release", 0); }
  int32_t Note(const std::string &call, int32_t result) {
    calls += call + ";";
    return result;
  }
};

TEST(HostTrampolines, StreamEntriesReachTheStreamObjectWithJoinedOffsets) {
  NotingStream object;
  tqhost::StreamEntries<NotingStream>::Install(&object, -1);
  HostStream *s = &object.stream;
  EXPECT_EQ(s->size, -1);
  uint8_t byte = 0;
  EXPECT_EQ(s->Open(s), 1);
  EXPECT_EQ(s->Read(s, &byte, 7), 1);
  EXPECT_EQ(byte, 0x61);
  EXPECT_EQ(s->Seek(s, 0xFFFFFFFFu, -1, TQ_SEEK_END), 0);
  EXPECT_EQ(s->Seek(s, 10, 1, TQ_SEEK_SET), 0);
  EXPECT_EQ(s->Tell(s), -5);
  EXPECT_EQ(s->Close(s), 0);
  EXPECT_EQ(s->Release(s), 0);
  EXPECT_EQ(object.calls, "open;read 7;seek -1 2;seek 4294967306 0;tell;close;release;");
}

// A host object with the entries every host has, and CharLength of its own.
struct MinimalHost {
  std::string calls;
  int32_t LoadModule(const char *fileName, void **handle) {
    calls += std::string("load ") + fileName + ";";
    *handle = this;
    return 1;
  }
  TQProc FindSymbol(void *handle, const char *symbol) {
    calls += std::string("find ") + symbol + (handle == this ? " mine;" : ";");
    return nullptr;
  }
  HostStream *OpenStream(void *) {
    calls += "open;";
    return nullptr;
  }
  void *Allocate(uint32_t size) {
    calls += "allocate " + std::to_string(size) + ";";
    return this;
  }
  int32_t Free(void *block) {
    calls += block == this ? "free mine;" : "free;";
    return 1;
  }
  int32_t CharLength(const uint8_t *text, int32_t) { return *text == 0x61 ? 7 : 8; }
};

TEST(HostTrampolines, ServiceEntriesReachTheOwnerOfTheRecord) {
  MinimalHost owner;
  HostServices record{};
  tqhost::InstallServices(&record, &owner);
  HostServices *s = &record;
  EXPECT_EQ(tqhost::OwnerOf<MinimalHost>(s), &owner);
  EXPECT_EQ(tqhost::OwnerOfPool<MinimalHost>(&s->memoryPool), &owner);
  void *handle = nullptr;
  EXPECT_EQ(s->LoadModule(s, "m.dll", &handle), 1);
  EXPECT_EQ(s->FindSymbol(s, handle, "Entry"), nullptr);
  EXPECT_EQ(s->OpenStream(s, nullptr), nullptr);
  void *block = s->Allocate(&s->memoryPool, 12);
  EXPECT_EQ(s->Free(&s->memoryPool, block), 1);
  EXPECT_EQ(owner.calls, "load m.dll;find Entry mine;open;allocate 12;free mine;");

  // Its own CharLength; the shared entries for what it does not have.
  const uint8_t a = 0x61, e3 = 0xE3, sjis = 0x81;
  EXPECT_EQ(s->CharLength(s, &a, TQ_CHARSET_UTF8), 7);
  EXPECT_EQ(s->CharLength(s, &e3, TQ_CHARSET_UTF8), 8);
  EXPECT_EQ(s->IsLeadByte, tqhost::IsLeadByteEntry);
  EXPECT_EQ(s->IsLeadByte(s, sjis, 1), 1);
  EXPECT_EQ(s->ConvertUnicode, tqhost::ConvertUnicodeEntry);
  EXPECT_EQ(s->ConvertText, tqhost::ConvertTextEntry);
}

// ConvertUnicode through a record: UTF-32 units in hex, the room, the
// UTF-8 written. Past the room the destination keeps its canary (EE).
std::string Converted(const std::string &units, bool bigEndian, uint32_t room) {
  HostServices record{};
  record.swapBytes = bigEndian ? 1 : 0;
  auto source = Hex(units);
  std::vector<uint8_t> out(room + 4, 0xEE);
  ConvertSpan from{source.data(), static_cast<uint32_t>(source.size())};
  ConvertSpan to{out.data(), room};
  EXPECT_EQ(tqhost::ConvertUnicodeEntry(&record, 100, &from, &to, '?'), 0);
  for (size_t at = room; at < out.size(); ++at) EXPECT_EQ(out[at], 0xEE) << units;
  out.resize(to.length);
  return ToHex(out);
}

TEST(HostCharsetServices, ConvertUnicodeWritesUtf8ForEveryScalarValue) {
  const struct {
    const char *units;  // little-endian
    const char *utf8;
  } cases[] = {
      {"7F 00 00 00", "7f"},           // the last of one byte
      {"80 00 00 00", "c2 80"},        // the first of two
      {"FF 07 00 00", "df bf"},        // the last of two
      {"00 08 00 00", "e0 a0 80"},     // the first of three
      {"FF D7 00 00", "ed 9f bf"},     // the last before the surrogates
      {"00 D8 00 00", "3f"},           // surrogates are no scalar values
      {"FF DF 00 00", "3f"},           // nor is the last of them
      {"00 E0 00 00", "ee 80 80"},     // the first after them
      {"FF FF 00 00", "ef bf bf"},     // the last of three
      {"00 00 01 00", "f0 90 80 80"},  // the first of four
      {"FF FF 10 00", "f4 8f bf bf"},  // the last scalar value
      {"00 00 11 00", "3f"},           // past it
      {"41 00 00 80", "3f"},           // the top byte counts in full
      {"41 00 00 00 42 00 00", "41"},  // a partial unit at the end is left
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Converted(c.units, false, 16), ToHex(Hex(c.utf8))) << c.units;
    // The same units big-endian: each group of four bytes reversed.
    auto bytes = Hex(c.units);
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) std::swap(bytes[at], bytes[at + 3]);
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) std::swap(bytes[at + 1], bytes[at + 2]);
    EXPECT_EQ(Converted(ToHex(bytes), true, 16), ToHex(Hex(c.utf8))) << c.units << " big-endian";
  }
  // A character that fits the room exactly goes in; one byte less and it
  // waits, with the characters before it written.
  EXPECT_EQ(Converted("41 00 00 00 AC 20 00 00", false, 4), ToHex(Hex("41 e2 82 ac")));
  EXPECT_EQ(Converted("41 00 00 00 AC 20 00 00", false, 3), ToHex(Hex("41")));
}

TEST(HostCharsetServices, ConvertUnicodeWritesNothingForOtherTargetsOrMissingSpans) {
  HostServices record{};
  auto source = Hex("41 00 00 00");
  uint8_t out[8];
  ConvertSpan from{source.data(), 4};
  ConvertSpan to{out, sizeof out};
  EXPECT_EQ(tqhost::ConvertUnicodeEntry(&record, 99, &from, &to, '?'), 0);
  EXPECT_EQ(to.length, 0u);
  to = {out, sizeof out};
  from.data = nullptr;
  EXPECT_EQ(tqhost::ConvertUnicodeEntry(&record, 100, &from, &to, '?'), 0);
  EXPECT_EQ(to.length, 0u);
  // ConvertText only answers the reader's priming call.
  to = {out, sizeof out};
  EXPECT_EQ(tqhost::ConvertTextEntry(&record, &from, &to, '?', 0), 0);
}

TEST(HostCharsetServices, LeadBytesAndCharacterLengths) {
  // Shift_JIS 81-9F and E0-FC; GBK, Big5, UHC 81-FE; no others.
  const struct {
    int32_t charset;
    std::vector<uint32_t> leads, others;
  } cases[] = {
      {1, {0x81, 0x9F, 0xE0, 0xFC}, {0x80, 0xA0, 0xDF, 0xFD, 0x181}},
      {2, {0x81, 0xFE}, {0x80, 0xFF}},
      {3, {0x81, 0xFE}, {0x80, 0xFF}},
      {4, {0x81, 0xFE}, {0x80, 0xFF}},
      {5, {}, {0x81, 0xFE}},
      {94, {}, {0x81}},
  };
  for (const auto &c : cases) {
    for (uint32_t byte : c.leads) {
      EXPECT_EQ(tqhost::IsLeadByteEntry(nullptr, byte, c.charset), 1) << c.charset << " " << byte;
      const auto lead = static_cast<uint8_t>(byte);
      EXPECT_EQ(tqhost::CharLengthEntry(nullptr, &lead, c.charset), 2) << c.charset << " " << byte;
    }
    for (uint32_t byte : c.others) {
      EXPECT_EQ(tqhost::IsLeadByteEntry(nullptr, byte, c.charset), 0) << c.charset << " " << byte;
      const auto other = static_cast<uint8_t>(byte);
      if (byte <= 0xFF) {
        EXPECT_EQ(tqhost::CharLengthEntry(nullptr, &other, c.charset), 1)
            << c.charset << " " << byte;
      }
    }
  }
  // UTF-8 by the lead byte alone, the old forms of five and six bytes too.
  const std::pair<uint8_t, int32_t> lengths[] = {{0x00, 1}, {0xBF, 1}, {0xC0, 2}, {0xDF, 2},
                                                 {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF7, 4},
                                                 {0xF8, 5}, {0xFB, 5}, {0xFC, 6}, {0xFF, 6}};
  for (const auto &[lead, length] : lengths) {
    EXPECT_EQ(tqhost::CharLengthEntry(nullptr, &lead, TQ_CHARSET_UTF8), length) << int{lead};
  }
}

// A TextRecord of "ab", a TabRecord, a LineEndRecord, a CharsetRecord 53.
constexpr const char *kGoodRecords =
    "00 0B 00 00 00 02 00 00 00 61 62  03 06 00 00 00 00  0E 05 00 00 00"
    "  1B 09 00 00 00 35 00 00 00";

TEST(HostTokenStream, WalksGoodRecordsByTheirLengths) {
  const std::vector<uint8_t> bytes = Hex(kGoodRecords);
  std::vector<tqhost::TokenRecord> records;
  std::string error = "untouched";
  ASSERT_TRUE(tqhost::WalkTokenStream(bytes.data(), bytes.size(), &records, &error));
  EXPECT_EQ(error, "untouched");
  ASSERT_EQ(records.size(), 4u);
  const struct {
    uint8_t type;
    size_t offset;
    uint32_t length;
    const char *payload;
  } expected[] = {
      {0, 0, 11, "61 62"}, {3, 11, 6, "00"}, {14, 17, 5, ""}, {27, 22, 9, "35 00 00 00"}};
  for (size_t i = 0; i < records.size(); ++i) {
    const tqhost::TokenRecord &r = records[i];
    EXPECT_EQ(r.type, expected[i].type) << i;
    EXPECT_EQ(r.offset, expected[i].offset) << i;
    EXPECT_EQ(r.length, expected[i].length) << i;
    EXPECT_EQ(ToHex({r.payload, r.payload + r.payloadLength}), ToHex(Hex(expected[i].payload)))
        << i;
    // The full check, which the walk keeps for faults, agrees on good records.
    tqhost::TokenRecord full;
    tqhost::WalkFault none;
    ASSERT_TRUE(tqhost::CheckRecordFully(bytes.data(), bytes.size(), r.offset, &full, &none)) << i;
    EXPECT_EQ(full.length, r.length) << i;
    EXPECT_EQ(full.payload, r.payload) << i;
    EXPECT_EQ(full.payloadLength, r.payloadLength) << i;
  }
  // The visiting walk sees the same records, and an empty stream is whole.
  size_t seen = 0;
  tqhost::WalkFault fault;
  EXPECT_TRUE(tqhost::VisitTokenStream(
      bytes.data(), bytes.size(), [&seen](const tqhost::TokenRecord &) { ++seen; }, &fault));
  EXPECT_EQ(seen, 4u);
  EXPECT_TRUE(tqhost::WalkTokenStream(bytes.data(), 0, nullptr, &error));
  // So does the counting walk, which adds to what it is given.
  uint64_t count = 10;
  EXPECT_TRUE(tqhost::CountTokenStream(bytes.data(), bytes.size(), &count, &fault));
  EXPECT_EQ(count, 14u);
}

TEST(HostTokenStream, StopsAtTheFirstBadRecordWithItsReason) {
  using Fault = tqhost::WalkFault;
  // Each bad record follows kGoodRecords (31 bytes); those that are not
  // cut by the end are followed by a good LineEndRecord that the walk must
  // not reach.
  const struct {
    const char *hex;
    Fault::Kind kind;
    const char *reason;
  } cases[] = {
      {"0E 05 00", Fault::kShortPrefix, "record at offset 31: only 3 bytes left"},
      {"0E 06 00 00 00", Fault::kOverrun, "record at offset 31 (LineEnd) claims 6 bytes, 5 left"},
      {"00 FF FF FF FF 01 00 00 00 61", Fault::kOverrun,
       "record at offset 31 (Text) claims 4294967295 bytes, 10 left"},
      {"00 0B 00 00 00 02 00 00 00 61", Fault::kOverrun,
       "record at offset 31 (Text) claims 11 bytes, 10 left"},
      {"63 05 00 00 00", Fault::kUnknownType, "record at offset 31: unknown type 99"},
      {"01 05 00 00 00", Fault::kUnknownType, "record at offset 31: unknown type 1"},
      {"00 09 00 00 00 00 00 00 00", Fault::kShortText,
       "record at offset 31: text record of length 9"},
      {"00 0A 00 00 00 02 00 00 00 61", Fault::kWrongLength,
       "record at offset 31 (Text) has length 10, expected 11"},
      {"00 0A 00 00 00 FF FF FF FF 61", Fault::kWrongLength,
       "record at offset 31 (Text) has length 10, expected 4294967304"},
      {"03 05 00 00 00", Fault::kWrongLength, "record at offset 31 (Tab) has length 5, expected 6"},
      {"0C 06 00 00 00 00", Fault::kWrongLength,
       "record at offset 31 (PageBreak) has length 6, expected 5"},
      {"0F 0C 00 00 00 00 00 00 00 00 00 00", Fault::kWrongLength,
       "record at offset 31 (DocumentStart) has length 12, expected 13"},
      {"1B 0A 00 00 00 35 00 00 00 00", Fault::kWrongLength,
       "record at offset 31 (Charset) has length 10, expected 9"},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> bytes = Hex(kGoodRecords + std::string(" ") + c.hex);
    if (c.kind != Fault::kShortPrefix && c.kind != Fault::kOverrun) {
      for (uint8_t b : Hex("0E 05 00 00 00")) bytes.push_back(b);
    }
    std::vector<tqhost::TokenRecord> records;
    std::string error;
    EXPECT_FALSE(tqhost::WalkTokenStream(bytes.data(), bytes.size(), &records, &error)) << c.hex;
    EXPECT_EQ(error, c.reason) << c.hex;
    EXPECT_EQ(records.size(), 4u) << c.hex;
    Fault fault;
    size_t seen = 0;
    EXPECT_FALSE(tqhost::VisitTokenStream(
        bytes.data(), bytes.size(), [&seen](const tqhost::TokenRecord &) { ++seen; }, &fault));
    EXPECT_EQ(fault.kind, c.kind) << c.hex;
    EXPECT_EQ(fault.offset, 31u) << c.hex;
    EXPECT_EQ(seen, 4u) << c.hex;
    Fault counted;
    uint64_t count = 0;
    EXPECT_FALSE(tqhost::CountTokenStream(bytes.data(), bytes.size(), &count, &counted)) << c.hex;
    EXPECT_EQ(tqhost::DescribeWalkFault(counted), c.reason) << c.hex;
    EXPECT_EQ(count, 4u) << c.hex;
  }
}

}  // namespace
