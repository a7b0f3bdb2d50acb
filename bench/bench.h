// bench.h - what the parts of the benchmark binary share: the run's
// settings, the document cache, and the registration of each group of
// benchmarks.
//
// Every benchmark reports the input bytes of one iteration in the counter
// "bytes" (and per-document ones the documents in "documents"), from which
// the report computes MB/s on wall time.
#ifndef TQ_BENCH_BENCH_H
#define TQ_BENCH_BENCH_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "corpus.h"
#include "pairs.h"
#include "report.h"

namespace tqbench {

// Which tqdump runs measure its peak resident size: none, the 8 MB file
// alone, or the 8 MB and the 1 GB file.
enum class RssRuns { kNone, kSmallOnly, kAll };

struct Config {
  size_t documentSize = size_t{64} << 20;  // the throughput documents
  uint32_t documents = 100000;             // the per-document run
  bool quick = false;
  bool json = false;
  RssRuns rss = RssRuns::kAll;
  bool pin = true;  // run every row on one CPU
  std::string pluginPath;
  std::string tqdumpPath;
  // The goals: interleaved turns per goal, the least time of one sample,
  // and a substring that picks goals by name (empty: all of them).
  bool goals = true;
  int turns = 9;
  double sampleSeconds = 0.05;
  std::string goalFilter;
  // --end-to-end: the commands on files of this size.
  bool endToEnd = false;
  size_t fileSize = size_t{32} << 20;
};

// Detection samples: documents just over 64 KB, so that the reader takes a
// 65536-byte sample.
inline constexpr size_t kSampleSize = 65536;
inline constexpr size_t kSampleDocumentSize = kSampleSize + 4096;

// The output buffer sizes of the throughput runs, and the one the baselines
// and the other runs use (tqdump's default).
inline constexpr uint32_t kBufferSizes[] = {256, 4096, 65536, 1u << 20};
inline constexpr uint32_t kDefaultBuffer = 65536;

// "64k" for 65536, "1m" for 1 MiB.
std::string SizeSuffix(size_t bytes);

// The document of the kind and size, generated on first use and kept for
// the whole run.
const std::vector<uint8_t> &Document(Kind kind, size_t size);

void SetBytes(benchmark::State &state, size_t bytesPerIteration);

// One iteration of a row: made once (documents generated, hosts set up,
// the path checked), then run as often as the timing needs. A work that
// cannot run says why in `error`.
struct Work {
  std::function<void()> run;
  size_t bytes = 0;        // input bytes of one run
  uint32_t documents = 0;  // documents of one run, for per-document rows
  std::string error;
};
using WorkFactory = std::function<Work()>;

// Every row by name, in the order of the table. `iterations`: a fixed count
// for Google Benchmark, 0 to let it choose.
void AddRow(const std::string &name, WorkFactory factory, uint64_t iterations = 0);
// The work of a registered row; an error when there is no such row.
Work MakeWork(const std::string &name);
// The registered rows as Google Benchmark rows.
void RegisterRowsWithBenchmark();

void AddBaselineRows(const Config &config);
void AddPathRows(const Config &config);
void AddDetectionRows(const Config &config);

// The reader's paths, as the rows name them.
struct PathCase {
  const char *name;
  Kind kind;
  int32_t defaultCharset;  // the host's default, which byte text falls back to
  bool filter;             // DocumentInfo turns the control filter on
  int32_t expectedCode;    // what DetectCharset must give for this path
  // The host declares TQ_HOSTFLAG_UTF8_LENGTHS (the reference host does;
  // the rows without it time the CharLength call per character).
  bool utf8Lengths = false;
};
extern const std::vector<PathCase> kPathCases;
// One whole document of the path's kind and `size` through the reader in
// the lean host, with output buffers of `bufferSize` bytes.
// With `pluginPath` the host allows the language-detection plug-in and
// loads it from there, as tqdump's default does.
Work PathWork(const PathCase &path, uint32_t bufferSize, size_t size,
              const std::string &pluginPath = std::string());

// A side of a goal that runs a row's work (pairs.h).
Side WorkSide(const Work &work, double sampleSeconds);
// The in-process goals, each measured in interleaved turns.
std::vector<Goal> RunInProcessGoals(const Config &config);
// --end-to-end: tqdump against the reader in process, iconv, cat and
// uchardet then iconv, on generated files; its rows and goals.
void RunEndToEnd(const Config &config, std::vector<Row> &rows, std::vector<Goal> &goals);

// The rows measured outside Google Benchmark: pool bytes per document and
// tqdump's peak resident size.
void AddMemoryRows(const Config &config, std::vector<Row> &rows);

}  // namespace tqbench

#endif  // TQ_BENCH_BENCH_H
