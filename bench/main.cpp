// main.cpp - the benchmark binary: its own options, the rows of every
// group, one Google Benchmark run, the memory rows, the goals, and the
// report; or, with --end-to-end, the commands on generated files.
//
//   tq_bench [--quick] [--json] [--doc-size=BYTES] [--documents=N]
//            [--plugin=PATH] [--tqdump=PATH] [--no-rss] [--no-pin]
//            [--no-goals] [--goals=SUBSTRING] [--turns=N] [--sample-time=S]
//            [--end-to-end] [--file-size=BYTES] [--benchmark_...]
//
// Options of Google Benchmark itself (--benchmark_filter, --benchmark_min_time,
// ...) are passed on to it; they choose and time the rows, not the goals.
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench.h"

#ifndef TQ_BENCH_PLUGIN_PATH
// Used when the build defines no path. An empty plug-in path makes LeanHost::LoadModule decline;
// an empty tqdump path turns the rows that need the tool into "tqdump not built".
#define TQ_BENCH_PLUGIN_PATH ""
#endif
#ifndef TQ_BENCH_TQDUMP_PATH
#define TQ_BENCH_TQDUMP_PATH ""
#endif

namespace tqbench {

// Shortens only exact multiples, so different sizes never share a suffix: 65536 gives "64k",
// 1048576 gives "1m", and 1536 stays "1536".
std::string SizeSuffix(size_t bytes) {
  if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0) {
    return std::to_string(bytes >> 20) + "m";
  }
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + "k";
  return std::to_string(bytes);
}

// Generates each kind and size once and keeps it until the process ends. Map nodes do not move
// when others are inserted, so callers may hold the reference, or pointers into the bytes, across
// later calls.
const std::vector<uint8_t> &Document(Kind kind, size_t size) {
  static std::map<std::pair<Kind, size_t>, std::vector<uint8_t>> cache;
  auto [it, inserted] = cache.try_emplace({kind, size});
  if (inserted) it->second = Generate(kind, size);
  return it->second;
}

void SetBytes(benchmark::State &state, size_t bytesPerIteration) {
  state.counters["bytes"] = static_cast<double>(bytesPerIteration);
}

namespace {

// The factory builds the row's work on demand; `iterations` of 0 leaves the count to Google
// Benchmark.
struct RegisteredRow {
  std::string name;
  WorkFactory factory;
  uint64_t iterations;
};

// A function-local static, so it exists by the first AddRow whenever that comes. Rows stay in the
// order they were added.
std::vector<RegisteredRow> &Registry() {
  static std::vector<RegisteredRow> rows;
  return rows;
}

}  // namespace

void AddRow(const std::string &name, WorkFactory factory, uint64_t iterations) {
  Registry().push_back({name, std::move(factory), iterations});
}

// Builds fresh work at each call. With duplicate names the first row wins; an unknown name gives a
// Work holding only an error, which WorkSide passes on as a failed side.
Work MakeWork(const std::string &name) {
  for (const RegisteredRow &row : Registry()) {
    if (row.name == name) return row.factory();
  }
  Work work;
  work.error = "no row " + name;
  return work;
}

// Call it after the last AddRow: rows added later would be found by MakeWork but not benchmarked.
void RegisterRowsWithBenchmark() {
  for (const RegisteredRow &row : Registry()) {
    benchmark::internal::Benchmark *b = benchmark::RegisterBenchmark(
        row.name.c_str(), [factory = row.factory](benchmark::State &state) {
          // Built inside the callback but ahead of the timed loop, so preparing documents and
          // buffers is not measured.
          const Work work = factory();
          if (!work.error.empty()) {
            state.SkipWithError(work.error.c_str());
            return;
          }
          for (auto _ : state) work.run();
          SetBytes(state, work.bytes);
          if (work.documents > 0) state.counters["documents"] = work.documents;
        });
    if (row.iterations > 0) b->Iterations(static_cast<benchmark::IterationCount>(row.iterations));
  }
}

