// report.cpp - rows from benchmark runs, the targets, and the two ways of
// printing them.
#include "report.h"

#include <cstdio>
#include <string_view>

namespace tqbench {
namespace {

// Turns Google Benchmark runs into rows, compares rows with one another, and prints them as a
// table or a JSON object. RowCollector gathers the rows while the benchmarks run; ApplyTargets
// then fills in targets and verdicts, and the printers only read them. It therefore has to run
// after the last row is collected, since references are looked up by name, and before printing.
// Missing counters read as 0, and negative figures stand for "none".
double Counter(const benchmark::BenchmarkReporter::Run &run, const char *name) {
  const auto it = run.counters.find(name);
  return it == run.counters.end() ? 0.0 : it->second.value;
}

const Row *Find(const std::vector<Row> &rows, std::string_view name) {
  for (const Row &row : rows) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

double RatioToMemcpy(const std::vector<Row> &rows, const Row &row) {
  const Row *memcpyRow = Find(rows, "memcpy");
  // Without a usable memcpy row there is nothing to divide by; the -1 shows as a dash in the table
  // and null in JSON.
  if (memcpyRow == nullptr || memcpyRow->mbPerS <= 0 || row.mbPerS < 0) return -1;
  return row.mbPerS / memcpyRow->mbPerS;
}

// Every other detection row is compared with uchardet on the same samples,
// without a target: on all-ASCII text uchardet takes a fast path of its
// own, and the target is about the mix of kinds.
constexpr std::string_view kDetectPrefixes[] = {"detect_off_", "detect_on_"};

constexpr const char *kPerDocumentRow = "per_document_1k";
constexpr double kPerDocumentMaxMicros = 2.0;

// With a factor of 0 the row is only compared, not judged.
void JudgeRatio(const std::vector<Row> &rows, Row &row, const std::string &reference,
                double factor) {
  // Set before the lookup, so the row still names its reference when that one was not run or has
  // no rate.
  row.target = factor > 0 ? Format("≥ %g × ", factor) + reference : "vs " + reference;
  const Row *ref = Find(rows, reference);
  if (ref == nullptr || ref->mbPerS <= 0 || row.mbPerS < 0) return;
  const double ratio = row.mbPerS / ref->mbPerS;
  row.achieved = Format("%.2f×", ratio);
  // With factor 0 met stays -1, and a row at 300 MB/s against 200 MB/s just reports "1.50×".
  if (factor > 0) row.met = ratio >= factor ? 1 : 0;
}

std::string Number(double value, const char *format) {
  return value < 0 ? std::string("—") : Format(format, value);
}

std::string TargetCell(const Row &row) {
  std::string cell = row.target;
  const std::string &detail = !row.error.empty() ? "skipped: " + row.error : row.achieved;
  // Target and detail share one cell, as in "vs uchardet_x: 1.50×"; a row without a target shows
  // the detail alone.
  if (!detail.empty()) cell += (cell.empty() ? "" : ": ") + detail;
  // The figure is a fallback, used only when there is no target, error or achieved value.
  if (cell.empty() && !row.figure.empty()) cell = row.figure;
  return cell.empty() ? "—" : cell;
}

const char *MetCell(const Row &row) {
  if (row.met < 0) return "—";
  return row.met != 0 ? "yes" : "NO";
}

// The table's columns: names left-aligned, figures right-aligned, widths
// counted in characters so that the UTF-8 signs do not shift the columns.
struct Column {
  size_t width;
  bool right;
};
// Line picks the column by cell position, so these must stay in the order of PrintTable's cells,
// and a line may not have more cells than there are entries here.
constexpr Column kColumns[] = {{32, false}, {9, true}, {8, true}, {56, false}, {4, false}};

size_t Characters(const std::string &text) {
  size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

std::string Line(const std::vector<std::string> &cells, char fill = ' ') {
  std::string line = "|";
  for (size_t i = 0; i < cells.size(); ++i) {
    const size_t used = Characters(cells[i]);
    // An overlong cell is not cut; it pushes the rest of its line to the right.
    const std::string pad(kColumns[i].width > used ? kColumns[i].width - used : 0, fill);
    line += fill;
    line += kColumns[i].right ? pad + cells[i] : cells[i] + pad;
    // The fill also replaces the spaces beside the cell, so empty cells filled with '-' form an
    // unbroken rule, 34 dashes for the 32-wide column.
    line += fill;
    line += '|';
  }
  return line;
}

}  // namespace

bool RowCollector::ReportContext(const Context &context) {
  std::fprintf(stderr, "running the benchmarks on %d CPUs at %.0f MHz\n", context.cpu_info.num_cpus,
               context.cpu_info.cycles_per_second / 1e6);
  // Returning false would tell the library not to run the benchmarks.
  return true;
}

// With repetitions, the best of them stands for the row: on a shared
// machine the slower ones measured the neighbours as well.
void RowCollector::ReportRuns(const std::vector<Run> &runs) {
  bool measured = false;
  for (const Run &run : runs) {
    // Repetitions also bring aggregate entries such as mean and median, which are not measurements
    // of their own.
    if (run.run_type != Run::RT_Iteration) continue;
    measured = true;
    Row row;
    // The bare function name carries no repetition suffix, so repetitions of a benchmark share it
    // and can be merged below.
    row.name = run.run_name.function_name;
    if (run.error_occurred) {
      row.error = run.error_message;
    } else if (run.real_accumulated_time > 0) {
      const double iterations = static_cast<double>(run.iterations);
      // The counter holds bytes per iteration: 1,000,000 bytes over 200 iterations in 0.5 s gives
      // 400 MB/s.
      row.mbPerS = Counter(run, "bytes") * iterations / run.real_accumulated_time / 1e6;
      const double documents = Counter(run, "documents");
      if (documents > 0) {
        // 1000 iterations of one document in 0.002 s give 2 µs per document.
        row.microsPerDoc = run.real_accumulated_time / (iterations * documents) * 1e6;
      }
    }
    // Only the last row is compared, so repetitions must arrive one after another. A failed run
    // keeps a rate of -1, so any measured repetition replaces it and it never replaces a measured
    // one.
    if (!rows_.empty() && rows_.back().name == row.name) {
      if (row.mbPerS > rows_.back().mbPerS) rows_.back() = row;
      continue;
    }
    rows_.push_back(std::move(row));
  }
  if (measured) {
    // A measured run has either added a row or been merged into the last one, so back() exists
    // here.
    const Row &row = rows_.back();
    std::fprintf(stderr, "  %-32s %s\n", row.name.c_str(),
                 row.error.empty() ? Number(row.mbPerS, "%.1f MB/s").c_str() : row.error.c_str());
  }
}

void ApplyTargets(std::vector<Row> &rows) {
  for (Row &row : rows) {
    // Rows that judged themselves keep their own target and verdict.
    if (!row.target.empty()) continue;
    for (const std::string_view prefix : kDetectPrefixes) {
      if (row.target.empty() && row.name.compare(0, prefix.size(), prefix) == 0) {
        // The prefix is swapped for the reference's: "detect_on_x" is compared with "uchardet_x".
        JudgeRatio(rows, row, "uchardet_" + row.name.substr(prefix.size()), 0);
      }
    }
    if (row.name == kPerDocumentRow) {
      row.target = Format("≤ %g µs/doc", kPerDocumentMaxMicros);
      // Here lower is better: 1.8 µs meets the limit and 2.3 µs misses it. An unmeasured row shows
      // the target without a verdict.
      if (row.microsPerDoc >= 0) {
        row.achieved = Format("%.2f µs", row.microsPerDoc);
        row.met = row.microsPerDoc <= kPerDocumentMaxMicros ? 1 : 0;
      }
    }
  }
}

void PrintTable(const std::vector<Row> &rows, const std::string &caption) {
  std::printf("%s\n\n", caption.c_str());
  std::printf("%s\n", Line({"benchmark", "MB/s", "× memcpy", "target", "met?"}).c_str());
  std::printf("%s\n", Line({"", "", "", "", ""}, '-').c_str());
  for (const Row &row : rows) {
    std::printf("%s\n",
                Line({row.name, Number(row.mbPerS, "%.1f"),
                      Number(RatioToMemcpy(rows, row), "%.3f"), TargetCell(row), MetCell(row)})
                    .c_str());
  }
}

void PrintJson(const std::vector<Row> &rows, const std::vector<Goal> &goals) {
  // The comma after the goals array is written only if rows follow, as JSON forbids a trailing
  // one.
  std::printf("{\n  \"goals\": [\n%s  ]%s\n", GoalsJson(goals, "    ").c_str(),
              rows.empty() ? "" : ",");
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row &row = rows[i];
    std::string fields = "\"mb_per_s\": " + JsonNumber(row.mbPerS) +
                         ", \"ratio_to_memcpy\": " + JsonNumber(RatioToMemcpy(rows, row));
    // From here on, fields without a value are left out, whereas the two above are present in each
    // row and become null.
    if (row.microsPerDoc >= 0) fields += ", \"us_per_doc\": " + JsonNumber(row.microsPerDoc);
    if (!row.figure.empty()) fields += ", \"figure\": " + JsonQuoted(row.figure);
    if (!row.target.empty()) fields += ", \"target\": " + JsonQuoted(row.target);
    if (!row.achieved.empty()) fields += ", \"achieved\": " + JsonQuoted(row.achieved);
    if (row.met >= 0) fields += std::string(", \"met\": ") + (row.met != 0 ? "true" : "false");
    if (!row.error.empty()) fields += ", \"error\": " + JsonQuoted(row.error);
    std::printf("  %s: {%s}%s\n", JsonQuoted(row.name).c_str(), fields.c_str(),
                i + 1 < rows.size() ? "," : "");
  }
  std::printf("}\n");
}

}  // namespace tqbench
