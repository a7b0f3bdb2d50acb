// lean_host.cpp - the in-memory host, and the host's loop over one
// document.
#include "lean_host.h"

#include <dlfcn.h>

#include <cstring>

#include "charsets/charset_table.h"
#include "toolkit/charset_services.h"
#include "toolkit/token_stream.h"
#include "toolkit/trampolines.h"
#include "toolkit/wire.h"

namespace tqbench {
namespace {

// Walks one output by its length fields; false when a record does not
// check (tqhost::CheckRecord).
bool WalkOutput(const uint8_t *bytes, size_t size, uint64_t *textBytes) {
  tqhost::WalkFault fault;
  // The count is added to, not set, so RunDocument can pass the same counter for every buffer and
  // get the document's total. The fault details are dropped; callers learn only whether the walk
  // succeeded.
  return tqhost::VisitTokenStream(
      bytes, size,
      [textBytes](const tqhost::TokenRecord &record) {
        if (record.type == TQ_RECORD_TEXT) *textBytes += record.payloadLength;
      },
      &fault);
}

}  // namespace

int32_t MemoryDocument::Read(void *buffer, int32_t count) {
  // With size 100 and position 90, a request for 64 bytes copies 10 and the next one returns 0. A
  // zero or negative count also returns 0 and leaves the position alone.
  const int64_t left = size - position;
  const int64_t n = count < left ? count : left;
  if (n <= 0) return 0;
  std::memcpy(buffer, data + position, static_cast<size_t>(n));
  position += n;
  return static_cast<int32_t>(n);
}

int32_t MemoryDocument::Seek(int64_t offset, int32_t origin) {
  // Every origin but TQ_SEEK_END takes the offset as absolute. The target is then clamped to the
  // document: size 100 and offset -130 from the end give -30, stored as 0. Read relies on the
  // position staying within 0 and size.
  const int64_t target = origin == TQ_SEEK_END ? size + offset : offset;
  position = target < 0 ? 0 : (target > size ? size : target);
  return 0;
}

LeanHost::LeanHost(const HostOptions &options) : pluginPath_(options.pluginPath) {
  // The record is cleared before the entries are installed, since clearing it afterwards would
  // wipe them.
  record_ = HostServices{};
  tqhost::InstallServices(&record_, this);
  record_.defaultCharset = options.defaultCharset;
  record_.hostFlags = (options.langDetect ? TQ_HOSTFLAG_LANG_DETECT : 0u) |
                      (options.utf8Lengths ? TQ_HOSTFLAG_UTF8_LENGTHS : 0u);
}

// The reader asks for the plug-in by its bare Windows file name; this host
// knows exactly one file for it and never searches.
int32_t LeanHost::LoadModule(const char *fileName, void **handle) {
  if (pluginPath_.empty() ||
      std::strcmp(fileName, TQ_LANG_DETECT_MODULE TQ_LANG_DETECT_EXTENSION) != 0) {
    return 0;
  }
  // RTLD_NOW makes a library with unresolved symbols fail here, where it is reported as not
  // loaded, rather than at a later call into it.
  void *module = dlopen(pluginPath_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return 0;
  *handle = module;
  return 1;
}

TQProc LeanHost::FindSymbol(void *handle, const char *symbol) {
  return reinterpret_cast<TQProc>(dlsym(handle, symbol));
}

HostStream *LeanHost::OpenStream(void *document) {
  auto *doc = static_cast<MemoryDocument *>(document);
  tqhost::StreamEntries<MemoryDocument>::Install(doc, doc->size);
  // Each open starts from the beginning, so one MemoryDocument can be run many times. The returned
  // stream is part of the document, which must outlive its use.
  doc->position = 0;
  return &doc->stream;
}

void *LeanHost::Allocate(uint32_t size) {
  // The count is read before the pool adds this block to it, so the first block gets index 0.
  // PoolRow relies on this order when it checks firstSizes[2] against the sample size.
  const uint64_t index = pool_.counts().allocations;
  void *block = pool_.Allocate(size);
  if (block != nullptr && index < 4) firstSizes_[index] = size;
  return block;
}

PoolStats LeanHost::pool() const {
  const tqhost::PoolCounts &counts = pool_.counts();
  PoolStats stats;
  stats.allocations = static_cast<uint32_t>(counts.allocations);
  stats.bytesAllocated = counts.bytesAllocated;
  stats.liveBytes = counts.liveBytes;
  stats.peakBytes = counts.peakBytes;
  for (int i = 0; i < 4; ++i) stats.firstSizes[i] = firstSizes_[i];
  return stats;
}

int32_t TQ_CALL LeanHost::DocumentInfo(void *callbackData, int32_t request, void *info) {
  if (request != TQ_INFO_DOCUMENT_INFO) return 0;
  const auto *doc = static_cast<const MemoryDocument *>(callbackData);
  tqhost::PutLe32(static_cast<uint8_t *>(info) + TQ_DOCINFO_FILTER_OFFSET,
                  doc->filterControls ? 1 : 0);
  return 0;
}

DocumentRun RunDocument(const ReaderInterface &reader, LeanHost &host, MemoryDocument &document,
                        uint8_t *buffer, uint32_t bufferSize, bool detect, bool check) {
  DocumentRun run;
  int32_t reserved = 0;
  ReaderContext *context =
      reader.allocateContext(&document, LeanHost::DocumentInfo, &reserved, host.services(), 0);
  if (context == nullptr) {
    run.status = -1;
    return run;
  }
  run.status = reader.initDoc(context, 0, 0, &document);
  if (run.status == TQ_STATUS_OK) {
    if (detect) run.detected = reader.detectCharset(context, 0);
    // PoolRow subtracts this from the final count to find the blocks taken during fills.
    run.allocationsBeforeFill = host.pool().allocations;
    // A reader that keeps writing nothing without reaching 100 percent
    // would spin for ever; a hundred empty calls in a row end the run.
    int emptyCalls = 0;
    while (emptyCalls < 100) {
      int32_t written = 0;
      int32_t percent = 0;
      run.status = reader.fillBuffer(context, buffer, &written, &percent, bufferSize);
      run.calls++;
      run.outputBytes += static_cast<uint32_t>(written);
      // The walk comes before the status test, so the output of a failing call is checked too.
      if (check && !WalkOutput(buffer, static_cast<uint32_t>(written), &run.textBytes)) {
        run.malformed = true;
        break;
      }
      if (run.status != TQ_STATUS_OK) break;
      if (percent >= 100) {
        run.finished = true;
        break;
      }
      emptyCalls = written == 0 ? emptyCalls + 1 : 0;
    }
  }
  // Failed opens and every way out of the loop arrive here, so the context is always freed.
  reader.freeContext(context);
  return run;
}

}  // namespace tqbench