namespace {

// The '=' must follow the name directly: for "--goals", "--goals=utf8" gives "utf8" and a bare
// "--goals" gives null. "--goals=" gives an empty string, which counts as given. Reading arg[n]
// stays within the string because its first n characters have just matched.
const char *ValueOf(const char *arg, const char *option) {
  const size_t n = std::strlen(option);
  return std::strncmp(arg, option, n) == 0 && arg[n] == '=' ? arg + n + 1 : nullptr;
}

// Takes this binary's options out of argv and leaves Google Benchmark's.
bool ParseOptions(int *argc, char **argv, Config &config, bool *minTimeGiven,
                  bool *repetitionsGiven) {
  int kept = 1;
  // These flags record what the user set, so that the defaults of --quick, applied after the loop,
  // do not depend on the order of options: "--turns=9 --quick" keeps 9 turns.
  bool sizeGiven = false;
  bool turnsGiven = false;
  bool sampleGiven = false;
  bool fileSizeGiven = false;
  for (int i = 1; i < *argc; ++i) {
    const char *arg = argv[i];
    const char *value = nullptr;
    if (std::strcmp(arg, "--quick") == 0) {
      config.quick = true;
    } else if (std::strcmp(arg, "--json") == 0) {
      config.json = true;
    } else if (std::strcmp(arg, "--no-rss") == 0) {
      config.rss = RssRuns::kNone;
    } else if (std::strcmp(arg, "--no-pin") == 0) {
      config.pin = false;
    } else if (std::strcmp(arg, "--no-goals") == 0) {
      config.goals = false;
    } else if (std::strcmp(arg, "--end-to-end") == 0) {
      config.endToEnd = true;
    } else if ((value = ValueOf(arg, "--turns")) != nullptr) {
      // Zero, a negative number or text that is no number becomes one turn.
      config.turns = std::atoi(value) > 0 ? std::atoi(value) : 1;
      turnsGiven = true;
    } else if ((value = ValueOf(arg, "--sample-time")) != nullptr) {
      config.sampleSeconds = std::strtod(value, nullptr);
      sampleGiven = true;
    } else if ((value = ValueOf(arg, "--goals")) != nullptr) {
      config.goalFilter = value;
    } else if ((value = ValueOf(arg, "--file-size")) != nullptr) {
      config.fileSize = std::strtoull(value, nullptr, 10);
      fileSizeGiven = true;
    } else if ((value = ValueOf(arg, "--doc-size")) != nullptr) {
      config.documentSize = std::strtoull(value, nullptr, 10);
      sizeGiven = true;
    } else if ((value = ValueOf(arg, "--documents")) != nullptr) {
      config.documents = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
    } else if ((value = ValueOf(arg, "--plugin")) != nullptr) {
      config.pluginPath = value;
    } else if ((value = ValueOf(arg, "--tqdump")) != nullptr) {
      config.tqdumpPath = value;
    } else if (std::strncmp(arg, "--benchmark_", 12) == 0) {
      *minTimeGiven = *minTimeGiven || ValueOf(arg, "--benchmark_min_time") != nullptr;
      *repetitionsGiven = *repetitionsGiven || ValueOf(arg, "--benchmark_repetitions") != nullptr;
      // Compacts argv in place. `kept` never exceeds `i`, so no argument is overwritten before it
      // is read.
      argv[kept++] = argv[i];
    } else {
      std::fprintf(stderr, "tq_bench: unknown option %s\n", arg);
      return false;
    }
  }
  *argc = kept;
  if (config.quick) {
    if (!sizeGiven) config.documentSize = size_t{8} << 20;
    // Only the full setting is reduced, so --no-rss still holds together with --quick.
    if (config.rss == RssRuns::kAll) config.rss = RssRuns::kSmallOnly;
    if (!turnsGiven) config.turns = 5;
    if (!sampleGiven) config.sampleSeconds = 0.01;
    if (!fileSizeGiven) config.fileSize = size_t{8} << 20;
  }
  if (config.documentSize < 4096) {
    std::fprintf(stderr, "tq_bench: --doc-size must be at least 4096\n");
    return false;
  }
  return true;
}

// Every row runs on the CPU the binary started on. On a shared machine the
// CPUs do not all run at one speed at one time; rows measured on different
// ones would make the ratios between them meaningless.
std::string SizeText(size_t size) {
  // Rounds down, unlike SizeSuffix, so it suits captions but not names: 1.5 MiB reads "1 MiB".
  return size >= (size_t{1} << 20) ? std::to_string(size >> 20) + " MiB"
                                   : std::to_string(size >> 10) + " KiB";
}

// Pinning is best effort: if either call fails, the run goes on unpinned and without the message.
// Child processes inherit the affinity, which puts the commands on the same CPU.
void PinToCurrentCpu() {
  const int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) == 0) {
    std::fprintf(stderr, "pinned to CPU %d\n", cpu);
  }
}

}  // namespace
}  // namespace tqbench

