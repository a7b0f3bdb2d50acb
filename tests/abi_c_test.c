/* abi_c_test.c - the public headers compiled as C99 and every entry called
 * through them, against a small host written in plain C. Keeps the boundary
 * free of anything C cannot say. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tq/tqtext.h"

/* Takes a seven-byte document held in memory through one reader's life: interface table, allocate,
   init, detect, fill until percent reaches 100, free. The callbacks hand the reader its memory,
   stream and answers, and share static state with main: the stream with its position, the failure
   count and the count of live blocks. The output is compared byte for byte with kExpected, and
   main returns 1 if any check failed. */
static const char kDocument[] = "ab\tc\r\nd";

/* What the first fill writes for kDocument: the byte-text header, then the
 * text as records. One record to a line. */
/* clang-format off */
static const uint8_t kExpected[] = {
    /* DocumentStartRecord */
    0x0F, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    /* TabStopsRecord: nine stops of kind 0 */
    0x02, 0x36, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00,
    0x00, 0x80, 0x04, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x80, 0x0D, 0x00, 0x00,
    0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x80, 0x16, 0x00, 0x00, 0x00, 0x00, 0x1B, 0x00, 0x00,
    0x00, 0x80, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00,
    /* PageSetupRecord */
    0x10, 0x26, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    /* "ab" */
    0x00, 0x0B, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x61, 0x62,
    /* tab */
    0x03, 0x06, 0x00, 0x00, 0x00, 0x00,
    /* "c" */
    0x00, 0x0A, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x63,
    /* CR LF: one line end */
    0x0D, 0x05, 0x00, 0x00, 0x00,
    /* "d" */
    0x00, 0x0A, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x64};
/* clang-format on */

typedef struct {
  /* Must stay the first member: the callbacks receive a HostStream pointer and cast it to
     MemoryStream, which holds only while both start at the same address. */
  HostStream stream;
  long position;
} MemoryStream;

static int failures = 0;
/* Allocate adds one and Free takes one off, so after the context is freed any value but 0 means a
   block was kept or freed twice. */
static int liveBlocks = 0;
static MemoryStream memoryStream;

/* A failed check is printed and counted, and the run goes on. The do/while wrapper makes the macro
   a single statement, usable in an unbraced if. */
#define CHECK(cond)                                                      \
  do {                                                                   \
    if (!(cond)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      failures++;                                                        \
    }                                                                    \
  } while (0)

static void *TQ_CALL PoolAllocate(void *pool, uint32_t size) {
  (void)pool;
  liveBlocks++;
  return malloc(size);
}
static int32_t TQ_CALL PoolFree(void *pool, void *block) {
  (void)pool;
  liveBlocks--;
  free(block);
  return 0;
}
static int32_t TQ_CALL StreamOpen(HostStream *s) {
  ((MemoryStream *)s)->position = 0;
  return 1;
}
static int32_t TQ_CALL StreamRead(HostStream *s, void *buffer, int32_t count) {
  MemoryStream *m = (MemoryStream *)s;
  /* The string's closing zero is not part of the document: 8 - 1 = 7 bytes. */
  long left = (long)(sizeof kDocument - 1) - m->position;
  long n = count < left ? count : left;
  /* Covers the end of the document and a position beyond it, where left is negative and would
     become a huge size_t in memcpy. */
  if (n <= 0) return 0;
  memcpy(buffer, kDocument + m->position, (size_t)n);
  m->position += n;
  return (int32_t)n;
}
static int32_t TQ_CALL StreamSeek(HostStream *s, uint32_t low, int32_t high, int32_t origin) {
  MemoryStream *m = (MemoryStream *)s;
  (void)high;
  /* Offsets count from the start except under TQ_SEEK_END: low 0 then gives position 7, which
     StreamTell reports as the document's length. */
  m->position = (long)low + (origin == TQ_SEEK_END ? (long)(sizeof kDocument - 1) : 0);
  return 0;
}
static int64_t TQ_CALL StreamTell(HostStream *s) { return ((MemoryStream *)s)->position; }
static HostStream *TQ_CALL OpenStream(HostServices *host, void *document) {
  (void)host;
  (void)document;
  /* Clears what an earlier opening left; stream members not set below stay null. */
  memset(&memoryStream, 0, sizeof memoryStream);
  memoryStream.stream.size = 0; /* unknown: the reader measures it */
  memoryStream.stream.Open = StreamOpen;
  memoryStream.stream.Read = StreamRead;
  memoryStream.stream.Seek = StreamSeek;
  memoryStream.stream.Tell = StreamTell;
  /* The stream is static, so main can still look at its size after TQInitDoc, and only one
     document can be open at a time. */
  return &memoryStream.stream;
}
static int32_t TQ_CALL Info(void *callbackData, int32_t request, void *info) {
  (void)callbackData;
  (void)info;
  CHECK(request == TQ_INFO_DOCUMENT_INFO);
  return 0;
}
static int32_t TQ_CALL CharLength(HostServices *host, const uint8_t *text, int32_t charset) {
  (void)host;
  (void)text;
  (void)charset;
  /* Agrees with IsLeadByte below: every character is one byte long and no byte leads a pair. */
  return 1;
}
static int32_t TQ_CALL IsLeadByte(HostServices *host, uint32_t byte, int32_t charset) {
  (void)host;
  (void)byte;
  (void)charset;
  return 0;
}

