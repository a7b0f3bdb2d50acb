// memory.cpp - the rows that measure memory rather than time: what the
// reader takes from the host's pool for one document, and the peak resident
// size of tqdump converting a 1 GB file.
//
// The reader must take exactly its two context blocks and the detection
// sample (and, for a 7-bit sample of a longer document, one more block of
// the sample's size, where detection reads on past it), and nothing while
// it fills; tqdump streams, so its peak must not grow with the file.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"
#include "lean_host.h"

namespace tqbench {
namespace {

using std::to_string;

Row PoolRow(const char *name, size_t documentSize, uint32_t sampleSize) {
  Row row;
  row.name = name;
  // The prose is 7-bit: past a sample that the document outgrows, the
  // look-ahead takes a block of the sample's size.
  const bool lookAhead = documentSize > sampleSize;
  row.target = "2 blocks + " + to_string(sampleSize) + " B sample" +
               (lookAhead ? " + " + to_string(sampleSize) + " B look-ahead" : "") + ", 0 in fills";
  const std::vector<uint8_t> &text = Document(Kind::kAscii, documentSize);
  LeanHost host(HostOptions{});
  ReaderInterface reader{};
  tqGetReaderInterface(&reader);
  MemoryDocument doc;
  doc.data = text.data();
  doc.size = static_cast<int64_t>(text.size());
  std::vector<uint8_t> buffer(kDefaultBuffer);
  const DocumentRun run = RunDocument(reader, host, doc, buffer.data(), kDefaultBuffer, true, true);
  const PoolStats &p = host.pool();
  const uint32_t inFills = p.allocations - run.allocationsBeforeFill;
  row.figure = to_string(p.bytesAllocated) + " B";
  row.achieved = to_string(p.allocations) + " blocks (";
  for (uint32_t i = 0; i < p.allocations && i < 4; ++i) {
    row.achieved += (i == 0 ? "" : " + ") + to_string(p.firstSizes[i]);
  }
  row.achieved += " = " + to_string(p.bytesAllocated) + " B), " + to_string(inFills) +
                  " in fills, " + to_string(p.liveBytes) + " B left";
  const uint32_t blocks = lookAhead ? 4 : 3;
  row.met = p.allocations == blocks && p.firstSizes[2] == sampleSize &&
                    (!lookAhead || p.firstSizes[3] == sampleSize) && inFills == 0 &&
                    p.liveBytes == 0
                ? 1
                : 0;
  return row;
}

// A prose file of `size` bytes, written in pieces of a text held in memory.
bool WriteFile(const std::string &path, size_t size) {
  const std::vector<uint8_t> &piece = Document(Kind::kAscii, size_t{8} << 20);
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = true;
  for (size_t left = size; ok && left > 0;) {
    const size_t n = left < piece.size() ? left : piece.size();
    ok = std::fwrite(piece.data(), 1, n, file) == n;
    left -= n;
  }
  return std::fclose(file) == 0 && ok;
}

// The high-water mark of the process's resident set, in KB.
long VmHwm(pid_t pid) {
  const std::string path = "/proc/" + to_string(pid) + "/status";
  FILE *status = std::fopen(path.c_str(), "r");
  if (status == nullptr) return 0;
  long kilobytes = 0;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1) break;
  }
  std::fclose(status);
  return kilobytes;
}

// tqdump --format raw FILE > /dev/null, and its peak resident size in KB.
// The kernel's ru_maxrss of a child forked from this large process counts
// the pages it shared with us before exec, so the peak is read from the
// child's own address space instead: the child runs traced, and at its exit
// stop, before its memory is released, VmHWM holds the high-water mark of
// tqdump alone.
bool PeakRss(const std::string &tqdump, const std::string &file, long *kilobytes,
             std::string *why) {
  const pid_t pid = fork();
  if (pid < 0) {
    *why = "fork failed";
    return false;
  }
  if (pid == 0) {
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, STDOUT_FILENO);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execl(tqdump.c_str(), tqdump.c_str(), "--format", "raw", file.c_str(),
          static_cast<char *>(nullptr));
    _exit(127);
  }
  long peak = 0;
  int status = 0;
  bool options = false;
  while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    int deliver = 0;
    if (!options) {
      // The stop after exec: from here on, stop once more at the exit.
      ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void *>(PTRACE_O_TRACEEXIT));
      options = true;
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      peak = VmHwm(pid);
    } else {
      deliver = WSTOPSIG(status);
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(static_cast<intptr_t>(deliver)));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || peak == 0) {
    *why = "tqdump failed (wait status " + to_string(status) + ")";
    return false;
  }
  *kilobytes = peak;
  return true;
}

void RssRows(const Config &config, std::vector<Row> &rows) {
  Row small;
  small.name = "tqdump_peak_rss_8m";
  Row large;
  large.name = "tqdump_peak_rss_1g";
  large.target = "constant: ≤ tqdump_peak_rss_8m + 1 MB";
  struct stat st;
  if (config.rss == RssRuns::kNone) {
    small.error = large.error = "not run (--no-rss)";
  } else if (config.tqdumpPath.empty() || stat(config.tqdumpPath.c_str(), &st) != 0) {
    small.error = large.error = "tqdump not built";
  } else {
    char dir[] = "/tmp/tqbench.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
      small.error = large.error = "no temporary directory";
    } else {
      const std::string file = std::string(dir) + "/doc.txt";
      long smallKb = 0;
      long largeKb = 0;
      if (!WriteFile(file, size_t{8} << 20) ||
          !PeakRss(config.tqdumpPath, file, &smallKb, &small.error)) {
        if (small.error.empty()) small.error = "cannot write " + file;
      } else {
        small.figure = to_string(smallKb) + " KB";
      }
      if (config.rss != RssRuns::kAll) {
        large.error = "not run with --quick";
      } else if (!WriteFile(file, size_t{1} << 30)) {
        large.error = "cannot write " + file;
      } else if (PeakRss(config.tqdumpPath, file, &largeKb, &large.error) && small.error.empty()) {
        large.figure = to_string(largeKb) + " KB";
        large.achieved = to_string(largeKb) + " KB (8 MB file: " + to_string(smallKb) + " KB)";
        large.met = largeKb <= smallKb + 1024 ? 1 : 0;
      }
      std::remove(file.c_str());
      rmdir(dir);
    }
  }
  rows.push_back(small);
  rows.push_back(large);
}

}  // namespace

void AddMemoryRows(const Config &config, std::vector<Row> &rows) {
  rows.push_back(PoolRow("pool_bytes_per_document", config.documentSize,
                         config.documentSize > kSampleSize ? 65536u : 32768u));
  rows.push_back(PoolRow("pool_bytes_per_document_1k", 1024, 32768));
  RssRows(config, rows);
}

}  // namespace tqbench
