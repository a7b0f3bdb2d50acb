// end_to_end.cpp - bench/run --end-to-end: tqdump as a user runs it, on
// generated files, against the reader in this process on the same bytes,
// iconv alone, cat, and what a user would otherwise run (uchardet to learn
// the charset, then iconv). Every goal is a pair of commands run in turns.
//
// The commands are started directly (no shell), with their output going to
// /dev/null, on the CPU this process is pinned to.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"

namespace tqbench {
namespace {

struct EndToEndCase {
  const char *path;            // the in-process row's path (kPathCases)
  const char *iconvCharset;    // iconv's name for the file's charset
  const char *defaultCharset;  // tqdump --default-charset, or null
};

// The byte-text charsets that detection leaves to the host's default get
// it on tqdump's command line.
constexpr EndToEndCase kCases[] = {
    {"bytetext_prose", "WINDOWS-1252", nullptr},
    {"bytetext_latin1", "WINDOWS-1252", nullptr},
    {"bytetext_sjis", "CP932", "1"},
    {"bytetext_gb18030", "GB18030", "94"},
    {"utf8_latin", "UTF-8", nullptr},
    {"utf8_cjk", "UTF-8", nullptr},
    {"utf32le", "UTF-32LE", nullptr},
    {"utf32be", "UTF-32BE", nullptr},
    {"utf16le", "UTF-16LE", nullptr},
    {"utf16be", "UTF-16BE", nullptr},
    {"utf7", "UTF-7", nullptr},
};

// uchardet reads the whole file, at a few MB/s on some charsets: its pairs
// take fewer turns.
constexpr int kUchardetTurns = 3;

const PathCase *FindPath(const std::string &name) {
  for (const PathCase &c : kPathCases) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

using Command = std::vector<std::string>;

// Runs the command with its standard output to `outputFile` (or /dev/null)
// and its standard error to /dev/null; true when it exited with 0.
bool Run(const Command &command, const char *outputFile = nullptr) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int out = outputFile != nullptr ? open(outputFile, O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                          : open("/dev/null", O_WRONLY);
    const int devNull = open("/dev/null", O_WRONLY);
    if (out < 0 || devNull < 0) _exit(126);
    dup2(out, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    std::vector<char *> argv;
    for (const std::string &arg : command) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A side whose sample runs the commands one after the other; a failed
// command fails the sample.
Side CommandSide(const std::vector<Command> &commands, double bytes) {
  Side side;
  side.bytes = bytes;
  for (const Command &c : commands) {
    if (!Run(c)) {
      side.error = c[0] + " failed";
      return side;
    }
  }
  side.sample = [commands] {
    bool ok = true;
    const double seconds = Seconds([&] {
      for (const Command &c : commands) ok = ok && Run(c);
    });
    return ok ? seconds : -1.0;
  };
  return side;
}

std::string FirstLine(const std::string &file) {
  FILE *f = std::fopen(file.c_str(), "r");
  if (f == nullptr) return "";
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  if (!got) return "";
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

bool WriteDocument(const std::string &file, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The row of a command, from the first goal that measured it.
void AddRateRow(std::vector<Row> &rows, const std::string &name, double mbPerS) {
  for (const Row &row : rows) {
    if (row.name == name) return;
  }
  Row row;
  row.name = name;
  row.mbPerS = mbPerS;
  rows.push_back(row);
}

}  // namespace

void RunEndToEnd(const Config &config, std::vector<Row> &rows, std::vector<Goal> &goals) {
  char dir[] = "/tmp/tqbench-e2e.XXXXXX";
  if (mkdtemp(dir) == nullptr || config.tqdumpPath.empty()) {
    Row row;
    row.name = "end_to_end";
    row.error = config.tqdumpPath.empty() ? "tqdump not built" : "no temporary directory";
    rows.push_back(row);
    return;
  }
  const std::string tqdump = config.tqdumpPath;
  for (const EndToEndCase &c : kCases) {
    const PathCase *path = FindPath(c.path);
    if (path == nullptr) continue;
    const std::string name = c.path;
    if (!config.goalFilter.empty() && name.find(config.goalFilter) == std::string::npos) continue;
    const std::vector<uint8_t> &bytes = Document(path->kind, config.fileSize);
    const std::string file = std::string(dir) + "/" + name + ".txt";
    if (!WriteDocument(file, bytes)) continue;
    const auto size = static_cast<double>(bytes.size());
    std::fprintf(stderr, "%s: %zu bytes\n", name.c_str(), bytes.size());

    Command base = {tqdump};
    if (c.defaultCharset != nullptr)
      base.insert(base.end(), {"--default-charset", c.defaultCharset});
    const auto tqdumpWith = [&](std::initializer_list<const char *> args) {
      Command command = base;
      command.insert(command.end(), args.begin(), args.end());
      command.push_back(file);
      return command;
    };
    const Command raw = tqdumpWith({"--format", "raw"});
    const Command raw4k = tqdumpWith({"--format", "raw", "--buffer-size", "4096"});
    const Command raw256 = tqdumpWith({"--format", "raw", "--buffer-size", "256"});
    const Command text = tqdumpWith({"--format", "text"});
    const Command iconv = {"iconv", "-f", c.iconvCharset, "-t", "UTF-8", file};
    const Command cat = {"cat", file};
    const std::string answerFile = std::string(dir) + "/uchardet.out";
    const std::string answer =
        Run({"uchardet", file}, answerFile.c_str()) ? FirstLine(answerFile) : std::string();
    const Command uchardet = {"uchardet", file};
    const Command iconvAfter = {"iconv", "-f", answer.empty() ? "?" : answer, "-t", "UTF-8", file};

    const std::string tqRaw = "tqdump_raw_" + name;
    const std::string tqText = "tqdump_text_" + name;
    struct Pair {
      Goal goal;
      Side row;
      Side baseline;
      int turns;
    };
    // The reader's side loads the same plug-in as tqdump, which allows it
    // by default: what the plug-in costs is the reader's detection, on both
    // sides, and the pair measures what the host adds.
    const Work reader = PathWork(*path, kDefaultBuffer, config.fileSize, config.pluginPath);
    std::vector<Pair> pairs;
    pairs.push_back({MakeGoal(tqRaw, "reader_" + name, Compare::kSpeedAtLeast, 0.5),
                     CommandSide({raw}, size), WorkSide(reader, 0), config.turns});
    pairs.push_back({MakeGoal(tqText, "iconv_" + name, Compare::kSpeedAtLeast, 0.8),
                     CommandSide({text}, size), CommandSide({iconv}, size), config.turns});
    // Reported, not judged: on ASCII and UTF-8 text uchardet answers
    // quickly, and no converter beats iconv plus a quick answer by much.
    pairs.push_back({MakeGoal(tqText, "uchardet_iconv_" + name, Compare::kSpeedAtLeast, 0, false),
                     CommandSide({text}, size), CommandSide({uchardet, iconvAfter}, size),
                     std::min(kUchardetTurns, config.turns)});
    pairs.push_back({MakeGoal(tqRaw, "cat_" + name, Compare::kSpeedAtLeast, 0, false),
                     CommandSide({raw}, size), CommandSide({cat}, size), config.turns});
    pairs.push_back({MakeGoal(tqRaw + "_4k", tqRaw, Compare::kTimeAtMost, 1.5),
                     CommandSide({raw4k}, size), CommandSide({raw}, size), config.turns});
    pairs.push_back({MakeGoal(tqRaw + "_256", tqRaw, Compare::kTimeAtMost, 5),
                     CommandSide({raw256}, size), CommandSide({raw}, size), config.turns});
    for (Pair &p : pairs) {
      std::fprintf(stderr, "  goal %-48s", p.goal.name.c_str());
      RunPair(p.row, p.baseline, p.turns, &p.goal);
      std::fprintf(stderr, " %s\n", GoalAchieved(p.goal).c_str());
      AddRateRow(rows, p.goal.row, p.goal.rowMbPerS);
      AddRateRow(rows, p.goal.baseline, p.goal.baselineMbPerS);
      goals.push_back(p.goal);
    }
    std::remove(file.c_str());
    std::remove(answerFile.c_str());
  }
  rmdir(dir);
}

}  // namespace tqbench
