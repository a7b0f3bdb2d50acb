// The tests' recording host itself: its fault plan and its failure
// callback, on which the fault tests and the fuzz targets rely.
#include "recording_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_document.h"

namespace {

using tqtest::FaultPlan;
using tqtest::RecordingHost;

// Which of a fixed sequence of calls fail under a plan: "a" Allocate, "s"
// OpenStream, "o" the stream's Open, "r" Read; a capital letter for a call
// that failed.
std::string Outcomes(const FaultPlan &plan, const std::string &calls) {
  RecordingHost host;
  host.document = {0x61, 0x62, 0x63, 0x64, 0x65, 0x66};
  HostServices *s = host.services();
  // Opened before the plan is set, so this call neither fails nor uses up the countdown. Opened
  // after it, the case "sosso" with a countdown of 2 would lose its first count here and fail at
  // "s" instead of "o".
  HostStream *stream = s->OpenStream(s, nullptr);
  host.Plan(plan);
  std::string out;
  std::vector<void *> blocks;
  for (char c : calls) {
    bool failed = false;
    uint8_t byte = 0;
    switch (c) {
      case 'a': {
        void *block = s->Allocate(&s->memoryPool, 8);
        failed = block == nullptr;
        if (!failed) blocks.push_back(block);
        break;
      }
      case 's':
        failed = s->OpenStream(s, nullptr) == nullptr;
        break;
      case 'o':
        failed = stream->Open(stream) == 0;
        break;
      default: {
        // Each read takes one byte, and no case has more successful reads than the document's six
        // bytes, so a result other than 1 comes from the plan and not from the end of the
        // document.
        const int32_t got = stream->Read(stream, &byte, 1);
        failed = got != 1;
        // A failed read must give exactly the plan's readResult; the text returned here matches no
        // expected outcome, so the comparison fails and shows the value.
        if (failed && got != plan.readResult) return "read gave " + std::to_string(got);
        break;
      }
    }
    out += failed ? static_cast<char>(c - 'a' + 'A') : c;
  }
  for (void *block : blocks) s->Free(&s->memoryPool, block);
  return out;
}

TEST(RecordingHostFaultPlan, CountsThePlannedOperationsTogether) {
  // The planned kinds share one countdown, and other calls leave it alone. In the last case, "a"
  // and "r" count 1 and 2, "s" passes uncounted, the second "a" is the third and fails, and being
  // persistent the plan fails the next "r" too, while "o" still passes. A countdown of 0 acts like
  // 1.
  const struct {
    FaultPlan plan;
    const char *calls;
    const char *outcomes;
  } cases[] = {
      {{}, "asorar", "asorar"},
      {{.operations = FaultPlan::kAllocate}, "aaa", "Aaa"},
      {{.operations = FaultPlan::kAllocate, .countdown = 2}, "araa", "arAa"},
      {{.operations = FaultPlan::kAllocate, .countdown = 0}, "aa", "Aa"},
      {{.operations = FaultPlan::kRead, .countdown = 3, .persistent = true}, "rrarrr", "rraRRR"},
      {{.operations = FaultPlan::kRead, .persistent = true, .readResult = -7}, "rr", "RR"},
      {{.operations = FaultPlan::kOpenStream | FaultPlan::kOpen, .countdown = 2}, "sosso", "sOsso"},
      {{.operations = FaultPlan::kAllocate | FaultPlan::kRead, .countdown = 3, .persistent = true},
       "oarsaro",
       "oarsARo"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Outcomes(c.plan, c.calls), c.outcomes) << c.calls << " / " << c.outcomes;
  }
}

TEST(RecordingHostFaultPlan, APlanStartsItsCountdownWhenGiven) {
  RecordingHost host;
  HostServices *s = host.services();
  void *first = s->Allocate(&s->memoryPool, 4);
  host.Plan({.operations = FaultPlan::kAllocate});
  EXPECT_EQ(s->Allocate(&s->memoryPool, 4), nullptr);
  // An empty plan ends the faults.
  host.Plan({});
  void *third = s->Allocate(&s->memoryPool, 4);
  EXPECT_NE(third, nullptr);
  // The refused allocation is logged but takes no serial number, so the next block is #2.
  EXPECT_EQ(host.logText(),
            "pool.allocate(4) -> #1\npool.allocate(4) -> null\n"
            "pool.allocate(4) -> #2\n");
  s->Free(&s->memoryPool, first);
  s->Free(&s->memoryPool, third);
}

TEST(RecordingHostFailures, GoToTheHostsCallback) {
  RecordingHost host;
  std::vector<std::string> failures;
  host.onFailure = [&failures](const std::string &what) { failures.push_back(what); };
  HostServices *s = host.services();
  void *block = s->Allocate(&s->memoryPool, 4);
  EXPECT_EQ(s->Free(&s->memoryPool, block), 1);
  // Only this second free reports a failure, and it still returns 0 to the caller.
  EXPECT_EQ(s->Free(&s->memoryPool, block), 0);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "pool.free of a block the pool does not hold (double free?)");

  // The run loop reports through it as well: a document that needs more
  // fill calls than it may make.
  failures.clear();
  host.document.assign(20000, 0x61);
  // Two fills of 4096 bytes hold 8192 at most, well short of the 20000 letters.
  tqtest::RunOptions options;
  options.bufferSize = 4096;
  options.maxCalls = 2;
  const tqtest::RunResult run = tqtest::RunDocument(host, options);
  EXPECT_EQ(run.calls.size(), 2u);
  EXPECT_EQ(failures, std::vector<std::string>{"no end after 2 calls"});
}

}  // namespace
