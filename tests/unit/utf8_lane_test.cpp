// The UTF-8 fast lane (TQ_HOSTFLAG_UTF8_LENGTHS): its walk in every version
// against the plain one, the records of whole documents with the flag set
// and clear compared byte for byte, and the CharLength calls either way.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/cpu_features.h"
#include "recording_host.h"
#include "run_document.h"
#include "unicode/utf8_scan.h"

namespace {

using tqtest::RecordingHost;
using tqtest::RunDocument;
using tqtest::RunOptions;
using tqtest::RunResult;

// The documented rule, written out apart from the code.
int32_t RuleLength(uint8_t lead) {
  static const int32_t kByHighNibble[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 0};
  if (lead < 0xF0) return kByHighNibble[lead >> 4];
  return lead < 0xF8 ? 4 : lead < 0xFC ? 5 : 6;
}

// The walk with one CharLength call per character, as the splitter makes it
// without the flag: where it stops and the last length it stepped by.
const uint8_t *PlainWalk(const uint8_t *p, const uint8_t *limit, int32_t *lastLength) {
  while (p < limit && *p != 0x09 && *p != 0x0A && *p != 0x0D) {
    *lastLength = RuleLength(*p);
    p += *lastLength;
  }
  return p;
}

struct ScanVersion {
  const char *name;
  tq::utf8::ScanForm scan;
  uint32_t needs;  // the instruction sets it runs on; not run where missing
};
const ScanVersion kScanVersions[] = {
    {"scalar", tq::utf8::ScanScalar, 0},
#if TQ_X86
    {"sse2", tq::utf8::ScanSse2, tq::cpu::kSse2},
    {"avx2", tq::utf8::ScanAvx2, tq::cpu::kAvx2},
#endif
    {"chosen", tq::utf8::ChosenScan(), 0},
};

TEST(Utf8Lane, EveryVersionStopsWhereTheCharacterWalkStops) {
  // Stops, lead bytes of every length, continuation bytes and bytes that
  // are neither, sparse and dense, with the limit at every place of the
  // window: a stop inside a long character does not count, and the walk may
  // step past the limit by the last character only.
  const uint8_t kPool[] = {0x09, 0x0A, 0x0D, 0x0C, 0x00, 0x7F, 0x80, 0xBF, 0xC0,
                           0xC3, 0xDF, 0xE0, 0xE2, 0xEF, 0xF0, 0xF4, 0xF7, 0xF8,
                           0xFB, 0xFC, 0xFF, 0x0B, 0x1A, 0x89, 0x8A, 0x8D};
  std::mt19937 random(0x0F8);
  std::vector<uint8_t> bytes(140);
  for (int round = 0; round < 120; ++round) {
    const unsigned density = round % 4 == 0 ? 2 : round % 4 == 1 ? 12 : round % 4 == 2 ? 50 : 400;
    for (uint8_t &b : bytes) {
      b = random() % density == 0 ? kPool[random() % sizeof kPool]
                                  : static_cast<uint8_t>('a' + random() % 26);
    }
    // The text holds six bytes past the window, as the splitter's text
    // holds the rest of a character that the limit cuts.
    for (size_t from = 0; from < 34; ++from) {
      for (size_t limit = from; limit + 6 <= bytes.size(); ++limit) {
        const uint8_t *const p = bytes.data() + from;
        const uint8_t *const end = bytes.data() + limit;
        int32_t expectedLength = -1;
        const uint8_t *const expected = PlainWalk(p, end, &expectedLength);
        for (const ScanVersion &v : kScanVersions) {
          if ((tq::cpu::Features() & v.needs) != v.needs) continue;
          int32_t length = -1;
          const uint8_t *const got = v.scan(p, end, &length);
          ASSERT_EQ(got - p, expected - p)
              << v.name << " round " << round << " " << from << "-" << limit;
          if (got > end) {
            ASSERT_EQ(length, expectedLength) << v.name << " round " << round;
          }
        }
      }
    }
  }
}

TEST(Utf8Lane, EveryStopSearchStopsWhereTheCharacterWalkStopsInWellFormedText) {
  // Well-formed text of characters of every length with stops and other
  // control bytes, the limit at every place of the window, inside a
  // character too: the search finds the walk's stop, or the limit, from
  // where the caller steps on to the character's end as the walk does.
  const char *const kPieces[] = {
      "a",     "\t",      "\n", "\r", "\f", "\x1A", "\xC3\xA9", "\xE2\x80\x99", "\xF0\x9F\x98\x80",
      "word ", "\xC2\x85"};
  struct StopVersion {
    const char *name;
    tq::utf8::FindStopForm find;
    uint32_t needs;
  };
  const StopVersion kVersions[] = {
    {"scalar", tq::utf8::FindStopScalar, 0},
#if TQ_X86
    {"sse2", tq::utf8::FindStopSse2, tq::cpu::kSse2},
    {"avx2", tq::utf8::FindStopAvx2, tq::cpu::kAvx2},
#endif
    {"chosen", tq::utf8::ChosenFindStop(), 0},
  };
  std::mt19937 random(0x57);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const unsigned sparse = round % 3 == 0 ? 2 : round % 3 == 1 ? 9 : 60;
    while (text.size() < 150) {
      text += random() % sparse == 0 ? kPieces[random() % std::size(kPieces)] : "x";
    }
    const auto *const bytes = reinterpret_cast<const uint8_t *>(text.data());
    const uint8_t *const end = bytes + text.size();
    for (size_t from = 0; from < 40; ++from) {
      if ((bytes[from] & 0xC0) == 0x80) continue;  // walks begin at a character
      for (size_t limit = from; limit <= 120; ++limit) {
        const uint8_t *const p = bytes + from;
        int32_t length = -1;
        const uint8_t *const expected = PlainWalk(p, bytes + limit, &length);
        for (const StopVersion &v : kVersions) {
          if ((tq::cpu::Features() & v.needs) != v.needs) continue;
          const uint8_t *got = v.find(p, bytes + limit);
          if (got == bytes + limit) {
            while (got < end && (*got & 0xC0) == 0x80) ++got;
          }
          ASSERT_EQ(got - p, expected - p)
              << v.name << " round " << round << " " << from << "-" << limit;
        }
      }
    }
  }
}

