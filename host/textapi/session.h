// session.h - one document of the text API: the host's Conversion
// (conversion.h: every call through the reader's table, every check that
// tqdump makes, the decision of which step detected the charset) on a host
// record of the API's own, with the reader loaded once per path.
//
// The first failure stops the conversion, and the reader's context is
// freed and the host's leak checks run as soon as the conversion ends, so
// that every failure is known before the end of the text is reported.
#ifndef TQ_HOST_TEXTAPI_SESSION_H
#define TQ_HOST_TEXTAPI_SESSION_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/conversion.h"
#include "engine/decision.h"
#include "reference/document.h"
#include "reference/host.h"
#include "toolkit/token_stream.h"
#include "tq/tqtext.h"

namespace tqtextapi {

// The statuses of tq/tqtext_text.h.
enum class Status : int {
  kOk = 0,
  kArgument = 1,
  kOpen = 2,
  kLibrary = 3,
  kReader = 4,
  kCharset = 5,
  kMemory = 6,
  kUsage = 7,
  kDecode = 8,
};

// What becomes of bytes of the text that do not decode (tq/tqtext_text.h).
enum class Errors : int { kReplace = 0, kStrict = 1, kIgnore = 2 };

// The form of a document's bytes when the reader converts them from
// UTF-16 or UTF-32 itself (its text then comes out as UTF-8).
struct UnicodeSource {
  int unitSize = 0;  // 2 or 4; 0: the bytes are not UTF-16 or UTF-32
  bool bigEndian = false;
};

struct SessionOptions {
  tqhost::HostSettings host;  // pluginDir empty: "plugins" beside the library
  bool detect = true;
  uint32_t bufferSize = 65536;
  uint32_t optionFlags = 0;
  std::string library;  // the reader library's path; empty: none is found
  std::function<void(const std::string &)> trace;
  Errors errors = Errors::kReplace;
};

class Session {
 public:
  Session() = default;
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // Loads the reader (once per path and process), allocates a context for
  // `document`, initialises it and runs detection. False on failure.
  bool Open(std::unique_ptr<tqhost::Document> document, const SessionOptions &options);

  // Runs one TQFillBuffer call. True with the call's output in bytes() and
  // records(); false when the conversion has ended (finished()) or failed.
  bool Next();

  // Detection alone (Conversion::Detect), then Finish: no call's output is
  // kept. True when the decision is known.
  bool Detect();

  const uint8_t *bytes() const { return call_.bytes; }
  size_t size() const { return static_cast<size_t>(call_.bytesWritten); }
  // The call's records, checked by the conversion.
  tqhost::CheckedStream records() const { return {call_.bytes, size()}; }
  int32_t percent() const { return lastPercent_ < 0 ? 0 : lastPercent_; }
  int64_t documentSize() const { return documentSize_; }

  // The CharsetCode the document is converted with (known after Open),
  // and what DetectCharset returned (0 when it did not run).
  int32_t code() const { return code_; }
  int32_t detected() const { return conversion_ != nullptr ? conversion_->detected() : 0; }
  // Whether the step that decided is known yet: for a document detected
  // as UTF-8 only after the reader's first refill.
  bool decisionKnown() const { return conversion_ != nullptr && conversion_->decisionKnown(); }
  const tqhost::Decision &decision() const {
    return conversion_ != nullptr ? conversion_->decision() : kNoDecision;
  }
  // Once decided: whether the reader converts the document from UTF-16 or
  // UTF-32, and in which byte order.
  UnicodeSource unicodeSource() const {
    return decisionKnown() ? UnicodeSource{decision().unitSize, decision().bigEndian}
                           : UnicodeSource{};
  }
  // The content word (decision.h), once decided; null before.
  const char *content() { return decisionKnown() ? conversion_->content() : nullptr; }
  // The IANA name of the document's own encoding, once decided; null before.
  const char *iana() const { return decisionKnown() ? decision().iana : nullptr; }
  // How far the reader has read into the document (the end of its furthest
  // read), as of the last fill call.
  int64_t bytesRead() const { return bytesRead_; }
  // The document (null before Open gave it to the conversion); it stays
  // after the conversion ended.
  tqhost::Document *document() {
    return conversion_ != nullptr ? conversion_->document() : nullptr;
  }
  const SessionOptions &options() const { return options_; }

  // Ends the conversion early or on failure: frees the context and checks
  // what the host was given back. Runs once; Next calls it at the end.
  void Finish();
  bool finished() const { return finished_; }

  // Records a failure; the first one sets status() and message().
  void Fail(Status status, const std::string &message);
  Status status() const { return status_; }
  const std::string &message() const { return errors_.empty() ? kNone : errors_.front(); }
  // Every failure, in order (tqdump prints each on a line of its own).
  const std::vector<std::string> &errors() const { return errors_; }

 private:
  static const std::string kNone;
  static const tqhost::Decision kNoDecision;

  void Trace(const std::string &line) const {
    if (options_.trace) options_.trace(line);
  }

  SessionOptions options_;
  std::shared_ptr<const ReaderInterface> table_;
  std::unique_ptr<tqhost::Host> host_;
  std::unique_ptr<tqhost::Conversion> conversion_;
  tqhost::FillCall call_;
  int64_t documentSize_ = 0;

  int64_t bytesRead_ = 0;
  int32_t code_ = 0;

  int32_t lastPercent_ = -1;
  bool opened_ = false;
  bool finished_ = false;
  Status status_ = Status::kOk;
  std::vector<std::string> errors_;
};

}  // namespace tqtextapi

#endif  // TQ_HOST_TEXTAPI_SESSION_H
