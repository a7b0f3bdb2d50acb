// convert.cpp - driving the reader over one document and checking what it
// does: every fill's output must walk by its length fields to exactly
// bytesWritten and stay inside the buffer, the status must be 0, and the
// pool and the stream must be given back by the end.
#include "convert.h"

#include <cstring>
#include <memory>
#include <vector>

#include "decision.h"
#include "document.h"
#include "formats.h"
#include "text_format.h"
#include "token_stream.h"

namespace tqdump {
namespace {

// Bytes after the output buffer that must stay as they were.
constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;
// Calls in a row that write nothing and move no percent before tqdump
// gives up on a document.
constexpr int kMaxIdleCalls = 1000;

struct HeldCall {
  int index;
  int32_t bytesWritten, percentDone, status;
  std::vector<uint8_t> bytes;
};

// The CharsetCode of the text in the output: 53 once a CharsetRecord (the
// Unicode header) has named it, otherwise the code the document was
// converted with.
int32_t TextCharset(const std::vector<tqhost::TokenRecord> &records, int32_t code) {
  for (const tqhost::TokenRecord &record : records) {
    if (record.type == TQ_RECORD_CHARSET) return static_cast<int32_t>(tqhost::Le32(record.payload));
  }
  return code;
}

}  // namespace

bool ConvertFile(const std::string &file, const Options &options, const ReaderInterface &table,
                 tqhost::Host *host, Sink *out, Sink *err, ProgressBar *progress) {
  if (options.format == Format::kText) return ConvertText(file, options, out, err, progress);
  std::vector<std::string> errors;
  const auto fail = [&](const std::string &message) {
    err->Write("tqdump: " + file + ": " + message + "\n");
    errors.push_back(message);
  };
  const auto trace = [&](const std::string &line) {
    if (options.trace) err->Write(line + "\n");
  };

  std::string error;
  std::unique_ptr<tqhost::Document> document = file == "-"
                                                   ? tqhost::Document::FromStandardInput(&error)
                                                   : tqhost::Document::OpenFile(file, &error);
  if (document == nullptr) {
    fail(error);
    return false;
  }
  if (progress != nullptr) progress->Start(file);
  std::unique_ptr<Formatter> formatter = MakeFormatter(options.format, out);
  host->BeginDocument();
  formatter->Begin(file, document->size());

  DocumentSummary summary;
  summary.observed = &host->observations();
  summary.errors = &errors;

  int32_t reserved = -1;
  ReaderContext *context = table.allocateContext(host->callbackData(), tqhost::Host::InfoCallback,
                                                 &reserved, host->services(), options.optionFlags);
  if (context == nullptr) {
    fail("TQAllocateContext gave no context");
  } else if (const int32_t initStatus = table.initDoc(context, 0, 0, document.get());
             initStatus != 0) {
    fail("TQInitDoc returned status " + std::to_string(initStatus));
  } else {
    DecisionFacts facts;
    facts.detectRan = options.detect;
    facts.defaultCharset = options.defaultCharset;
    facts.documentSize = document->size();
    facts.observed = &host->observations();
    if (options.detect) {
      facts.detected = table.detectCharset(context, 0);
      trace("detect " + std::to_string(facts.detected));
      formatter->Detected(facts.detected);
    }
    // Whether the reader converts four-byte Unicode shows with its first
    // refill, the first read after detection; only then is a 53 decided.
    const uint64_t readsBeforeFill = host->observations().reads;

    const size_t size = options.bufferSize;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size + kGuard]);
    std::vector<HeldCall> held;  // calls made before the decision was known
    bool decided = false;
    bool showing = true;  // false once the format gave up on the document
    int idle = 0;
    int32_t lastPercent = -1;

    const auto show = [&](const HeldCall &call, const std::vector<tqhost::TokenRecord> &records) {
      if (!decided) {
        decided = true;
        const Decision decision = Decide(facts);
        std::string reason;
        showing = formatter->Decided(decision, TextCharset(records, decision.code), &reason);
        if (!showing) fail(reason);
      }
      if (!showing) return;
      const CallView view{call.index,  call.bytesWritten, call.percentDone,
                          call.status, call.bytes.data(), &records};
      formatter->Call(view);
    };
    const auto release = [&]() {
      for (const HeldCall &call : held) {
        std::vector<tqhost::TokenRecord> records;
        tqhost::WalkTokenStream(call.bytes.data(), call.bytes.size(), &records, &error);
        show(call, records);
      }
      held.clear();
    };

    for (int index = 1;; ++index) {
      std::memset(buffer.get() + size, kGuardByte, kGuard);
      int32_t written = -1;
      int32_t percent = -1;
      const int32_t status =
          table.fillBuffer(context, buffer.get(), &written, &percent, static_cast<uint32_t>(size));
      trace("fill " + std::to_string(written) + " " + std::to_string(percent) + " " +
            std::to_string(status));
      bool guardIntact = true;
      for (size_t i = 0; i < kGuard; ++i)
        guardIntact = guardIntact && buffer[size + i] == kGuardByte;
      if (!guardIntact) {
        fail("TQFillBuffer call " + std::to_string(index) + " wrote past the end of its " +
             std::to_string(size) + "-byte buffer");
        break;
      }
      if (written < 0 || static_cast<size_t>(written) > size) {
        fail("TQFillBuffer call " + std::to_string(index) + " reported bytesWritten " +
             std::to_string(written));
        break;
      }
      HeldCall call{index, written, percent, status,
                    std::vector<uint8_t>(buffer.get(), buffer.get() + written)};
      std::vector<tqhost::TokenRecord> records;
      if (!tqhost::WalkTokenStream(call.bytes.data(), call.bytes.size(), &records, &error)) {
        fail("TQFillBuffer call " + std::to_string(index) + ": " + error);
        break;
      }
      summary.calls = index;
      summary.records += records.size();
      summary.outputBytes += static_cast<uint64_t>(written);
      const bool known = decided || !options.detect || facts.detected != TQ_CHARSET_UTF8 ||
                         host->observations().reads > readsBeforeFill || percent >= 100 ||
                         status != 0;
      if (known) {
        release();
        show(call, records);
      } else {
        held.push_back(std::move(call));
      }
      if (progress != nullptr) progress->Update(percent);
      if (status != 0) {
        fail("TQFillBuffer returned status " + std::to_string(status));
        break;
      }
      if (percent >= 100) break;
      idle = written == 0 && percent == lastPercent ? idle + 1 : 0;
      lastPercent = percent;
      if (idle >= kMaxIdleCalls) {
        fail("no progress after " + std::to_string(kMaxIdleCalls) + " TQFillBuffer calls at " +
             std::to_string(percent) + "%");
        break;
      }
    }
    release();
    if (!decided && showing) {
      // Even with no call shown, the formats report the decision.
      decided = true;
      const Decision decision = Decide(facts);
      std::string reason;
      if (!formatter->Decided(decision, decision.code, &reason)) fail(reason);
    }
  }
  if (context != nullptr) {
    const int32_t freeStatus = table.freeContext(context);
    if (freeStatus != 0) fail("TQFreeContext returned status " + std::to_string(freeStatus));
  }
  for (const std::string &leak : host->EndDocument()) fail("leak: " + leak);
  if (!host->observations().readError.empty()) {
    fail("read failed: " + host->observations().readError);
  }
  if (progress != nullptr) progress->Hide();
  formatter->End(summary);
  return errors.empty();
}

}  // namespace tqdump
