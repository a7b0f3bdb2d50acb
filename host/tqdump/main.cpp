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
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "charsets/charset_table.h"
#include "reference/host.h"
#include "reference/reader_library.h"
#include "reference/system.h"
#include "tqdump/convert.h"
#include "tqdump/detect_mode.h"
#include "tqdump/options.h"
#include "tqdump/output.h"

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

void ListCharsets(OutputState *state) {
  size_t count = 0;
  const tqhost::CharsetEntry *entries = tqhost::CharsetTable(&count);
  std::string lines;
  for (size_t i = 0; i < count; ++i) {
    lines += std::to_string(entries[i].code) + "\t" + entries[i].iconvName + "\n";
  }
  state->Write(stdout, lines.data(), lines.size(), true);
}

// What is done with each file: ConvertFile, or DetectFile for --detect.
using FileJob = decltype(&ConvertFile);

// Converts the files in order on one host record.
bool RunInOrder(const Options &options, const tqhost::HostSettings &settings,
                const ReaderInterface &table, FileJob job, OutputState *state) {
  const bool showProgress = tqhost::sys::IsTerminal(stderr) && !options.trace;
  ProgressBar progress(showProgress);
  FileSink out(stdout, state, true,
               showProgress && tqhost::sys::IsTerminal(stdout) ? &progress : nullptr);
  FileSink err(stderr, state, false, showProgress ? &progress : nullptr);
  tqhost::Host host(settings);
  bool ok = true;
  for (const std::string &file : options.files) {
    if (state->failed()) break;
    ok = job(file, options, table, &host, &out, &err, showProgress ? &progress : nullptr) && ok;
    state->Flush(stdout, true);
  }
  return ok;
}

// Converts the files with several workers, each on a host record of its
// own; the output comes out in file order.
bool RunInParallel(const Options &options, const tqhost::HostSettings &settings,
                   const ReaderInterface &table, FileJob job, OutputState *state) {
  const size_t count = options.files.size();
  const size_t workers = std::min(count, static_cast<size_t>(options.jobs));
  // Each worker takes a batch of files at a time (up to 8, fewer when the
  // files are few) and hands them to the printer together; two batches
  // per worker may be done ahead of their turn.
  const size_t batch = std::clamp<size_t>(count / (workers * 8), 1, 8);
  OrderedOutput output(count, 2 * workers * batch, state);
  std::atomic<size_t> next{0};
  std::atomic<bool> ok{true};
  const auto work = [&]() {
    tqhost::Host host(settings);
    for (size_t first = next.fetch_add(batch); first < count; first = next.fetch_add(batch)) {
      const size_t end = std::min(count, first + batch);
      if (output.WaitForTurn(end - 1)) {
        for (size_t i = first; i < end && !state->failed(); ++i) {
          if (!job(options.files[i], options, table, &host, output.out(i), output.err(i),
                   nullptr)) {
            ok = false;
          }
        }
      }
      output.Finish(first, end);
    }
  };
  std::vector<std::thread> threads;
  for (size_t i = 0; i < workers; ++i) threads.emplace_back(work);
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
  OutputState state;
  if (options.help) {
    state.Write(stdout, HelpText().data(), HelpText().size(), true);
    return state.Flush(stdout, true) ? 0 : Fail(state.failure());
  }
  if (options.listCharsets) {
    ListCharsets(&state);
    return state.Flush(stdout, true) ? 0 : Fail(state.failure());
  }

  std::string libraryPath = options.library;
  if (libraryPath.empty()) libraryPath = FindDefaultLibrary();
  if (!libraryPath.empty()) libraryPath = tqhost::sys::AbsolutePath(libraryPath);
  std::string pluginDir = options.pluginDir;
  if (pluginDir.empty() && !libraryPath.empty()) pluginDir = PluginDirBeside(libraryPath);
  if (!pluginDir.empty()) pluginDir = tqhost::sys::AbsolutePath(pluginDir);

  if (options.version) {
    // Each path as it stands: a path given on the command line may name
    // nothing.
    std::string library = libraryPath.empty() ? "(none found)" : libraryPath;
    if (!libraryPath.empty() && !tqhost::sys::Exists(libraryPath)) library += " (not found)";
    std::string plugins = pluginDir.empty() ? "(none)" : pluginDir;
    if (!pluginDir.empty() && !tqhost::sys::IsDirectory(pluginDir)) {
      plugins += tqhost::sys::Exists(pluginDir) ? " (not a directory)" : " (not found)";
    }
    const std::string text = std::string("tqdump ") + TQ_VERSION + "\nreader library: " + library +
                             "\nplug-in directory: " + plugins + "\n";
    state.Write(stdout, text.data(), text.size(), true);
    return state.Flush(stdout, true) ? 0 : Fail(state.failure());
  }
  if (options.files.empty()) return Fail("no input files (see tqdump --help)", kBadCommandLine);
  if (std::count(options.files.begin(), options.files.end(), std::string("-")) > 1) {
    return Fail("standard input ('-') can be given only once", kBadCommandLine);
  }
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
  // Loaded once: the text format's documents, read through the text API,
  // find the library already loaded by this path.
  const std::shared_ptr<const ReaderLibrary> reader = ReaderLibrary::Shared(libraryPath, &error);
  if (reader == nullptr) return Fail(error);

  // From here on, the reader in use, and the plug-in directory when one was
  // given (the text API finds the default beside the reader itself, and a
  // build may have none there).
  options.library = libraryPath;
  if (!options.pluginDir.empty()) options.pluginDir = pluginDir;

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
                      ? RunInParallel(options, settings, reader->table(), job, &state)
                      : RunInOrder(options, settings, reader->table(), job, &state);
  state.Flush(stdout, true);
  if (state.failed()) return Fail(state.failure());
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
