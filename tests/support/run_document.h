// run_document.h - the host's loop over one document, as the tests drive
// it: the documented call sequence through the reader's interface table on
// a RecordingHost, with every fill call's output kept apart and checked.
// What fails a check is reported through the host's failure callback.
#ifndef TQ_TESTS_SUPPORT_RUN_DOCUMENT_H
#define TQ_TESTS_SUPPORT_RUN_DOCUMENT_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "record_pictures.h"
#include "recording_host.h"
#include "tq/tqtext.h"

namespace tqtest {

// One document run through the documented call sequence, with every fill
// call's output kept apart.
struct FillCall {
  std::vector<uint8_t> bytes;  // the bytesWritten bytes of this call
  int32_t percent = 0;
  int32_t status = 0;
  uint32_t bufferSize = 0;  // the size this call was given
  // The host's log lines this call made: [logBegin, logEnd) of host.log.
  size_t logBegin = 0;
  size_t logEnd = 0;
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

// Options for a run without detection in which call i gets sizes[i] bytes,
// the last size repeating, and a status does not end the run.
RunOptions SizesInTurn(const std::vector<uint32_t> &sizes, int maxCalls = 50);

// Every call of a run as DescribeCall shows it.
std::vector<std::string> DescribeCalls(const RunResult &result);

// One fill call as `<records> =percent`, with ` !status` when the status is
// not 0; output that does not walk ends the picture with `!malformed: why`.
std::string DescribeCall(const FillCall &call);

}  // namespace tqtest

#endif  // TQ_TESTS_SUPPORT_RUN_DOCUMENT_H
