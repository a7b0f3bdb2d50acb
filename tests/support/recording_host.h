// recording_host.h - a HostServices/HostStream for the tests and the fuzz
// targets that serves a document from memory, logs every call with its
// arguments, tracks every pool block (tqhost::TrackingPool) and fails on
// demand (FaultPlan).
//
// Log lines look like "stream.read(n=4098) -> 17". The per-character
// operations (IsLeadByte, CharLength) are logged only when logHotCalls is
// set, since the paths call them once per byte.
//
// The host needs no test framework: what goes wrong (the reader freeing a
// block the pool does not hold, a failed check of RunDocument) goes to the
// host's failure callback, which by default is the one SetDefaultFailure
// gave (GoogleTest's in the unit tests) or else prints and aborts.
#ifndef TQ_TESTS_SUPPORT_RECORDING_HOST_H
#define TQ_TESTS_SUPPORT_RECORDING_HOST_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/tracking_pool.h"
#include "tq/tqtext.h"

namespace tqtest {

class RecordingHost;

using FailureHandler = std::function<void(const std::string &what)>;
// The failure callback of every RecordingHost made from now on.
void SetDefaultFailure(FailureHandler handler);

// Which host operations fail, and from when. A host has one plan at a time;
// Plan() replaces it and starts its countdown.
struct FaultPlan {
  enum Operation : uint32_t {
    kAllocate = 1u << 0,    // Allocate gives null
    kOpenStream = 1u << 1,  // OpenStream gives null
    kOpen = 1u << 2,        // the stream's Open gives 0
    kRead = 1u << 3,        // Read stores nothing and gives readResult
  };
  uint32_t operations = 0;  // a set of Operation; none: nothing fails
  // Calls of these operations, counted together from the Plan() call: the
  // countdown-th fails (1 or less: the next one) ...
  int countdown = 1;
  bool persistent = false;  // ... and, when persistent, every later one too
  int32_t readResult = 0;   // what a failing Read gives: 0 (the end) or negative
};

// The document's HostStream; its entries (tqhost::StreamEntries) go to the
// owner.
struct RecordingStream {
  HostStream stream;  // first member: the reader's HostStream* is ours
  RecordingHost *owner;

  int32_t Open();
  int32_t Read(void *buffer, int32_t count);
  int32_t Seek(int64_t offset, int32_t origin);
  int64_t Tell();
  int32_t Close();
  int32_t Release();
};

class RecordingHost {
 public:
  RecordingHost();
  RecordingHost(const RecordingHost &) = delete;
  RecordingHost &operator=(const RecordingHost &) = delete;

  HostServices *services() { return &services_; }

  // --- the document -----------------------------------------------------
  std::vector<uint8_t> document;
  // The stream's size field when OpenStream hands it out. By default the
  // document's length; set to 0 or negative to make the reader measure.
  int64_t declaredSize = -1;
  bool useDeclaredSize = false;
  // What Tell reports; by default the position. A hook for odd streams.
  std::function<int64_t(int64_t position)> tellOverride;
  // Each Read stores at most this many bytes (0: no limit).
  int32_t shortReadMax = 0;
  // A Read that stored every byte it was asked for answers that count plus
  // this (up to INT32_MAX): a stream that claims more than it was asked for
  // and stored. A Read that stored fewer answers the truth.
  int32_t readOverclaim = 0;
  // The stream's shape: which of its optional entries it has.
  bool streamHasOpen = true;
  bool streamHasClose = true;
  bool streamHasRelease = true;

  // --- faults -----------------------------------------------------------
  void Plan(const FaultPlan &plan);
  const FaultPlan &plan() const { return plan_; }
  FailureHandler onFailure;
  void Fail(const std::string &what) const;

  // --- DocumentInfo -----------------------------------------------------
  bool infoWrites = true;  // false: the callback leaves the record alone
  uint32_t infoAt152 = 0, infoAt160 = 0, infoAt164 = 0;

  // --- character sets ---------------------------------------------------
  // Defaults follow the reference host; tests may replace them.
  std::function<int32_t(uint32_t byte, int32_t charset)> isLeadByte;
  std::function<int32_t(const uint8_t *text, int32_t charset)> charLength;
  bool logHotCalls = false;
  // false: stream reads are counted but not logged (a fuzz run with short
  // reads makes thousands of them per chunk).
  bool logReads = true;

  // --- module loading ---------------------------------------------------
  bool loadModuleSucceeds = false;
  LangDetectEntry symbol = nullptr;  // what FindSymbol gives

  // --- what happened ----------------------------------------------------
  std::vector<std::string> log;
  int allocateCalls = 0;
  int freeCalls = 0;
  int readCalls = 0;
  int openStreamCalls = 0;
  std::vector<uint32_t> allocationSizes;
  size_t liveBlocks() const { return pool_.liveBlocks(); }
  int64_t position() const { return position_; }
  // Lines of the log that begin with `prefix`.
  std::vector<std::string> calls(const std::string &prefix) const;
  std::string logText() const;
  void clearLog() { log.clear(); }

  // The document name that OpenStream received last.
  void *lastDocument = nullptr;

  // The record's entries, as tqhost::ServiceEntries calls them.
  int32_t LoadModule(const char *fileName, void **handle);
  TQProc FindSymbol(void *handle, const char *name);
  HostStream *OpenStream(void *name);
  void *Allocate(uint32_t size);
  int32_t Free(void *block);
  int32_t ConvertText(ConvertSpan *source, ConvertSpan *destination, int32_t replacement,
                      int32_t flags);
  int32_t ConvertUnicode(int32_t target, ConvertSpan *source, ConvertSpan *destination,
                         int32_t replacement);
  int32_t IsLeadByte(uint32_t byte, int32_t charset);
  int32_t CharLength(const uint8_t *text, int32_t charset);

  // The callback and the value handed to TQAllocateContext.
  static int32_t TQ_CALL InfoCallbackEntry(void *callbackData, int32_t request, void *info);
  void *callbackData() { return this; }

 private:
  friend struct RecordingHostAccess;
  friend struct RecordingStream;
  HostServices services_;
  RecordingStream stream_;
  int64_t position_ = 0;
  tqhost::TrackingPool pool_;

  FaultPlan plan_;
  int planCalls_ = 0;  // calls of the planned operations since Plan()
  bool planFired_ = false;

  void Log(std::string line) { log.push_back(std::move(line)); }
  // Whether this call of `operation` fails under the plan.
  bool Faults(FaultPlan::Operation operation);
};

}  // namespace tqtest

#endif  // TQ_TESTS_SUPPORT_RECORDING_HOST_H
