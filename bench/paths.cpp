// paths.cpp - the reader's conversion paths on whole documents, and the
// cost of one small document from allocation to free.
//
// Each path runs as a host runs it: allocate, open, detect, fill buffer
// after buffer until 100 percent, free. Before timing, one checked run
// makes sure that detection chose the path the row is named after and that
// the path wrote well-formed text, so a row never times the wrong work.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench.h"
#include "lean_host.h"

namespace tqbench {
namespace {

ReaderInterface Reader() {
  ReaderInterface table{};
  tqGetReaderInterface(&table);
  return table;
}

// Any CharsetCode DetectCharset gives passes the check: the plug-in's
// answer, which the host takes as it stands.
constexpr int32_t kAnyCode = -1;

// Why a checked run does not count, or null when it does.
const char *CheckRun(const DocumentRun &run, int32_t expectedCode, std::string &why) {
  char line[160];
  if (expectedCode != kAnyCode && run.detected != expectedCode) {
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

// Small documents, one per run, each a different 1 KB slice of one prose
// text: allocate, open, detect, fill, free.
constexpr size_t kSmallDocument = 1024;

// What a path's work keeps from run to run.
struct PathState {
  LeanHost host;
  ReaderInterface reader = Reader();
  MemoryDocument document;
  std::vector<uint8_t> buffer;
  const std::vector<uint8_t> *text = nullptr;
  size_t slice = 0;
  explicit PathState(const HostOptions &options) : host(options) {}
};

}  // namespace

const std::vector<PathCase> kPathCases = {
    {"bytetext_prose", Kind::kAscii, 1252, false, 0},
    {"bytetext_long_lines", Kind::kLongLines, 1252, false, 0},
    {"bytetext_filter", Kind::kControls, 1252, true, 0},
    {"bytetext_latin1", Kind::kLatin1, 1252, false, 0},
    {"bytetext_sjis", Kind::kShiftJis, TQ_CHARSET_SHIFT_JIS, false, 0},
    {"bytetext_gb18030", Kind::kGb18030, TQ_CHARSET_GB18030, false, 0},
    {"utf8_latin", Kind::kUtf8Latin, 1252, false, TQ_CHARSET_UTF8},
    {"utf8_cjk", Kind::kUtf8Cjk, 1252, false, TQ_CHARSET_UTF8},
    {"utf32le", Kind::kUtf32Le, 1252, false, TQ_CHARSET_UTF8},
    {"utf32be", Kind::kUtf32Be, 1252, false, TQ_CHARSET_UTF8},
    {"utf16le", Kind::kUtf16Le, 1252, false, TQ_CHARSET_UTF8},
    {"utf16be", Kind::kUtf16Be, 1252, false, TQ_CHARSET_UTF8},
    {"utf7", Kind::kUtf7, 1252, false, TQ_CHARSET_UTF7},
    // The same Unicode paths for a host with the UTF-8 lengths flag.
    {"utf8_latin_lane", Kind::kUtf8Latin, 1252, false, TQ_CHARSET_UTF8, true},
    {"utf8_cjk_lane", Kind::kUtf8Cjk, 1252, false, TQ_CHARSET_UTF8, true},
    {"utf32le_lane", Kind::kUtf32Le, 1252, false, TQ_CHARSET_UTF8, true},
    {"utf16le_lane", Kind::kUtf16Le, 1252, false, TQ_CHARSET_UTF8, true},
    {"utf16be_lane", Kind::kUtf16Be, 1252, false, TQ_CHARSET_UTF8, true},
};

Work PathWork(const PathCase &c, uint32_t bufferSize, size_t size, const std::string &pluginPath) {
  HostOptions options;
  options.defaultCharset = c.defaultCharset;
  options.langDetect = !pluginPath.empty();
  options.pluginPath = pluginPath;
  options.utf8Lengths = c.utf8Lengths;
  auto state = std::make_shared<PathState>(options);
  state->text = &Document(c.kind, size);
  state->document.data = state->text->data();
  state->document.size = static_cast<int64_t>(state->text->size());
  state->document.filterControls = c.filter;
  state->buffer.resize(bufferSize);
  Work work;
  if (CheckRun(RunDocument(state->reader, state->host, state->document, state->buffer.data(),
                           bufferSize, true, true),
               options.langDetect ? kAnyCode : c.expectedCode, work.error) != nullptr) {
    return work;
  }
  work.bytes = state->text->size();
  work.run = [state, bufferSize] {
    RunDocument(state->reader, state->host, state->document, state->buffer.data(), bufferSize, true,
                false);
  };
  return work;
}

namespace {

Work PerDocument() {
  auto state = std::make_shared<PathState>(HostOptions{});
  state->text = &Document(Kind::kAscii, size_t{1} << 20);
  state->document.data = state->text->data();
  state->document.size = kSmallDocument;
  state->buffer.resize(kDefaultBuffer);
  Work work;
  if (CheckRun(RunDocument(state->reader, state->host, state->document, state->buffer.data(),
                           kDefaultBuffer, true, true),
               0, work.error) != nullptr) {
    return work;
  }
  work.bytes = kSmallDocument;
  work.documents = 1;
  work.run = [state] {
    const size_t slices = state->text->size() / kSmallDocument;
    state->document.data = state->text->data() + state->slice * kSmallDocument;
    state->slice = state->slice + 1 == slices ? 0 : state->slice + 1;
    RunDocument(state->reader, state->host, state->document, state->buffer.data(), kDefaultBuffer,
                true, false);
  };
  return work;
}

}  // namespace

void AddPathRows(const Config &config) {
  const size_t size = config.documentSize;
  for (const PathCase &c : kPathCases) {
    for (const uint32_t bufferSize : kBufferSizes) {
      AddRow(std::string(c.name) + "_" + SizeSuffix(bufferSize),
             [&c, bufferSize, size] { return PathWork(c, bufferSize, size); });
    }
  }
  AddRow("per_document_1k", PerDocument, config.documents);
}

}  // namespace tqbench
