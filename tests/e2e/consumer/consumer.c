/* consumer.c - a minimal host built against an installed tqtext: converts
 * one line of text held in memory and checks that the output is whole
 * records, walked by their length fields to exactly bytesWritten. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tq/tqtext.h>

/* Feeds a static string to the reader through stream callbacks and drives it by the function
   pointers in the interface table. The callbacks share the position kept in the one static
   document, which main must fill in before initDoc opens it. The exit code names the step that
   failed: 1 the table, 2 the context or initDoc, 3 a record length too small, 4 records that do
   not end at written, 5 freeContext, 6 the last fill's status. */
typedef struct MemoryStream {
  HostStream stream; /* first: the reader's HostStream* is ours */
  const char *text;
  int64_t length;
  int64_t position;
} MemoryStream;

static MemoryStream document;

static int32_t TQ_CALL Open(HostStream *s) {
  ((MemoryStream *)s)->position = 0;
  return 1;
}
static int32_t TQ_CALL Read(HostStream *s, void *buffer, int32_t count) {
  MemoryStream *m = (MemoryStream *)s;
  int64_t left = m->length - m->position;
  /* left is narrowed only when it is below count, so the cast cannot lose bits. */
  int32_t n = left < count ? (int32_t)left : count;
  if (n <= 0) return 0;
  memcpy(buffer, m->text + m->position, (size_t)n);
  m->position += n;
  return n;
}
static int32_t TQ_CALL Seek(HostStream *s, uint32_t low, int32_t high, int32_t origin) {
  MemoryStream *m = (MemoryStream *)s;
  /* Joins the halves as unsigned so that low is not sign-extended into high. High -1 with low
     0xFFFFFFFE gives -2, which from the end of the 32-byte text is position 30. */
  int64_t offset = (int64_t)((uint64_t)(uint32_t)high << 32 | low);
  m->position = (origin == TQ_SEEK_END ? m->length : 0) + offset;
  return 0;
}
static int64_t TQ_CALL Tell(HostStream *s) { return ((MemoryStream *)s)->position; }
static HostStream *TQ_CALL OpenStream(HostServices *host, void *name) {
  (void)host;
  (void)name;
  return &document.stream;
}
static void *TQ_CALL Allocate(void *pool, uint32_t size) {
  (void)pool;
  return malloc(size);
}
static int32_t TQ_CALL Free(void *pool, void *block) {
  (void)pool;
  free(block);
  return 1;
}

int main(void) {
  static uint8_t buffer[65536];
  ReaderInterface table;
  HostServices host;
  ReaderContext *context;
  int32_t reserved = 0, written = 0, percent = 0, status = 0, at;
  int calls = 0;

  memset(&table, 0, sizeof table);
  memset(&host, 0, sizeof host);
  host.OpenStream = OpenStream;
  host.Allocate = Allocate;
  host.Free = Free;
  host.defaultCharset = 1252;
  document.stream.Open = Open;
  document.stream.Read = Read;
  document.stream.Seek = Seek;
  document.stream.Tell = Tell;
  document.text = "Hello from an installed tqtext.\n";
  document.length = (int64_t)strlen(document.text);
  document.stream.size = document.length;

  if (tqGetReaderInterface(&table) != &table || table.fillBuffer == NULL) return 1;
  context = table.allocateContext(NULL, NULL, &reserved, &host, 1);
  if (context == NULL || table.initDoc(context, 0, 0, NULL) != TQ_STATUS_OK) return 2;
  do {
    status = table.fillBuffer(context, buffer, &written, &percent, sizeof buffer);
    for (at = 0; at < written;) {
      /* Byte 0 of a record is its type; bytes 1 to 4 hold the length of the whole record, lowest
         byte first. */
      uint32_t length = (uint32_t)buffer[at + 1] | (uint32_t)buffer[at + 2] << 8 |
                        (uint32_t)buffer[at + 3] << 16 | (uint32_t)buffer[at + 4] << 24;
      /* Type and length alone take 5 bytes. A length of 0 would also keep the walk in place
         forever. */
      if (length < 5) return 3;
      at += (int32_t)length;
    }
    if (at != written) return 4;
  } while (status == TQ_STATUS_OK && percent < 100 && ++calls < 100);
  /* Runs before the status decides the exit code, so a fill that failed still gets its context
     freed. */
  if (table.freeContext(context) != TQ_STATUS_OK) return 5;
  printf("consumer: converted, status %d\n", (int)status);
  return status == TQ_STATUS_OK ? 0 : 6;
}