int main(void) {
  HostServices host;
  ReaderInterface table;
  ReaderContext *context;
  /* reserved starts at 5 so that the later check for 0 proves TQAllocateContext wrote to it. */
  int32_t reserved = 5, written = 0, percent = 0, status;
  uint8_t buffer[4096];
  int calls = 0;

  memset(&host, 0, sizeof host);
  host.OpenStream = OpenStream;
  host.Allocate = PoolAllocate;
  host.Free = PoolFree;
  host.CharLength = CharLength;
  host.IsLeadByte = IsLeadByte;
  host.defaultCharset = 1252;

  /* An entry that tqGetReaderInterface leaves out stays null, which the detectCharset check relies
     on. */
  memset(&table, 0, sizeof table);
  /* The budgets the contract documents, as C sees them. */
  CHECK(TQ_OUTPUT_RESERVE == 100);
  CHECK(TQ_BYTE_TEXT_BUFFER_THAT_SERVES == 105 && TQ_UNICODE_BUFFER_THAT_SERVES == 140 &&
        TQ_UTF7_BUFFER_THAT_SERVES == 2161);
  CHECK(tqGetReaderInterface(&table) == &table);
  CHECK(table.allocateContext == TQAllocateContext);
  CHECK(table.freeContext == TQFreeContext);
  CHECK(table.initDoc == TQInitDoc);
  CHECK(table.fillBuffer == TQFillBuffer);
  CHECK(table.detectCharset != NULL);

  context = TQAllocateContext(NULL, Info, &reserved, &host, 0);
  CHECK(context != NULL);
  CHECK(reserved == 0);
  CHECK(TQInitDoc(context, 0, 0, NULL) == TQ_STATUS_OK);
  /* OpenStream set the size to 0, so 7 here shows that it was measured and stored during
     TQInitDoc. */
  CHECK(memoryStream.stream.size == (int64_t)(sizeof kDocument - 1));
  CHECK(table.detectCharset(context, 0) == 0); /* plain 7-bit text: nothing recognised */
  do {
    status = TQFillBuffer(context, buffer, &written, &percent, sizeof buffer);
    CHECK(status == TQ_STATUS_OK);
    CHECK(written >= 0 && written <= (int32_t)sizeof buffer);
    if (calls == 0) {
      /* The header on its own first, so that a failure says which part. */
      CHECK(written >= TQ_BYTE_TEXT_HEADER_SIZE &&
            memcmp(buffer, kExpected, TQ_BYTE_TEXT_HEADER_SIZE) == 0);
      /* The length is tested first, so memcmp runs only when all 147 bytes were written: 105 for
         the three opening records, 42 for the text. */
      CHECK(written == (int32_t)sizeof kExpected &&
            memcmp(buffer, kExpected, sizeof kExpected) == 0);
    }
  } while (percent < 100 && ++calls < 100);
  CHECK(percent == 100);
  CHECK(calls == 0); /* the whole document fits into one buffer */
  CHECK(TQFreeContext(context) == TQ_STATUS_OK);
  CHECK(TQFreeContext(NULL) == TQ_STATUS_NO_CONTEXT);
  /* Without a context the fill reports success, no bytes and 100 percent, so a loop like the one
     above would end at once. */
  CHECK(TQFillBuffer(NULL, buffer, &written, &percent, sizeof buffer) == TQ_STATUS_OK);
  CHECK(written == 0 && percent == 100);
  /* Holds only after TQFreeContext, which has to give back the context and whatever else was
     allocated for it. */
  CHECK(liveBlocks == 0);

  if (failures != 0) return 1;
  printf("C boundary: all entries called\n");
  return 0;
}
