// paths.cpp - the reader's conversion paths on whole documents, and the
// cost of one small document from allocation to free.
//
// Each path runs as a host runs it: allocate, open, detect, fill buffer
// after buffer until 100 percent, free. Before timing, one checked run
// makes sure that detection chose the path the row is named after and that
// the path wrote well-formed text, so a row never times the wrong work.
#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"
#include "lean_host.h"

namespace tqbench {
namespace {

struct PathCase {
  const char *name;
  Kind kind;
  int32_t defaultCharset;  // the host's default, which byte text falls back to
  bool filter;             // DocumentInfo turns the control filter on
  int32_t expectedCode;    // what DetectCharset must give for this path
};

constexpr PathCase kPathCases[] = {
    {"bytetext_prose", Kind::kAscii, 1252, false, 0},
    {"bytetext_long_lines", Kind::kLongLines, 1252, false, 0},
    {"bytetext_filter", Kind::kControls, 1252, true, 0},
    {"bytetext_sjis", Kind::kShiftJis, TQ_CHARSET_SHIFT_JIS, false, 0},
    {"bytetext_gb18030", Kind::kGb18030, TQ_CHARSET_GB18030, false, 0},
    {"utf8_latin", Kind::kUtf8Latin, 1252, false, TQ_CHARSET_UTF8},
    {"utf8_cjk", Kind::kUtf8Cjk, 1252, false, TQ_CHARSET_UTF8},
    {"utf32le", Kind::kUtf32Le, 1252, false, TQ_CHARSET_UTF8},
    {"utf32be", Kind::kUtf32Be, 1252, false, TQ_CHARSET_UTF8},
    {"utf16le", Kind::kUtf16Le, 1252, false, TQ_CHARSET_UTF8},
    {"utf16be", Kind::kUtf16Be, 1252, false, TQ_CHARSET_UTF8},
    {"utf7", Kind::kUtf7, 1252, false, TQ_CHARSET_UTF7},
};

ReaderInterface Reader() {
  ReaderInterface table{};
  tqGetReaderInterface(&table);
  return table;
}

// Why a checked run does not count, or null when it does.
const char *CheckRun(const DocumentRun &run, int32_t expectedCode, std::string &why) {
  char line[160];
  if (run.detected != expectedCode) {
    std::snprintf(line, sizeof line, "DetectCharset gave %d, the path needs %d", run.detected,
                  expectedCode);
  } else if (run.status != TQ_STATUS_OK) {
    std::snprintf(line, sizeof line, "TQFillBuffer returned status %d", run.status);
  } else if (run.malformed) {
    std::snprintf(line, sizeof line, "an output did not walk to its bytesWritten");
  } else if (!run.finished) {
    std::snprintf(line, sizeof line, "the fill stalled below 100 percent");
  } else if (run.textBytes == 0) {
    std::snprintf(line, sizeof line, "the path wrote no text");
  } else {
    return nullptr;
  }
  why = line;
  return why.c_str();
}

void Path(benchmark::State &state, const PathCase &c, uint32_t bufferSize, size_t size) {
  const std::vector<uint8_t> &text = Document(c.kind, size);
  HostOptions options;
  options.defaultCharset = c.defaultCharset;
  LeanHost host(options);
  const ReaderInterface reader = Reader();
  MemoryDocument doc;
  doc.data = text.data();
  doc.size = static_cast<int64_t>(text.size());
  doc.filterControls = c.filter;
  std::vector<uint8_t> buffer(bufferSize);
  std::string why;
  if (CheckRun(RunDocument(reader, host, doc, buffer.data(), bufferSize, true, true),
               c.expectedCode, why) != nullptr) {
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) RunDocument(reader, host, doc, buffer.data(), bufferSize, true, false);
  SetBytes(state, text.size());
}

// Small documents, one per iteration, each a different 1 KB slice of one
// prose text: allocate, open, detect, fill, free.
constexpr size_t kSmallDocument = 1024;

void PerDocument(benchmark::State &state) {
  const std::vector<uint8_t> &text = Document(Kind::kAscii, size_t{1} << 20);
  LeanHost host(HostOptions{});
  const ReaderInterface reader = Reader();
  MemoryDocument doc;
  doc.size = kSmallDocument;
  std::vector<uint8_t> buffer(kDefaultBuffer);
  const size_t slices = text.size() / kSmallDocument;
  doc.data = text.data();
  std::string why;
  if (CheckRun(RunDocument(reader, host, doc, buffer.data(), kDefaultBuffer, true, true), 0, why) !=
      nullptr) {
    state.SkipWithError(why.c_str());
    return;
  }
  size_t slice = 0;
  for (auto _ : state) {
    doc.data = text.data() + slice * kSmallDocument;
    slice = slice + 1 == slices ? 0 : slice + 1;
    RunDocument(reader, host, doc, buffer.data(), kDefaultBuffer, true, false);
  }
  SetBytes(state, kSmallDocument);
  state.counters["documents"] = 1;
}

}  // namespace

void RegisterPaths(const Config &config) {
  const size_t size = config.documentSize;
  for (const PathCase &c : kPathCases) {
    for (const uint32_t bufferSize : kBufferSizes) {
      const std::string name = std::string(c.name) + "_" + SizeSuffix(bufferSize);
      benchmark::RegisterBenchmark(name.c_str(), [&c, bufferSize, size](benchmark::State &s) {
        Path(s, c, bufferSize, size);
      });
    }
  }
  benchmark::RegisterBenchmark("per_document_1k", PerDocument)->Iterations(config.documents);
}

}  // namespace tqbench
