// The byte-text building blocks on their own: the run-end search in all its
// versions, the keep table, and the one-pass filter against the in-place
// compaction it replaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bytetext/control_filter.h"
#include "bytetext/scan_kernel.h"
#include "core/records.h"
#include "record_pictures.h"

namespace {

using tqtest::Hex;
using tqtest::ToHex;

// Every version in both forms, against the plain search. The copying form
// must leave the run at dst and write nothing past dst + (end - p).
using Scan = const uint8_t *(*)(uint8_t *, const uint8_t *, const uint8_t *);
struct Version {
  const char *name;
  Scan find;
  Scan copy;
  uint32_t needs;  // the instruction sets it runs on; not run where missing
};
const Version kVersions[] = {
    {"scalar", tq::ScanScalar<false>, tq::ScanScalar<true>, 0},
    {"words", tq::ScanSwar<false>, tq::ScanSwar<true>, 0},
#if TQ_X86
    {"sse2", tq::ScanSse2<false>, tq::ScanSse2<true>, tq::cpu::kSse2},
    {"avx2", tq::ScanAvx2<false>, tq::ScanAvx2<true>, tq::cpu::kAvx2},
#endif
};

const uint8_t *PlainRunEnd(const uint8_t *p, const uint8_t *end) {
  while (p < end && !(*p == 0x09 || *p == 0x0A || *p == 0x0C || *p == 0x0D || *p == 0x1A)) ++p;
  return p;
}

void CheckWindow(const uint8_t *p, const uint8_t *end, const std::string &where) {
  const uint8_t *expected = PlainRunEnd(p, end);
  const auto length = static_cast<size_t>(end - p);
  for (const Version &v : kVersions) {
    if ((tq::cpu::Features() & v.needs) != v.needs) continue;
    ASSERT_EQ(v.find(nullptr, p, end), expected) << v.name << " " << where;
    std::vector<uint8_t> dst(length + 16, 0xEE);
    ASSERT_EQ(v.copy(dst.data(), p, end), expected) << v.name << " copy " << where;
    ASSERT_TRUE(std::equal(p, expected, dst.begin())) << v.name << " copy " << where;
    for (size_t i = length; i < dst.size(); ++i) ASSERT_EQ(dst[i], 0xEE) << v.name << " " << where;
  }
  ASSERT_EQ(tq::FindRunEnd(p, end), expected) << where;
}

TEST(RunEndSearch, AllVersionsAgreeOnEveryWindow) {
  // Bytes around every boundary the versions care about: the five run ends,
  // their neighbours, other bytes below 20, and bytes with the high bit set
  // (which a careless flag test mistakes for small ones).
  const uint8_t kPool[] = {0x09, 0x0A, 0x0C, 0x0D, 0x1A, 0x08, 0x0B, 0x0E, 0x19, 0x1B, 0x1F,
                           0x20, 0x00, 0x89, 0x8A, 0x8C, 0x8D, 0x9A, 0xA0, 0xFF, 0x41, 0x7F};
  std::mt19937 rng(0x5CA4);
  std::vector<uint8_t> bytes(200);
  for (int round = 0; round < 45; ++round) {
    // Sparse rounds leave long stretches of ordinary text between run ends.
    const unsigned density = round % 3 == 0 ? 2 : round % 3 == 1 ? 40 : 400;
    for (auto &b : bytes) {
      b = rng() % density == 0 ? kPool[rng() % sizeof kPool]
                               : static_cast<uint8_t>('a' + rng() % 26);
    }
    for (size_t from = 0; from < 40; ++from) {
      for (size_t to = from; to <= bytes.size(); to += 1 + to % 7) {
        CheckWindow(bytes.data() + from, bytes.data() + to,
                    std::to_string(round) + " " + std::to_string(from) + " " + std::to_string(to));
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(RunEndSearch, ExactlyFiveByteValuesEndARun) {
  // Each byte value at every position of a window longer than one block of
  // the widest version.
  for (int b = 0; b < 256; ++b) {
    for (size_t at = 0; at < 33; ++at) {
      std::vector<uint8_t> text(33, 'x');
      text[at] = static_cast<uint8_t>(b);
      CheckWindow(text.data(), text.data() + text.size(),
                  "byte " + std::to_string(b) + " at " + std::to_string(at));
      if (HasFatalFailure()) return;
    }
  }
}

// Every version of the control-byte list against the plain rule: the bytes
// below 20 in [from, to), but an LF right after a CR (at offset 0 there is
// no byte before it); nothing written past the slack.
using List = int32_t (*)(const uint8_t *, int32_t, int32_t, uint16_t *);
struct ListVersion {
  const char *name;
  List list;
  uint32_t needs;
};
const ListVersion kListVersions[] = {
    {"scalar", tq::ListScalar, 0},          {"words", tq::ListSwar, 0},
#if TQ_X86
    {"sse2", tq::ListSse2, tq::cpu::kSse2}, {"avx2", tq::ListAvx2, tq::cpu::kAvx2 | tq::cpu::kBmi},
#endif
    {"chosen", tq::ListControlBytes, 0},
};

std::vector<uint16_t> PlainList(const std::vector<uint8_t> &bytes, int32_t from, int32_t to) {
  std::vector<uint16_t> found;
  for (int32_t at = from; at < to; ++at) {
    const bool pairedLf = bytes[at] == 0x0A && at > 0 && bytes[at - 1] == 0x0D;
    if (bytes[at] < 0x20 && !pairedLf) found.push_back(static_cast<uint16_t>(at));
  }
  return found;
}

void CheckList(const std::vector<uint8_t> &bytes, int32_t from, int32_t to,
               const std::string &where) {
  const std::vector<uint16_t> expected = PlainList(bytes, from, to);
  constexpr uint16_t kCanary = 0xEEEE;
  for (const ListVersion &v : kListVersions) {
    if ((tq::cpu::Features() & v.needs) != v.needs) continue;
    std::vector<uint16_t> found(static_cast<size_t>(to - from + tq::kListSlack) + 4, kCanary);
    const int32_t count = v.list(bytes.data(), from, to, found.data());
    ASSERT_EQ(std::vector<uint16_t>(found.begin(), found.begin() + count), expected)
        << v.name << " " << where;
    for (size_t i = static_cast<size_t>(to - from + tq::kListSlack); i < found.size(); ++i) {
      ASSERT_EQ(found[i], kCanary) << v.name << " wrote past the slack " << where;
    }
  }
}

TEST(ControlByteList, AllVersionsAgreeOnEveryWindow) {
  // Run ends, CR LF pairs, other bytes below 20 and bytes that a careless
  // test mistakes for them, dense and sparse, in windows that start at 0
  // and anywhere after, so that a pair can straddle a window's start.
  const uint8_t kPool[] = {0x09, 0x0A, 0x0C, 0x0D, 0x1A, 0x00, 0x1F, 0x0D,
                           0x0A, 0x20, 0x8A, 0x8D, 0x9F, 0xFF, 0x7F};
  std::mt19937 rng(0x11575);
  std::vector<uint8_t> bytes(420);
  for (int round = 0; round < 30; ++round) {
    const unsigned density = round % 3 == 0 ? 2 : round % 3 == 1 ? 30 : 300;
    for (auto &b : bytes) {
      b = rng() % density == 0 ? kPool[rng() % sizeof kPool]
                               : static_cast<uint8_t>('a' + rng() % 26);
    }
    // CR LF pairs at every block edge the versions use.
    if (round % 5 == 4) {
      for (size_t at = 15; at + 1 < bytes.size(); at += 16) {
        bytes[at] = 0x0D;
        bytes[at + 1] = 0x0A;
      }
    }
    for (int32_t from = 0; from < 70; from += 1 + from % 5) {
      for (auto to = from; to <= static_cast<int32_t>(bytes.size());
           to += to < 140 ? 1 : 1 + to % 11) {
        CheckList(bytes, from, to,
                  std::to_string(round) + " " + std::to_string(from) + " " + std::to_string(to));
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(ControlByteList, EachByteValueAndEachPairAtEveryPosition) {
  // One byte value, then a CR LF pair, at every position of two of the
  // widest version's blocks.
  for (int b = 0; b < 256; ++b) {
    for (int32_t at = 0; at < 260; ++at) {
      std::vector<uint8_t> text(260, 'x');
      text[static_cast<size_t>(at)] = static_cast<uint8_t>(b);
      CheckList(text, 0, 260, "byte " + std::to_string(b) + " at " + std::to_string(at));
      if (b == 0x0D && at + 1 < 260) {
        text[static_cast<size_t>(at) + 1] = 0x0A;
        CheckList(text, 0, 260, "CR LF at " + std::to_string(at));
        CheckList(text, at + 1, 260, "the LF of CR LF first at " + std::to_string(at));
      }
      if (HasFatalFailure()) return;
    }
  }
}

TEST(KeepTable, DropsControlBytesAndFourOthers) {
  int passing = 0;
  for (int b = 0; b < 256; ++b) passing += tq::keepTable[b];
  EXPECT_EQ(passing, 222);
  for (int b : {0x00, 0x08, 0x0B, 0x0C, 0x0E, 0x1A, 0x1F, 0x7F, 0x81, 0x8D, 0x8F, 0x90}) {
    EXPECT_EQ(tq::keepTable[b], 0) << b;
  }
  for (int b : {0x09, 0x0A, 0x0D, 0x20, 0x7E, 0x80, 0x82, 0x8C, 0x8E, 0x91, 0x9D, 0xFF}) {
    EXPECT_EQ(tq::keepTable[b], 1) << b;
  }
}

TEST(KeepTable, EachCharsetKeepsTheBytesOfItsCharacters) {
  // Per charset: what passes beyond windows-1252's table. 81, 8D, 8F and 90
  // are letters outside windows-1252; ISO-2022 needs 0E, 0F and 1B.
  const std::vector<int> letters = {0x81, 0x8D, 0x8F, 0x90};
  const std::vector<int> iso2022 = {0x0E, 0x0F, 0x1B, 0x81, 0x8D, 0x8F, 0x90};
  const struct {
    int32_t charset;
    std::vector<int> alsoPassing;
  } cases[] = {
      {0, {}},      {1252, {}},    {1250, letters}, {1251, letters}, {1256, letters},
      {1, letters}, {94, letters}, {55, iso2022},   {57, iso2022},
  };
  for (const auto &c : cases) {
    const tq::KeepTable &table = tq::KeepTableFor(c.charset);
    for (int b = 0; b < 256; ++b) {
      const bool also =
          std::find(c.alsoPassing.begin(), c.alsoPassing.end(), b) != c.alsoPassing.end();
      EXPECT_EQ(table[b], also ? 1 : tq::keepTable[b]) << "charset " << c.charset << " byte " << b;
    }
  }
}

// The compaction the one-pass filter replaces: skip the dropped bytes in
// front, then move the tail one place forward over each dropped byte.
std::vector<uint8_t> CompactInPlace(std::vector<uint8_t> run) {
  size_t start = 0;
  while (start < run.size() && tq::keepTable[run[start]] == 0) ++start;
  size_t end = run.size();
  for (size_t at = start; at < end;) {
    if (tq::keepTable[run[at]] != 0) {
      ++at;
      continue;
    }
    for (size_t k = at; k + 1 < end; ++k) run[k] = run[k + 1];
    --end;
  }
  return {run.begin() + static_cast<std::ptrdiff_t>(start),
          run.begin() + static_cast<std::ptrdiff_t>(end)};
}

std::vector<uint8_t> Filtered(const std::vector<uint8_t> &run) {
  std::vector<uint8_t> out(run.size() + TQ_TEXT_RECORD_OVERHEAD);
  uint8_t *end = tq::EmitFilteredRun(out.data(), out.data() + out.size(), run.data(),
                                     static_cast<int32_t>(run.size()), tq::keepTable);
  EXPECT_NE(end, nullptr);
  if (end == nullptr) return {};
  out.resize(static_cast<size_t>(end - out.data()));
  return out;
}

std::vector<uint8_t> TextRecordOf(const std::vector<uint8_t> &text) {
  if (text.empty()) return {};
  std::vector<uint8_t> out(text.size() + TQ_TEXT_RECORD_OVERHEAD);
  tq::WriteTextRecord(out.data(), text.data(), static_cast<uint32_t>(text.size()));
  return out;
}

TEST(EmitFilteredRun, WritesThePassingBytesAsOneRecord) {
  struct Case {
    const char *run;
    const char *text;  // "" for no record
  } cases[] = {
      {"00 01 7F", ""},
      {"00 41 00 42", "41 42"},
      {"41 81 9D 8F 42", "41 9D 42"},
      {"09 0A 0C 0D 1A 41", "09 0A 0D 41"},
      {"41 42 43", "41 42 43"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ToHex(Filtered(Hex(c.run))), ToHex(TextRecordOf(Hex(c.text)))) << c.run;
  }
}

TEST(EmitFilteredRun, MatchesTheInPlaceCompaction) {
  std::mt19937 rng(0xF117E6);
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> run(1 + rng() % 300);
    const unsigned dropEvery = 1 + rng() % 8;
    for (auto &b : run) {
      b = rng() % dropEvery == 0 ? static_cast<uint8_t>(rng() % 0x20)
                                 : static_cast<uint8_t>(rng() % 256);
    }
    ASSERT_EQ(Filtered(run), TextRecordOf(CompactInPlace(run))) << ToHex(run);
  }
}

TEST(EmitFilteredRun, NeverPassesTheEndItIsGiven) {
  // 41 00 42 43 00: the record holds 41 42 43, 12 bytes.
  const auto run = Hex("41 00 42 43 00");
  for (size_t room = 0; room <= 13; ++room) {
    std::vector<uint8_t> out(room + 8, 0xEE);
    uint8_t *const end = out.data() + room;
    uint8_t *after = tq::EmitFilteredRun(out.data(), end, run.data(), 5, tq::keepTable);
    if (room >= 12) {
      EXPECT_EQ(after, out.data() + 12) << room;
    } else {
      EXPECT_EQ(after, nullptr) << room;
    }
    for (size_t i = room; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << room;

    // How far the run gets: past 00 only once 42 has found room as well.
    const tq::FilteredText text =
        tq::FilterIntoRecord(out.data(), end, run.data(), 5, tq::keepTable);
    const int32_t keptRoom = room < 9 ? 0 : static_cast<int32_t>(room) - 9;
    const int32_t kept = keptRoom < 3 ? keptRoom : 3;
    const int32_t taken[] = {0, 2, 3, 5};
    EXPECT_EQ(text.kept, kept) << room;
    EXPECT_EQ(text.taken, taken[kept]) << room;
  }
}

}  // namespace
