/* text_consumer.c - prints the text of the file named by its argument
 * through an installed text API, and what detection decided on stderr. */
#include <stdio.h>
#include <tq/tqtext_text.h>

int main(int argc, char **argv) {
  tqtext_doc *doc = NULL;
  tqtext_detection detection;
  char piece[100];
  int64_t got = 0;
  int status;
  if (argc != 2) return 2;
  status = tqtext_open(&doc, argv[1], NULL);
  if (status == TQTEXT_OK) status = tqtext_detection_of(doc, &detection);
  if (status == TQTEXT_OK) {
    fprintf(stderr, "%d %s %s\n", (int)detection.code, detection.name, detection.step);
    while ((got = tqtext_read(doc, piece, sizeof piece)) > 0) fwrite(piece, 1, (size_t)got, stdout);
  }
  if (status != TQTEXT_OK || got < 0) fprintf(stderr, "%s: %s\n", argv[1], tqtext_message(doc));
  status = tqtext_close(doc);
  return status == TQTEXT_OK ? 0 : 1;
}
