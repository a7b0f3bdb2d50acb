/* text_cat.c - the text API on its own, for bench/apps.py: converts each
 * FILE through tqtext_read, writing the text to stdout (--write) or
 * discarding it, --repeat times, and prints the seconds the conversions
 * took (monotonic clock, the process's start and exit excluded) on stderr.
 *
 *   tq_text_cat [--write] [--repeat N] [--no-lang-detect] FILE...
 */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "tq/tqtext_text.h"

int main(int argc, char **argv) {
  tqtext_options options;
  int write = 0, repeat = 1, first = 1, i, r, failed = 0;
  static char piece[65536];
  struct timespec start, end;
  tqtext_options_init(&options);
  for (; first < argc && strncmp(argv[first], "--", 2) == 0; ++first) {
    if (strcmp(argv[first], "--write") == 0) {
      write = 1;
    } else if (strcmp(argv[first], "--no-lang-detect") == 0) {
      options.lang_detect = 0;
    } else if (strcmp(argv[first], "--repeat") == 0 && first + 1 < argc) {
      repeat = atoi(argv[++first]);
    } else {
      fprintf(stderr, "usage: %s [--write] [--repeat N] [--no-lang-detect] FILE...\n", argv[0]);
      return 2;
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (r = 0; r < repeat; ++r) {
    for (i = first; i < argc; ++i) {
      tqtext_doc *doc;
      int64_t got = 0;
      if (tqtext_open(&doc, argv[i], &options) == TQTEXT_OK) {
        while ((got = tqtext_read(doc, piece, sizeof piece)) > 0) {
          if (write) fwrite(piece, 1, (size_t)got, stdout);
        }
      }
      if (tqtext_close(doc) != TQTEXT_OK || got < 0) {
        fprintf(stderr, "%s: %s\n", argv[i], tqtext_message(doc));
        failed = 1;
      }
    }
  }
  fflush(stdout);
  clock_gettime(CLOCK_MONOTONIC, &end);
  fprintf(stderr, "%.9f\n",
          (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9);
  return failed;
}
