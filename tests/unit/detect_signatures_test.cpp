// The five signature tests, each against one table of samples and verdicts,
// and the word-at-a-time walks against their byte-at-a-time twins.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "detect/signatures.h"
#include "record_pictures.h"
#include "recording_host.h"

namespace {

using tqtest::Bytes;
using tqtest::Hex;
using tqtest::RecordingHost;
using tqtest::ToHex;

struct Case {
  std::vector<uint8_t> bytes;
  bool expected;
};

// A sample in a heap block of exactly its own size, after `offset` bytes FF.
// A vector's capacity may run past its size (Hex builds byte by byte, so
// seven bytes sit in a block of eight) and a read past the sample's end
// would land in that slack unseen; past this block, AddressSanitizer and
// valgrind stop at the first byte read.
class HeapSample {
 public:
  explicit HeapSample(const std::vector<uint8_t> &bytes, size_t offset = 0)
      : block_(std::make_unique<uint8_t[]>(offset + bytes.size())),
        offset_(offset),
        size_(bytes.size()) {
    std::fill_n(block_.get(), offset, uint8_t{0xFF});
    std::copy(bytes.begin(), bytes.end(), block_.get() + offset);
  }
  SampleSpan span() const { return {block_.get() + offset_, static_cast<int32_t>(size_)}; }

