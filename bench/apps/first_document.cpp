// first_document.cpp - the fixed cost of a process's first windows-1252
// document through the text API, against iconv's cost per document.
//
//   tq_first_document [--runs N]
//
// Each run is a process of its own: it loads the reader with a UTF-8
// document (which needs no byte table), then times, with the clock inside
// the process, its first 1 KB windows-1252 document (open from memory,
// read the text, close), then iconv's per-document cost on the same bytes
// (iconv_open, iconv, iconv_close; the median of 201 after a warm-up).
// With --runs N (default 21) it starts N such runs and prints each pair
// and the median of the ratios first document / iconv per document.
#include <iconv.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tq/tqtext_text.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// 1 KB of French prose in windows-1252: accents, a euro sign, quotes.
std::string Document() {
  const char *line =
      "Le c\xE9l\xE8"
      "bre \xE9t\xE9 fran\xE7"
      "ais co\xFBte 12 \x80 \x97 \xAB d\xE9j\xE0 vu "
      "\xBB, na\xEFve fa\xE7"
      "ade, \x93guillemets\x94 et \x85 points.\r\n";
  std::string text;
  while (text.size() < 1024) text += line;
  text.resize(1024);
  return text;
}

// Not inlined, so that a profiler can tell the documents apart
// (valgrind --tool=callgrind --toggle-collect=*ReadFirst1252*).
__attribute__((noinline)) double ReadOne(const std::string &bytes, int32_t charset) {
  tqtext_options options;
  tqtext_options_init(&options);
  options.default_charset = charset;
  options.detect = 0;
  const Clock::time_point start = Clock::now();
  tqtext_doc *doc = nullptr;
  tqtext_open_memory(&doc, bytes.data(), bytes.size(), &options);
  char block[4096];
  while (tqtext_read(doc, block, sizeof block) > 0) {
  }
  tqtext_close(doc);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

__attribute__((noinline)) double IconvOne(const std::string &bytes) {
  const Clock::time_point start = Clock::now();
  iconv_t converter = iconv_open("UTF-8", "WINDOWS-1252");
  char *in = const_cast<char *>(bytes.data());
  size_t inLeft = bytes.size();
  char block[4096];
  char *to = block;
  size_t room = sizeof block;
  iconv(converter, &in, &inLeft, &to, &room);
  iconv_close(converter);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

__attribute__((noinline)) double ReadFirst1252(const std::string &bytes) {
  return ReadOne(bytes, 1252);
}

int OneRun() {
  ReadOne("Loaded with a plain UTF-8 line.\n", 53);
  const std::string bytes = Document();
  const double first = ReadFirst1252(bytes);
  IconvOne(bytes);
  std::vector<double> times;
  for (int i = 0; i < 201; ++i) times.push_back(IconvOne(bytes));
  std::nth_element(times.begin(), times.begin() + 100, times.end());
  std::printf("%.2f %.2f\n", first, times[100]);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--one") == 0) return OneRun();
  int runs = 21;
  if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) runs = std::max(1, std::atoi(argv[2]));
  std::vector<double> ratios;
  std::printf("first-document-us iconv-per-document-us ratio\n");
  for (int i = 0; i < runs; ++i) {
    int pipes[2];
    if (pipe(pipes) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipes[0]);
    char one[] = "--one";
    char *childArgs[] = {argv[0], one, nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, childArgs, environ) != 0) return 1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipes[1]);
    char line[128] = {};
    const ssize_t got = read(pipes[0], line, sizeof line - 1);
    close(pipes[0]);
    int status = 0;
    waitpid(child, &status, 0);
    double first = 0;
    double iconvCost = 0;
    if (got <= 0 || std::sscanf(line, "%lf %lf", &first, &iconvCost) != 2 || iconvCost <= 0) {
      return 1;
    }
    ratios.push_back(first / iconvCost);
    std::printf("%.2f %.2f %.2f\n", first, iconvCost, first / iconvCost);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("median ratio %.2f (min %.2f, max %.2f)\n", ratios[ratios.size() / 2], ratios.front(),
              ratios.back());
  return 0;
}
