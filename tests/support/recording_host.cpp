// recording_host.cpp - the tests' host: memory document, call log, block
// tracking, the fault plan.
#include "recording_host.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "record_pictures.h"
#include "toolkit/charset_services.h"
#include "toolkit/trampolines.h"
#include "toolkit/wire.h"

namespace tqtest {
namespace {

// Answers the reader's host calls from memory and writes what happens to one log that tests read
// back. The constructor fills the service table. OpenStream then installs the stream's entries and
// rewinds the position that Read, Seek and Tell share, so it has to come before them. OpenStream,
// Allocate and the stream's Open and Read first ask Faults, which counts the planned ones in a
// single countdown. The default failure handler is held by reference here and copied into each
// host as it is constructed.
FailureHandler &DefaultFailure() {
  static FailureHandler handler = [](const std::string &what) {
    std::fprintf(stderr, "recording host: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
  };
  return handler;
}

}  // namespace

void SetDefaultFailure(FailureHandler handler) { DefaultFailure() = std::move(handler); }

// Returns if the handler does, so callers must still give a sensible answer afterwards. An empty
// onFailure would throw std::bad_function_call.
void RecordingHost::Fail(const std::string &what) const { onFailure(what); }

void RecordingHost::Plan(const FaultPlan &plan) {
  plan_ = plan;
  planCalls_ = 0;
  planFired_ = false;
}

bool RecordingHost::Faults(FaultPlan::Operation operation) {
  // Operations outside the plan return before the count, so they don't use up the countdown.
  if ((plan_.operations & operation) == 0) return false;
  if (planFired_) return plan_.persistent;
  // With countdown 3 the first two calls count to 1 and 2 and pass; the third reaches 3 and fails.
  // A countdown of 0 or 1 fails the first call.
  if (++planCalls_ < plan_.countdown) return false;
  planFired_ = true;
  return true;
}

RecordingHost::RecordingHost() : onFailure(DefaultFailure()) {
  // Cleared before the installer runs, so that a field it does not set reads as zero.
  std::memset(&services_, 0, sizeof services_);
  tqhost::InstallServices(&services_, this);
  services_.defaultCharset = 1252;
  isLeadByte = [](uint32_t byte, int32_t charset) {
    return tqhost::IsLeadByteEntry(nullptr, byte, charset);
  };
  charLength = [](const uint8_t *text, int32_t charset) {
    return tqhost::CharLengthEntry(nullptr, text, charset);
  };
  std::memset(&stream_, 0, sizeof stream_);
  // Must follow the memset, which would wipe it.
  stream_.owner = this;
}

std::vector<std::string> RecordingHost::calls(const std::string &prefix) const {
  std::vector<std::string> out;
  for (const auto &line : log) {
    // compare clips to the line's length, so a line shorter than the prefix does not match; an
    // empty prefix matches every line.
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  }
  return out;
}

std::string RecordingHost::logText() const {
  std::string text;
  for (const auto &line : log) text += line + "\n";
  return text;
}

int32_t TQ_CALL RecordingHost::InfoCallbackEntry(void *callbackData, int32_t request, void *info) {
  // callbackData must be the pointer that callbackData() gave, since the cast is unchecked.
  auto *self = static_cast<RecordingHost *>(callbackData);
  self->Log(Format("info(request=%d)", request));
  if (self->infoWrites) {
    auto *bytes = static_cast<uint8_t *>(info);
    tqhost::PutLe32(bytes + TQ_DOCINFO_FLAG_OFFSET, self->infoAt152);
    tqhost::PutLe32(bytes + TQ_DOCINFO_FILTER_VETO_OFFSET, self->infoAt160);
    tqhost::PutLe32(bytes + TQ_DOCINFO_FILTER_OFFSET, self->infoAt164);
  }
  return 0;
}

// On success the handle is the host's own address, which FindSymbol compares against; on failure
// *handle is left untouched.
int32_t RecordingHost::LoadModule(const char *fileName, void **handle) {
  Log(Format("host.loadModule(%s) -> %d", fileName, loadModuleSucceeds ? 1 : 0));
  if (!loadModuleSucceeds) return 0;
  *handle = this;
  return 1;
}

// A wrong handle shows only as "handle ok=0" in the log; the symbol is returned regardless.
TQProc RecordingHost::FindSymbol(void *handle, const char *name) {
  Log(Format("host.findSymbol(%s, handle ok=%d) -> %s", name, handle == this ? 1 : 0,
             symbol != nullptr ? "entry" : "null"));
  return reinterpret_cast<TQProc>(symbol);
}

HostStream *RecordingHost::OpenStream(void *name) {
  // Counted before the fault check, so a failed open still shows in openStreamCalls and
  // lastDocument.
  openStreamCalls++;
  lastDocument = name;
  const bool fails = Faults(FaultPlan::kOpenStream);
  Log(Format("host.openStream -> %s", fails ? "null" : "stream"));
  if (fails) return nullptr;
  HostStream &s = stream_.stream;
  tqhost::StreamEntries<RecordingStream>::Install(
      &stream_, useDeclaredSize ? declaredSize : static_cast<int64_t>(document.size()));
  // Optional entries are removed after Install, which runs at each open, so changed streamHas
  // flags take effect at the next one.
  if (!streamHasOpen) s.Open = nullptr;
  if (!streamHasClose) s.Close = nullptr;
  if (!streamHasRelease) s.Release = nullptr;
  position_ = 0;
  return &s;
}

void *RecordingHost::Allocate(uint32_t size) {
  allocateCalls++;
  // Sizes of refused allocations are kept too, so this list can be longer than the list of blocks
  // handed out.
  allocationSizes.push_back(size);
  if (Faults(FaultPlan::kAllocate)) {
    Log(Format("pool.allocate(%u) -> null", size));
    return nullptr;
  }
  void *block = pool_.Allocate(size);
  if (block == nullptr) {
    Log(Format("pool.allocate(%u) -> null", size));
    return nullptr;
  }
  Log(Format("pool.allocate(%u) -> #%llu", size,
             static_cast<unsigned long long>(pool_.SerialOf(block))));
  return block;
}

int32_t RecordingHost::Free(void *block) {
  freeCalls++;
  // The serial is fetched while the pool still holds the block, for the log line after the free.
  const uint64_t serial = pool_.SerialOf(block);
  if (!pool_.Free(block)) {
    Fail("pool.free of a block the pool does not hold (double free?)");
    Log("pool.free(unknown)");
    return 0;
  }
  Log(Format("pool.free(#%llu)", static_cast<unsigned long long>(serial)));
  return 1;
}

// Converts nothing: the destination stays as it was and the answer is 0. Only the log line shows
// what was asked.
int32_t RecordingHost::ConvertText(ConvertSpan *source, ConvertSpan *destination,
                                   int32_t replacement, int32_t flags) {
  HostServices *host = &services_;
  // A non-null source of length 0 also counts as zeros, since the loop finds no other byte.
  bool zeros = source->data != nullptr;
  for (uint32_t i = 0; zeros && i < source->length; ++i) {
    zeros = static_cast<const uint8_t *>(source->data)[i] == 0;
  }
  Log(Format("host.convertText(src=%u%s, dst=%s/%u, %d, %d, sourceCharset=%d)", source->length,
             zeros ? " zeros" : "", destination->data ? "ptr" : "null", destination->length,
             replacement, flags, host->sourceCharset));
  return 0;
}

int32_t RecordingHost::ConvertUnicode(int32_t target, ConvertSpan *source, ConvertSpan *destination,
                                      int32_t replacement) {
  HostServices *host = &services_;
  // Saved first because the same field carries the room in and the result's length out, and the
  // log shows both.
  const uint32_t room = destination->length;
  tqhost::ConvertUnicodeEntry(host, target, source, destination, replacement);
  Log(Format("host.convertUnicode(%d, src=%u, room=%u, %d, sourceCharset=%d, swap=%d) -> %u",
             target, source->length, room, replacement, host->sourceCharset, host->swapBytes,
             destination->length));
  return 0;
}

int32_t RecordingHost::IsLeadByte(uint32_t byte, int32_t charset) {
  const int32_t result = isLeadByte(byte, charset);
  if (logHotCalls) Log(Format("host.isLeadByte(%02x, %d) -> %d", byte, charset, result));
  return result;
}

int32_t RecordingHost::CharLength(const uint8_t *text, int32_t charset) {
  const int32_t result = charLength(text, charset);
  // Logging reads the first byte of text, so text must be readable even if a replaced charLength
  // ignores it.
  if (logHotCalls) Log(Format("host.charLength(%02x, %d) -> %d", *text, charset, result));
  return result;
}

int32_t RecordingStream::Open() {
  const int32_t result = owner->Faults(FaultPlan::kOpen) ? 0 : 1;
  owner->Log(Format("stream.open -> %d", result));
  return result;
}

int32_t RecordingStream::Read(void *buffer, int32_t count) {
  RecordingHost *self = owner;
  self->readCalls++;
  // A planned failure leaves the buffer and the position alone, so a later Read continues from the
  // same place.
  if (self->Faults(FaultPlan::kRead)) {
    const int32_t result = self->plan_.readResult;
    if (self->logReads) self->Log(Format("stream.read(n=%d) -> %d", count, result));
    return result;
  }
  const auto size = static_cast<int64_t>(self->document.size());
  int64_t n = count < 0 ? 0 : count;
  if (self->shortReadMax > 0 && n > self->shortReadMax) n = self->shortReadMax;
  // Seek does not check its range, so a position before the start or past the end counts as
  // nothing left.
  const int64_t left = self->position_ >= size || self->position_ < 0 ? 0 : size - self->position_;
  if (n > left) n = left;
  if (n > 0) std::memcpy(buffer, self->document.data() + self->position_, static_cast<size_t>(n));
  self->position_ += n;
  // With readOverclaim 2, a Read of 4 from a long enough document stores 4, advances by 4 and
  // answers 6. With 3 bytes left it stores and answers 3. The sum is made in 64 bits, so the cap
  // applies before the narrowing cast.
  const int64_t answer =
      n > 0 && n == count ? std::min<int64_t>(n + self->readOverclaim, INT32_MAX) : n;
  if (self->logReads) {
    self->Log(Format("stream.read(n=%d) -> %d", count, static_cast<int32_t>(answer)));
  }
  return static_cast<int32_t>(answer);
}

int32_t RecordingStream::Seek(int64_t offset, int32_t origin) {
  // Any origin but TQ_SEEK_END counts from the start. In a 10-byte document, offset -2 from the
  // end gives position 8.
  owner->position_ =
      origin == TQ_SEEK_END ? static_cast<int64_t>(owner->document.size()) + offset : offset;
  owner->Log(Format("stream.seek(%lld, origin=%d)", static_cast<long long>(offset), origin));
  return 0;
}

int64_t RecordingStream::Tell() {
  // The override changes only the answer; position_ stays, so the next Read is unaffected.
  const int64_t result =
      owner->tellOverride ? owner->tellOverride(owner->position_) : owner->position_;
  owner->Log(Format("stream.tell -> %lld", static_cast<long long>(result)));
  return result;
}

// Changes no state, so the order of closing and releasing can be seen only in the log.
int32_t RecordingStream::Close() {
  owner->Log("stream.close");
  return 0;
}

int32_t RecordingStream::Release() {
  owner->Log("stream.release");
  return 0;
}

}  // namespace tqtest
