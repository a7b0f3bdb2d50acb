// conversion.cpp - driving the reader over one document and checking it.
#include "engine/conversion.h"

#include <cstring>

#include "engine/decision.h"
#include "tq/tokens.h"

namespace tqhost {
namespace {

// Bytes after the output buffer that must stay as they were.
constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;
// What the guard must still hold after a call, for one memcmp.
struct GuardBytes {
  uint8_t bytes[kGuard];
  constexpr GuardBytes() : bytes() {
    for (uint8_t &byte : bytes) byte = kGuardByte;
  }
};
constexpr GuardBytes kGuardBytes;
// Calls in a row that write nothing and move no percent before the host
// gives up on a document.
constexpr int kMaxIdleCalls = 1000;
// Beyond what the input bytes allow: the header's records and bytes, with
// room to spare.
constexpr uint64_t kHeaderRecords = 8;
constexpr uint64_t kHeaderBytes = 256;
// Each input byte gives at most one record, and no record carries more than
// its 9 bytes of overhead and 4 bytes of text per input byte it stands for:
// 16 output bytes per input byte are out of reach of a correct conversion.
constexpr uint64_t kMaxBytesPerInputByte = 16;

// Starts the messages about a single call, using the same 1-based index that FillCall carries.
std::string Call(int index) { return "TQFillBuffer call " + std::to_string(index); }

}  // namespace

Conversion::Conversion(const ReaderInterface &table, Host *host, const ConversionOptions &options,
                       ErrorHandler onError)
    : table_(table), host_(host), options_(options), onError_(std::move(onError)) {}

// Finish may still report failures and uses the host, so whatever the error handler refers to must
// be alive at this point too.
Conversion::~Conversion() { Finish(); }

// Any recorded error makes failed() true, which stops the next call to Next. The message is stored
// before the handler runs, so the handler already sees the failed state.
void Conversion::Fail(const std::string &message) {
  errors_.push_back(message);
  if (onError_) onError_(message);
}

bool Conversion::Open(const std::string &file) {
  std::string error;
  document_ = file == "-" ? Document::FromStandardInput(&error) : Document::OpenFile(file, &error);
  if (document_ == nullptr) {
    done_ = true;
    // Nothing was begun, so a later Finish has nothing to free or check and returns at once.
    finished_ = true;
    Fail(error);
    return false;
  }
  return true;
}

bool Conversion::Start() {
  if (document_ == nullptr) return false;
  host_->BeginDocument();
  // Set before the context is allocated, so that Finish closes the document with the host even
  // when a later step of Start fails.
  begun_ = true;
  int32_t reserved = -1;
  context_ = table_.allocateContext(host_->callbackData(), Host::InfoCallback, &reserved,
                                    host_->services(), options_.optionFlags);
  if (context_ == nullptr) {
    done_ = true;
    Fail("TQAllocateContext gave no context");
    return false;
  }
  const int32_t initStatus = table_.initDoc(context_, 0, 0, document_.get());
  if (initStatus != 0) {
    // The context is kept here; Finish frees it.
    done_ = true;
    Fail("TQInitDoc returned status " + std::to_string(initStatus));
    return false;
  }
  // Without detection detected_ stays 0, which later stands for the host's default charset.
  if (options_.detect) detected_ = table_.detectCharset(context_, 0);
  if (detected_ == TQ_CHARSET_UTF8) utf16_ = Utf16OrderOfHead(document_.get());
  const size_t batch = options_.batchOutput ? kOutputBatch : 0;
  // The last batched call may start at kOutputBatch itself and still needs a full buffer and its
  // guard after that. With the default buffer size this is 65600 bytes, or 327744 with batching.
  buffer_.reset(new uint8_t[batch + options_.bufferSize + kGuard]);
  started_ = true;
  facts_.detectRan = options_.detect;
  facts_.detected = detected_;
  facts_.defaultCharset = host_->settings().defaultCharset;
  facts_.documentSize = document_->size();
  facts_.sizeKnown = document_->sizeKnown();
  // A snapshot of how far detection read, taken before any fill call moves the mark. The observed
  // pointer below is live instead, so Decide sees conversions counted later.
  facts_.sampleBytes = host_->observations().furthestRead;
  facts_.utf16 = utf16_;
  facts_.observed = &host_->observations();
  // Whether the reader converts four-byte Unicode shows with its first
  // refill, the first read after detection.
  readsAfterDetection_ = host_->observations().reads;
  if (DecisionKnown(facts_, 0, 0)) MakeDecision();
  return true;
}

void Conversion::MakeDecision() {
  decided_ = true;
  decision_ = Decide(facts_);
  if (decisionObserver_) decisionObserver_(decision_);
}

// Forces the decision only after a successful Start; otherwise the caller gets the
// default-constructed Decision.
const Decision &Conversion::Decided() {
  if (!decided_ && started_) MakeDecision();
  return decision_;
}

const char *Conversion::content() {
  if (content_ == nullptr && decided_) content_ = DocumentContent(document_.get(), decision_);
  return content_;
}

bool Conversion::Detect() {
  if (!begun_ && !Start()) {
    Finish();
    return false;
  }
  FillCall call;
  // Ends when a call settles the decision or when Next refuses to go on. The output of these calls
  // is dropped.
  while (!decided_ && Next(&call)) {
  }
  Finish();
  return decided_ && !failed();
}

// Used only to word the message for status 7; it does not resize the buffer.
uint32_t Conversion::BufferThatServes(int32_t code) {
  if (code == TQ_CHARSET_UTF8 || code == TQ_CHARSET_UTF16LE || code == TQ_CHARSET_UTF16BE ||
      code == TQ_CHARSET_UTF32LE || code == TQ_CHARSET_UTF32BE) {
    return TQ_UNICODE_BUFFER_THAT_SERVES;
  }
  if (code == TQ_CHARSET_UTF7) return TQ_UTF7_BUFFER_THAT_SERVES;
  return TQ_BYTE_TEXT_BUFFER_THAT_SERVES;
}

bool Conversion::Next(FillCall *call) {
  if (done_ || context_ == nullptr) return false;
  // Catches failures recorded between calls, such as those the caller passes to Fail.
  if (failed()) {
    done_ = true;
    return false;
  }
  const int index = ++calls_;
  const size_t size = options_.bufferSize;
  uint8_t *buffer = buffer_.get() + nextAt_;
  // Written anew for each call, because with batching the buffer's end moves and earlier guard
  // bytes may lie where this call writes.
  std::memset(buffer + size, kGuardByte, kGuard);
  // Starting from -1 means that a reader which leaves either value unset fails the range checks
  // below.
  int32_t written = -1;
  int32_t percent = -1;
  const int32_t status =
      table_.fillBuffer(context_, buffer, &written, &percent, static_cast<uint32_t>(size));
  if (observer_) observer_(written, percent, status);
  // Each failing return below therefore leaves the conversion ended; only a call that passes them
  // all sets the flag again from its percent.
  done_ = true;  // until the call passes
  if (std::memcmp(buffer + size, kGuardBytes.bytes, kGuard) != 0) {
    Fail(Call(index) + " wrote past the end of its " + std::to_string(size) + "-byte buffer");
    return false;
  }
  // This must come before the token walk, which trusts written as the length of readable output.
  if (written < 0 || static_cast<size_t>(written) > size) {
    Fail(Call(index) + " reported bytesWritten " + std::to_string(written));
    return false;
  }
  WalkFault fault;
  uint64_t callRecords = 0;
  bool whole;
  if (options_.keepRecords) {
    // The vector is reused, so the records a FillCall points to last only until the next call.
    callRecords_.clear();
    whole = VisitTokenStream(
        buffer, static_cast<size_t>(written),
        [this](const TokenRecord &record) { callRecords_.push_back(record); }, &fault);
    callRecords = callRecords_.size();
  } else {
    whole = CountTokenStream(buffer, static_cast<size_t>(written), &callRecords, &fault);
  }
  if (!whole) {
    Fail(Call(index) + ": " + DescribeWalkFault(fault));
    return false;
  }
  if (status == TQ_STATUS_BUFFER_TOO_SMALL) {
    // Code 0 means no charset was detected, so the advice is based on the default charset the
    // document is converted with.
    const int32_t code = detected_ != 0 ? detected_ : host_->settings().defaultCharset;
    const uint32_t serves = BufferThatServes(code);
    if (size < serves) {
      Fail("the output buffer of " + std::to_string(size) +
           " bytes is too small for the reader's next record (TQFillBuffer status 7); " +
           std::to_string(serves) + " bytes or more serve this document");
    } else {
      Fail("TQFillBuffer answered status 7 (output buffer too small) for " + std::to_string(size) +
           " bytes, which serve this document");
    }
    return false;
  }
  if (status != 0) {
    Fail("TQFillBuffer returned status " + std::to_string(status));
    return false;
  }
  if (percent < 0 || percent > 100) {
    Fail(Call(index) + " reported " + std::to_string(percent) + "%, outside 0 to 100");
    return false;
  }
  if (percent < lastPercent_) {
    Fail(Call(index) + " reported " + std::to_string(percent) + "% after " +
         std::to_string(lastPercent_) + "%");
    return false;
  }
  records_ += callRecords;
  outputBytes_ += static_cast<uint64_t>(written);
  // The limits grow with the input read so far, not the document's size, so a runaway reader is
  // stopped early. After 1000 bytes read, up to 1008 records and 16256 output bytes are accepted.
  const auto input = static_cast<uint64_t>(host_->observations().furthestRead);
  if (records_ > input + kHeaderRecords ||
      outputBytes_ > kMaxBytesPerInputByte * input + kHeaderBytes) {
    Fail("the reader wrote " + std::to_string(records_) + " records of " +
         std::to_string(outputBytes_) + " bytes from " + std::to_string(input) +
         " input bytes, more than any conversion makes; stopped at " + std::to_string(percent) +
         "%");
    return false;
  }
  // Either some output or a higher percent resets the count, so only an unbroken run of idle calls
  // reaches the limit.
  idle_ = written == 0 && percent == lastPercent_ ? idle_ + 1 : 0;
  lastPercent_ = percent;
  if (idle_ >= kMaxIdleCalls) {
    Fail("no progress after " + std::to_string(kMaxIdleCalls) + " TQFillBuffer calls at " +
         std::to_string(percent) + "%");
    return false;
  }
  done_ = percent >= 100;
  ended_ = done_;
  // Only the reads made since detection count here, since those made by detection itself say
  // nothing about a refill.
  if (!decided_ &&
      DecisionKnown(facts_, host_->observations().reads - readsAfterDetection_, percent)) {
    MakeDecision();
  }
  call->index = index;
  call->bytesWritten = written;
  call->percentDone = percent;
  call->status = status;
  call->bytes = buffer;
  call->records = options_.keepRecords ? &callRecords_ : nullptr;
  const size_t end = nextAt_ + static_cast<size_t>(written);
  // With batching, an end of exactly 262144 is still used as the next start; one byte more sends
  // the next call back to 0, over the earlier output.
  nextAt_ = options_.batchOutput && end <= kOutputBatch ? end : 0;
  return true;
}

void Conversion::Finish() {
  if (finished_) return;
  // Set first, so that an error handler which calls Finish again returns at once.
  finished_ = true;
  done_ = true;
  // An open decision is made while the document's observations are still as the conversion left
  // them, before the host closes the document.
  Decided();
  if (context_ != nullptr) {
    const int32_t freeStatus = table_.freeContext(context_);
    context_ = nullptr;
    if (freeStatus != 0) Fail("TQFreeContext returned status " + std::to_string(freeStatus));
  }
  if (!begun_) return;
  // The context has to be freed before this, or memory it still holds could be reported as a leak.
  for (const std::string &leak : host_->EndDocument()) Fail("leak: " + leak);
  const DocumentObservations &observed = host_->observations();
  // A read error explains unread input by itself, so the check for bytes left over is skipped
  // then. It is also skipped when the conversion stopped before 100, where unread input is
  // expected.
  if (!observed.readError.empty()) {
    readFailed_ = true;
    Fail(observed.readError);
  } else if (ended_ && document_->HasBytesAt(observed.furthestRead)) {
    // The reader said 100 with input left: the rest would be lost.
    Fail("the reader reported 100% after " + std::to_string(observed.furthestRead) +
         (document_->sizeKnown() ? " of " + std::to_string(document_->size()) + " bytes"
                                 : " bytes, with more to come"));
  }
}

}  // namespace tqhost