// --- whole documents ---------------------------------------------------------

class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(engine_); }

 private:
  std::mt19937 engine_;
};

// Text that exercises the splitter: words, accented letters, CJK and
// emoji, tabs and every line end, long lines past a refill, stray and cut
// bytes, marks, and runs of bytes below 20 that are not stops.
std::string MakeText(Random &random, size_t size) {
  using namespace std::string_literals;
  static const std::string kPieces[] = {"word "s,
                                        "Gr\xC3\xBC\xC3\x9F"
                                        "e "s,
                                        "\xE4\xB8\xAD\xE6\x96\x87"s,
                                        "\xF0\x9F\x98\x80"s,
                                        "\t"s,
                                        "\n"s,
                                        "\r"s,
                                        "\r\n"s,
                                        "\n\r"s,
                                        "\xEF\xBB\xBF"s,
                                        "\x80"s,
                                        "\xBF"s,
                                        "\xC0"s,
                                        "\xC1\n"s,
                                        "\xE2\x82"s,
                                        "\xF0\x9F"s,
                                        "\xF8\x41\x42\x43\x44"s,
                                        "\xFC\t\t\t\t\t"s,
                                        "\xFF"s,
                                        "\x0C"s,
                                        "\x1A"s,
                                        "\0"s,
                                        "\xE0\r\n"s};
  std::string text;
  const uint32_t style = random.Below(4);
  while (text.size() < size) {
    if (style == 0 || random.Below(8) == 0) {
      text += std::string(1 + random.Below(style == 0 ? 6000 : 90), "abcdefgh"[random.Below(8)]);
    }
    text += kPieces[random.Below(sizeof kPieces / sizeof kPieces[0])];
  }
  text.resize(size);
  return text;
}

// Mostly small buffers, so that the budget stops many runs midway.
uint32_t PickSize(Random &random) {
  switch (random.Below(8)) {
    case 0:
    case 1:
      return 20 + random.Below(200);
    case 2:
    case 3:
    case 4:
      return 200 + random.Below(1000);
    case 5:
      return 1000 + random.Below(5000);
    case 6:
      return 4000 + random.Below(200);
    default:
      return 60000 + random.Below(10000);
  }
}

struct LaneRun {
  RunResult result;
  int charLengthCalls = 0;
};

