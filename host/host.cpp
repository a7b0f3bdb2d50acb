// host.cpp - the reference host's services: pool, streams, character-set
// operations, module loading, DocumentInfo, and the plug-in extension.
//
// Every entry finds its Host through the record: memoryPool holds the Host's
// address, so Allocate and Free (which receive &memoryPool) and the other
// entries (which receive the record) reach the same object.
#include "host.h"

#include <cstdlib>
#include <cstring>

#include "charset_services.h"

namespace tqhost {
namespace {

// New pool blocks are filled with this, so that nothing can rely on zeros
// it did not write itself.
constexpr uint8_t kPoison = 0xA5;

constexpr size_t kMaxModuleName = 260;

bool EndsWithIgnoringCase(const std::string &text, const char *suffix) {
  const size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    const char a = text[text.size() - n + i];
    const char b = suffix[i];
    const char la = a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a;
    if (la != b) return false;
  }
  return true;
}

void PutLe32(uint8_t *at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

bool ResolveModulePath(const std::string &directory, const char *fileName, std::string *path) {
  if (directory.empty() || fileName == nullptr) return false;
  const std::string name(fileName, strnlen(fileName, kMaxModuleName + 1));
  if (name.empty() || name.size() > kMaxModuleName || name[0] == '.') return false;
  for (char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == '.';
    // A backslash is refused on every platform: the reader names modules
    // the Windows way, where it would begin a directory.
    if (!plain || sys::IsPathSeparator(c)) return false;
  }
  std::string base = name;
  if (EndsWithIgnoringCase(base, ".dll")) base.resize(base.size() - 4);
  if (base.empty() || base.back() == '.') return false;
  std::string dir = directory;
  while (dir.size() > 1 && sys::IsPathSeparator(dir.back())) dir.pop_back();
  *path = dir + sys::kPathSeparator + sys::kLibraryPrefix + base + sys::kLibrarySuffix;
  return true;
}

// A HostStream and what the host keeps for it. The reader's HostStream*
// is the address of `stream`, the first member.
struct Host::Stream {
  HostStream stream;
  Host *host;
  Document *document;
  int64_t position;
  bool open;
};

Host::Host(const HostSettings &settings) : settings_(settings) {
  std::memset(&record_, 0, sizeof record_);
  HostServices &s = record_.services;
  s.LoadModule = LoadModule;
  s.FindSymbol = FindSymbol;
  s.OpenStream = OpenStream;
  s.memoryPool = this;
  s.Allocate = Allocate;
  s.Free = Free;
  s.ConvertText = ConvertText;
  s.ConvertUnicode = ConvertUnicode;
  s.IsLeadByte = IsLeadByte;
  s.defaultCharset = settings.defaultCharset;
  s.hostFlags = settings.allowLangDetect ? TQ_HOSTFLAG_LANG_DETECT : 0u;
  s.CharLength = CharLength;
  record_.extension.magic = TQHOST_EXTENSION_MAGIC;
  record_.extension.size = sizeof(TqHostExtension);
  record_.extension.CharsetCodeByName = CharsetCodeByName;
  record_.extension.NoteDetection = NoteDetection;
}

Host::~Host() {
  EndDocument();
  for (void *library : libraries_) sys::UnloadLibrary(library);
}

Host *Host::From(HostServices *host) { return static_cast<Host *>(host->memoryPool); }
Host *Host::FromPool(void *pool) { return static_cast<Host *>(*static_cast<void **>(pool)); }
Host::Stream *Host::From(HostStream *stream) { return reinterpret_cast<Stream *>(stream); }

void Host::BeginDocument() {
  observed_ = DocumentObservations();
  // Each document finds the plug-in for itself (the library stays loaded),
  // so that what a document shows does not depend on which documents
  // shared its record before it.
  record_.services.langDetectFunc = nullptr;
  record_.services.langDetectFailed = 0;
  observed_.pool.liveBlocks = blocks_.size();
  for (const auto &block : blocks_) observed_.pool.liveBytes += block.second;
}

std::vector<std::string> Host::EndDocument() {
  std::vector<std::string> leaks;
  if (!blocks_.empty()) {
    uint64_t bytes = 0;
    for (const auto &block : blocks_) {
      bytes += block.second;
      std::free(block.first);
    }
    leaks.push_back(std::to_string(blocks_.size()) +
                    (blocks_.size() == 1 ? " pool block" : " pool blocks") + " of " +
                    std::to_string(bytes) + " bytes " + (blocks_.size() == 1 ? "was" : "were") +
                    " not freed");
    blocks_.clear();
  }
  if (observed_.pool.badFrees > 0) {
    leaks.push_back(std::to_string(observed_.pool.badFrees) +
                    " Free call(s) for blocks the pool did not hold");
  }
  for (Stream *stream : streams_) {
    leaks.push_back(stream->open ? "the stream was neither closed nor released"
                                 : "the stream was not released");
    delete stream;
  }
  streams_.clear();
  return leaks;
}

int32_t TQ_CALL Host::InfoCallback(void *callbackData, int32_t request, void *info) {
  auto *self = static_cast<Host *>(callbackData);
  self->observed_.infoRequests++;
  if (request != TQ_INFO_DOCUMENT_INFO || info == nullptr) return 0;
  auto *record = static_cast<uint8_t *>(info);
  PutLe32(record + TQ_DOCINFO_FLAG_OFFSET, self->settings_.docInfoFlag);
  PutLe32(record + TQ_DOCINFO_FILTER_VETO_OFFSET, 0);
  PutLe32(record + TQ_DOCINFO_FILTER_OFFSET, self->settings_.filterControls ? 1u : 0u);
  return 0;
}

// --- modules ---------------------------------------------------------------

int32_t TQ_CALL Host::LoadModule(HostServices *host, const char *fileName, void **handle) {
  Host *self = From(host);
  ModuleAttempt attempt;
  attempt.name = fileName != nullptr ? fileName : "(null)";
  if (self->settings_.pluginDir.empty()) {
    attempt.error = "no plug-in directory";
  } else if (!ResolveModulePath(self->settings_.pluginDir, fileName, &attempt.path)) {
    attempt.error = "not a plain file name";
  } else if (!sys::Exists(attempt.path)) {
    attempt.error = "not found";
  } else {
    void *library = sys::LoadLibraryFile(attempt.path, &attempt.error);
    if (library != nullptr) {
      bool known = false;
      for (void *loaded : self->libraries_) known = known || loaded == library;
      if (known) {
        sys::UnloadLibrary(library);  // one reference per library is enough
      } else {
        self->libraries_.push_back(library);
      }
      attempt.loaded = true;
      attempt.handle = library;
      *handle = library;
    }
  }
  const bool loaded = attempt.loaded;
  self->observed_.modules.push_back(std::move(attempt));
  return loaded ? 1 : 0;
}

TQProc TQ_CALL Host::FindSymbol(HostServices *host, void *handle, const char *symbol) {
  Host *self = From(host);
  if (handle == nullptr || symbol == nullptr) return nullptr;
  bool ours = false;
  for (void *library : self->libraries_) ours = ours || library == handle;
  if (!ours) return nullptr;
  auto *entry = reinterpret_cast<TQProc>(sys::LibrarySymbol(handle, symbol));
  if (entry == nullptr) {
    // A module that loads but lacks what the reader looks for in it is of
    // no use: its attempt says so.
    for (ModuleAttempt &attempt : self->observed_.modules) {
      if (attempt.loaded && attempt.handle == handle && attempt.error.empty()) {
        attempt.error = std::string("it has no export ") + symbol;
      }
    }
  }
  return entry;
}

// --- the pool --------------------------------------------------------------

void *TQ_CALL Host::Allocate(void *pool, uint32_t size) {
  Host *self = FromPool(pool);
  void *block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) return nullptr;
  std::memset(block, kPoison, size);
  self->blocks_[block] = size;
  PoolCounts &counts = self->observed_.pool;
  counts.allocations++;
  counts.bytesAllocated += size;
  counts.liveBlocks++;
  counts.liveBytes += size;
  if (counts.liveBlocks > counts.peakBlocks) counts.peakBlocks = counts.liveBlocks;
  if (counts.liveBytes > counts.peakBytes) counts.peakBytes = counts.liveBytes;
  return block;
}

int32_t TQ_CALL Host::Free(void *pool, void *block) {
  Host *self = FromPool(pool);
  PoolCounts &counts = self->observed_.pool;
  const auto it = self->blocks_.find(block);
  if (it == self->blocks_.end()) {
    counts.badFrees++;
    return 0;
  }
  counts.frees++;
  counts.liveBlocks--;
  counts.liveBytes -= it->second;
  std::free(block);
  self->blocks_.erase(it);
  return 1;
}

// --- character sets --------------------------------------------------------

int32_t TQ_CALL Host::ConvertText(HostServices *host, ConvertSpan * /*source*/,
                                  ConvertSpan * /*destination*/, int32_t /*replacement*/,
                                  int32_t /*flags*/) {
  // The reader calls this once per ISO-2022-KR document to prime a
  // converter that this host does not keep; the call has no effect.
  From(host)->observed_.textConversions++;
  return 0;
}

int32_t TQ_CALL Host::ConvertUnicode(HostServices *host, int32_t target, ConvertSpan *source,
                                     ConvertSpan *destination, int32_t replacement) {
  Host *self = From(host);
  self->observed_.unicodeConversions++;
  self->observed_.swapBytes = host->swapBytes;
  if (target != 100 || source == nullptr || destination == nullptr ||
      destination->data == nullptr || source->data == nullptr) {
    if (destination != nullptr) destination->length = 0;
    return 0;
  }
  destination->length = Utf32ToUtf8(static_cast<const uint8_t *>(source->data), source->length,
                                    host->swapBytes == 1, static_cast<uint8_t *>(destination->data),
                                    destination->length, static_cast<uint8_t>(replacement));
  return 0;
}

int32_t TQ_CALL Host::IsLeadByte(HostServices * /*host*/, uint32_t byte, int32_t charset) {
  return byte <= 0xFF && IsDoubleByteLead(static_cast<uint8_t>(byte), charset) ? 1 : 0;
}

int32_t TQ_CALL Host::CharLength(HostServices * /*host*/, const uint8_t *text, int32_t charset) {
  if (charset == TQ_CHARSET_UTF8) return Utf8CharLength(*text);
  return IsDoubleByteLead(*text, charset) ? 2 : 1;
}

int32_t TQ_CALL Host::CharsetCodeByName(HostServices * /*host*/, const char *name) {
  if (name == nullptr) return -1;
  const CharsetEntry *entry = FindCharsetByName(name);
  return entry != nullptr ? entry->code : -1;
}

void TQ_CALL Host::NoteDetection(HostServices *host, const char *detectorAnswer, int32_t code,
                                 const char *reason) {
  DocumentObservations &observed = From(host)->observed_;
  observed.noted = true;
  observed.detectorAnswer = detectorAnswer != nullptr ? detectorAnswer : "";
  observed.notedCode = code;
  observed.noteReason = reason != nullptr ? reason : "";
}

// --- streams ---------------------------------------------------------------

HostStream *TQ_CALL Host::OpenStream(HostServices *host, void *document) {
  Host *self = From(host);
  if (document == nullptr) return nullptr;
  auto *stream = new Stream;
  std::memset(&stream->stream, 0, sizeof stream->stream);
  stream->host = self;
  stream->document = static_cast<Document *>(document);
  stream->position = 0;
  stream->open = false;
  HostStream &s = stream->stream;
  s.size = self->settings_.unknownSize ? 0 : stream->document->size();
  s.Open = StreamOpen;
  s.Read = StreamRead;
  s.Seek = StreamSeek;
  s.Tell = StreamTell;
  s.Close = StreamClose;
  s.Release = StreamRelease;
  self->streams_.insert(stream);
  self->observed_.streamsOpened++;
  return &stream->stream;
}

int32_t TQ_CALL Host::StreamOpen(HostStream *stream) {
  Stream *self = From(stream);
  self->open = true;
  self->position = 0;
  return 1;
}

int32_t TQ_CALL Host::StreamRead(HostStream *stream, void *buffer, int32_t count) {
  Stream *self = From(stream);
  DocumentObservations &observed = self->host->observed_;
  observed.reads++;
  if (count <= 0 || buffer == nullptr) return 0;
  const int32_t limit = self->host->settings_.shortReadMax;
  const int32_t ask = limit > 0 && count > limit ? limit : count;
  const int64_t got = self->document->ReadAt(self->position, buffer, static_cast<size_t>(ask));
  if (got < 0) {
    // The reader takes 0 as the end; the error is kept for the caller.
    if (observed.readError.empty()) observed.readError = self->document->lastError();
    return 0;
  }
  self->position += got;
  observed.bytesRead += got;
  if (self->position > observed.furthestRead) observed.furthestRead = self->position;
  return static_cast<int32_t>(got);
}

int32_t TQ_CALL Host::StreamSeek(HostStream *stream, uint32_t offsetLow, int32_t offsetHigh,
                                 int32_t origin) {
  Stream *self = From(stream);
  const auto offset = static_cast<int64_t>(
      static_cast<uint64_t>(static_cast<uint32_t>(offsetHigh)) << 32 | offsetLow);
  int64_t base;
  switch (origin) {
    case TQ_SEEK_SET:
      base = 0;
      break;
    case 1:
      base = self->position;
      break;
    case TQ_SEEK_END:
      // Input of unknown length (a long pipe) has no end to go to: the
      // stream stays where it is, so that a reader measuring the size by
      // seeking to the end learns 0, "unknown".
      if (!self->document->sizeKnown()) return offset == 0 ? 0 : -1;
      base = self->document->size();
      break;
    default:
      return -1;
  }
  // Like a file: a position before the start is refused and the stream
  // stays where it was; one beyond the end reads nothing.
  if (base + offset < 0) return -1;
  self->position = base + offset;
  return 0;
}

int64_t TQ_CALL Host::StreamTell(HostStream *stream) { return From(stream)->position; }

int32_t TQ_CALL Host::StreamClose(HostStream *stream) {
  Stream *self = From(stream);
  if (self->open) self->host->observed_.streamsClosed++;
  self->open = false;
  return 0;
}

int32_t TQ_CALL Host::StreamRelease(HostStream *stream) {
  Stream *self = From(stream);
  Host *host = self->host;
  host->observed_.streamsReleased++;
  host->streams_.erase(self);
  delete self;
  return 0;
}

}  // namespace tqhost