int main(int argc, char **argv) {
  using namespace tqbench;
  Config config;
  config.pluginPath = TQ_BENCH_PLUGIN_PATH;
  config.tqdumpPath = TQ_BENCH_TQDUMP_PATH;
  bool minTimeGiven = false;
  bool repetitionsGiven = false;
  if (!ParseOptions(&argc, argv, config, &minTimeGiven, &repetitionsGiven)) return 2;

  // Every row takes the best of three repetitions, which rides out the
  // neighbours on a shared machine: a quarter second each in a full run, a
  // thirtieth in a quick one.
  std::vector<char *> args(argv, argv + argc);
  // Named strings and not temporaries, because `args` stores pointers into them that must stay
  // valid while Google Benchmark parses.
  std::string minTime = config.quick ? "--benchmark_min_time=0.03" : "--benchmark_min_time=0.25";
  std::string repetitions = "--benchmark_repetitions=3";
  if (!minTimeGiven) args.push_back(minTime.data());
  if (!repetitionsGiven) args.push_back(repetitions.data());
  int benchArgc = static_cast<int>(args.size());
  // Initialize removes the options it knows and lowers benchArgc; what remains is a misspelt
  // --benchmark_ option, which ends the program with 2.
  benchmark::Initialize(&benchArgc, args.data());
  if (benchmark::ReportUnrecognizedArguments(benchArgc, args.data())) return 2;

  // Done before any work is built or any command started, so that all of it runs on the one CPU.
  if (config.pin) PinToCurrentCpu();
  AddBaselineRows(config);
  AddPathRows(config);
  AddDetectionRows(config);
  std::vector<Row> rows;
  std::vector<Goal> goals;
  std::string caption;
  if (config.endToEnd) {
    RunEndToEnd(config, rows, goals);
    caption =
        "tqtext end to end: tqdump, the reader in process, iconv, cat and uchardet on "
        "generated files of " +
        SizeText(config.fileSize) + ". MB/s: 10^6 input bytes per second.";
  } else {
    // Follows the three Add...Rows calls, which fill the registry it reads.
    RegisterRowsWithBenchmark();
    RowCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    rows = std::move(collector.rows());
    // Appended before ApplyTargets, so that call sees the memory rows along with the timed ones.
    AddMemoryRows(config, rows);
    ApplyTargets(rows);
    // Times its pairs anew through MakeWork instead of reusing `rows`, so a --benchmark_filter
    // that leaves rows out does not affect the goals.
    if (config.goals) goals = RunInProcessGoals(config);
    caption = "tqtext benchmarks: documents of " + SizeText(config.documentSize) +
              ", detection on 64 KiB samples, per-document cost over " +
              std::to_string(config.documents) +
              " documents of 1 KiB. MB/s: 10^6 input bytes per second.";
  }
  if (config.json) {
    PrintJson(rows, goals);
  } else {
    PrintTable(rows, caption);
    // No goals means --no-goals, a filter that matched nothing, or an end-to-end run that stopped
    // early.
    if (!goals.empty()) PrintGoalTable(goals);
  }
  // Missed goals and failed rows show only in the report; the exit status is still 0, and 2 is
  // kept for bad options.
  return 0;
}
