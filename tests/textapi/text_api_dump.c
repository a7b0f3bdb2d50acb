/* text_api_dump.c - what the text API makes of documents, as lines that
 * must be the same byte for byte from every build: the native one and the
 * Windows DLL under wine. For each file and a table of option sets it
 * prints the detection, then the token stream and (for text the build
 * decodes without iconv: UTF-8, UTF-16, UTF-32) the text read in pieces of
 * several sizes, each as its length and a checksum, and the status that
 * ends the document; then the same from memory, and the calls' answers to
 * bad arguments and a missing file.
 *
 * Usage: tq_text_api_dump FILE...
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tq/tqtext_text.h"

/* FNV-1a, 64 bits. */
static uint64_t Hash(uint64_t hash, const void *data, size_t size) {
  const unsigned char *bytes = (const unsigned char *)data;
  size_t i;
  for (i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 1099511628211ull;
  }
  return hash;
}

typedef struct {
  const char *name;
  int32_t detect, default_charset, filter_controls, unknown_size, short_reads;
  uint32_t buffer_size;
} OptionSet;

static const OptionSet kOptionSets[] = {
    {"defaults", 1, 1252, 0, 0, 0, 65536},   {"small-buffer", 1, 1252, 0, 0, 0, 1000},
    {"short-reads", 1, 1252, 0, 1, 3, 4096}, {"no-detect-utf8", 0, 53, 0, 0, 0, 65536},
    {"filtered", 1, 1252, 1, 0, 0, 120},
};

static void Options(const OptionSet *set, tqtext_options *options) {
  tqtext_options_init(options);
  options->lang_detect = 0; /* the plug-in is not built for every platform */
  options->detect = set->detect;
  options->default_charset = set->default_charset;
  options->filter_controls = set->filter_controls;
  options->unknown_size = set->unknown_size;
  options->short_reads = set->short_reads;
  options->buffer_size = set->buffer_size;
}

/* Reads the whole document in pieces of `piece` bytes, as text or tokens. */
static void ReadAll(tqtext_doc *doc, int tokens, size_t piece, const char *what) {
  char *buffer = (char *)malloc(piece);
  uint64_t hash = 14695981039346656037ull, total = 0;
  int64_t got;
  if (buffer == NULL) abort();
  while ((got = tokens ? tqtext_read_tokens(doc, buffer, piece) : tqtext_read(doc, buffer, piece)) >
         0) {
    hash = Hash(hash, buffer, (size_t)got);
    total += (uint64_t)got;
  }
  printf("  %s/%u: %llu bytes %016llx, end %lld, status %d, replaced %llu, percent %d\n", what,
         (unsigned)piece, (unsigned long long)total, (unsigned long long)hash, (long long)got,
         tqtext_status(doc), (unsigned long long)tqtext_replaced(doc), (int)tqtext_percent(doc));
  free(buffer);
}

static int DecodedEverywhere(int32_t code) { return code == 53; }

static void Document(const char *path, const OptionSet *set) {
  static const size_t kPieces[] = {1, 7, 4096, 100000};
  tqtext_options options;
  tqtext_detection detection;
  tqtext_doc *doc;
  size_t i;
  int status;
  Options(set, &options);
  printf("%s [%s]\n", path, set->name);
  memset(&detection, 0, sizeof detection);
  status = tqtext_open(&doc, path, &options);
  if (status == TQTEXT_OK) status = tqtext_detection_of(doc, &detection);
  printf("  open %d; code %d, detected %d, name '%s', step '%s', '%s'\n", status,
         (int)detection.code, (int)detection.detected, detection.name, detection.step,
         detection.description);
  if (status == TQTEXT_OK) ReadAll(doc, 1, 65536, "tokens");
  printf("  close %d\n", tqtext_close(doc));
  if (status != TQTEXT_OK || !DecodedEverywhere(detection.code)) return;
  for (i = 0; i < sizeof kPieces / sizeof kPieces[0]; ++i) {
    tqtext_open(&doc, path, &options);
    ReadAll(doc, 0, kPieces[i], "text");
    printf("  close %d\n", tqtext_close(doc));
  }
}

static void FromMemory(const char *path) {
  FILE *file = fopen(path, "rb");
  char *data = NULL;
  size_t size = 0, got;
  char block[65536];
  tqtext_options options;
  tqtext_detection detection;
  char message[256];
  tqtext_doc *doc;
  int status;
  if (file == NULL) return;
  while ((got = fread(block, 1, sizeof block, file)) > 0) {
    data = (char *)realloc(data, size + got);
    if (data == NULL) abort();
    memcpy(data + size, block, got);
    size += got;
  }
  fclose(file);
  Options(&kOptionSets[0], &options);
  memset(&detection, 0, sizeof detection);
  status = tqtext_detect_memory(data, size, &options, &detection, message, sizeof message);
  printf("%s [memory]\n  detect %d; code %d, step '%s'\n", path, status, (int)detection.code,
         detection.step);
  status = tqtext_open_memory(&doc, data, size, &options);
  free(data); /* copied by the open call */
  if (status == TQTEXT_OK) ReadAll(doc, DecodedEverywhere(detection.code) ? 0 : 1, 3000, "memory");
  printf("  close %d\n", tqtext_close(doc));
}

/* One call after the other: a printf's arguments have no order. */
static void Failures(void) {
  tqtext_options options;
  tqtext_detection detection;
  tqtext_doc *doc;
  int opened, detected;
  int64_t got;
  char piece[16];
  tqtext_options_init(&options);
  options.buffer_size = 0;
  opened = tqtext_open_memory(&doc, "abc", 3, &options);
  got = tqtext_read(doc, piece, sizeof piece);
  printf("buffer_size 0: open %d, read %lld", opened, (long long)got);
  printf(", close %d\n", tqtext_close(doc));
  opened = tqtext_open(&doc, "no such file.txt", NULL);
  detected = tqtext_detection_of(doc, &detection);
  printf("missing file: open %d, message empty %d, detection %d", opened,
         tqtext_message(doc)[0] == '\0', detected);
  printf(", close %d\n", tqtext_close(doc));
  tqtext_options_init(&options);
  options.library = "no such library.dll";
  opened = tqtext_open_memory(&doc, "abc", 3, &options);
  printf("missing library: open %d, close %d\n", opened, tqtext_close(doc));
  printf("null: close %d, status %d\n", tqtext_close(NULL), tqtext_status(NULL));
  printf("version %s, code of 'utf-8' %d, name of 1252 %s\n", tqtext_version(),
         (int)tqtext_charset_code("utf-8"), tqtext_charset_name(1252));
}

int main(int argc, char **argv) {
  int i;
  size_t set;
  for (i = 1; i < argc; ++i) {
    for (set = 0; set < sizeof kOptionSets / sizeof kOptionSets[0]; ++set)
      Document(argv[i], &kOptionSets[set]);
    FromMemory(argv[i]);
  }
  Failures();
  return 0;
}
