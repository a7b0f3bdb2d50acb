// The record writers against the byte layouts hosts parse.
#include "core/records.h"

#include <gtest/gtest.h>

#include "record_pictures.h"

namespace {

using tqtest::Hex;
using tqtest::ToHex;

// Lets the record writers fill a stack buffer and compares the result with a fixed hex dump. A
// writer returns the position just past its last byte, so Written can turn the buffer's start and
// that position into a vector, and both sides are compared as hex text. Two tests cover whole
// headers, the third a table of single records.
std::vector<uint8_t> Written(uint8_t *begin, uint8_t *end) { return {begin, end}; }

TEST(Headers, ByteTextHeaderMatchesTheFixedBytes) {
  // Bytes 1 to 4 of a record hold its whole length, low byte first: 0D is 13, 36 is 54 and 26 is
  // 38, together the 105 bytes of this header.
  const auto expected = Hex(
      "0F 0D 00 00 00 00 00 00 00 00 00 00 00"
      "02 36 00 00 00 09 00 00 00 00 80 04 00 00 00 00 09 00 00 00 80 0D 00 00 00 00 12 00 00 00"
      "80 16 00 00 00 00 1B 00 00 00 80 1F 00 00 00 00 24 00 00 00 00 28 00 00"
      "10 26 00 00 00 02 01 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
      "FF FF FF FF FF FF FF FF");
  uint8_t out[128];
  uint8_t *end = tq::WriteByteTextHeader(out, 0);
  ASSERT_EQ(end - out, TQ_BYTE_TEXT_HEADER_SIZE);
  EXPECT_EQ(ToHex(Written(out, end)), ToHex(expected));

  // With the DocumentInfo flag only the two fields at offsets 73 and 77 change.
  auto flagged = expected;
  // The last record starts at 13 + 54 = 67, so these are its bytes 6 and 10; the flag turns their
  // 1 and 2 into 2 and 1.
  flagged[73] = 2;
  flagged[77] = 1;
  end = tq::WriteByteTextHeader(out, 7);
  EXPECT_EQ(ToHex(Written(out, end)), ToHex(flagged));
}

TEST(Headers, UnicodeHeaderMatchesTheFixedBytes) {
  const auto expected = Hex(
      "0F 0D 00 00 00 00 00 00 00 0C 00 00 00"
      "1B 09 00 00 00 35 00 00 00"
      "10 26 00 00 00 02 D0 2F 00 00 E0 3D 00 00 A0 05 00 00 A0 05 00 00 A0 05 00 00 A0 05 00 00"
      "FF FF FF FF FF FF FF FF");
  uint8_t out[64];
  uint8_t *end = tq::WriteUnicodeHeader(out);
  ASSERT_EQ(end - out, TQ_UNICODE_HEADER_SIZE);
  EXPECT_EQ(ToHex(Written(out, end)), ToHex(expected));
}

TEST(Records, EachWriterProducesItsLayout) {
  uint8_t out[32];
  struct Case {
    const char *name;
    uint8_t *(*write)(uint8_t *);
    // The length counts the type byte and itself: 5 bytes, a 4-byte count and 3 characters make
    // the 0C of "abc".
    const char *hex;
  } cases[] = {
      {"text abc",
       [](uint8_t *o) {
         const uint8_t t[] = {0x61, 0x62, 0x63};
         return tq::WriteTextRecord(o, t, 3);
       },
       "00 0C 00 00 00 03 00 00 00 61 62 63"},
      {"tab", [](uint8_t *o) { return tq::WriteTabRecord(o); }, "03 06 00 00 00 00"},
      {"page break", [](uint8_t *o) { return tq::WriteMarkRecord(o, TQ_RECORD_PAGE_BREAK); },
       "0C 05 00 00 00"},
      {"paragraph end", [](uint8_t *o) { return tq::WriteMarkRecord(o, TQ_RECORD_PARAGRAPH_END); },
       "0D 05 00 00 00"},
      {"line end", [](uint8_t *o) { return tq::WriteMarkRecord(o, TQ_RECORD_LINE_END); },
       "0E 05 00 00 00"},
      {"charset", [](uint8_t *o) { return tq::WriteCharsetRecord(o, 53); },
       "1B 09 00 00 00 35 00 00 00"},
  };
  for (const auto &c : cases) {
    uint8_t *end = c.write(out);
    EXPECT_EQ(ToHex(Written(out, end)), ToHex(Hex(c.hex))) << c.name;
  }
}

}  // namespace
