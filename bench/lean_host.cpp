// lean_host.cpp - the in-memory host, and the host's loop over one
// document.
#include "lean_host.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "charset_services.h"
#include "charset_table.h"

namespace tqbench {
namespace {

// Each block carries its size in front, so that Free can keep the live
// count without a lookup; 16 bytes keep the block aligned for any type.
constexpr size_t kBlockHeader = 16;

MemoryDocument *DocumentOf(HostStream *stream) {
  return reinterpret_cast<MemoryDocument *>(stream);
}

int32_t TQ_CALL StreamOpen(HostStream *) { return 1; }

int32_t TQ_CALL StreamRead(HostStream *stream, void *buffer, int32_t count) {
  MemoryDocument *doc = DocumentOf(stream);
  const int64_t left = doc->size - doc->position;
  const int64_t n = count < left ? count : left;
  if (n <= 0) return 0;
  std::memcpy(buffer, doc->data + doc->position, static_cast<size_t>(n));
  doc->position += n;
  return static_cast<int32_t>(n);
}

int32_t TQ_CALL StreamSeek(HostStream *stream, uint32_t low, int32_t high, int32_t origin) {
  MemoryDocument *doc = DocumentOf(stream);
  const auto offset =
      static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
  const int64_t target = origin == TQ_SEEK_END ? doc->size + offset : offset;
  doc->position = target < 0 ? 0 : (target > doc->size ? doc->size : target);
  return 0;
}

int64_t TQ_CALL StreamTell(HostStream *stream) { return DocumentOf(stream)->position; }

int32_t TQ_CALL StreamClose(HostStream *) { return 0; }

void PutLe32(uint8_t *at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLe32(const uint8_t *at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

// Walks one output by its length fields; false when a record runs past the
// end or has no length.
bool WalkOutput(const uint8_t *bytes, size_t size, uint64_t *textBytes) {
  size_t at = 0;
  while (at < size) {
    if (size - at < TQ_RECORD_PREFIX_SIZE) return false;
    const uint32_t length = GetLe32(bytes + at + 1);
    if (length < TQ_RECORD_PREFIX_SIZE || length > size - at) return false;
    if (bytes[at] == TQ_RECORD_TEXT) *textBytes += length - TQ_TEXT_RECORD_OVERHEAD;
    at += length;
  }
  return true;
}

LeanHost *From(HostServices *host) { return static_cast<LeanHost *>(host->memoryPool); }

LeanHost *FromPool(void *pool) { return static_cast<LeanHost *>(*static_cast<void **>(pool)); }

// The reader asks for the plug-in by its bare Windows file name; this host
// knows exactly one file for it and never searches.
int32_t TQ_CALL LoadModule(HostServices *host, const char *fileName, void **handle) {
  const std::string &path = From(host)->pluginPath();
  if (path.empty() || std::strcmp(fileName, TQ_LANG_DETECT_MODULE TQ_LANG_DETECT_EXTENSION) != 0) {
    return 0;
  }
  void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return 0;
  *handle = module;
  return 1;
}

TQProc TQ_CALL FindSymbol(HostServices *, void *handle, const char *symbol) {
  return reinterpret_cast<TQProc>(dlsym(handle, symbol));
}

HostStream *TQ_CALL OpenStream(HostServices *, void *document) {
  auto *doc = static_cast<MemoryDocument *>(document);
  doc->stream = HostStream{doc->size,  StreamOpen,  StreamRead, StreamSeek,
                           StreamTell, StreamClose, StreamClose};
  doc->position = 0;
  return &doc->stream;
}

void *TQ_CALL Allocate(void *pool, uint32_t size) {
  auto *raw = static_cast<uint8_t *>(std::malloc(kBlockHeader + size));
  if (raw == nullptr) return nullptr;
  std::memcpy(raw, &size, sizeof size);
  PoolStats &p = FromPool(pool)->pool();
  if (p.allocations < 4) p.firstSizes[p.allocations] = size;
  p.allocations++;
  p.bytesAllocated += size;
  p.liveBytes += size;
  if (p.liveBytes > p.peakBytes) p.peakBytes = p.liveBytes;
  return raw + kBlockHeader;
}

int32_t TQ_CALL Free(void *pool, void *block) {
  if (block == nullptr) return 0;
  uint8_t *raw = static_cast<uint8_t *>(block) - kBlockHeader;
  uint32_t size;
  std::memcpy(&size, raw, sizeof size);
  FromPool(pool)->pool().liveBytes -= size;
  std::free(raw);
  return 1;
}

int32_t TQ_CALL ConvertText(HostServices *, ConvertSpan *, ConvertSpan *, int32_t, int32_t) {
  return 0;
}

int32_t TQ_CALL ConvertUnicode(HostServices *host, int32_t, ConvertSpan *source,
                               ConvertSpan *destination, int32_t replacement) {
  destination->length =
      tqhost::Utf32ToUtf8(static_cast<const uint8_t *>(source->data), source->length,
                          host->swapBytes == 1, static_cast<uint8_t *>(destination->data),
                          destination->length, static_cast<uint8_t>(replacement));
  return 0;
}

// The character operations answer exactly as the reference host's do.
int32_t TQ_CALL IsLeadByte(HostServices *, uint32_t byte, int32_t charset) {
  return byte <= 0xFF && tqhost::IsDoubleByteLead(static_cast<uint8_t>(byte), charset) ? 1 : 0;
}

int32_t TQ_CALL CharLength(HostServices *, const uint8_t *text, int32_t charset) {
  if (charset == TQ_CHARSET_UTF8) return tqhost::Utf8CharLength(*text);
  return tqhost::IsDoubleByteLead(*text, charset) ? 2 : 1;
}

}  // namespace

LeanHost::LeanHost(const HostOptions &options) : pluginPath_(options.pluginPath) {
  record_ = HostServices{
      .LoadModule = LoadModule,
      .FindSymbol = FindSymbol,
      .OpenStream = OpenStream,
      .memoryPool = this,
      .Allocate = Allocate,
      .Free = Free,
      .ConvertText = ConvertText,
      .ConvertUnicode = ConvertUnicode,
      .IsLeadByte = IsLeadByte,
      .sourceCharset = 0,
      .firstByteHint = 0,
      .defaultCharset = options.defaultCharset,
      .hostFlags = options.langDetect ? TQ_HOSTFLAG_LANG_DETECT : 0u,
      .CharLength = CharLength,
      .swapBytes = 0,
      .langDetectFunc = nullptr,
      .langDetectFailed = 0,
  };
}

int32_t TQ_CALL LeanHost::DocumentInfo(void *callbackData, int32_t request, void *info) {
  if (request != TQ_INFO_DOCUMENT_INFO) return 0;
  const auto *doc = static_cast<const MemoryDocument *>(callbackData);
  PutLe32(static_cast<uint8_t *>(info) + TQ_DOCINFO_FILTER_OFFSET, doc->filterControls ? 1 : 0);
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
  reader.freeContext(context);
  return run;
}

}  // namespace tqbench
