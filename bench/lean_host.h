// lean_host.h - the benchmarks' host: documents served from memory, a pool
// that only counts, and the reference host's character-set operations.
//
// The tests' recording host logs every call, which would dominate any
// timing; this one does the least a real host must, so that what the
// benchmarks measure is the reader. Its CharLength, IsLeadByte and
// ConvertUnicode are the reference host's own (charset_services.h), so the
// Unicode path is measured with the per-character calls it makes in
// production.
#ifndef TQ_BENCH_LEAN_HOST_H
#define TQ_BENCH_LEAN_HOST_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/tracking_pool.h"
#include "tq/host.h"
#include "tq/tqtext.h"

namespace tqbench {

// One document in memory, read through the HostStream at its front.
struct MemoryDocument {
  HostStream stream;  // first member: the reader's HostStream* is this record
  const uint8_t *data = nullptr;
  int64_t size = 0;
  int64_t position = 0;
  bool filterControls = false;  // what the document's DocumentInfo asks for

  // The stream's entries (tqhost::StreamEntries).
  int32_t Open() { return 1; }
  int32_t Read(void *buffer, int32_t count);
  int32_t Seek(int64_t offset, int32_t origin);
  int64_t Tell() const { return position; }
  int32_t Close() { return 0; }
  int32_t Release() { return 0; }
};

// What the pool handed out.
struct PoolStats {
  uint32_t allocations = 0;
  uint64_t bytesAllocated = 0;
  uint64_t liveBytes = 0;
  uint64_t peakBytes = 0;
  uint32_t firstSizes[4] = {};  // sizes of the first four blocks, in order
};

struct HostOptions {
  int32_t defaultCharset = 1252;
  bool langDetect = false;   // sets the host flag that allows the plug-in
  bool utf8Lengths = false;  // sets TQ_HOSTFLAG_UTF8_LENGTHS
  std::string pluginPath;    // the plug-in's shared library; empty: none
};

// The host record and what this host keeps beside it. The record comes
// first, so that the entries, given the record, find the rest.
class LeanHost {
 public:
  explicit LeanHost(const HostOptions &options);
  LeanHost(const LeanHost &) = delete;
  LeanHost &operator=(const LeanHost &) = delete;

  HostServices *services() { return &record_; }
  PoolStats pool() const;

  // The record's entries, as tqhost::ServiceEntries calls them; the
  // character-set entries are the reference host's (charset_services.h).
  int32_t LoadModule(const char *fileName, void **handle);
  TQProc FindSymbol(void *handle, const char *symbol);
  HostStream *OpenStream(void *document);
  void *Allocate(uint32_t size);
  int32_t Free(void *block) { return pool_.Free(block) ? 1 : 0; }

  // The infoCallback; its callbackData is the MemoryDocument.
  static int32_t TQ_CALL DocumentInfo(void *callbackData, int32_t request, void *info);

 private:
  HostServices record_;  // first: the entries, given the record, find the rest
  tqhost::TrackingPool pool_{false};
  uint32_t firstSizes_[4] = {};
  std::string pluginPath_;
};

// What one document's run through the reader gave.
struct DocumentRun {
  int32_t status = 0;    // the last nonzero status, or 0
  int32_t detected = 0;  // DetectCharset's result (0 when not asked)
  uint32_t calls = 0;    // TQFillBuffer calls
  uint64_t outputBytes = 0;
  uint64_t textBytes = 0;  // text carried by TextRecords (only when checking)
  uint32_t allocationsBeforeFill = 0;
  bool finished = false;   // the percentage reached 100
  bool malformed = false;  // an output did not walk to its bytesWritten (only when checking)
};

// Allocate, open, optionally detect, fill until 100 percent, free: the
// calling order of a host, through the reader's interface table. With
// `check` set every output is walked by its length fields, which the timed
// runs leave out.
DocumentRun RunDocument(const ReaderInterface &reader, LeanHost &host, MemoryDocument &document,
                        uint8_t *buffer, uint32_t bufferSize, bool detect, bool check);

}  // namespace tqbench

#endif  // TQ_BENCH_LEAN_HOST_H
