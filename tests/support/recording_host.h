// recording_host.h - a HostServices/HostStream for the unit tests that
// serves a document from memory, logs every call with its arguments, tracks
// every pool block and fails on demand.
//
// Log lines look like "stream.read(n=4098) -> 17". The per-character
// operations (IsLeadByte, CharLength) are logged only when logHotCalls is
// set, since the paths call them once per byte.
#ifndef TQ_TESTS_SUPPORT_RECORDING_HOST_H
#define TQ_TESTS_SUPPORT_RECORDING_HOST_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tq/tqtext.h"
#include "tracking_pool.h"

namespace tqtest {

class RecordingHost;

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
  // The n-th Read (1-based) and every later one give readFailValue
  // (0 or negative) instead of bytes; 0 disables.
  int failReadAt = 0;
  int32_t readFailValue = 0;

  // --- faults -----------------------------------------------------------
  int failAllocateAt = 0;  // the n-th Allocate (1-based) gives null; 0: never
  bool openStreamGivesNull = false;
  bool streamHasOpen = true;
  int32_t openResult = 1;
  bool streamHasClose = true;
  bool streamHasRelease = true;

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

  void Log(std::string line) { log.push_back(std::move(line)); }
};

// One document run through the documented call sequence, with every fill
// call's output kept apart.
struct FillCall {
  std::vector<uint8_t> bytes;  // the bytesWritten bytes of this call
  int32_t percent = 0;
  int32_t status = 0;
  uint32_t bufferSize = 0;  // the size this call was given
};

struct RunOptions {
  uint32_t bufferSize = 65536;
  // When set, the size of fill call `call` (0-based) instead of bufferSize.
  std::function<uint32_t(int call)> bufferSizeFor;
  bool detect = true;
  uint32_t optionFlags = 0;
  int maxCalls = 1000000;
  // false: a nonzero status does not end the run; the next call gets the
  // next buffer size (for buffers too small to make progress).
  bool stopOnStatus = true;
  // Runs after TQInitDoc (and detection) and before the first fill, for
  // tests that set the context up by hand (a byte-order mode, a size).
  std::function<void(ReaderContext *context)> prepare;
};

struct RunResult {
  int32_t initStatus = 0;
  int32_t detected = 0;
  std::vector<FillCall> calls;
  // All calls' output, concatenated.
  std::vector<uint8_t> output() const;
};

// Allocate, init, (detect), fill until 100 or a nonzero status, free. Each
// fill writes into a fresh heap buffer of exactly bufferSize bytes followed
// by a canary; a write past the buffer fails the test. Under AddressSanitizer
// the buffer has no canary, so that the sanitizer stops at the first byte
// written past it. Each call's output must walk to its bytesWritten.
RunResult RunDocument(RecordingHost &host, const RunOptions &options);

// A decoded record, for assertions.
struct Record {
  uint8_t type;
  std::vector<uint8_t> payload;  // TextRecord: the text bytes only
};

// Walks `bytes` by the length fields. Returns false (with a reason) when a
// record is of an unknown type, has the wrong length for its type, or runs
// past the end.
bool WalkRecords(const std::vector<uint8_t> &bytes, std::vector<Record> *records,
                 std::string *error);

// "61 62 0d" -> bytes; whitespace between pairs is optional.
std::vector<uint8_t> Hex(const std::string &text);
std::string ToHex(const std::vector<uint8_t> &bytes);
std::vector<uint8_t> Bytes(const std::string &text);

// A compact picture of records for readable expectations: T"ab" TAB PARA
// LINE PAGE, and the header records as DOC STOPS SETUP (byte text) or DOC
// CHARSET SETUP (Unicode).
std::string Describe(const std::vector<Record> &records);

// One TextRecord holding `text`, as Describe shows it.
std::string DescribeText(const std::string &text);

// Options for a run without detection in which call i gets sizes[i] bytes,
// the last size repeating, and a status does not end the run.
RunOptions SizesInTurn(const std::vector<uint32_t> &sizes, int maxCalls = 50);

// Every call of a run as DescribeCall shows it.
std::vector<std::string> DescribeCalls(const RunResult &result);

// One fill call as `<records> =percent`, with ` !status` when the status is
// not 0; records that do not walk fail the test.
std::string DescribeCall(const FillCall &call);

}  // namespace tqtest

#endif  // TQ_TESTS_SUPPORT_RECORDING_HOST_H
