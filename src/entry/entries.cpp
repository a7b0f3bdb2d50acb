// entries.cpp - the interface table and the life of a context: allocation
// from the host's pool and the end of a document.
#include <cstring>

#include "detect/detect.h"
#include "core/context.h"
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
  if (context == nullptr) return TQ_STATUS_NO_CONTEXT;
  HostStream *stream = context->stream;
  if (stream != nullptr && stream->Close != nullptr) stream->Close(stream);
  if (stream != nullptr && stream->Release != nullptr) stream->Release(stream);
  HostServices *host = context->host;
  if (context->unicode != nullptr) host->Free(PoolOf(host), context->unicode);
  host->Free(PoolOf(host), context);
  return TQ_STATUS_OK;
}

}  // extern "C"
