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
#include <string>
#include <vector>

#include "corpus.h"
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
};

// Detection samples: documents just over 64 KB, so that the reader takes a
// 65536-byte sample.
inline constexpr size_t kSampleSize = 65536;
inline constexpr size_t kSampleDocumentSize = kSampleSize + 4096;

// The output buffer sizes of the throughput runs, and the one the baselines
// and the other runs use.
inline constexpr uint32_t kBufferSizes[] = {4096, 65536, 1u << 20};
inline constexpr uint32_t kDefaultBuffer = 65536;

// "64k" for 65536, "1m" for 1 MiB.
std::string SizeSuffix(size_t bytes);

// The document of the kind and size, generated on first use and kept for
// the whole run.
const std::vector<uint8_t> &Document(Kind kind, size_t size);

void SetBytes(benchmark::State &state, size_t bytesPerIteration);

void RegisterBaselines(const Config &config);
void RegisterPaths(const Config &config);
void RegisterDetection(const Config &config);

// The rows measured outside Google Benchmark: pool bytes per document and
// tqdump's peak resident size.
void AddMemoryRows(const Config &config, std::vector<Row> &rows);

}  // namespace tqbench

#endif  // TQ_BENCH_BENCH_H
