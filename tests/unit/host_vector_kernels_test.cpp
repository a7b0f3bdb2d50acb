// The host's vector kernels (toolkit/vector_kernels.h) and the conversions
// built on them: every form this processor runs held to the scalar one over
// random and adversarial text, the UTF-8 check and the UTF-32 conversion
// held to their scalar twins.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "toolkit/charset_services.h"
#include "toolkit/utf8.h"
#include "toolkit/vector_kernels.h"

namespace {

using tqhost::KernelForm;

std::vector<KernelForm> FormsHere() {
  std::vector<KernelForm> forms;
  for (const KernelForm form :
       {KernelForm::kScalar, KernelForm::kSse2, KernelForm::kSsse3, KernelForm::kAvx2}) {
    if (tqhost::HasKernelForm(form)) forms.push_back(form);
  }
  return forms;
}

// Text to throw at the kernels: ASCII with, at random places, the bytes
// that matter (a top bit alone, leads, continuations, bytes that begin
// nothing, a character cut by the end).
std::vector<uint8_t> AdversarialUtf8(std::mt19937 &random, size_t size) {
  static const std::vector<std::vector<uint8_t>> pieces = {{0x80},
                                                           {0xFF},
                                                           {0xC0, 0x80},
                                                           {0xC2, 0x80},
                                                           {0xDF, 0xBF},
                                                           {0xE0, 0x9F, 0x80},
                                                           {0xE0, 0xA0, 0x80},
                                                           {0xED, 0xA0, 0x80},
                                                           {0xED, 0x9F, 0xBF},
                                                           {0xEF, 0xBF, 0xBD},
                                                           {0xF0, 0x8F, 0xBF, 0xBF},
                                                           {0xF0, 0x90, 0x80, 0x80},
                                                           {0xF4, 0x90, 0x80, 0x80},
                                                           {0xF4, 0x8F, 0xBF, 0xBF},
                                                           {0xC3},
                                                           {0xE2, 0x82},
                                                           {0x7F},
                                                           {0x00}};
  std::vector<uint8_t> text;
  std::uniform_int_distribution<int> ascii(0x20, 0x7E);
  const int density = std::uniform_int_distribution<int>(1, 64)(random);
  while (text.size() < size) {
    if (std::uniform_int_distribution<int>(0, density)(random) == 0) {
      const auto &piece = pieces[random() % pieces.size()];
      text.insert(text.end(), piece.begin(), piece.end());
    } else {
      text.push_back(static_cast<uint8_t>(ascii(random)));
    }
  }
  text.resize(size);
  return text;
}

TEST(HostVectorKernels, EveryFormMeasuresAsciiAndChecksUtf8AsTheScalarOneDoes) {
  std::mt19937 random(27);
  for (int round = 0; round < 3000; ++round) {
    const size_t size = random() % 300;
    std::vector<uint8_t> text = AdversarialUtf8(random, size);
    if (round % 3 == 0) {  // random bytes, whatever they are
      for (auto &b : text) b = static_cast<uint8_t>(random());
    }
    // Every start, so that the loads fall at every alignment.
    for (size_t from = 0; from < std::min<size_t>(size, 40); ++from) {
      const size_t expected =
          tqhost::AsciiPrefixIn(KernelForm::kScalar, text.data() + from, size - from);
      for (const KernelForm form : FormsHere()) {
        ASSERT_EQ(tqhost::AsciiPrefixIn(form, text.data() + from, size - from), expected)
            << static_cast<int>(form) << " round " << round << " from " << from;
      }
    }
    const size_t wellFormed =
        tqhost::WellFormedUtf8PrefixIn(KernelForm::kScalar, text.data(), size);
    for (const KernelForm form : FormsHere()) {
      ASSERT_EQ(tqhost::WellFormedUtf8PrefixIn(form, text.data(), size), wellFormed)
          << static_cast<int>(form) << " round " << round;
    }
    ASSERT_EQ(tqhost::WellFormedUtf8Prefix(text.data(), size), wellFormed);
  }
  // Well-formed text of every length of character with one fault (or none)
  // anywhere: the vector forms run far before they meet it.
  std::uniform_int_distribution<uint32_t> scalar(0, 0x10FFFF);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const size_t size = random() % 1000;
    while (text.size() < size) {
      uint32_t c = round % 2 == 0 ? scalar(random) : static_cast<uint32_t>(0x20 + random() % 0x200);
      if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
      if (c < 0x80) {
        text += static_cast<char>(c);
      } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | c >> 6);
        text += static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | c >> 12);
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        text += static_cast<char>(0xF0 | c >> 18);
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    if (!text.empty() && round % 5 != 0) {
      static const uint8_t faults[] = {0x80, 0xBF, 0xC0, 0xC1, 0xE0, 0xED, 0xF0, 0xF4, 0xF5, 0xFF};
      text[random() % text.size()] = static_cast<char>(faults[random() % sizeof faults]);
    }
    const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
    const size_t expected = tqhost::WellFormedUtf8PrefixIn(KernelForm::kScalar, bytes, text.size());
    for (const KernelForm form : FormsHere()) {
      ASSERT_EQ(tqhost::WellFormedUtf8PrefixIn(form, bytes, text.size()), expected)
          << static_cast<int>(form) << " round " << round;
    }
  }
  // A top bit in each place of a long run.
  std::vector<uint8_t> run(200, 'a');
  for (size_t at = 0; at < run.size(); ++at) {
    run[at] = 0x80;
    for (const KernelForm form : FormsHere()) {
      EXPECT_EQ(tqhost::AsciiPrefixIn(form, run.data(), run.size()), at);
    }
    run[at] = 'a';
  }
}

