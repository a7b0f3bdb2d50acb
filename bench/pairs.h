// pairs.h - judging a goal as a ratio of two measurements taken side by
// side: the row and its baseline run in turns (A, B, A, B, ...) in one
// process, each turn timed on its own, and the verdict comes from the median
// of the per-turn ratios. A neighbour that slows the machine for a while
// slows both sides of the turns it falls on, so two runs agree far better
// than two separately measured figures would.
#ifndef TQ_BENCH_PAIRS_H
#define TQ_BENCH_PAIRS_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tqbench {

// One side of a pair: a sample runs the work once (or a fixed number of
// times) and returns the seconds it took; `bytes` is the input one sample
// covers. An empty `error` means the side can run.
struct Side {
  std::function<double()> sample;
  double bytes = 0;
  std::string error;
};

// How a goal compares the row with its baseline.
enum class Compare {
  kSpeedAtLeast,  // row MB/s >= factor x baseline MB/s
  kTimeAtMost,    // row time per byte <= factor x baseline time per byte
};

struct Goal {
  std::string name;      // the key in the report
  std::string row;       // what is judged
  std::string baseline;  // what it is measured against
  Compare compare = Compare::kSpeedAtLeast;
  double factor = 1;
  bool judged = true;  // false: the ratio is reported, not judged

  // Filled in by the run.
  double ratio = -1;  // median of the per-turn ratios (speed or time, as compared)
  double rowMbPerS = -1;
  double baselineMbPerS = -1;
  int turns = 0;
  int met = -1;  // 1 met, 0 missed, -1 not judged
  std::string error;
};

// A goal on the row against the baseline, named "row/baseline"; with
// judged false the ratio is only reported.
Goal MakeGoal(const std::string &row, const std::string &baseline, Compare compare, double factor,
              bool judged = true);

// Runs `turns` interleaved turns of the two sides and fills the goal in.
void RunPair(const Side &row, const Side &baseline, int turns, Goal *goal);

// A side that runs `run` enough times per sample that one sample takes at
// least `sampleSeconds` (measured once beforehand).
Side RepeatedSide(std::function<void()> run, double bytes, double sampleSeconds);

// The seconds `run` takes.
double Seconds(const std::function<void()> &run);

// "≥ 0.5 × memcpy", "≤ 5 × time of bytetext_prose_64k", "vs iconv".
std::string GoalTarget(const Goal &goal);
// "0.62×" or "3.10× the time".
std::string GoalAchieved(const Goal &goal);

void PrintGoalTable(const std::vector<Goal> &goals);

// The report's formatting: printf of one number, a JSON string (quotes and
// backslashes escaped) and a JSON number (null below 0).
std::string Format(const char *format, double value);
std::string JsonQuoted(const std::string &text);
std::string JsonNumber(double value);
// The goals as the members of a JSON array, one per line, each line
// starting with `indent`.
std::string GoalsJson(const std::vector<Goal> &goals, const std::string &indent);

}  // namespace tqbench

#endif  // TQ_BENCH_PAIRS_H
