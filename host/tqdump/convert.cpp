// convert.cpp - one document through the host's Conversion, shown in the
// chosen format, with tqdump's trace and progress.
#include "tqdump/convert.h"

#include <vector>

#include "engine/conversion.h"
#include "engine/decision.h"
#include "engine/decoding/text_decoder.h"
#include "tqdump/formats.h"
#include "tqdump/text_format.h"

namespace tqdump {
namespace {

struct HeldCall {
  int index;
  int32_t bytesWritten, percentDone, status;
  std::vector<uint8_t> bytes;
};

}  // namespace

bool ConvertFile(const std::string &file, const Options &options, const ReaderInterface &table,
                 tqhost::Host *host, Sink *out, Sink *err, ProgressBar *progress) {
  if (options.format == Format::kText) return ConvertText(file, options, out, err, progress);
  const std::string shownName = QuoteFileName(file);
  std::unique_ptr<Formatter> formatter = MakeFormatter(options.format, out, err);
  const auto report = [&](const std::string &message) {
    formatter->Flush();
    err->Write("tqdump: " + shownName + ": " + message + "\n");
  };
  const auto trace = [&](const std::string &line) {
    if (options.trace) err->Write(line + "\n");
  };
  tqhost::ConversionOptions conversionOptions;
  conversionOptions.detect = options.detect;
  conversionOptions.bufferSize = options.bufferSize;
  conversionOptions.optionFlags = options.optionFlags;
  conversionOptions.keepRecords = formatter->WantsRecords();
  // A traced call's line comes right after the output of the calls before
  // it, as without batching.
  conversionOptions.batchOutput = !options.trace;
  tqhost::Conversion conversion(table, host, conversionOptions, report);
  if (!conversion.Open(file)) {
    formatter->Failed(file, conversion.errors());
    return false;
  }
  if (progress != nullptr) progress->Start(shownName);
  const tqhost::Document &document = *conversion.document();
  formatter->Begin(file, document.size());
  // Only a traced conversion builds a line per fill call.
  if (options.trace) {
    conversion.ObserveFills([&](int32_t written, int32_t percent, int32_t status) {
      trace("fill " + std::to_string(written) + " " + std::to_string(percent) + " " +
            std::to_string(status));
    });
  }

  DocumentSummary summary;
  summary.observed = &host->observations();
  summary.errors = &conversion.errors();

  if (conversion.Start()) {
    if (options.detect) {
      trace("detect " + std::to_string(conversion.detected()));
      formatter->Detected(conversion.detected());
    }

    std::vector<HeldCall> held;  // calls made before the decision was known
    // Whether the formats were told.
    bool decided = false;
    bool showing = true;  // false once the format gave up on the document

    const auto decide = [&](int32_t textCharset) {
      decided = true;
      const tqhost::Decision &decision = conversion.Decided();
      std::string reason;
      showing =
          formatter->Decided(decision, textCharset < 0 ? decision.code : textCharset, &reason);
      if (!showing) conversion.Fail(reason);
    };
    std::vector<tqhost::TokenRecord> records;  // of a call whose records are not kept
    const auto recordsOf = [&](const uint8_t *bytes, int32_t size) {
      std::string error;
      records.clear();
      tqhost::WalkTokenStream(bytes, static_cast<size_t>(size), &records, &error);
      return &records;
    };
    const auto show = [&](const CallView &view) {
      if (!decided) {
        decide(tqhost::TextCharset(
            tqhost::CheckedStream{view.bytes, static_cast<size_t>(view.bytesWritten)},
            conversion.Decided().code));
      }
      if (showing) formatter->Call(view);
    };
    const auto release = [&]() {
      const bool wanted = formatter->WantsRecords();
      for (const HeldCall &call : held) {
        const int32_t size = call.bytesWritten;
        show(CallView{call.index, size, call.percentDone, call.status, call.bytes.data(),
                      wanted ? recordsOf(call.bytes.data(), size) : nullptr, false});
      }
      held.clear();
    };

    tqhost::FillCall call;
    while (conversion.Next(&call)) {
      if (conversion.decisionKnown()) {
        release();
        show(CallView{call.index, call.bytesWritten, call.percentDone, call.status, call.bytes,
                      call.records, !conversion.nextOverwrites()});
      } else {
        held.push_back(HeldCall{call.index, call.bytesWritten, call.percentDone, call.status,
                                std::vector<uint8_t>(call.bytes, call.bytes + call.bytesWritten)});
      }
      if (progress != nullptr) progress->Update(call.percentDone);
      // The output failed: tqdump says so once, for all files.
      if (out->failed()) conversion.Stop();
    }
    release();
    // Even with no call shown, the formats report the decision.
    if (!decided && showing) decide(-1);
  }
  conversion.Finish();
  summary.calls = conversion.calls();
  summary.records = conversion.records();
  summary.outputBytes = conversion.outputBytes();
  if (progress != nullptr) progress->Hide();
  formatter->End(summary);
  return !conversion.failed() && !out->failed();
}

}  // namespace tqdump
