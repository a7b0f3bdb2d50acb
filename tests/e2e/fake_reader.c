/* fake_reader.c - a stand-in reader library that misbehaves on purpose, so
 * that the end-to-end tests can see tqdump report what a real reader never
 * does. The environment variable TQ_FAKE_READER chooses the fault:
 *   leak     TQFreeContext leaves a 16-byte pool block behind;
 *   status   TQFillBuffer returns 7;
 *   stuck    TQFillBuffer writes nothing and never reaches 100 percent;
 *   overrun  TQFillBuffer writes one byte past the buffer;
 *   garbage  TQFillBuffer writes a record of an unknown type.
 * Otherwise it behaves: one call, a DocumentStart record, 100 percent.
 * Built with TQ_FAKE_NO_FILL, the library lacks the export TQFillBuffer. */
#include <stdlib.h>
#include <string.h>

#include "tq/tqtext.h"

struct ReaderContext {
  HostServices *host;
  HostStream *stream;
  void *extra;
};

static int Fault(const char *name) {
  const char *chosen = getenv("TQ_FAKE_READER");
  return chosen != NULL && strcmp(chosen, name) == 0;
}

ReaderContext *TQ_CALL TQAllocateContext(void *callbackData, InfoCallback infoCallback,
                                         int32_t *reservedOut, HostServices *host,
                                         uint32_t optionFlags) {
  ReaderContext *context = (ReaderContext *)host->Allocate(&host->memoryPool, sizeof *context);
  (void)callbackData;
  (void)infoCallback;
  (void)optionFlags;
  if (context == NULL) return NULL;
  memset(context, 0, sizeof *context);
  context->host = host;
  *reservedOut = 0;
  if (Fault("leak")) context->extra = host->Allocate(&host->memoryPool, 16);
  return context;
}

int32_t TQ_CALL TQInitDoc(ReaderContext *context, int32_t unused1, int32_t unused2,
                          void *document) {
  (void)unused1;
  (void)unused2;
  context->stream = context->host->OpenStream(context->host, document);
  if (context->stream == NULL || !context->stream->Open(context->stream)) return 22;
  return 0;
}

static int32_t TQ_CALL DetectCharset(ReaderContext *context, int32_t unused) {
  (void)context;
  (void)unused;
  return 0;
}

#if !defined(TQ_FAKE_NO_FILL)
int32_t TQ_CALL TQFillBuffer(ReaderContext *context, uint8_t *buffer, int32_t *bytesWritten,
                             int32_t *percentDone, uint32_t bufferSize) {
  static const uint8_t kDocumentStart[13] = {15, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  (void)context;
  *bytesWritten = 0;
  *percentDone = 100;
  if (Fault("status")) return 7;
  if (Fault("stuck")) {
    *percentDone = 5;
    return 0;
  }
  if (Fault("overrun")) {
    buffer[bufferSize] = 1;
    return 0;
  }
  if (Fault("garbage")) {
    memcpy(buffer, kDocumentStart, sizeof kDocumentStart);
    buffer[0] = 99;
    *bytesWritten = (int32_t)sizeof kDocumentStart;
    return 0;
  }
  memcpy(buffer, kDocumentStart, sizeof kDocumentStart);
  *bytesWritten = (int32_t)sizeof kDocumentStart;
  return 0;
}
#endif

int32_t TQ_CALL TQFreeContext(ReaderContext *context) {
  HostServices *host = context->host;
  if (context->stream != NULL) {
    context->stream->Close(context->stream);
    context->stream->Release(context->stream);
  }
  host->Free(&host->memoryPool, context);
  return 0;
}

ReaderInterface *TQ_CALL tqGetReaderInterface(ReaderInterface *table) {
  table->allocateContext = TQAllocateContext;
  table->freeContext = TQFreeContext;
  table->initDoc = TQInitDoc;
#if !defined(TQ_FAKE_NO_FILL)
  table->fillBuffer = TQFillBuffer;
#endif
  table->detectCharset = DetectCharset;
  return table;
}
