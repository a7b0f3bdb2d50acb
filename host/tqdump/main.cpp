// main.cpp - tqdump: shows what the tqtext reader makes of documents.
//
// tqdump is the reader's reference host at work. It loads the reader
// library by path, gives it a host record of the reference host, converts
// each file given on the command line and prints the records in one of four
// formats. Files are converted one after the other on one host record, or
// with --jobs by several workers, each with a record of its own (the reader
// writes members of the record, so records are never shared between
// threads); their output is printed in file order either way.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "charset_table.h"
#include "convert.h"
#include "detect_mode.h"
#include "host.h"
#include "options.h"
#include "output.h"
#include "reader_library.h"
#include "system.h"

#ifndef TQ_VERSION
#define TQ_VERSION "unknown"
#endif

namespace tqdump {
namespace {

constexpr int kBadCommandLine = 2;

int Fail(const std::string &message, int status = 1) {
  std::fprintf(stderr, "tqdump: %s\n", message.c_str());
  return status;
}

void ListCharsets() {
  size_t count = 0;
  const tqhost::CharsetEntry *entries = tqhost::CharsetTable(&count);
  for (size_t i = 0; i < count; ++i) std::printf("%d\t%s\n", entries[i].code, entries[i].iconvName);
}

// What is done with each file: ConvertFile, or DetectFile for --detect.
using FileJob = decltype(&ConvertFile);

// Converts the files in order on one host record.
bool RunInOrder(const Options &options, const tqhost::HostSettings &settings,
                const ReaderInterface &table, FileJob job) {
  const bool showProgress = tqhost::sys::IsTerminal(stderr) && !options.trace;
  ProgressBar progress(showProgress);
  FileSink out(stdout, showProgress && tqhost::sys::IsTerminal(stdout) ? &progress : nullptr);
  FileSink err(stderr, showProgress ? &progress : nullptr);
  tqhost::Host host(settings);
  bool ok = true;
  for (const std::string &file : options.files) {
    ok = job(file, options, table, &host, &out, &err, showProgress ? &progress : nullptr) && ok;
    std::fflush(stdout);
  }
  return ok;
}

// Converts the files with several workers and prints each file's output
// once it and every file before it are done.
bool RunInParallel(const Options &options, const tqhost::HostSettings &settings,
                   const ReaderInterface &table, FileJob job) {
  struct Result {
    StringSink out;
    StringSink err;
    bool ok = false;
    bool done = false;
  };
  const size_t count = options.files.size();
  std::vector<Result> results(count);
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<size_t> next{0};

  const auto work = [&]() {
    tqhost::Host host(settings);
    for (size_t i = next++; i < count; i = next++) {
      Result &result = results[i];
      result.ok = job(options.files[i], options, table, &host, &result.out, &result.err, nullptr);
      {
        std::lock_guard<std::mutex> lock(mutex);
        result.done = true;
      }
      finished.notify_all();
    }
  };
  const size_t workers = std::min(count, static_cast<size_t>(options.jobs));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < workers; ++i) threads.emplace_back(work);

  bool ok = true;
  for (Result &result : results) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      finished.wait(lock, [&result] { return result.done; });
    }
    std::fwrite(result.out.text.data(), 1, result.out.text.size(), stdout);
    std::fflush(stdout);
    std::fwrite(result.err.text.data(), 1, result.err.text.size(), stderr);
    ok = result.ok && ok;
    result.out.text.clear();
    result.out.text.shrink_to_fit();
  }
  for (std::thread &thread : threads) thread.join();
  return ok;
}

int Main(int argc, char **argv) {
  // Output is bytes, the same on every platform: raw records must pass
  // unchanged and lines end in LF, also on Windows.
  tqhost::sys::SetBinaryMode(stdout);
  tqhost::sys::SetBinaryMode(stderr);
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) return Fail(error, kBadCommandLine);
  if (options.help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (options.listCharsets) {
    ListCharsets();
    return 0;
  }

  std::string libraryPath = options.library;
  if (libraryPath.empty()) libraryPath = FindDefaultLibrary();
  if (!libraryPath.empty()) libraryPath = tqhost::sys::AbsolutePath(libraryPath);
  std::string pluginDir = options.pluginDir;
  if (pluginDir.empty() && !libraryPath.empty()) pluginDir = PluginDirBeside(libraryPath);
  if (!pluginDir.empty()) pluginDir = tqhost::sys::AbsolutePath(pluginDir);

  if (options.version) {
    std::printf("tqdump %s\nreader library: %s\nplug-in directory: %s\n", TQ_VERSION,
                libraryPath.empty() ? "(none found)" : libraryPath.c_str(),
                pluginDir.empty() ? "(none)" : pluginDir.c_str());
    return 0;
  }
  if (options.files.empty()) return Fail("no input files (see tqdump --help)", kBadCommandLine);
  if (!options.pluginDir.empty() && !tqhost::sys::IsDirectory(options.pluginDir)) {
    return Fail("--plugin-dir " + options.pluginDir + ": not a directory", kBadCommandLine);
  }
  if (libraryPath.empty()) {
    std::string looked;
    for (const std::string &candidate : DefaultLibraryCandidates()) {
      looked += (looked.empty() ? "" : ", ") + candidate;
    }
    return Fail("no reader library found beside tqdump (looked for " +
                (looked.empty() ? std::string("nothing: tqdump's own path is unknown") : looked) +
                "); use --library PATH");
  }
  std::unique_ptr<ReaderLibrary> reader = ReaderLibrary::Load(libraryPath, &error);
  if (reader == nullptr) return Fail(error);

  // From here on, the reader and the plug-in directory in use.
  options.library = libraryPath;
  options.pluginDir = pluginDir;

  tqhost::HostSettings settings;
  settings.defaultCharset = options.defaultCharset;
  settings.allowLangDetect = options.langDetect;
  settings.docInfoFlag = options.docInfoFlag;
  settings.filterControls = options.filterControls;
  settings.unknownSize = options.unknownSize;
  settings.shortReadMax = options.shortReads;
  settings.pluginDir = pluginDir;

  const FileJob job = options.detectOnly ? DetectFile : ConvertFile;
  const bool ok = options.jobs > 1 && options.files.size() > 1
                      ? RunInParallel(options, settings, reader->table(), job)
                      : RunInOrder(options, settings, reader->table(), job);
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace tqdump

int main(int argc, char **argv) {
  std::vector<std::string> arguments = tqhost::sys::Arguments(argc, argv);
  std::vector<char *> pointers;
  pointers.reserve(arguments.size() + 1);
  for (std::string &argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return tqdump::Main(static_cast<int>(arguments.size()), pointers.data());
}
