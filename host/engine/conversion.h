// conversion.h - one document through the reader, in the documented order
// (TQAllocateContext, TQInitDoc, DetectCharset, TQFillBuffer until 100
// percent, TQFreeContext), every call through the interface table, and
// every call's result checked.
//
// A Conversion is the host's half of a document: it opens the file, drives
// the reader and checks what the reader does. Each fill call's output must
// stay inside the buffer and walk by its length fields to exactly
// bytesWritten; the status must be 0; the percent must stay within 0 to 100
// and never go down; the reader must end (a conversion that writes more
// records than the input has bytes, or more than 16 output bytes per input
// byte, beyond the header, is stopped: no correct conversion gets there);
// when it reports 100 the whole document must have been read; and the pool
// and the stream must be given back at the end. Each failure is one
// message; the conversion stops at the first that makes going on
// pointless. Nothing here writes to a terminal or a file: callers get the
// calls and the messages and present them.
//
// The conversion also decides which step of detection chose the charset
// (decision.h), and says so once: the decision is known after Start, or,
// for a 53 that could be the UTF-8 test or the byte-order test, after the
// fill call that shows which (or when the conversion ends first). Detect
// is the run that stops there, for callers that want the decision alone.
#ifndef TQ_HOST_ENGINE_CONVERSION_H
#define TQ_HOST_ENGINE_CONVERSION_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/decision.h"
#include "reference/document.h"
#include "reference/host.h"
#include "toolkit/charset_services.h"
#include "toolkit/token_stream.h"
#include "tq/tqtext.h"

namespace tqhost {

struct ConversionOptions {
  bool detect = true;           // call DetectCharset
  uint32_t bufferSize = 65536;  // the output buffer handed to TQFillBuffer
  uint32_t optionFlags = 0;     // for TQAllocateContext
  // False: each call's records are checked and counted but not kept, and
  // FillCall::records is null (for callers that only pass the bytes on).
  bool keepRecords = true;
  // True: the calls write back to back into an area of kOutputBatch bytes
  // beyond one buffer, so that a caller can pass several calls' bytes on
  // at once; they stay until nextOverwrites() says otherwise.
  bool batchOutput = false;
};

// One TQFillBuffer call that passed the checks.
struct FillCall {
  int index = 0;  // 1 for the first call
  int32_t bytesWritten = 0;
  int32_t percentDone = 0;
  int32_t status = 0;
  const uint8_t *bytes = nullptr;                     // the bytesWritten bytes of the call
  const std::vector<TokenRecord> *records = nullptr;  // null without keepRecords
};

class Conversion {
 public:
  // How far beyond one buffer the calls of batchOutput may reach.
  static constexpr size_t kOutputBatch = size_t{256} * 1024;

  using ErrorHandler = std::function<void(const std::string &message)>;
  using FillObserver = std::function<void(int32_t written, int32_t percent, int32_t status)>;
  using DecisionObserver = std::function<void(const Decision &decision)>;

  // `host` serves the reader; it must outlive the Conversion. `onError`
  // receives each failure as it happens (it may be empty).
  Conversion(const ReaderInterface &table, Host *host, const ConversionOptions &options,
             ErrorHandler onError);
  ~Conversion();
  Conversion(const Conversion &) = delete;
  Conversion &operator=(const Conversion &) = delete;

  // Opens `file` ("-": standard input). False when it cannot be read.
  bool Open(const std::string &file);
  // Takes a document the caller opened (bytes in memory, say) instead.
  void Adopt(std::unique_ptr<Document> document) { document_ = std::move(document); }
  const Document *document() const { return document_.get(); }
  Document *document() { return document_.get(); }

  // TQAllocateContext, TQInitDoc and, when the options ask for it,
  // DetectCharset. False on a failure.
  bool Start();
  int32_t detected() const { return detected_; }
  // For a 53: how the document's first bytes read as UTF-16, which tells a
  // UTF-16 document from a UTF-8 one (Utf16OrderOf).
  Utf16Order utf16() const { return utf16_; }

  // Called right after each TQFillBuffer call, before its checks.
  void ObserveFills(FillObserver observer) { observer_ = std::move(observer); }

  // Called once, when the decision becomes known: in Next, after the call
  // that shows it (before Next returns), or in Decided or Finish when the
  // conversion ended before such a call.
  void ObserveDecision(DecisionObserver observer) { decisionObserver_ = std::move(observer); }
  // Whether the decision is known yet; never before Start succeeded.
  bool decisionKnown() const { return decided_; }
  const Decision &decision() const { return decision_; }
  // The decision now: when not yet known, it is made from what was seen
  // (the conversion ends without the call that would show it). Only after
  // Start succeeded.
  const Decision &Decided();
  // The content word for the document (decision.h's ContentOf), once the
  // decision is known; its first bytes are read again on the first ask.
  const char *content();

  // Detection alone: Start (unless done), the one fill call the decision
  // may need, its output checked and dropped, then Finish. True when the
  // decision is known and nothing failed; the decision is known whenever
  // Start succeeded, also when a later step failed.
  bool Detect();
  // Whether a read of the document failed (the host's observations), after
  // Finish: what was decided rests on input cut short.
  bool readFailed() const { return readFailed_; }

  // Makes the next fill call. True with *call when it passed the checks
  // (the last call, which reports 100, included); false when the document
  // was already done or the call failed.
  bool Next(FillCall *call);
  bool done() const { return done_; }
  // Whether the next call writes over the bytes of the calls made so far:
  // always, unless batchOutput is set; with it, once the area is full. The
  // bytes of every call since the last such answer follow each other.
  bool nextOverwrites() const { return nextAt_ == 0; }
  // Stops after the current call, with no message: the caller has its own
  // reason (its output failed, say).
  void Stop() { done_ = true; }

  // Ends the document: TQFreeContext, the pool and stream left behind, the
  // read errors, and whether the reader left bytes unread. Idempotent.
  void Finish();

  // Records a failure of the caller's own (an output that cannot be
  // written, say); the next Next() returns false.
  void Fail(const std::string &message);
  bool failed() const { return !errors_.empty(); }
  const std::vector<std::string> &errors() const { return errors_; }

  int calls() const { return calls_; }
  uint64_t records() const { return records_; }
  uint64_t outputBytes() const { return outputBytes_; }

 private:
  // The smallest output buffer that serves every call for `code`.
  static uint32_t BufferThatServes(int32_t code);
  void MakeDecision();

  const ReaderInterface &table_;
  Host *host_;
  ConversionOptions options_;
  ErrorHandler onError_;
  FillObserver observer_;
  DecisionObserver decisionObserver_;
  std::unique_ptr<Document> document_;
  ReaderContext *context_ = nullptr;
  bool begun_ = false;
  bool finished_ = false;
  bool done_ = false;
  bool ended_ = false;  // the reader reported 100
  int32_t detected_ = 0;
  Utf16Order utf16_ = Utf16Order::kNone;
  bool started_ = false;  // Start succeeded
  DecisionFacts facts_;
  uint64_t readsAfterDetection_ = 0;
  bool decided_ = false;
  Decision decision_;
  const char *content_ = nullptr;
  bool readFailed_ = false;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t nextAt_ = 0;  // where in buffer_ the next call writes
  std::vector<TokenRecord> callRecords_;
  int calls_ = 0;
  int idle_ = 0;
  int32_t lastPercent_ = 0;
  uint64_t records_ = 0;
  uint64_t outputBytes_ = 0;
  std::vector<std::string> errors_;
};

}  // namespace tqhost

#endif  // TQ_HOST_ENGINE_CONVERSION_H
