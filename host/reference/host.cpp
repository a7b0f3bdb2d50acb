// host.cpp - the reference host's services: pool, streams, character-set
// operations, module loading with the watched language-detection entry, and
// DocumentInfo.
//
// Every entry finds its Host through the record: memoryPool holds the Host's
// address, so Allocate and Free (which receive &memoryPool) and the other
// entries (which receive the record) reach the same object.
#include "reference/host.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "toolkit/charset_services.h"
#include "toolkit/trampolines.h"
#include "toolkit/wire.h"

namespace tqhost {
namespace {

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
// is the address of `stream`, the first member (StreamEntries).
struct Host::Stream {
  HostStream stream;
  Host *host;
  Document *document;
  int64_t position;
  bool open;

  int32_t Open();
  int32_t Read(void *buffer, int32_t count);
  int32_t Seek(int64_t offset, int32_t origin);
  int64_t Tell() { return position; }
  int32_t Close();
  int32_t Release();
};

Host::Host(const HostSettings &settings)
    : record_(static_cast<HostServices *>(std::malloc(sizeof(HostServices)))),
      settings_(settings),
      pool_(settings.poisonPool) {
  if (record_ == nullptr) throw std::bad_alloc();
  std::memset(record_, 0, sizeof(HostServices));
  HostServices &s = *record_;
  InstallServices(&s, this);
  s.defaultCharset = settings.defaultCharset;
  // CharLength is Utf8CharLength, the rule TQ_HOSTFLAG_UTF8_LENGTHS names.
  s.hostFlags =
      TQ_HOSTFLAG_UTF8_LENGTHS | (settings.allowLangDetect ? TQ_HOSTFLAG_LANG_DETECT : 0u);
}

Host::~Host() {
  EndDocument();
  for (void *library : libraries_) sys::UnloadLibrary(library);
  std::free(record_);
}

Host *Host::From(HostServices *host) { return OwnerOf<Host>(host); }

void Host::BeginDocument() {
  observed_ = DocumentObservations();
  // Each document finds the plug-in for itself (the library stays loaded),
  // so that what a document shows does not depend on which documents
  // shared its record before it.
  record_->langDetectFunc = nullptr;
  record_->langDetectFailed = 0;
  pool_.ResetCounts();
  observed_.pool = pool_.counts();
}

std::vector<std::string> Host::EndDocument() {
  std::vector<std::string> leaks;
  uint64_t bytes = 0;
  if (const size_t left = pool_.ReleaseAll(&bytes); left > 0) {
    leaks.push_back(std::to_string(left) + (left == 1 ? " pool block" : " pool blocks") + " of " +
                    std::to_string(bytes) + " bytes " + (left == 1 ? "was" : "were") +
                    " not freed");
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

int32_t Host::LoadModule(const char *fileName, void **handle) {
  ModuleAttempt attempt;
  attempt.name = fileName != nullptr ? fileName : "(null)";
  if (settings_.pluginDir.empty()) {
    attempt.error = "no plug-in directory";
  } else if (!ResolveModulePath(settings_.pluginDir, fileName, &attempt.path)) {
    attempt.error = "not a plain file name";
  } else if (!sys::Exists(attempt.path)) {
    attempt.error = "not found";
  } else {
    void *library = sys::LoadLibraryFile(attempt.path, &attempt.error);
    if (library != nullptr) {
      bool known = false;
      for (void *loaded : libraries_) known = known || loaded == library;
      if (known) {
        sys::UnloadLibrary(library);  // one reference per library is enough
      } else {
        libraries_.push_back(library);
      }
      attempt.loaded = true;
      attempt.handle = library;
      *handle = library;
    }
  }
  const bool loaded = attempt.loaded;
  observed_.modules.push_back(std::move(attempt));
  return loaded ? 1 : 0;
}

TQProc Host::FindSymbol(void *handle, const char *symbol) {
  if (handle == nullptr || symbol == nullptr) return nullptr;
  bool ours = false;
  for (void *library : libraries_) ours = ours || library == handle;
  if (!ours) return nullptr;
  TQProc found = reinterpret_cast<TQProc>(sys::LibrarySymbol(handle, symbol));
  if (found == nullptr) {
    // A module that loads but lacks what the reader looks for in it is of
    // no use: its attempt says so.
    for (ModuleAttempt &attempt : observed_.modules) {
      if (attempt.loaded && attempt.handle == handle && attempt.error.empty()) {
        attempt.error = std::string("it has no export ") + symbol;
      }
    }
    return nullptr;
  }
  if (std::strcmp(symbol, TQ_LANG_DETECT_SYMBOL) != 0) return found;
  // The reader gets the host's own entry, which calls the plug-in's and
  // notes what it answered; the call passes through unchanged.
  langDetectEntry_ = reinterpret_cast<LangDetectEntry>(found);
  return reinterpret_cast<TQProc>(&ObservedLangDetect);
}

int32_t TQ_CALL Host::ObservedLangDetect(HostServices *host, const SampleSpan *sample,
                                         int32_t *code, int32_t reserved) {
  Host *self = From(host);
  if (self->langDetectEntry_ == nullptr) return 0;
  const int32_t result = self->langDetectEntry_(host, sample, code, reserved);
  DocumentObservations &observed = self->observed_;
  observed.pluginCalls++;
  observed.pluginResult = result;
  observed.pluginCode = code != nullptr ? *code : 0;
  return result;
}

// --- the pool --------------------------------------------------------------

void *Host::Allocate(uint32_t size) {
  void *block = pool_.Allocate(size);
  observed_.pool = pool_.counts();
  return block;
}

int32_t Host::Free(void *block) {
  const bool ours = pool_.Free(block);
  observed_.pool = pool_.counts();
  return ours ? 1 : 0;
}

// --- character sets --------------------------------------------------------

int32_t Host::ConvertText(ConvertSpan *source, ConvertSpan *destination, int32_t replacement,
                          int32_t flags) {
  observed_.textConversions++;
  return ConvertTextEntry(services(), source, destination, replacement, flags);
}

int32_t Host::ConvertUnicode(int32_t target, ConvertSpan *source, ConvertSpan *destination,
                             int32_t replacement) {
  observed_.unicodeConversions++;
  observed_.swapBytes = services()->swapBytes;
  return ConvertUnicodeEntry(services(), target, source, destination, replacement);
}

// --- streams ---------------------------------------------------------------

HostStream *Host::OpenStream(void *document) {
  if (document == nullptr) return nullptr;
  auto *stream = new Stream;
  std::memset(&stream->stream, 0, sizeof stream->stream);
  stream->host = this;
  stream->document = static_cast<Document *>(document);
  stream->position = 0;
  stream->open = false;
  StreamEntries<Stream>::Install(stream, settings_.unknownSize ? 0 : stream->document->size());
  streams_.insert(stream);
  observed_.streamsOpened++;
  return &stream->stream;
}

int32_t Host::Stream::Open() {
  open = true;
  position = 0;
  return 1;
}

int32_t Host::Stream::Read(void *buffer, int32_t count) {
  DocumentObservations &observed = host->observed_;
  observed.reads++;
  if (count <= 0 || buffer == nullptr) return 0;
  const int32_t limit = host->settings_.shortReadMax;
  const int32_t ask = limit > 0 && count > limit ? limit : count;
  const int64_t got = document->ReadAt(position, buffer, static_cast<size_t>(ask));
  if (got < 0) {
    // The reader takes 0 as the end; the error is kept for the caller.
    if (observed.readError.empty()) observed.readError = document->lastError();
    return 0;
  }
  position += got;
  observed.bytesRead += got;
  if (position > observed.furthestRead) observed.furthestRead = position;
  return static_cast<int32_t>(got);
}

int32_t Host::Stream::Seek(int64_t offset, int32_t origin) {
  int64_t base;
  switch (origin) {
    case TQ_SEEK_SET:
      base = 0;
      break;
    case 1:
      base = position;
      break;
    case TQ_SEEK_END:
      // Input of unknown length (a long pipe) has no end to go to: the
      // stream stays where it is, so that a reader measuring the size by
      // seeking to the end learns 0, "unknown".
      if (!document->sizeKnown()) return offset == 0 ? 0 : -1;
      base = document->size();
      break;
    default:
      return -1;
  }
  // Like a file: a position before the start is refused and the stream
  // stays where it was; one beyond the end reads nothing.
  if (base + offset < 0) return -1;
  position = base + offset;
  return 0;
}

int32_t Host::Stream::Close() {
  if (open) host->observed_.streamsClosed++;
  open = false;
  return 0;
}

int32_t Host::Stream::Release() {
  Host *owner = host;
  owner->observed_.streamsReleased++;
  owner->streams_.erase(this);
  delete this;
  return 0;
}

}  // namespace tqhost
