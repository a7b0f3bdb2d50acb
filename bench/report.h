// report.h - the one table (or JSON object) that a benchmark run prints:
// each row's throughput, its ratio to memcpy, its target and whether the
// run met it.
//
// Targets are ratios to other rows of the same run, so that they hold on a
// machine of any speed; the report states them and never fails on them.
#ifndef TQ_BENCH_REPORT_H
#define TQ_BENCH_REPORT_H

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pairs.h"

namespace tqbench {

struct Row {
  std::string name;
  double mbPerS = -1;        // input megabytes (10^6 bytes) per second; < 0: none
  double microsPerDoc = -1;  // per-document rows; < 0: none
  std::string figure;        // what a row that is not a throughput measured
  std::string error;         // why the row has no figure
  std::string target;        // filled by the report, or by rows that judge themselves
  std::string achieved;      // the figure the target is judged on
  int met = -1;              // 1 met, 0 missed, -1 no target
};

// Collects the benchmark runs as rows instead of printing them, and tells
// stderr which row has just finished, for a run that takes a while.
class RowCollector : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context &context) override;
  void ReportRuns(const std::vector<Run> &runs) override;
  std::vector<Row> &rows() { return rows_; }

 private:
  std::vector<Row> rows_;
};

// Judges the rows against their targets (those not judged yet).
void ApplyTargets(std::vector<Row> &rows);

void PrintTable(const std::vector<Row> &rows, const std::string &caption);
// The rows keyed by name, and the goals (pairs.h) under "goals".
void PrintJson(const std::vector<Row> &rows, const std::vector<Goal> &goals);

}  // namespace tqbench

#endif  // TQ_BENCH_REPORT_H