// The units as UTF-32 in a byte order.
std::vector<uint8_t> Utf32Bytes(const std::vector<uint32_t> &units, bool bigEndian) {
  std::vector<uint8_t> bytes;
  for (const uint32_t c : units) {
    for (int k = 0; k < 4; ++k) {
      bytes.push_back(static_cast<uint8_t>(c >> (bigEndian ? 24 - 8 * k : 8 * k)));
    }
  }
  return bytes;
}

// UTF-32 units that try the conversion: runs of ASCII, or of ASCII and
// two-byte characters, broken by each edge of the ranges, in both byte
// orders.
std::vector<uint8_t> AdversarialUtf32(std::mt19937 &random, size_t units, bool bigEndian) {
  static const uint32_t edges[] = {0x7F,    0x80,     0x7FF,    0x800,      0xD7FF,     0xD800,
                                   0xDBFF,  0xDC00,   0xDFFF,   0xE000,     0xFFFD,     0xFFFF,
                                   0x10000, 0x10FFFF, 0x110000, 0x80000041, 0x00010041, 0x4100};
  std::vector<uint8_t> bytes;
  const int density = std::uniform_int_distribution<int>(1, 40)(random);
  const bool twoByte = random() % 2 == 0;
  for (size_t i = 0; i < units; ++i) {
    uint32_t c = static_cast<uint32_t>(0x20 + random() % 0x5F);
    if (twoByte && random() % 3 == 0) c = static_cast<uint32_t>(0x80 + random() % 0x780);
    if (std::uniform_int_distribution<int>(0, density)(random) == 0) {
      c = edges[random() % (sizeof edges / sizeof edges[0])];
    }
    for (int k = 0; k < 4; ++k) {
      bytes.push_back(static_cast<uint8_t>(c >> (bigEndian ? 24 - 8 * k : 8 * k)));
    }
  }
  return bytes;
}

TEST(HostVectorKernels, Utf32ConversionAgreesWithItsScalarTwin) {
  std::mt19937 random(53);
  for (int round = 0; round < 4000; ++round) {
    const bool bigEndian = (round & 1) != 0;
    const size_t units = random() % 120;
    std::vector<uint8_t> source = AdversarialUtf32(random, units, bigEndian);
    source.resize(source.size() + random() % 4);  // a partial unit at the end
    const auto length = static_cast<uint32_t>(source.size());
    // Room that cuts anywhere, or enough for everything.
    const uint32_t room = round % 4 == 0 ? static_cast<uint32_t>(random() % (4 * units + 1))
                                         : static_cast<uint32_t>(4 * units + 4);
    std::vector<uint8_t> scalar(room + 1, 0xAA);
    std::vector<uint8_t> vector(room + 1, 0xAA);
    const uint32_t expected =
        tqhost::Utf32ToUtf8Scalar(source.data(), length, bigEndian, scalar.data(), room, '?');
    const uint32_t written =
        tqhost::Utf32ToUtf8(source.data(), length, bigEndian, vector.data(), room, '?');
    ASSERT_EQ(written, expected) << "round " << round;
    ASSERT_EQ(std::vector<uint8_t>(vector.begin(), vector.begin() + written),
              std::vector<uint8_t>(scalar.begin(), scalar.begin() + written))
        << "round " << round;
    ASSERT_EQ(vector[room], 0xAA) << "round " << round;  // nothing past the room

    // The kernel itself, every form against the scalar one.
    std::vector<uint8_t> expectedAscii(units + 1);
    const size_t asciiUnits = tqhost::AsciiUtf32PrefixIn(KernelForm::kScalar, source.data(), units,
                                                         bigEndian, expectedAscii.data());
    for (const KernelForm form : FormsHere()) {
      std::vector<uint8_t> got(units + 1);
      ASSERT_EQ(tqhost::AsciiUtf32PrefixIn(form, source.data(), units, bigEndian, got.data()),
                asciiUnits)
          << static_cast<int>(form) << " round " << round;
      ASSERT_EQ(std::string(got.begin(), got.begin() + static_cast<ptrdiff_t>(asciiUnits)),
                std::string(expectedAscii.begin(),
                            expectedAscii.begin() + static_cast<ptrdiff_t>(asciiUnits)));
      ASSERT_EQ(got[units], 0) << "written past the room, round " << round;
    }
  }
}

