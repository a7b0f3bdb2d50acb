// entries.cpp - the interface table, the life of a context (allocation from
// the host's pool and the end of a document) and the slot-9 detection entry.
// TQInitDoc and TQFillBuffer have files of their own.
#include "entry/entries.h"

#include <cstring>

#include "core/context.h"
#include "detect/detect.h"
#include "tq/tqtext.h"

namespace {

void *PoolOf(HostServices *host) { return &host->memoryPool; }

}  // namespace

extern "C" {

ReaderInterface *TQ_CALL tqGetReaderInterface(ReaderInterface *table) {
  // Slots 4, 5 and 8 belong to the host and keep whatever it put there.
  table->allocateContext = TQAllocateContext;
  table->freeContext = TQFreeContext;
  table->initDoc = TQInitDoc;
  table->fillBuffer = TQFillBuffer;
  table->slot6 = nullptr;
  table->slot7 = nullptr;
  table->detectCharset = DetectCharset;
  return table;
}

ReaderContext *TQ_CALL TQAllocateContext(void *callbackData, InfoCallback infoCallback,
                                         int32_t *reservedOut, HostServices *host,
                                         uint32_t optionFlags) {
  auto *context = static_cast<ReaderContext *>(host->Allocate(PoolOf(host), sizeof(ReaderContext)));
  if (context == nullptr) return nullptr;
  std::memset(context, 0, sizeof *context);
  context->callbackData = callbackData;
  context->infoCallback = infoCallback;
  context->optionFlags = optionFlags;
  context->host = host;
  *reservedOut = 0;

  auto *unicode =
      static_cast<UnicodeContext *>(host->Allocate(PoolOf(host), sizeof(UnicodeContext)));
  if (unicode == nullptr) {
    host->Free(PoolOf(host), context);
    return nullptr;
  }
  std::memset(unicode, 0, sizeof *unicode);
  unicode->host = host;
  context->unicode = unicode;
  return context;
}

int32_t TQ_CALL TQFreeContext(ReaderContext *context) {
  if (tq::CheckState(context) == tq::ContextState::kMissing) return TQ_STATUS_NO_CONTEXT;
  HostStream *stream = context->stream;
  if (stream != nullptr && stream->Close != nullptr) stream->Close(stream);
  if (stream != nullptr && stream->Release != nullptr) stream->Release(stream);
  HostServices *host = context->host;
  if (context->unicode != nullptr) host->Free(PoolOf(host), context->unicode);
  host->Free(PoolOf(host), context);
  return TQ_STATUS_OK;
}

int32_t TQ_CALL DetectCharset(ReaderContext *context, int32_t /*unused*/) {
  // A stream that never opened is not read, measured or moved.
  if (tq::CheckState(context) != tq::ContextState::kOpen) return TQ_CHARSET_NONE;
  return tq::DetectDocumentCharset(context);
}

}  // extern "C"