 private:
  std::unique_ptr<uint8_t[]> block_;
  size_t offset_;
  size_t size_;
};

std::vector<uint8_t> Repeat(const std::string &hex, int times) {
  std::vector<uint8_t> out;
  const auto unit = Hex(hex);
  for (int i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Runs `test` on every case: on an exactly sized copy, and with bytes after
// the sample's end that would change the verdict of a walk that looked past
// it (a '-' or digit for UTF-7's look-ahead, following bytes for a cut UTF-8
// sequence, escape bytes for ISO-2022-JP).
template <typename Test>
void ExpectVerdicts(const char *name, Test test, const std::vector<Case> &cases) {
  const auto beyond = Hex("2D 30 80 BF 1B 28 42 41 00");
  for (const Case &c : cases) {
    const HeapSample exact(c.bytes);
    EXPECT_EQ(test(exact.span()), c.expected) << name << " on " << ToHex(c.bytes);
    for (uint8_t extra : beyond) {
      std::vector<uint8_t> padded = c.bytes;
      padded.insert(padded.end(), 12, extra);
      SampleSpan span{padded.data(), static_cast<int32_t>(c.bytes.size())};
      EXPECT_EQ(test(span), c.expected)
          << name << " on " << ToHex(c.bytes) << " read past its end (" << int{extra} << ")";
    }
  }
}

TEST(SignatureTests, EverySampleTestSaysNoToAnEmptyOrNegativeSample) {
  const uint8_t bytes[] = {0x1B, 0x28, 0x42, 0x61};
  for (int32_t length : {0, -1, INT32_MIN}) {
    const SampleSpan span{bytes, length};
    EXPECT_FALSE(tq::LooksLikeIso2022Jp(span));
    EXPECT_FALSE(tq::LooksLikeIso2022JpScalar(span));
    EXPECT_FALSE(tq::LooksLikeUtf8(span));
    EXPECT_FALSE(tq::LooksLikeUtf8Scalar(span));
    EXPECT_FALSE(tq::LooksLikeUtf7(span));
    EXPECT_EQ(tq::DetectByteOrder(span), tq::kByteOrderNone);
  }
}

TEST(SignatureTests, Iso2022Jp) {
  const std::string esc = "1B 28 42 ";  // ESC ( B
  const std::vector<Case> cases = {
      {Hex("61 62 1B 28 42 63 64"), true},
      {Hex("1B 24 29 43"), false},  // ESC $ ) C: third byte not B, J or @
      {Hex("1B 28 42 61 1B 24 29 43"), false},
      {Hex("1B 28 42 61 62 1B 2E 41"), true},  // ESC . ends the scan with one escape
      {Hex("1B 2E 41"), false},
      // All six combinations count, and six end the scan at once.
      {Hex("1B 28 42 1B 28 4A 1B 28 40 1B 24 42 1B 24 4A 1B 24 40 1B 28 5A"), true},
      {Join(Repeat(esc, 6), Hex("1B 28 5A")), true},
      {Join(Repeat(esc, 6), Hex("80")), true},
      {Join(Repeat(esc, 5), Hex("1B 28 5A")), false},
      {Join(Repeat(esc, 5), Hex("41")), true},
      // An ESC cut by the end of the sample decides nothing.
      {Hex("61 62 1B"), false},
      {Hex("1B"), false},
      {Hex("1B 28"), false},
      {Hex("1B 28 42 1B"), true},
      {Hex("1B 28 42 1B 24"), true},
      {Hex("61 62 63"), false},
      {Hex("80 1B 28 42"), false},
      {Hex("00 1B 28 42"), false},
      // Steps of 2 after ESC $ B: the ESC ( Z at the second byte of a pair
      // is passed over, as is a byte 80 there; a pair cut by the end ends
      // the scan.
      {Hex("1B 24 42 30 1B 28 5A"), true},
      {Hex("1B 24 42 41 80"), true},
      {Hex("1B 24 42 41"), true},
      // After ESC ( B every byte is examined again.
      {Hex("1B 24 42 41 41 1B 28 42 61 80"), false},
      // Settled: after an escape, an examined 00 or 80-FF still gives no.
      {Hex("1B 28 42 61 80"), false},
      {Hex("1B 28 42 61 FF 62"), false},
      {Hex("1B 28 42 61 00"), false},
      {Hex("1B 24 42 80 41"), false},
      // Long single-byte stretches, which the scan skips by words.
      {Join(Bytes(std::string(37, 'a')), Hex("1B 24 42 30 30 1B 28 42 0A")), true},
      {Join(Bytes(std::string(37, 'a') + "\x1b(B" + std::string(29, 'b')), Hex("C3")), false},
      {Join(Bytes(std::string(40, 'a')), Hex("00")), false},
  };
  ExpectVerdicts("LooksLikeIso2022Jp", tq::LooksLikeIso2022Jp, cases);
  ExpectVerdicts("LooksLikeIso2022JpScalar", tq::LooksLikeIso2022JpScalar, cases);
}

TEST(SignatureTests, Utf8) {
  const std::vector<Case> cases = {
      {Bytes("plain 7-bit text"), false},
      {Hex("C3 A9"), true},
      {Hex("C0 80"), true},     // overlong two-byte forms pass
      {Hex("ED A0 80"), true},  // encoded surrogates pass
      {Hex("61 F5 80 80 80 62"), false},
      {Hex("C3 A9 61 E2 82"), true},  // a cut sequence decides nothing
      {Hex("61 E2 82"), false},
      {Hex("C3 A9 E2 41"), true},  // cut, so its wrong byte is not examined
      {Hex("C3 A9 FC 80"), true},
      {Hex("C3 A9 80"), false},
      {Hex("80"), false},
      {Hex("BF 41"), false},
      {Hex("C3 41"), false},
      {Hex("C3 C0"), false},    // C0 is no following byte
      {Hex("DF BF 41"), true},  // DF is the last lead of two bytes
      {Hex("E1 80 41"), false},
      {Hex("F1 80 80 41"), false},
      // E0, F0 and F4 narrow their first following byte.
      {Hex("E0 A0 80"), true},
      {Hex("E0 9F 80"), false},
      {Hex("F0 90 80 80"), true},
      {Hex("F0 8F 80 80"), false},
      {Hex("F1 80 80 80"), true},
      {Hex("F4 8F BF BF"), true},
      {Hex("F4 90 80 80"), false},
      // F5-FF sequences are skipped whole, whatever their bytes.
      {Hex("F8 41 41 41 41 C3 A9"), true},
      {Hex("C3 A9 F8 00 00 00 00"), true},
      {Hex("F8 80 80 80 80 C3 A9"), true},
      {Hex("FC 00 00 00 00 00 C3 A9"), true},
      {Hex("FF C3 A9 C3 A9 C3"), false},
      // Long 7-bit stretches, which the walk skips by words.
      {Join(Bytes(std::string(40, 'a')), Hex("C3 A9")), true},
      {Join(Bytes(std::string(40, 'a')), Hex("80")), false},
      {Join(Bytes(std::string(23, 'a')), Hex("E2 82 AC 61 62 63 64 65 66 67 68 C3")), true},
      {Join(Bytes(std::string(64, 'a')), Hex("E2 82")), false},
  };
  ExpectVerdicts("LooksLikeUtf8", tq::LooksLikeUtf8, cases);
  ExpectVerdicts("LooksLikeUtf8Scalar", tq::LooksLikeUtf8Scalar, cases);
}

TEST(SignatureTests, Utf7) {
  const std::vector<Case> cases = {
      {Bytes("+AGEAYgBj-"), true},
      {Bytes("+AGEAYgBj"), false},  // never closed
      {Bytes("+- +ABC"), true},     // the empty shift closes; the open one has the run
      {Bytes("+-"), false},
      {Bytes("x++ y"), false},  // a space inside a shift
      {Bytes("++++-"), true},   // '+' inside a shift is a shifted character
      {Bytes("+A/B-"), true},
      {Bytes("+AB=-"), false},
      {Bytes("+AB-"), false},     // the longest run is 2
      {Bytes("+AB-+C-"), false},  // each shift counts its run afresh
      // The digit rule.
      {Bytes("+AbC12-"), false},  // the shift ends at the 1; the '-' is plain text
      {Bytes("+AbC123-"), false},
      {Bytes("+AbC1234-"), false},  // ends at the 2 of 234-
      {Bytes("+ABC00-"), false},    // 0 is a digit too
      {Bytes("+-+AB111-"), false},  // three digits before '-' end the shift
      {Bytes("+-+A11"), true},      // no '-' after the digits: they stay shifted
      {Bytes("+ABC9-"), true},      // one digit before '-' ends only a fresh shift
      {Bytes("+9-+ABC"), false},    // ... like this one, so nothing is closed
      {Bytes("call +1-800 now +AGEAYgBj-"), true},
      {Bytes("+ABC-+AB12"), true},  // look-ahead past the end is no digit and no '-'
      {Bytes("+ABC-+A1"), true},
      {Bytes("Hi Mom -+Jjo--!"), false},
      {Bytes("it's (a) b*c, d.e/f:g? 0-9 +ABC-\t\r\n"), true},
      {Bytes("+ABC- ;"), false},
      {Bytes("+ABC- \""), false},
      {Join(Bytes("+ABC- "), Hex("80")), false},
      {Join(Bytes("+ABC- "), Hex("00")), false},
      {Bytes("plain text with no shift"), false},
  };
  ExpectVerdicts("LooksLikeUtf7", tq::LooksLikeUtf7, cases);
}

TEST(SignatureTests, Utf7RejectsAForeignByteAnywhereInAWordOfPlainText) {
  // The plain text after a shift is skipped eight bytes at a time: a byte
  // outside UTF-7's alphabet at any place of such a word rejects the sample.
  for (size_t offset = 0; offset < 8; ++offset) {
    const auto plain = Bytes("+AGEAYgBj-" + std::string(offset, 'a'));
    const auto bytes = Join(Join(plain, Hex("80")), Bytes(std::string(7 - offset, 'a')));
    EXPECT_FALSE(tq::LooksLikeUtf7(HeapSample(bytes).span())) << ToHex(bytes);
    // Plain text in front of the sample is none of its words.
    const auto inText = Join(Bytes(std::string(16, 'a')), bytes);
    EXPECT_FALSE(tq::LooksLikeUtf7({inText.data() + 16, static_cast<int32_t>(bytes.size())}))
        << "after plain text: " << ToHex(bytes);
  }
  // Seven plain bytes are no word: the skip stops at the sample's end.
  ExpectVerdicts("LooksLikeUtf7", tq::LooksLikeUtf7, {{Bytes("+AGEAYgBj-abcdefg"), true}});
}

TEST(SignatureTests, ByteOrder) {
  const struct {
    std::string hex;
    int32_t mode;
  } cases[] = {
      {"41 00 00 00 42", tq::kByteOrderLittleEndian},
      {"00 00 00 41 42", tq::kByteOrderBigEndian},
      {"00 00 FE FF 00", tq::kByteOrderBigEndian},
      {"FF FE 00 00 41", tq::kByteOrderLittleEndian},
      {"41 00 42 00 43", tq::kByteOrderNone},
      {"00 00 00 00 00", tq::kByteOrderNone},
      {"00 00 01 00 00", tq::kByteOrderNone},
      {"00 00 00 41", tq::kByteOrderNone},  // four bytes are not enough
      {"41 00 00 00", tq::kByteOrderNone},
      {"", tq::kByteOrderNone},
  };
  for (const auto &c : cases) {
    const HeapSample exact(Hex(c.hex));
    EXPECT_EQ(tq::DetectByteOrder(exact.span()), c.mode) << c.hex;
  }
}

// The ISO-2022-KR test reads the stream itself: each case is a document.
TEST(SignatureTests, Iso2022Kr) {
  const auto designator = Hex("1B 24 29 43");
  const auto at = [&](size_t offset) { return Join(Bytes(std::string(offset, 'a')), designator); };
  const std::vector<Case> cases = {
      {Hex("1B 24 29 43 0E 41 42 0F 0A"), true},
      {Hex("61 62 1B 24 29"), false},  // fewer than four bytes from the ESC
      {Hex("1B 24 29 44"), false},
      {Hex("80 1B 24 29 43"), false},
      {Hex("00 1B 24 29 43"), false},
      {Hex("1B 28 42 61 1B 24 29 43"), true},  // the first ESC is skipped
      {Join(designator, Hex("80 FF")), true},  // nothing after the designator counts
      {at(1020), true},                        // the last place in the window
      {at(1021), false},
      {at(1024), false},
      {{}, false},
  };
  for (const Case &c : cases) {
    RecordingHost host;
    host.document = c.bytes;
    HostStream *stream = host.services()->OpenStream(host.services(), nullptr);
    host.clearLog();
    EXPECT_EQ(tq::LooksLikeIso2022Kr(stream), c.expected) << ToHex(c.bytes);
    EXPECT_EQ(host.position(), 0) << ToHex(c.bytes);
    const auto reads = host.calls("stream.read");
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads[0].substr(0, 18), "stream.read(n=1024");
    EXPECT_EQ(host.log.back(), "stream.seek(0, origin=0)");
  }
}

TEST(SignatureTests, Iso2022KrWindowAndStream) {
  RecordingHost host;
  host.document = Join(Bytes(std::string(600, 'a')), Hex("1B 24 29 43"));
  HostStream *stream = host.services()->OpenStream(host.services(), nullptr);

  // Short reads still fill the window.
  host.shortReadMax = 100;
  EXPECT_TRUE(tq::LooksLikeIso2022Kr(stream));
  host.shortReadMax = 0;

  // An unknown size is measured first, and not stored.
  stream->size = 0;
  host.clearLog();
  EXPECT_TRUE(tq::LooksLikeIso2022Kr(stream));
  EXPECT_EQ(host.logText(),
            "stream.seek(0, origin=2)\nstream.tell -> 604\nstream.seek(0, origin=0)\n"
            "stream.read(n=1024) -> 604\nstream.read(n=420) -> 0\nstream.seek(0, origin=0)\n");
  EXPECT_EQ(stream->size, 0);

  // A window shorter than 1024 bytes that is not the whole document.
  stream->size = 5000;
  EXPECT_FALSE(tq::LooksLikeIso2022Kr(stream));

  // A stream without the operations the test needs.
  stream->size = 604;
  EXPECT_FALSE(tq::LooksLikeIso2022Kr(nullptr));
  for (int missing = 0; missing < 3; ++missing) {
    HostStream copy = *stream;
    if (missing == 0) copy.Seek = nullptr;
    if (missing == 1) copy.Tell = nullptr;
    if (missing == 2) copy.Read = nullptr;
    host.clearLog();
    EXPECT_FALSE(tq::LooksLikeIso2022Kr(&copy)) << missing;
    EXPECT_TRUE(host.log.empty()) << host.logText();
  }
}

// Random and exhaustive inputs: the word-at-a-time walks give the verdicts
// of their byte-at-a-time twins, at every alignment of the sample.
class TwinWalks : public ::testing::Test {
 protected:
  void ExpectSameVerdicts(const std::vector<uint8_t> &bytes) {
    for (size_t offset = 0; offset < 8; ++offset) {
      const HeapSample shifted(bytes, offset);
      const SampleSpan span = shifted.span();
      const bool utf8 = tq::LooksLikeUtf8Scalar(span);
      const bool jp = tq::LooksLikeIso2022JpScalar(span);
      ASSERT_EQ(tq::LooksLikeUtf8(span), utf8) << "offset " << offset << ": " << ToHex(bytes);
      ASSERT_EQ(tq::LooksLikeIso2022Jp(span), jp) << "offset " << offset << ": " << ToHex(bytes);
      if (offset == 0) {
        utf8Yes += utf8;
        jpYes += jp;
        ++samples;
      }
    }
  }
  int utf8Yes = 0, jpYes = 0, samples = 0;
};

TEST_F(TwinWalks, AgreeOnEveryShortSample) {
  for (int first = 0; first < 256; ++first) {
    ExpectSameVerdicts({static_cast<uint8_t>(first)});
    for (int second = 0; second < 256; ++second) {
      ExpectSameVerdicts({static_cast<uint8_t>(first), static_cast<uint8_t>(second)});
    }
  }
}

TEST_F(TwinWalks, AgreeOnRandomSamples) {
  // Pieces that the walks treat differently, strung together at random so
  // that both verdicts come up often and the stop bytes fall at every
  // position of a word. A sample keeps to 7-bit pieces (which the
  // ISO-2022-JP scan needs to get far), to well-formed UTF-8, or mixes all.
  const std::vector<std::vector<uint8_t>> sevenBit = {
      Hex("1B 28 42"), Hex("1B 24 42"), Hex("1B 28 4A"), Hex("1B 24 40"),
      Hex("1B 28 5A"), Hex("1B 2E"),    Hex("1B"),       Hex("00"),
  };
  const std::vector<std::vector<uint8_t>> wellFormed = {
      Hex("C3 A9"), Hex("E2 82 AC"), Hex("F0 9F 98 80"), Hex("ED A0 80"), Hex("F8 80 80 80 80"),
  };
  const std::vector<std::vector<uint8_t>> illFormed = {
      Hex("E0 9F 80"), Hex("F4 90 80 80"), Hex("80"),    Hex("FF"),
      Hex("C3"),       Hex("E2 82"),       Hex("F0 9F"),
  };
  std::mt19937 random(20240611);
  auto below = [&random](size_t n) { return static_cast<uint32_t>(random() % n); };
  const std::vector<std::vector<uint8_t>> *kinds[] = {&sevenBit, &wellFormed, &illFormed};
  for (int round = 0; round < 20000; ++round) {
    const int mode = round % 3;  // 0: 7-bit, 1: UTF-8, 2: anything
    std::vector<uint8_t> bytes;
    const uint32_t parts = below(12);
    for (uint32_t p = 0; p < parts; ++p) {
      const uint32_t run = below(round % 10 < 2 ? 400 : 24);
      for (uint32_t i = 0; i < run; ++i) bytes.push_back(static_cast<uint8_t>(0x20 + below(95)));
      const auto &pieces = *kinds[mode == 2 ? below(3) : static_cast<uint32_t>(mode)];
      const uint32_t pick = below(pieces.size() + (mode == 2 ? 2 : 0));
      if (pick < pieces.size()) {
        bytes.insert(bytes.end(), pieces[pick].begin(), pieces[pick].end());
      } else {
        bytes.push_back(static_cast<uint8_t>(random()));
      }
    }
    ExpectSameVerdicts(bytes);
    if (HasFatalFailure()) return;
  }
  // The generator must exercise both verdicts of both walks.
  EXPECT_GT(utf8Yes, samples / 20);
  EXPECT_LT(utf8Yes, samples - samples / 20);
  EXPECT_GT(jpYes, samples / 20);
  EXPECT_LT(jpYes, samples - samples / 20);
}

}  // namespace
