// text_format.cpp - the text format over the text API.
#include "text_format.h"

#include <cstdio>
#include <memory>

#include "internal.h"
#include "tq/tqtext_text.h"

namespace tqdump {
namespace {

void TraceLine(void *data, const char *line) {
  Sink *err = static_cast<Sink *>(data);
  err->Write(std::string(line) + "\n");
}

}  // namespace

bool ConvertText(const std::string &file, const Options &options, Sink *out, Sink *err,
                 ProgressBar *progress) {
  tqtext_options settings;
  tqtext_options_init(&settings);
  settings.default_charset = options.defaultCharset;
  settings.detect = options.detect ? 1 : 0;
  settings.lang_detect = options.langDetect ? 1 : 0;
  settings.filter_controls = options.filterControls ? 1 : 0;
  settings.docinfo_flag = options.docInfoFlag;
  settings.option_flags = options.optionFlags;
  settings.buffer_size = options.bufferSize;
  settings.unknown_size = options.unknownSize ? 1 : 0;
  settings.short_reads = options.shortReads;
  settings.library = options.library.c_str();
  settings.plugin_dir = options.pluginDir.empty() ? nullptr : options.pluginDir.c_str();
  if (options.trace) {
    settings.trace = TraceLine;
    settings.trace_data = err;
  }

  tqtext_doc *doc = nullptr;
  const int opened =
      file == "-" ? tqtext_open_fd(&doc, 0, &settings) : tqtext_open(&doc, file.c_str(), &settings);
  if (opened == TQTEXT_OK) {
    if (progress != nullptr) progress->Start(file);
    static constexpr size_t kPiece = 65536;
    std::unique_ptr<char[]> piece(new char[kPiece]);
    for (;;) {
      const int64_t got = tqtext_read(doc, piece.get(), kPiece);
      if (got <= 0) break;
      out->Write(piece.get(), static_cast<size_t>(got));
      if (progress != nullptr) progress->Update(tqtext_percent(doc));
    }
    if (progress != nullptr) progress->Hide();
  }
  // Every failure, the last checks' included, gets its line.
  tqtextapi::End(doc);
  for (const std::string &failure : tqtextapi::Failures(doc)) {
    err->Write("tqdump: " + file + ": " + failure + "\n");
  }
  const int status = tqtext_close(doc);
  return status == TQTEXT_OK;
}

}  // namespace tqdump
