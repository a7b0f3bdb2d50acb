// detect_mode.cpp - tqdump --detect.
#include "tqdump/detect_mode.h"

#include <memory>

#include "charsets/charset_table.h"
#include "tqdump/formats.h"

namespace tqdump {

DetectionRun RunDetection(tqhost::Document *document, const Options &options,
                          const ReaderInterface &table, tqhost::Host *host) {
  DetectionRun run;
  host->BeginDocument();
  int32_t reserved = -1;
  ReaderContext *context = table.allocateContext(host->callbackData(), tqhost::Host::InfoCallback,
                                                 &reserved, host->services(), options.optionFlags);
  DecisionFacts facts;
  facts.detectRan = options.detect;
  facts.defaultCharset = options.defaultCharset;
  facts.documentSize = document->size();
  facts.observed = &host->observations();
  if (context == nullptr) {
    run.errors.push_back("TQAllocateContext gave no context");
  } else if (const int32_t initStatus = table.initDoc(context, 0, 0, document); initStatus != 0) {
    run.errors.push_back("TQInitDoc returned status " + std::to_string(initStatus));
  } else {
    if (options.detect) {
      run.returned = table.detectCharset(context, 0);
      facts.detected = run.returned;
      if (facts.detected == TQ_CHARSET_UTF8) facts.utf16 = Utf16OrderOfHead(document);
    }
    if (NeedsFirstRefill(facts)) {
      // One refill, its output discarded: the Unicode path converts
      // four-byte units through the host only when the byte-order test
      // decided.
      std::unique_ptr<uint8_t[]> scratch(new uint8_t[options.bufferSize]);
      int32_t written = 0;
      int32_t percent = 0;
      const int32_t status =
          table.fillBuffer(context, scratch.get(), &written, &percent, options.bufferSize);
      if (status != 0)
        run.errors.push_back("TQFillBuffer returned status " + std::to_string(status));
    }
    run.decision = Decide(facts);
    run.content = tqhost::DocumentContent(document, run.decision);
    run.detected = true;
  }
  if (context != nullptr) {
    const int32_t freeStatus = table.freeContext(context);
    if (freeStatus != 0) {
      run.errors.push_back("TQFreeContext returned status " + std::to_string(freeStatus));
    }
  }
  for (const std::string &leak : host->EndDocument()) run.errors.push_back("leak: " + leak);
  if (!host->observations().readError.empty()) {
    run.errors.push_back("read failed: " + host->observations().readError);
  }
  return run;
}

bool DetectFile(const std::string &file, const Options &options, const ReaderInterface &table,
                tqhost::Host *host, Sink *out, Sink *err, ProgressBar * /*progress*/) {
  std::string error;
  std::unique_ptr<tqhost::Document> document = file == "-"
                                                   ? tqhost::Document::FromStandardInput(&error)
                                                   : tqhost::Document::OpenFile(file, &error);
  const std::string shownName = QuoteFileName(file);
  // Every file argument gets its object in JSON, a failed one with "error".
  const auto fail = [&](const std::vector<std::string> &errors) {
    for (const std::string &message : errors)
      err->Write("tqdump: " + shownName + ": " + message + "\n");
    if (options.format == Format::kJson) {
      out->Write("{" + JsonFileFields(file) + ",\"error\":" + JsonString(errors.front()) + "}\n");
    }
    return false;
  };
  if (document == nullptr) return fail({error});
  const DetectionRun run = RunDetection(document.get(), options, table, host);
  if (options.trace && run.detected && options.detect) {
    err->Write("detect " + std::to_string(run.returned) + "\n");
  }
  if (!run.detected)
    return fail(run.errors.empty() ? std::vector<std::string>{"not detected"} : run.errors);
  const Decision &d = run.decision;
  const tqhost::CharsetEntry *entry = tqhost::FindCharsetByCode(d.code);
  const char *iana = entry != nullptr ? entry->ianaName : nullptr;
  if (options.format == Format::kJson) {
    out->Write("{" + JsonFileFields(file) +
               ",\"detect\":" + (options.detect ? std::to_string(run.returned) : "null") +
               ",\"charset\":{\"code\":" + std::to_string(d.code) +
               ",\"name\":" + (entry != nullptr ? JsonString(entry->iconvName) : "null") +
               ",\"iana\":" + (iana != nullptr ? JsonString(iana) : "null") + ",\"decidedBy\":" +
               JsonString(d.step) + "},\"content\":" + JsonString(run.content) + "}\n");
  } else {
    // IANA's name is the last column.
    out->Write(shownName + "\t" + std::to_string(d.code) + "\t" +
               (entry != nullptr ? entry->iconvName : "-") + "\t" + d.step + "\t" + run.content +
               "\t" + (iana != nullptr ? iana : "-") + "\n");
  }
  for (const std::string &message : run.errors)
    err->Write("tqdump: " + shownName + ": " + message + "\n");
  // --strict: undecided and binary files fail, without a message of their
  // own (the line says why).
  const bool undecided = std::string(d.step) == tqhost::kStepDefault ||
                         std::string(run.content) == tqhost::kContentBinary;
  return run.errors.empty() && !(options.strict && undecided);
}

}  // namespace tqdump
