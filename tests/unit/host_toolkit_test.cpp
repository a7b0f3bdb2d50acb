// The host toolkit (host/): the pieces that the reference host, the tests'
// recording host and the benchmarks' lean host are built from, each checked
// here once against byte vectors written out in hex.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "recording_host.h"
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

}  // namespace
