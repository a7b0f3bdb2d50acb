// The host toolkit (host/): the pieces that the reference host, the tests'
// recording host and the benchmarks' lean host are built from, each checked
// here once against byte vectors written out in hex.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "record_pictures.h"
#include "token_stream.h"
#include "tq/tqtext.h"
#include "tracking_pool.h"
#include "trampolines.h"
#include "wire.h"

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
  }
  // The visiting walk sees the same records, and an empty stream is whole.
  size_t seen = 0;
  tqhost::WalkFault fault;
  EXPECT_TRUE(tqhost::VisitTokenStream(
      bytes.data(), bytes.size(), [&seen](const tqhost::TokenRecord &) { ++seen; }, &fault));
  EXPECT_EQ(seen, 4u);
  EXPECT_TRUE(tqhost::WalkTokenStream(bytes.data(), 0, nullptr, &error));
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
  }
}

}  // namespace
