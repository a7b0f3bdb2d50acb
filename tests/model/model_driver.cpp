// model_driver.cpp - one document through the reader on the recording host,
// for the host settings that tqdump cannot express (any default CharsetCode,
// the DocumentInfo field at 160, a wrong or unknown size field, buffer sizes
// that change from call to call, calls that go on after a status). Prints
// what tqdump --format raw --trace prints: the output bytes of every call on
// stdout, `detect <code>` and `fill <bytesWritten> <percent> <status>` on
// stderr, and `failure: <what>` for anything the run loop's checks caught.
//
//   tq_model_driver [--default N] [--no-detect] [--info A152,A160,A164]
//                   [--option-flags N] [--size N] [--short-reads N]
//                   [--sizes N,N,...] [--retry] [--max-calls N] FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "recording_host.h"
#include "run_document.h"

namespace {

std::vector<long long> Numbers(const char *text) {
  std::vector<long long> out;
  const char *p = text;
  while (*p != '\0') {
    char *end = nullptr;
    out.push_back(std::strtoll(p, &end, 10));
    p = *end == ',' ? end + 1 : end;
    if (end == p && *p != '\0') break;
  }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  tqtest::SetDefaultFailure(
      [](const std::string &what) { std::fprintf(stderr, "failure: %s\n", what.c_str()); });
  tqtest::RecordingHost host;
  host.logReads = false;
  tqtest::RunOptions options;
  std::vector<uint32_t> sizes{65536};
  const char *file = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char *value = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--default") {
      host.services()->defaultCharset = std::atoi(value), ++i;
    } else if (arg == "--no-detect") {
      options.detect = false;
    } else if (arg == "--info") {
      const auto v = Numbers(value);
      ++i;
      if (v.size() != 3) return 2;
      host.infoAt152 = static_cast<uint32_t>(v[0]);
      host.infoAt160 = static_cast<uint32_t>(v[1]);
      host.infoAt164 = static_cast<uint32_t>(v[2]);
    } else if (arg == "--option-flags") {
      options.optionFlags = static_cast<uint32_t>(std::atoll(value)), ++i;
    } else if (arg == "--size") {
      host.useDeclaredSize = true;
      host.declaredSize = std::atoll(value), ++i;
    } else if (arg == "--short-reads") {
      host.shortReadMax = std::atoi(value), ++i;
    } else if (arg == "--sizes") {
      sizes.clear();
      for (long long n : Numbers(value)) sizes.push_back(static_cast<uint32_t>(n));
      ++i;
      if (sizes.empty()) return 2;
    } else if (arg == "--retry") {
      options.stopOnStatus = false;
    } else if (arg == "--max-calls") {
      options.maxCalls = std::atoi(value), ++i;
    } else {
      file = argv[i];
    }
  }
  if (file == nullptr) return 2;
  std::ifstream in(file, std::ios::binary);
  host.document.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  options.bufferSizeFor = [sizes](int call) {
    return sizes[std::min(static_cast<size_t>(call), sizes.size() - 1)];
  };
  const tqtest::RunResult result = tqtest::RunDocument(host, options);
  if (result.initStatus != 0) std::fprintf(stderr, "init %d\n", result.initStatus);
  if (options.detect) std::fprintf(stderr, "detect %d\n", result.detected);
  for (const auto &call : result.calls) {
    std::fwrite(call.bytes.data(), 1, call.bytes.size(), stdout);
    std::fprintf(stderr, "fill %zu %d %d\n", call.bytes.size(), call.percent, call.status);
  }
  return 0;
}
