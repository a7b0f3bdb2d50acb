// text_format.cpp - the text format over the text API.
#include "tqdump/text_format.h"

#include <cstdio>
#include <memory>

#include "tq/tqtext_text.h"
#include "tqdump/formats.h"

namespace tqdump {
namespace {

// Converts one document to text by pumping the text API into a sink. The options are copied into
// the API's settings, the document is opened, and pieces are read and written until the end, a
// read error or an output failure. Failure lines, the count of replaced bytes and the close follow
// even when the open failed, and the close status decides the result. Trace lines come back
// through a callback whose data pointer is the error sink.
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
  settings.errors = options.errors;
  if (options.trace) {
    settings.trace = TraceLine;
    settings.trace_data = err;
  }

  const std::string shownName = QuoteFileName(file);
  tqtext_doc *doc = nullptr;
  const int opened =
      file == "-" ? tqtext_open_fd(&doc, 0, &settings) : tqtext_open(&doc, file.c_str(), &settings);
  bool ended = false;
  if (opened == TQTEXT_OK) {
    if (progress != nullptr) progress->Start(shownName);
    static constexpr size_t kPiece = 65536;
    std::unique_ptr<char[]> piece(new char[kPiece]);
    for (;;) {
      const int64_t got = tqtext_read(doc, piece.get(), kPiece);
      ended = got == 0;
      if (got <= 0) break;
      out->Write(piece.get(), static_cast<size_t>(got));
      if (progress != nullptr) progress->Update(tqtext_percent(doc));
      // The output failed: tqdump says so once, for all files.
      if (out->failed()) break;
    }
    if (progress != nullptr) progress->Hide();
  }
  // Every failure gets its line. A document read to its end, or to its
  // failure, has had its last checks (the text API makes them before it
  // reports either); one left because the output failed is not checked
  // further, and tqdump fails for the output anyway.
  const char *failure = nullptr;
  for (size_t i = 0; (failure = tqtext_failure(doc, i)) != nullptr; ++i) {
    err->Write("tqdump: " + shownName + ": " + failure + "\n");
  }
  if (const uint64_t replaced = tqtext_replaced(doc); ended && replaced > 0) {
    err->Write("tqdump: " + shownName + ": " + std::to_string(replaced) +
               (replaced == 1 ? " byte" : " bytes") + " could not be decoded and " +
               (replaced == 1 ? "was" : "were") +
               (options.errors == TQTEXT_ERRORS_IGNORE ? " left out\n" : " written as U+FFFD\n"));
  }
  const int status = tqtext_close(doc);
  return status == TQTEXT_OK && !out->failed();
}

}  // namespace tqdump