// What ShortUtf32Prefix gives, unit by unit.
std::string ShortUtf32Model(const std::vector<uint32_t> &units, size_t count, size_t room,
                            size_t *taken) {
  std::string out;
  size_t n = 0;
  for (; n < count; ++n) {
    const uint32_t c = units[n];
    if (c >= 0x800) break;
    std::string character(1, static_cast<char>(c));
    if (c >= 0x80)
      character = {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    if (out.size() + character.size() > room) break;
    out += character;
  }
  *taken = n;
  return out;
}

// Every form this processor runs over `units` cut to `count` units and
// `room` bytes, at an aligned and a misaligned address, against the model:
// units taken, bytes written, nothing stored at or past the room.
void ExpectShortUtf32AsTheModel(const std::vector<uint32_t> &units, size_t count, size_t room,
                                const std::string &what) {
  size_t expectedUnits = 0;
  const std::string expected = ShortUtf32Model(units, count, room, &expectedUnits);
  for (const bool bigEndian : {false, true}) {
    for (const size_t shift : {0, 3}) {
      std::vector<uint8_t> source(shift, 0xAA);
      const std::vector<uint8_t> bytes = Utf32Bytes(units, bigEndian);
      source.insert(source.end(), bytes.begin(), bytes.end());
      for (const KernelForm form : FormsHere()) {
        std::vector<uint8_t> destination(room + 40, 0xEE);
        const tqhost::ShortUtf32Run run = tqhost::ShortUtf32PrefixIn(
            form, source.data() + shift, count, bigEndian, destination.data(), room);
        const std::string where = "form " + std::to_string(static_cast<int>(form)) +
                                  (bigEndian ? " BE " : " LE ") + what + " count " +
                                  std::to_string(count) + " room " + std::to_string(room);
        ASSERT_EQ(run.units, expectedUnits) << where;
        ASSERT_EQ(std::string(destination.begin(),
                              destination.begin() + static_cast<ptrdiff_t>(run.bytes)),
                  expected)
            << where;
        for (size_t i = room; i < destination.size(); ++i)
          ASSERT_EQ(destination[i], 0xEE) << where << " past the room, byte " << i;
      }
    }
  }
}

TEST(HostVectorKernels, ShortUtf32RunsAgreeWhereverTwoByteUnitsStopsAndTheRoomFall) {
  // Two-byte units in every set of places of an eight-unit block, the block
  // at the start of the first and the second half of a sixteen-unit step
  // and across the two, under every room.
  const uint32_t kTwoByte[] = {0x80, 0xE9, 0xFF, 0x100, 0x3A9, 0x416, 0x5D0, 0x7FF};
  for (uint32_t set = 0; set < 256; ++set) {
    for (const size_t place : {0, 8, 4}) {
      std::vector<uint32_t> units;
      for (uint32_t i = 0; i < 40; ++i) units.push_back(i * 37 % 0x80);
      for (size_t lane = 0; lane < 8; ++lane)
        if ((set >> lane & 1) != 0) units[place + lane] = kTwoByte[(set + lane) % 8];
      for (size_t room = 0; room <= 81; room += room < 40 ? 1 : 7)
        ExpectShortUtf32AsTheModel(units, 40, room,
                                   "set " + std::to_string(set) + " at " + std::to_string(place));
    }
  }
  // Units that end the run at every place of a 72-unit window of mixed one-
  // and two-byte units: 0x800, the surrogates and units beyond Unicode, and
  // those whose low half alone, or whose saturated pack, reads as a short
  // unit. The window cut at every count, then (for every fourth place) the
  // room at every byte.
  const uint32_t kStops[] = {0x800,      0xFFF,      0xD800,     0xDFFF,     0xFFFF,
                             0x10000,    0x10041,    0x110000,   0x7FFFFFFF, 0x80000041,
                             0xFFFF0041, 0xFFFFFFFF, 0x00410000, 0x8000};
  std::mt19937 random(32);
  for (const uint32_t stop : kStops) {
    for (size_t at = 0; at <= 72; ++at) {  // 72: no stop
      std::vector<uint32_t> units;
      for (size_t i = 0; i < 72; ++i)
        units.push_back(
            static_cast<uint32_t>(random() % 2 == 0 ? random() % 0x80 : 0x80 + random() % 0x780));
      if (at < 72) units[at] = stop;
      const std::string what = "stop " + std::to_string(stop) + " at " + std::to_string(at);
      for (size_t count = 0; count <= 72; ++count)
        ExpectShortUtf32AsTheModel(units, count, 200, what);
      if (at % 4 != 0) continue;
      for (size_t room = 0; room <= 146; ++room) ExpectShortUtf32AsTheModel(units, 72, room, what);
    }
  }
}

}  // namespace