LaneRun Convert(const std::string &text, int32_t mode, uint32_t flags, uint32_t seed,
                int32_t shortReads) {
  RecordingHost host;
  host.document.assign(text.begin(), text.end());
  host.shortReadMax = shortReads;
  host.logReads = false;
  HostServices *const services = host.services();
  services->defaultCharset = TQ_CHARSET_UTF8;
  services->hostFlags = flags;
  LaneRun run;
  const auto measure = host.charLength;
  host.charLength = [&run, measure](const uint8_t *at, int32_t charset) {
    ++run.charLengthCalls;
    return measure(at, charset);
  };
  RunOptions options;
  options.detect = false;
  options.stopOnStatus = false;
  options.maxCalls = 200000;
  options.bufferSizeFor = [seed](int call) {
    Random random(seed * 7919u + static_cast<uint32_t>(call));
    return PickSize(random);
  };
  options.prepare = [mode](ReaderContext *context) { context->unicode->byteOrderMode = mode; };
  run.result = RunDocument(host, options);
  return run;
}

TEST(Utf8Lane, RecordsAreTheSameWithTheFlagSetOrClear) {
  // Many documents through every Unicode mode, with buffer sizes that change
  // from call to call and streams that deliver a few bytes a read: every
  // call's status, percent and bytes agree. The four-byte modes go through
  // the host's conversion, UTF-16 through the reader's.
  Random random(2027);
  int documents = 0;
  for (int round = 0; round < 400; ++round) {
    const size_t size = round % 10 == 0 ? 40000 + random.Below(30000) : random.Below(9000);
    const std::string text = MakeText(random, size);
    const int32_t mode = static_cast<int32_t>(random.Below(5));
    const int32_t shortReads =
        random.Below(3) == 0 ? 1 + static_cast<int32_t>(random.Below(700)) : 0;
    const uint32_t seed = random.Below(1u << 30);
    const LaneRun clear = Convert(text, mode, TQ_HOSTFLAG_LANG_DETECT, seed, shortReads);
    const LaneRun set =
        Convert(text, mode, TQ_HOSTFLAG_LANG_DETECT | TQ_HOSTFLAG_UTF8_LENGTHS, seed, shortReads);
    const std::string where = "round " + std::to_string(round) + " mode " + std::to_string(mode) +
                              " size " + std::to_string(size);
    ASSERT_EQ(set.result.calls.size(), clear.result.calls.size()) << where;
    for (size_t i = 0; i < set.result.calls.size(); ++i) {
      const tqtest::FillCall &a = set.result.calls[i];
      const tqtest::FillCall &b = clear.result.calls[i];
      ASSERT_EQ(a.status, b.status) << where << " call " << i;
      ASSERT_EQ(a.percent, b.percent) << where << " call " << i;
      ASSERT_EQ(a.bufferSize, b.bufferSize) << where << " call " << i;
      ASSERT_EQ(a.bytes, b.bytes) << where << " call " << i;
    }
    ASSERT_EQ(set.charLengthCalls, 0) << where;
    if (!text.empty()) {
      ASSERT_GT(clear.charLengthCalls, 0) << where;
    }
    ++documents;
  }
  EXPECT_EQ(documents, 400);
}

TEST(Utf8Lane, CharLengthIsCalledPerCharacterOnlyWithoutTheFlag) {
  // One call per character that is not a tab or line end, and none with the
  // flag; a mark at the start is skipped unmeasured. The host answers 1 for
  // every byte here, so that the count does not depend on its rule.
  const struct {
    std::string text;
    int calls;
  } cases[] = {
      {"ab\tc\r\nd", 4},
      {"\xEF\xBB\xBFx\xC3\xA9\n", 3},  // x, C3, A9
      {std::string(5000, 'a'), 5000},
      {"\t\n\r", 0},
  };
  for (const auto &c : cases) {
    for (const uint32_t flags : {0u, TQ_HOSTFLAG_UTF8_LENGTHS}) {
      RecordingHost host;
      host.document.assign(c.text.begin(), c.text.end());
      host.services()->defaultCharset = TQ_CHARSET_UTF8;
      host.services()->hostFlags = flags;
      int calls = 0;
      host.charLength = [&calls](const uint8_t *, int32_t) {
        ++calls;
        return 1;
      };
      RunOptions options;
      options.detect = false;
      RunDocument(host, options);
      EXPECT_EQ(calls, flags == 0 ? c.calls : 0) << c.text.size() << " flags " << flags;
    }
  }
}

}  // namespace
