// replay_main.cpp - runs fuzz inputs through a target without libFuzzer, so
// that every build (gcc, -m32, MinGW under wine) replays the committed
// corpus and the findings as ordinary tests.
//
//   tq_fuzz_replay [--verbose] TARGET FILE-OR-DIRECTORY...
//
// --verbose prints the host settings each input decodes to.
// A failed check aborts with the finding and the input's name on stderr.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"

namespace {

std::vector<uint8_t> ReadFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::string(argv[1]) == "--verbose") {
    tqfuzz::SetVerbose(true);
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TARGET FILE-OR-DIRECTORY...\ntargets:", argv[0]);
    for (const std::string &name : tqfuzz::TargetNames()) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  const std::string target = argv[1];
  std::vector<std::filesystem::path> inputs;
  for (int i = 2; i < argc; ++i) {
    const std::filesystem::path arg = argv[i];
    if (!std::filesystem::exists(arg)) {
      std::fprintf(stderr, "%s: %s does not exist\n", argv[0], argv[i]);
      return 2;
    }
    if (std::filesystem::is_directory(arg)) {
      for (const auto &entry : std::filesystem::directory_iterator(arg)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
      }
    } else {
      inputs.push_back(arg);
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "%s: no inputs\n", argv[0]);
    return 2;
  }
  for (const auto &path : inputs) {
    tqfuzz::SetInputLabel(path.string());
    const std::vector<uint8_t> data = ReadFile(path);
    if (!tqfuzz::RunTarget(target, data.data(), data.size())) {
      std::fprintf(stderr, "%s: unknown target %s\n", argv[0], target.c_str());
      return 2;
    }
  }
  std::printf("%s: %zu inputs replayed\n", target.c_str(), inputs.size());
  return 0;
}
