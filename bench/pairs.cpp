// pairs.cpp - interleaved turns, medians, and how goals are printed.
#include "pairs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace tqbench {
namespace {

// Times two pieces of work in alternation, reduces the timings to figures on a Goal, and prints
// goals as a table or as JSON. MakeGoal sets up the question, RunPair fills in the answer, and
// GoalTarget and GoalAchieved word both for the reports. A negative figure means "no value":
// Median gives -1 for an empty list, and the printers turn negative figures into a dash or null.
double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

std::string Format(const char *format, double value) {
  // The format must consume exactly one double. Results over 63 characters are cut, since snprintf
  // never writes past the buffer.
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string JsonQuoted(const std::string &text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Six significant digits, so 1234567 prints as 1.23457e+06, which is still a valid JSON number.
std::string JsonNumber(double value) { return value < 0 ? "null" : Format("%.6g", value); }

Goal MakeGoal(const std::string &row, const std::string &baseline, Compare compare, double factor,
              bool judged) {
  Goal goal;
  goal.name = row + "/" + baseline;
  goal.row = row;
  goal.baseline = baseline;
  goal.compare = compare;
  goal.factor = factor;
  goal.judged = judged;
  return goal;
}

double Seconds(const std::function<void()> &run) {
  // A steady clock never steps backwards, so an adjustment of the system time cannot distort the
  // figure.
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Side RepeatedSide(std::function<void()> run, double bytes, double sampleSeconds) {
  // One run to warm the caches, one to see how long a run takes.
  run();
  // The floor keeps the division below from dividing by zero when the run is too short for the
  // clock to see.
  const double once = std::max(Seconds(run), 1e-9);
  // Rounded up, and at least one run: for a 0.05 s sample, a run of 0.02 s gives ceil(2.5) = 3
  // runs.
  const auto times = static_cast<int>(std::max(1.0, std::ceil(sampleSeconds / once)));
  Side side;
  // Scaled with the repeat count, so that bytes divided by sample seconds remains a true rate.
  side.bytes = bytes * times;
  // The closure takes ownership of the work, so the Side can outlive this call. The clock is read
  // around the whole loop, not around each run.
  side.sample = [run = std::move(run), times] {
    return Seconds([&] {
      for (int i = 0; i < times; ++i) run();
    });
  };
  return side;
}

void RunPair(const Side &row, const Side &baseline, int turns, Goal *goal) {
  // When both sides have an error, the row's is the one reported. The figures keep their unset
  // values.
  if (!row.error.empty() || !baseline.error.empty()) {
    goal->error =
        !row.error.empty() ? goal->row + ": " + row.error : goal->baseline + ": " + baseline.error;
    return;
  }
  std::vector<double> ratios;
  std::vector<double> rowRates;
  std::vector<double> baselineRates;
  for (int turn = 0; turn < turns; ++turn) {
    const double a = row.sample();
    const double b = baseline.sample();
    // One bad sample discards the whole pair, including turns already measured, because nothing is
    // stored in the figures until the loop ends.
    if (a <= 0 || b <= 0) {
      goal->error = "a sample failed";
      return;
    }
    const double rowRate = row.bytes / a;
    const double baselineRate = baseline.bytes / b;
    rowRates.push_back(rowRate / 1e6);
    baselineRates.push_back(baselineRate / 1e6);
    // Time per byte is the inverse of speed, so the quotient is flipped: a row at 200 MB/s against
    // a baseline at 1000 MB/s gives 5, five times the time.
    ratios.push_back(goal->compare == Compare::kSpeedAtLeast ? rowRate / baselineRate
                                                             : baselineRate / rowRate);
  }
  goal->turns = turns;
  // The three medians are taken separately, so the ratio need not equal the quotient of the two
  // printed rates.
  goal->ratio = Median(ratios);
  goal->rowMbPerS = Median(rowRates);
  goal->baselineMbPerS = Median(baselineRates);
  if (goal->judged) {
    goal->met = goal->compare == Compare::kSpeedAtLeast ? (goal->ratio >= goal->factor ? 1 : 0)
                                                        : (goal->ratio <= goal->factor ? 1 : 0);
  }
}

std::string GoalTarget(const Goal &goal) {
  if (!goal.judged) return "vs " + goal.baseline;
  if (goal.compare == Compare::kSpeedAtLeast) {
    return Format("≥ %g × ", goal.factor) + goal.baseline;
  }
  return Format("≤ %g × the time of ", goal.factor) + goal.baseline;
}

std::string GoalAchieved(const Goal &goal) {
  // The error comes first because a skipped goal also has a negative ratio, and the dash would
  // hide the reason.
  if (!goal.error.empty()) return "skipped: " + goal.error;
  if (goal.ratio < 0) return "—";
  return Format(goal.compare == Compare::kSpeedAtLeast ? "%.3f×" : "%.3f× the time", goal.ratio);
}

void PrintGoalTable(const std::vector<Goal> &goals) {
  int turns = 0;
  // Skipped goals still hold 0 turns, so the maximum gives the count of those that ran.
  for (const Goal &g : goals) turns = std::max(turns, g.turns);
  std::printf(
      "\nGoals: each row and its baseline measured in %d interleaved turns; the verdict "
      "is the median of the per-turn ratios.\n\n",
      turns);
  std::printf("| %-40s | %-48s | %-24s | %9s | %9s | %-4s |\n", "row", "target", "measured",
              "row MB/s", "base MB/s", "met?");
  // Each rule is two longer than its column, to cover the spaces beside the cell.
  std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(42, '-').c_str(), std::string(50, '-').c_str(),
              std::string(26, '-').c_str(), std::string(11, '-').c_str(),
              std::string(11, '-').c_str(), std::string(6, '-').c_str());
  for (const Goal &g : goals) {
    const std::string target = GoalTarget(g);
    const std::string achieved = GoalAchieved(g);
    // Pad by characters, not bytes: the signs are several bytes of UTF-8.
    const auto pad = [](const std::string &text, size_t width) {
      size_t n = 0;
      // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so "≥" adds one, not
      // three.
      for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
      // Longer text is kept whole; the test stops the unsigned subtraction from wrapping round.
      return text + std::string(width > n ? width - n : 0, ' ');
    };
    std::printf("| %s | %s | %s | %9s | %9s | %-4s |\n", pad(g.row, 40).c_str(),
                pad(target, 48).c_str(), pad(achieved, 24).c_str(),
                g.rowMbPerS < 0 ? "—" : Format("%.1f", g.rowMbPerS).c_str(),
                g.baselineMbPerS < 0 ? "—" : Format("%.1f", g.baselineMbPerS).c_str(),
                g.met < 0 ? "—" : (g.met != 0 ? "yes" : "NO"));
  }
}

std::string GoalsJson(const std::vector<Goal> &goals, const std::string &indent) {
  std::string out;
  for (size_t i = 0; i < goals.size(); ++i) {
    const Goal &g = goals[i];
    out += indent + "{\"goal\": " + JsonQuoted(g.name) + ", \"row\": " + JsonQuoted(g.row) +
           ", \"baseline\": " + JsonQuoted(g.baseline) + ", \"compare\": " +
           JsonQuoted(g.compare == Compare::kSpeedAtLeast ? "speed_at_least" : "time_at_most") +
           ", \"factor\": " + (g.judged ? JsonNumber(g.factor) : "null") +
           ", \"target\": " + JsonQuoted(GoalTarget(g)) + ", \"ratio\": " + JsonNumber(g.ratio) +
           ", \"row_mb_per_s\": " + JsonNumber(g.rowMbPerS) +
           ", \"baseline_mb_per_s\": " + JsonNumber(g.baselineMbPerS) +
           ", \"turns\": " + std::to_string(g.turns) +
           ", \"met\": " + (g.met < 0 ? "null" : (g.met != 0 ? "true" : "false"));
    if (!g.error.empty()) out += ", \"error\": " + JsonQuoted(g.error);
    // JSON allows no comma after the last element. The caller supplies the enclosing brackets.
    out += std::string("}") + (i + 1 < goals.size() ? "," : "") + "\n";
  }
  return out;
}

}  // namespace tqbench
