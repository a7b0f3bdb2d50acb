// goals.cpp - the goals of the in-process run, each a row against its
// baseline in interleaved turns (pairs.h).
#include <string>
#include <vector>

#include "bench.h"
#include "pairs.h"

namespace tqbench {
namespace {

std::vector<Goal> InProcessGoals() {
  const Compare speed = Compare::kSpeedAtLeast;
  const Compare time = Compare::kTimeAtMost;
  std::vector<Goal> goals = {
      MakeGoal("bytetext_prose_64k", "memcpy", speed, 0.5),
      MakeGoal("utf8_cjk_64k", "iconv_utf8_validate_cjk", speed, 2),
      // The Unicode paths against the host's own calls over the same text:
      // the floor no splitter that makes those calls can pass.
      MakeGoal("utf8_latin_64k", "host_charlength_utf8_latin", speed, 0.9),
      MakeGoal("utf8_cjk_64k", "host_charlength_utf8_cjk", speed, 0.9),
      MakeGoal("utf32le_64k", "host_floor_utf32le", speed, 0.9),
      MakeGoal("utf32be_64k", "host_floor_utf32be", speed, 0.9),
      MakeGoal("utf8_latin_64k", "iconv_utf8_validate", speed, 0, false),
      MakeGoal("utf32le_64k", "iconv_utf32le_to_utf8", speed, 0, false),
      MakeGoal("utf32be_64k", "iconv_utf32be_to_utf8", speed, 0, false),
      // UTF-16, which the reader converts itself, against iconv doing the same.
      MakeGoal("utf16le_64k", "iconv_utf16le_to_utf8", speed, 1),
      MakeGoal("utf16be_64k", "iconv_utf16be_to_utf8", speed, 1),
      // What bounds those two: the host's CharLength calls over the text,
      // which the path must make, against the reader and against iconv.
      MakeGoal("utf16le_64k", "host_floor_utf16le", speed, 0, false),
      MakeGoal("utf16be_64k", "host_floor_utf16be", speed, 0, false),
      MakeGoal("host_floor_utf16le", "iconv_utf16le_to_utf8", speed, 0, false),
      MakeGoal("host_floor_utf16be", "iconv_utf16be_to_utf8", speed, 0, false),
      MakeGoal("detect_off_64k", "uchardet_64k", speed, 100),
      // A host with the UTF-8 lengths flag: the split measures characters
      // itself, against iconv's validation and against the same path making
      // a CharLength call per character.
      MakeGoal("utf8_latin_lane_64k", "iconv_utf8_validate", speed, 3),
      MakeGoal("utf8_latin_lane_64k", "utf8_latin_64k", speed, 0, false),
      MakeGoal("utf8_cjk_lane_64k", "iconv_utf8_validate_cjk", speed, 0, false),
      MakeGoal("utf16le_lane_64k", "iconv_utf16le_to_utf8", speed, 0, false),
      MakeGoal("utf16be_lane_64k", "iconv_utf16be_to_utf8", speed, 0, false),
      MakeGoal("utf32le_lane_64k", "iconv_utf32le_to_utf8", speed, 0, false),
  };
  // Small buffers without slow corners, on every path.
  for (const PathCase &c : kPathCases) {
    const std::string name = c.name;
    goals.push_back(MakeGoal(name + "_4k", name + "_64k", time, 1.5));
    goals.push_back(MakeGoal(name + "_256", name + "_64k", time, 5));
  }
  return goals;
}

}  // namespace

Side WorkSide(const Work &work, double sampleSeconds) {
  if (!work.error.empty() || !work.run) {
    Side side;
    side.error = work.error.empty() ? "no such row" : work.error;
    return side;
  }
  return RepeatedSide(work.run, static_cast<double>(work.bytes), sampleSeconds);
}

std::vector<Goal> RunInProcessGoals(const Config &config) {
  std::vector<Goal> goals;
  for (Goal goal : InProcessGoals()) {
    if (!config.goalFilter.empty() && goal.name.find(config.goalFilter) == std::string::npos) {
      continue;
    }
    std::fprintf(stderr, "  goal %-48s", goal.name.c_str());
    const Side row = WorkSide(MakeWork(goal.row), config.sampleSeconds);
    const Side baseline = WorkSide(MakeWork(goal.baseline), config.sampleSeconds);
    RunPair(row, baseline, config.turns, &goal);
    std::fprintf(stderr, " %s\n", GoalAchieved(goal).c_str());
    goals.push_back(goal);
  }
  return goals;
}

}  // namespace tqbench
