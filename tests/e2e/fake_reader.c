/* fake_reader.c - a stand-in reader library that misbehaves on purpose, so
 * that the end-to-end tests can see tqdump report what a real reader never
 * does. The environment variable TQ_FAKE_READER chooses the fault:
 *   leak     TQFreeContext leaves a 16-byte pool block behind;
 *   status   TQFillBuffer returns 7;
 *   stuck    TQFillBuffer writes nothing and never reaches 100 percent;
 *   overrun  TQFillBuffer writes one byte past the buffer;
 *   garbage  TQFillBuffer writes a record of an unknown type;
 *   early    TQFillBuffer reports 100 percent without reading the document;
 *   endless  TQFillBuffer writes a LineEnd record at 50 percent, call after
 *            call, reading nothing;
 *   percent  TQFillBuffer reports 101 percent, one past the top;
 *   backward TQFillBuffer reports 60 percent, then 40;
 *   cut      the file named by TQ_FAKE_CUT is cut to 10 bytes after the
 *            first read (as if someone truncated it while it was read);
 *   nocontext TQAllocateContext gives no context;
 *   twofold  status and leak at once: two failures for one document;
 *   announce tqGetReaderInterface writes its name on standard error each
 *            time it is called (once per load of the library).
 * Otherwise it behaves: one call reads the document to its end and writes
 * a DocumentStart record, 100 percent.
 * Built with TQ_FAKE_NO_FILL, the library lacks the export TQFillBuffer. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "tq/tqtext.h"

struct ReaderContext {
  HostServices *host;
  HostStream *stream;
  void *extra;
  int calls;
};

static int Fault(const char *name) {
  const char *chosen = getenv("TQ_FAKE_READER");
  return chosen != NULL && strcmp(chosen, name) == 0;
}

ReaderContext *TQ_CALL TQAllocateContext(void *callbackData, InfoCallback infoCallback,
                                         int32_t *reservedOut, HostServices *host,
                                         uint32_t optionFlags) {
  ReaderContext *context;
  (void)callbackData;
  (void)infoCallback;
  (void)optionFlags;
  if (Fault("nocontext")) return NULL;
  context = (ReaderContext *)host->Allocate(&host->memoryPool, sizeof *context);
  if (context == NULL) return NULL;
  memset(context, 0, sizeof *context);
  context->host = host;
  *reservedOut = 0;
  if (Fault("leak") || Fault("twofold")) context->extra = host->Allocate(&host->memoryPool, 16);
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
  static const uint8_t kLineEnd[5] = {14, 5, 0, 0, 0};
  uint8_t block[4096];
  *bytesWritten = 0;
  *percentDone = 100;
  context->calls++;
  if (Fault("endless")) {
    memcpy(buffer, kLineEnd, sizeof kLineEnd);
    *bytesWritten = (int32_t)sizeof kLineEnd;
    *percentDone = 50;
    return 0;
  }
  if (Fault("percent")) *percentDone = 101;
  if (Fault("backward")) {
    *percentDone = context->calls == 1 ? 60 : 40;
    return 0;
  }
  if (!Fault("early")) {
    int32_t reads = 0;
    while (context->stream->Read(context->stream, block, (int32_t)sizeof block) > 0) {
      if (++reads == 1 && Fault("cut") && getenv("TQ_FAKE_CUT") != NULL) {
#if !defined(_WIN32)
        if (truncate(getenv("TQ_FAKE_CUT"), 10) != 0) return 99;
#endif
      }
    }
  }
  if (Fault("status") || Fault("twofold")) return 7;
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
  if (Fault("announce")) fputs("tqGetReaderInterface\n", stderr);
  table->allocateContext = TQAllocateContext;
  table->freeContext = TQFreeContext;
  table->initDoc = TQInitDoc;
#if !defined(TQ_FAKE_NO_FILL)
  table->fillBuffer = TQFillBuffer;
#endif
  table->detectCharset = DetectCharset;
  return table;
}
