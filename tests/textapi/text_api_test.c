/* text_api_test.c - the text API from plain C: for a table of documents,
 * option sets and piece sizes the text read equals `tqdump --format text`
 * and the token stream equals `tqdump --format raw`; detection names the
 * code and step; failures come back as a status and a message; documents
 * converted on several threads at once give the same text.
 *
 * Usage: tq_text_api_test TQDUMP SOURCE_DIR FAKE_READER WORK_DIR
 */
#define _POSIX_C_SOURCE 200809L
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tq/tqtext_text.h"

/* Runs the text API over a table of documents and compares what it gives with the output of the
   tqdump program, started as a child process for the same file and settings. main fills the
   document table from two directories and from generated files, then the option sets, and only
   then calls the comparisons that loop over both tables. The other tests bring their own small
   inputs and expected values. Text travels in Bytes buffers, which the caller frees; ReadAll
   drains a document and closes it. CHECK reports a mismatch and adds to one shared counter, which
   main turns into the exit status. */
static const char *tqdump_path, *source_dir, *fake_reader, *work_dir;
static int failures;

/* A failed check prints and counts but does not leave the function, so the code after it still
   runs. The condition is evaluated exactly once and often holds the API call itself, so it must
   stay in every build. The message arguments are evaluated only on failure. */
#define CHECK(cond, ...)                                                 \
  do {                                                                   \
    if (!(cond)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s: ", __FILE__, __LINE__, #cond); \
      fprintf(stderr, __VA_ARGS__);                                      \
      fputc('\n', stderr);                                               \
      failures++;                                                        \
    }                                                                    \
  } while (0)

/* A growable buffer that starts as {NULL, 0, 0}. After an Append, data[size] is a 0 that size does
   not count, so the contents also work with strcmp and strstr as long as they hold no NUL of their
   own. Whoever receives one frees data. */
typedef struct {
  char *data;
  size_t size;
  int ok; /* for tqdump's output: it exited 0 */
} Bytes;

/* Grows the buffer to exactly size + n + 1 bytes: adding 2 bytes to 3 allocates 6 and puts the 0
   at index 5. As realloc of NULL allocates, appending "" with n = 0 turns a fresh buffer into a
   non-NULL empty string; callers rely on that before comparing. */
static void Append(Bytes *b, const void *data, size_t n) {
  b->data = realloc(b->data, b->size + n + 1);
  memcpy(b->data + b->size, data, n);
  b->size += n;
  b->data[b->size] = 0;
}

/* Captures what tqdump writes to standard output for one document. The program and the path stand
   in single quotes, while args is left bare so that the shell splits it into separate options.
   Error messages are thrown away; failure shows only in ok. */
static Bytes RunTqdump(const char *format, const char *args, const char *path) {
  char command[4096];
  FILE *pipe;
  Bytes out = {NULL, 0, 0};
  char block[65536];
  size_t got;
  snprintf(command, sizeof command, "'%s' --format %s %s '%s' 2>/dev/null", tqdump_path, format,
           args, path);
  pipe = popen(command, "r");
  /* Keeps data non-NULL when the command prints nothing, so callers can hand it to memcmp and
     strchr. */
  Append(&out, "", 0);
  while ((got = fread(block, 1, sizeof block, pipe)) > 0) Append(&out, block, got);
  /* pclose waits for the child and gives its wait status, which is 0 only for a normal exit with
     0. Output printed before a failure stays in data, so a document that fails midway can still be
     compared. */
  out.ok = pclose(pipe) == 0;
  return out;
}

static void WriteFile(const char *path, const void *data, size_t size) {
  FILE *f = fopen(path, "wb");
  fwrite(data, 1, size, f);
  fclose(f);
}

/* Reads a whole file in binary mode; ok stays 0 here, as only RunTqdump sets it. */
static Bytes ReadFile(const char *path) {
  Bytes b = {NULL, 0, 0};
  FILE *f = fopen(path, "rb");
  char block[65536];
  size_t got;
  Append(&b, "", 0);
  while ((got = fread(block, 1, sizeof block, f)) > 0) Append(&b, block, got);
  fclose(f);
  return b;
}

/* --- charset names -------------------------------------------------------- */

/* Every row of tests/data/charset-names.tsv: the code, -1 for unknown names
 * and -2 with a reason for refused ones; then IANA's names. */
static void TestCharsetNames(void) {
  char path[1024], line[512];
  FILE *f;
  int rows = 0;
  snprintf(path, sizeof path, "%s/tests/data/charset-names.tsv", source_dir);
  f = fopen(path, "r");
  CHECK(f != NULL, "%s", path);
  if (f == NULL) return;
  while (fgets(line, sizeof line, f) != NULL) {
    char *name, *want, *end;
    int32_t code, expected;
    const char *problem;
    if (line[0] == '#' || line[0] == '\n') continue;
    /* Cuts at the newline, or at the end of the string if the last row has none. */
    line[strcspn(line, "\n")] = 0;
    /* A row has three columns parted by tabs. Once both tabs are overwritten with 0, line is the
       first column, name the second and want the third. */
    name = strchr(line, '\t');
    want = name != NULL ? strchr(name + 1, '\t') : NULL;
    /* Checked before the tabs are overwritten, so the message can show the row as it was read. */
    CHECK(want != NULL, "malformed row: %s", line);
    if (want == NULL) continue;
    *name++ = 0;
    *want++ = 0;
    /* The words stand for -1 and -2; any other entry is read as a decimal code. */
    expected = strcmp(want, "unknown") == 0   ? -1
               : strcmp(want, "refused") == 0 ? -2
                                              : (int32_t)strtol(want, &end, 10);
    code = tqtext_charset_code(name);
    problem = tqtext_charset_problem(name);
    CHECK(code == expected, "%s name %s: %d, not %d", line, name, (int)code, (int)expected);
    if (expected == -2) {
      /* A refusal has to explain itself: more than 20 characters, with no line break. */
      CHECK(problem != NULL && strchr(problem, '\n') == NULL && strlen(problem) > 20,
            "a one-line reason for %s", name);
    } else {
      CHECK(problem == NULL, "no problem with %s: %s", name, problem);
    }
    ++rows;
  }
  fclose(f);
  /* A table that is empty or cut short would pass the loop without testing much, so the number of
     rows is checked too. */
  CHECK(rows > 50, "%d rows", rows);
  CHECK(tqtext_charset_code(NULL) == -1 && tqtext_charset_problem(NULL) == NULL, "NULL name");
  /* The NULL test inside the argument turns a missing reason into "", which makes this a failed
     check instead of a strstr on NULL. */
  CHECK(strstr(tqtext_charset_problem("big5-hkscs") ? tqtext_charset_problem("big5-hkscs") : "",
               "would lose characters") != NULL,
        "big5-hkscs loses characters");
  {
    /* A NULL name means that the code must have no IANA name, as with 737 and 31999. */
    static const struct {
      int32_t code;
      const char *iana;
    } names[] = {{53, "UTF-8"},         {1252, "windows-1252"}, {1, "Shift_JIS"},
                 {28592, "ISO-8859-2"}, {20866, "KOI8-R"},      {1200, "UTF-16LE"},
                 {12001, "UTF-32BE"},   {20127, "US-ASCII"},    {737, NULL},
                 {31999, NULL}};
    size_t i;
    for (i = 0; i < sizeof names / sizeof names[0]; ++i) {
      const char *got = tqtext_iana_name(names[i].code);
      CHECK(names[i].iana == NULL ? got == NULL : got != NULL && strcmp(got, names[i].iana) == 0,
            "IANA name of %d: %s", (int)names[i].code, got != NULL ? got : "NULL");
    }
  }
}

/* --- the documents ------------------------------------------------------- */

#define MAX_DOCUMENTS 64
static char documents[MAX_DOCUMENTS][1024];
static int document_count;

static void AddDocument(const char *path) {
  /* A path past the 64th is left out without a message. expected_text is sized by the same
     constant, so an index that is valid here is valid there. */
  if (document_count < MAX_DOCUMENTS) snprintf(documents[document_count++], 1024, "%s", path);
}

/* Adds the regular files directly inside dir; names beginning with a dot and subdirectories are
   skipped, and a directory that cannot be opened adds nothing. The order is whatever readdir
   gives, so the index of a document may differ between machines. */
static void AddDirectory(const char *dir) {
  DIR *d = opendir(dir);
  struct dirent *e;
  char path[1024];
  struct stat st;
  if (d == NULL) return;
  while ((e = readdir(d)) != NULL) {
    if (e->d_name[0] == '.') continue;
    snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) AddDocument(path);
  }
  closedir(d);
}

/* The fixed seed makes the generated documents the same on every run. All users draw from this one
   sequence, so an extra draw anywhere changes the bytes of everything generated after it. */
static unsigned next_random = 12345;
static unsigned Random(void) {
  /* Unsigned arithmetic wraps at 2^32 by definition. The result is bits 16 to 30, since the low
     bits of such a generator repeat after a short period. The first call gives 21468, and 21468 %
     8 is 4, so the first document made begins with piece 4. */
  next_random = next_random * 1103515245u + 12345u;
  return (next_random >> 16) & 0x7FFF;
}

/* A document of `count` pieces chosen from eight, added to the table. */
static void AddPieces(const char *name, const char *const pieces[8], int count) {
  char path[1024];
  Bytes b = {NULL, 0, 0};
  int i;
  for (i = 0; i < count; ++i) {
    const char *piece = pieces[Random() % 8];
    /* Pieces are measured with strlen, so none of them can contain a zero byte. */
    Append(&b, piece, strlen(piece));
  }
  snprintf(path, sizeof path, "%s/%s", work_dir, name);
  WriteFile(path, b.data, b.size);
  AddDocument(path);
  free(b.data);
}

/* Documents made here: long ones that span many fill calls and chunks, line
 * ends of every kind cut anywhere, bytes that do not decode. */
static void MakeDocuments(void) {
  char path[1024];
  Bytes b = {NULL, 0, 0};
  int i;
  /* Octal escapes are used where a letter from a to f follows: "\xDFe" would be read as one longer
     hex escape and take in the e. */
  static const char *const latin[] = {"Gr\374\337e ", "caf\xE9\r\n", "\t10 \x80", "\f",
                                      "a\rb",         "\x1A",        "\x01\x7F ", "na\xEFve\n"};
  /* C3 alone and E2 82 are beginnings of longer sequences. No piece starts with a continuation
     byte, so these stay broken whichever piece is drawn next. */
  static const char *const utf8[] = {"Gr\303\274\303\237e ",
                                     "\xE6\x97\xA5\xE6\x9C\xAC\r\n",
                                     "\t\xF0\x9F\x98\x80",
                                     "\xC3",
                                     "\xFF\xFE",
                                     "x\ry",
                                     "\f\n",
                                     "\xE2\x82"};
  AddPieces("long-latin.txt", latin, 20000);
  AddPieces("long-utf8-broken.txt", utf8, 15000);
  /* UTF-32LE with a byte-order mark, several chunks long. */
  Append(&b, "\xFF\xFE\x00\x00", 4);
  for (i = 0; i < 10000; ++i) {
    static const unsigned units[] = {'a', 0xE9, 0x65E5, 0x1F600, '\n', '\t', '\r', 0x20AC};
    /* CR and LF are drawn separately, so lone ones, pairs and reversed pairs all occur. */
    unsigned u = units[Random() % 8];
    unsigned char le[4];
    /* Writes the code point low byte first: 1F600 becomes 00 F6 01 00. The fourth byte is 0 for
       any Unicode character, as they end at 10FFFF. */
    le[0] = (unsigned char)u, le[1] = (unsigned char)(u >> 8), le[2] = (unsigned char)(u >> 16);
    le[3] = 0;
    Append(&b, le, 4);
  }
  snprintf(path, sizeof path, "%s/long-utf32le.txt", work_dir);
  WriteFile(path, b.data, b.size);
  AddDocument(path);
  /* Empties the buffer but keeps its memory for the noise document; the one free at the end covers
     both. */
  b.size = 0;
  for (i = 0; i < 30000; ++i) {
    unsigned char c = (unsigned char)Random();
    Append(&b, &c, 1);
  }
  snprintf(path, sizeof path, "%s/noise.bin", work_dir);
  WriteFile(path, b.data, b.size);
  /* The noise goes into the same table as the real documents: whatever it is detected as, the API
     and tqdump must agree on it. */
  AddDocument(path);
  free(b.data);
}

/* --- reading through the API --------------------------------------------- */

typedef struct {
  /* args and options must express the same settings, because one goes to tqdump and the other to
     the API. If they drift apart, every comparison under that set can fail though the reader is
     right. */
  const char *args; /* tqdump's options */
  tqtext_options options;
} OptionSet;

/* Adding a set means changing this size, the loop bound and the count in MakeOptionSets together.
   The position matters as well: TestTextEqualsTqdump uses its smallest pieces on the first sets
   only. */
static OptionSet option_sets[5];
static int option_set_count;

static void MakeOptionSets(void) {
  OptionSet *o = option_sets;
  int i;
  for (i = 0; i < 5; ++i) tqtext_options_init(&option_sets[i].options);
  o[0].args = "";
  o[1].args = "--no-lang-detect --buffer-size 120";
  o[1].options.lang_detect = 0;
  o[1].options.buffer_size = 120;
  o[2].args = "--unknown-size --short-reads 7";
  o[2].options.unknown_size = 1;
  o[2].options.short_reads = 7;
  o[3].args = "--no-detect --default-charset 1 --filter-controls";
  o[3].options.detect = 0;
  o[3].options.default_charset = 1;
  o[3].options.filter_controls = 1;
  o[4].args = "--default-charset KOI8-R --docinfo-flag 1 --option-flags 1";
  /* tqdump takes the charset by name while the options hold a code, so the name is looked up here,
     spelt in another case. */
  o[4].options.default_charset = tqtext_charset_code("koi8-r");
  o[4].options.docinfo_flag = 1;
  o[4].options.option_flags = 1;
  option_set_count = 5;
}

/* The whole text (or token stream) of `doc` in pieces of `piece` bytes;
 * *status gets the close status. */
static Bytes ReadAll(tqtext_doc *doc, size_t piece, int tokens, int *status) {
  /* Takes over doc: it is closed below, so a caller must not use it after this returns. The caller
     frees the result. */
  Bytes b = {NULL, 0, 0};
  char *buffer = malloc(piece);
  int64_t got;
  Append(&b, "", 0);
  while ((got = tokens ? tqtext_read_tokens(doc, buffer, piece) : tqtext_read(doc, buffer, piece)) >
         0) {
    /* A read may give less than was asked for but not more, as more would have run past buffer. */
    CHECK((size_t)got <= piece, "piece of %lld for %zu", (long long)got, piece);
    Append(&b, buffer, (size_t)got);
  }
  *status = tqtext_close(doc);
  /* The last read and the close have to tell the same story: 0 goes with TQTEXT_OK, a negative
     answer with an error status. */
  CHECK((got == 0) == (*status == TQTEXT_OK), "read ended with %lld, status %d", (long long)got,
        *status);
  free(buffer);
  return b;
}

/* UTF-16 and UTF-32 forced by name with detection off: the text in UTF-8,
 * whatever the output buffer and the pieces read. */
static size_t PutUnit(unsigned char *out, uint32_t unit, int width, int big) {
  int i;
  for (i = 0; i < width; ++i) {
    /* Byte i of a big-endian unit is taken from the top down, of a little-endian one from the
       bottom up. FEFF with width 2 uses shifts 8 and 0 for FE FF, or 0 and 8 for FF FE. Shifting
       keeps the result independent of the host's own byte order. */
    const int shift = 8 * (big ? width - 1 - i : i);
    out[i] = (unsigned char)(unit >> shift);
  }
  return (size_t)width;
}

/* Encodes the same eight characters 3000 times in each of four forms. Every form must come back as
   the same 39000 bytes, as one round is 13 bytes of UTF-8. */
static void TestForcedUnicode(void) {
  static const uint32_t chars[] = {'G', 0xFC, 0x65E5, 0x1F600, '\t', '\r', '\n', 'x'};
  static const char utf8[] = "G\xC3\xBC\xE6\x97\xA5\xF0\x9F\x98\x80\t\nx"; /* CR LF: LF */
  /* The names differ in case and separators on purpose, so the lookup of loosely written names is
     exercised too. */
  static const struct {
    const char *name;
    int width, big;
  } forms[] = {{"utf-16le", 2, 0}, {"UTF_16_BE", 2, 1}, {"utf-32le", 4, 0}, {"UTF-32BE", 4, 1}};
  static const uint32_t sizes[] = {150, 1000, 65536};
  enum { kRepeats = 3000 };
  size_t f, k;
  for (f = 0; f < sizeof forms / sizeof forms[0]; ++f) {
    /* Evaluates to 3000 * 8 characters * 8 bytes + 4 = 192004. The largest form, UTF-32, needs
       96000 bytes and a 4-byte mark, so there is room to spare. */
    unsigned char *document = malloc(kRepeats * sizeof chars / sizeof chars[0] * 8 + 4);
    Bytes expected = {NULL, 0, 0};
    size_t length = 0;
    int r;
    length += PutUnit(document, 0xFEFF, forms[f].width, forms[f].big); /* a mark, skipped */
    Append(&expected, "", 0);
    for (r = 0; r < kRepeats; ++r) {
      for (k = 0; k < sizeof chars / sizeof chars[0]; ++k) {
        uint32_t c = chars[k];
        /* Characters above FFFF take two UTF-16 units. 1F600 less 10000 is F600; its upper bits,
           3D, give D83D and its low ten bits, 200, give DE00. */
        if (forms[f].width == 2 && c > 0xFFFF) {
          c -= 0x10000;
          length += PutUnit(document + length, 0xD800 + (c >> 10), 2, forms[f].big);
          length += PutUnit(document + length, 0xDC00 + (c & 0x3FF), 2, forms[f].big);
        } else {
          length += PutUnit(document + length, c, forms[f].width, forms[f].big);
        }
      }
      Append(&expected, utf8, sizeof utf8 - 1);
    }
    for (k = 0; k < sizeof sizes / sizeof sizes[0]; ++k) {
      tqtext_options options;
      tqtext_doc *doc;
      Bytes got;
      int status;
      tqtext_options_init(&options);
      /* With detection off default_charset decides the decoding, which is what forces the form. */
      options.detect = 0;
      options.default_charset = tqtext_charset_code(forms[f].name);
      options.buffer_size = sizes[k];
      CHECK(tqtext_open_memory(&doc, document, length, &options) == TQTEXT_OK, "%s", forms[f].name);
      /* The smallest output buffer is paired with 7-byte reads, so multi-byte characters get cut
         at the ends of pieces as well as at refills. */
      got = ReadAll(doc, k == 0 ? 7 : 4096, 0, &status);
      /* The sizes are compared first, so memcmp cannot run past the shorter buffer. */
      CHECK(status == TQTEXT_OK && got.size == expected.size &&
                memcmp(got.data, expected.data, got.size) == 0,
            "%s with a buffer of %u: status %d, %zu bytes of %zu", forms[f].name,
            (unsigned)sizes[k], status, got.size, expected.size);
      free(got.data);
    }
    free(expected.data);
    free(document);
  }
}

/* For every document and option set, tqdump runs once for text and once for raw tokens. The API
   then reads the same document by path in several piece sizes, from memory, from a descriptor and
   as tokens, each through a newly opened handle. */
static void TestTextEqualsTqdump(void) {
  static const size_t pieces[] = {1, 3, 4096, 1 << 20};
  int d, s;
  size_t p;
  for (d = 0; d < document_count; ++d) {
    for (s = 0; s < option_set_count; ++s) {
      const char *path = documents[d];
      Bytes expected = RunTqdump("text", option_sets[s].args, path);
      Bytes raw = RunTqdump("raw", option_sets[s].args, path);
      Bytes got, file;
      tqtext_doc *doc;
      int status, fd;
      for (p = 0; p < sizeof pieces / sizeof pieces[0]; ++p) {
        /* Byte by byte only on the first option set and short documents
         * (the long ones would cost minutes under valgrind). */
        if (pieces[p] == 1 && (s > 0 || expected.size > 16384)) continue;
        /* Three-byte reads are kept to the first two option sets; 4096 bytes and 1 MiB run for all
           of them. */
        if (pieces[p] == 3 && s > 1) continue;
        CHECK(tqtext_open(&doc, path, &option_sets[s].options) == TQTEXT_OK, "%s", path);
        got = ReadAll(doc, pieces[p], 0, &status);
        /* A document that tqdump cannot finish must fail here too, and the text delivered before
           the failure must still be the same. */
        CHECK((status == TQTEXT_OK) == expected.ok && got.size == expected.size &&
                  memcmp(got.data, expected.data, got.size) == 0,
              "%s [%s] in pieces of %zu: %zu bytes, tqdump %zu", path, option_sets[s].args,
              pieces[p], got.size, expected.size);
        free(got.data);
      }
      /* The same from memory, from a descriptor, and as tokens. */
      file = ReadFile(path);
      tqtext_open_memory(&doc, file.data, file.size, &option_sets[s].options);
      got = ReadAll(doc, 777, 0, &status);
      CHECK(got.size == expected.size && memcmp(got.data, expected.data, got.size) == 0,
            "%s [%s] from memory", path, option_sets[s].args);
      free(got.data);
      fd = open(path, O_RDONLY);
      tqtext_open_fd(&doc, fd, &option_sets[s].options);
      got = ReadAll(doc, 4096, 0, &status);
      /* The test closes the descriptor itself, and only after ReadAll has finished with the
         document. */
      close(fd);
      CHECK(got.size == expected.size && memcmp(got.data, expected.data, got.size) == 0,
            "%s [%s] from a descriptor", path, option_sets[s].args);
      free(got.data);
      tqtext_open(&doc, path, &option_sets[s].options);
      got = ReadAll(doc, 1000, 1, &status);
      /* A failing document's tokens stop with the failure; tqdump shows
       * the calls before it. */
      CHECK(raw.ok ? status == TQTEXT_OK && got.size == raw.size &&
                         memcmp(got.data, raw.data, got.size) == 0
                   : status != TQTEXT_OK,
            "%s [%s] as tokens: %zu bytes, tqdump %zu", path, option_sets[s].args, got.size,
            raw.size);
      free(got.data);
      free(file.data);
      free(expected.data);
      free(raw.data);
    }
  }
}

/* A pipe, as standard input is: read from where it is to its end. */
static void TestPipe(void) {
  int fds[2];
  tqtext_doc *doc;
  int status;
  Bytes got;
  /* The 11 bytes fit in the pipe's own buffer, so one thread can write them all before anything
     reads. */
  CHECK(pipe(fds) == 0, "pipe");
  CHECK(write(fds[1], "skip|a\tb\r\nc", 11) == 11, "write");
  /* The write end must be closed before the document is read: while it is open, a reader waits for
     more data instead of seeing the end. */
  close(fds[1]);
  {
    char skip[5];
    /* Takes "skip|" off the pipe, which leaves the document to begin at the sixth byte. */
    CHECK(read(fds[0], skip, 5) == 5, "read");
  }
  CHECK(tqtext_open_fd(&doc, fds[0], NULL) == TQTEXT_OK, "%s", tqtext_message(doc));
  got = ReadAll(doc, 2, 0, &status);
  /* Six bytes remain, a TAB b CR LF c, and five come back because CR LF is given as one LF. */
  CHECK(got.size == 5 && memcmp(got.data, "a\tb\nc", 5) == 0, "pipe text \"%s\"", got.data);
  close(fds[0]);
  free(got.data);
}

/* --- detection ----------------------------------------------------------- */

static void TestDetection(void) {
  /* Each row names the code, the name and the step that detection must report. The UTF-32 file is
     expected as code 53, the UTF-8 it is converted to. The last row turns language detection off
     and must end at the default step. */
  static const struct {
    const char *file;
    int lang_detect;
    int32_t code;
    const char *name, *step;
  } cases[] = {
      {"utf-8.txt", 1, 53, "UTF-8", "utf-8"},
      {"utf-32le-bom.txt", 1, 53, "UTF-8", "byte-order"},
      {"iso-2022-jp.txt", 1, 55, "ISO-2022-JP", "iso-2022-jp"},
      {"utf-7.txt", 1, 54, "UTF-7", "utf-7"},
      {"windows-1252.txt", 0, 1252, "WINDOWS-1252", "default"},
  };
  size_t i;
  char path[1024], message[256];
  tqtext_detection d;
  tqtext_options options;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    tqtext_options_init(&options);
    options.lang_detect = cases[i].lang_detect;
    snprintf(path, sizeof path, "%s/examples/%s", source_dir, cases[i].file);
    CHECK(tqtext_detect(path, &options, &d, message, sizeof message) == TQTEXT_OK, "%s: %s", path,
          message);
    CHECK(d.code == cases[i].code && strcmp(d.step, cases[i].step) == 0 &&
              strcmp(d.name, cases[i].name) == 0,
          "%s: %d %s %s", cases[i].file, d.code, d.name, d.step);
  }
  /* Asked in the middle of reading, it changes nothing of the text. */
  {
    tqtext_doc *doc;
    Bytes whole, parts = {NULL, 0, 0};
    char piece[5];
    int64_t got;
    int status;
    snprintf(path, sizeof path, "%s/examples/utf-32le-bom.txt", source_dir);
    tqtext_open(&doc, path, NULL);
    /* The reference text, read without any detection call in between. ReadAll has closed this
       document, so the next open starts afresh. */
    whole = ReadAll(doc, 4096, 0, &status);
    tqtext_open(&doc, path, NULL);
    /* One read of at most 5 bytes puts the document in the middle of its text before detection is
       asked for. */
    got = tqtext_read(doc, piece, sizeof piece);
    Append(&parts, piece, (size_t)got);
    CHECK(tqtext_detection_of(doc, &d) == TQTEXT_OK && d.code == 53, "code %d", d.code);
    while ((got = tqtext_read(doc, piece, sizeof piece)) > 0) Append(&parts, piece, (size_t)got);
    tqtext_close(doc);
    CHECK(parts.size == whole.size && memcmp(parts.data, whole.data, whole.size) == 0,
          "text read around the detection call differs");
    /* Asked before the first token read, the tokens are all there. */
    tqtext_open(&doc, path, NULL);
    CHECK(tqtext_detection_of(doc, &d) == TQTEXT_OK && strcmp(d.step, "byte-order") == 0, "%s",
          d.step);
    /* parts is about to be assigned a new buffer, so the old one is released first. */
    free(parts.data);
    parts = ReadAll(doc, 3, 1, &status);
    {
      Bytes raw = RunTqdump("raw", "", path);
      /* Opening with NULL options corresponds to running tqdump with no extra arguments. */
      CHECK(parts.size == raw.size && memcmp(parts.data, raw.data, raw.size) == 0,
            "tokens after detection");
      free(raw.data);
    }
    free(parts.data);
    free(whole.data);
  }
}

/* --- failures ------------------------------------------------------------ */

static void ExpectFailure(int status, tqtext_doc *doc, int expected, const char *message_part) {
  /* Checks one failed document from every side and then closes it, so doc must not be used
     afterwards. A failed open also leaves a handle that carries the message and needs closing,
     which is why the callers pass their doc here whatever the status was. */
  char piece[16];
  CHECK(status == expected, "status %d, expected %d (%s)", status, expected, tqtext_message(doc));
  CHECK(tqtext_failure(doc, 0) != NULL && strcmp(tqtext_failure(doc, 0), tqtext_message(doc)) == 0,
        "the first failure is the message");
  CHECK(tqtext_failure(doc, 1000) == NULL, "no failure 1000");
  CHECK(strstr(tqtext_message(doc), message_part) != NULL, "message \"%s\" lacks \"%s\"",
        tqtext_message(doc), message_part);
  /* A failure is lasting: each further read answers -1 again, and neither resumes nor reports an
     ordinary end. */
  CHECK(tqtext_read(doc, piece, sizeof piece) == -1, "a read after the failure");
  CHECK(tqtext_read(doc, piece, sizeof piece) == -1, "a second read after the failure");
  CHECK(tqtext_close(doc) == expected, "close");
}

/* Opens `path` with the fake reader in fault `fault` and reads it. */
static void ExpectFakeFault(const char *fault, const char *message_part) {
  tqtext_options options;
  tqtext_doc *doc;
  char path[1024], piece[64];
  int64_t got;
  tqtext_options_init(&options);
  options.library = fake_reader;
  snprintf(path, sizeof path, "%s/examples/utf-8.txt", source_dir);
  /* The fault is chosen through the environment, so it has to be set before the open and is
     removed at the end, or later documents would inherit it. The environment belongs to the whole
     process, so this must not run beside the threads of TestThreads. */
  setenv("TQ_FAKE_READER", fault, 1);
  CHECK(tqtext_open(&doc, path, &options) == TQTEXT_OK, "open with fault %s", fault);
  /* Text that arrives before the fault is discarded; only how the reading ends matters. */
  while ((got = tqtext_read(doc, piece, sizeof piece)) > 0) {
  }
  CHECK(got == -1, "fault %s: read gave %lld", fault, (long long)got);
  ExpectFailure(tqtext_status(doc), doc, TQTEXT_ERROR_READER, message_part);
  unsetenv("TQ_FAKE_READER");
}

/* A document with two failures: tqtext_failure gives each, in order, as
 * tqdump prints them. */
static void TestEveryFailure(void) {
  tqtext_options options;
  tqtext_doc *doc;
  char path[1024], piece[64];
  const char *first, *second;
  tqtext_options_init(&options);
  options.library = fake_reader;
  snprintf(path, sizeof path, "%s/examples/utf-8.txt", source_dir);
  setenv("TQ_FAKE_READER", "twofold", 1);
  CHECK(tqtext_open(&doc, path, &options) == TQTEXT_OK, "open with two faults");
  CHECK(tqtext_read(doc, piece, sizeof piece) == -1, "the read that meets them fails");
  /* Both strings are looked at while the document is open; it is closed only after the last check
     that uses them. */
  first = tqtext_failure(doc, 0);
  second = tqtext_failure(doc, 1);
  CHECK(
      first != NULL && strcmp(first, tqtext_message(doc)) == 0 && strstr(first, "status 7") != NULL,
      "first failure: %s", first != NULL ? first : "(none)");
  CHECK(second != NULL && strcmp(second, "leak: 1 pool block of 16 bytes was not freed") == 0,
        "second failure: %s", second != NULL ? second : "(none)");
  CHECK(tqtext_failure(doc, 2) == NULL, "no third failure");
  CHECK(tqtext_failure(NULL, 0) != NULL && tqtext_failure(NULL, 1) == NULL,
        "a document the open call had no memory for");
  /* With two failures recorded, the close still gives one status, the reader error. */
  CHECK(tqtext_close(doc) == TQTEXT_ERROR_READER, "close");
  unsetenv("TQ_FAKE_READER");
}

static void TestFailures(void) {
  tqtext_doc *doc;
  tqtext_detection detection;
  tqtext_options options;
  char path[1024], piece[16];
  int status;
  Bytes got;

  /* In the cases that follow, the status comes from the open call itself and ExpectFailure closes
     the handle. */
  status = tqtext_open(&doc, "/nonexistent/file.txt", NULL);
  ExpectFailure(status, doc, TQTEXT_ERROR_OPEN, "No such file or directory");
  status = tqtext_open(&doc, source_dir, NULL);
  ExpectFailure(status, doc, TQTEXT_ERROR_OPEN, "is a directory");
  status = tqtext_open(&doc, NULL, NULL);
  ExpectFailure(status, doc, TQTEXT_ERROR_ARGUMENT, "no document");
  status = tqtext_open_fd(&doc, -1, NULL);
  ExpectFailure(status, doc, TQTEXT_ERROR_ARGUMENT, "no document");
  /* A NULL pointer with a size of 5 is refused; the empty document tested further down passes a
     real pointer with size 0. */
  status = tqtext_open_memory(&doc, NULL, 5, NULL);
  ExpectFailure(status, doc, TQTEXT_ERROR_ARGUMENT, "no document");
  CHECK(tqtext_open(NULL, "x", NULL) == TQTEXT_ERROR_ARGUMENT, "no handle pointer");

  snprintf(path, sizeof path, "%s/examples/utf-8.txt", source_dir);
  /* Options that are only zeroed have a struct_size of 0 and are refused: a caller has to start
     from tqtext_options_init. */
  memset(&options, 0, sizeof options);
  status = tqtext_open(&doc, path, &options);
  ExpectFailure(status, doc, TQTEXT_ERROR_ARGUMENT, "struct_size");
  tqtext_options_init(&options);
  options.buffer_size = 0;
  status = tqtext_open(&doc, path, &options);
  ExpectFailure(status, doc, TQTEXT_ERROR_ARGUMENT, "buffer_size");
  tqtext_options_init(&options);
  options.plugin_dir = "/nonexistent/plugins";
  status = tqtext_open(&doc, path, &options);
  ExpectFailure(status, doc, TQTEXT_ERROR_ARGUMENT,
                "plugin_dir /nonexistent/plugins: not a directory");
  tqtext_options_init(&options);
  options.library = "/nonexistent/libtqtext.so";
  status = tqtext_open(&doc, path, &options);
  ExpectFailure(status, doc, TQTEXT_ERROR_LIBRARY,
                "cannot load the reader library /nonexistent/libtqtext.so");

  /* A charset that the host's table lacks cannot be rebuilt, except for an
   * empty document, which has no text. */
  tqtext_options_init(&options);
  options.detect = 0;
  options.default_charset = 31999;
  tqtext_open(&doc, path, &options);
  /* This fault shows at the first read, when text has to be rebuilt, so the read is what is
     checked here. */
  CHECK(tqtext_read(doc, piece, sizeof piece) == -1, "text in an unknown charset");
  ExpectFailure(tqtext_status(doc), doc, TQTEXT_ERROR_CHARSET,
                "cannot rebuild the text: CharsetCode 31999 is not in the host's table");
  CHECK(tqtext_open_memory(&doc, "", 0, &options) == TQTEXT_OK, "empty");
  got = ReadAll(doc, 16, 0, &status);
  CHECK(status == TQTEXT_OK && got.size == 0, "empty document: %d, %zu", status, got.size);
  free(got.data);

  /* Text and tokens do not mix. */
  tqtext_open(&doc, path, NULL);
  CHECK(tqtext_read(doc, piece, sizeof piece) > 0, "text");
  /* The first kind of read fixes what the document gives; asking for the other kind afterwards is
     a usage error that stays with it. */
  CHECK(tqtext_read_tokens(doc, piece, sizeof piece) == -1, "tokens after text");
  ExpectFailure(tqtext_status(doc), doc, TQTEXT_ERROR_USAGE, "tokens read from a document read");
  tqtext_open(&doc, path, NULL);
  /* Asking for 0 bytes is no failure, even without a buffer, and the document stays usable; asking
     for 5 bytes into NULL fails it. */
  CHECK(tqtext_read(doc, NULL, 0) == 0, "a read of 0 bytes");
  CHECK(tqtext_read(doc, NULL, 5) == -1, "a read into no buffer");
  ExpectFailure(tqtext_status(doc), doc, TQTEXT_ERROR_ARGUMENT, "no buffer");

  /* A reader that misbehaves. */
  if (fake_reader[0] != '\0') {
    /* These run only when the FAKE_READER argument is not empty. Each line pairs the name of a
       fault with words that the message must contain, so rewording a message means changing it
       here as well. */
    ExpectFakeFault("status", "TQFillBuffer answered status 7");
    ExpectFakeFault("stuck", "no progress after 1000 TQFillBuffer calls at 5%");
    ExpectFakeFault("overrun", "wrote past the end of its 65536-byte buffer");
    ExpectFakeFault("garbage", "TQFillBuffer call 1: record at offset 0: unknown type 99");
    ExpectFakeFault("leak", "leak: 1 pool block of 16 bytes was not freed");
    TestEveryFailure();
    /* No context: the open fails, and there is no detection to report. */
    tqtext_options_init(&options);
    options.library = fake_reader;
    setenv("TQ_FAKE_READER", "nocontext", 1);
    status = tqtext_open(&doc, path, &options);
    /* detection has not been set before this point, so the code of 0 must have been written by the
       call, even though it fails. */
    CHECK(tqtext_detection_of(doc, &detection) == TQTEXT_ERROR_READER && detection.code == 0,
          "detection without a context");
    ExpectFailure(status, doc, TQTEXT_ERROR_READER, "TQAllocateContext gave no context");
    unsetenv("TQ_FAKE_READER");
  }

  /* Closing early frees everything; NULL is allowed. */
  tqtext_open(&doc, path, NULL);
  CHECK(tqtext_read(doc, piece, 1) == 1, "one byte");
  CHECK(tqtext_close(doc) == TQTEXT_OK, "early close");
  CHECK(tqtext_close(NULL) == TQTEXT_OK, "close(NULL)");
  /* A NULL document stands for an open that ran out of memory, hence the memory status and a
     message that is not empty. */
  CHECK(tqtext_status(NULL) == TQTEXT_ERROR_MEMORY && tqtext_message(NULL)[0] != '\0', "NULL");
}

/* --- content and errors ---------------------------------------------------- */

static tqtext_options Plain(void) {
  tqtext_options options;
  tqtext_options_init(&options);
  /* With language detection off, the expected results do not hang on that plug-in. */
  options.lang_detect = 0;
  return options;
}

/* Returns a static buffer that the next call overwrites, so a caller must be done with one answer
   before asking for another. */
static const char *ContentOf(const void *data, size_t size) {
  tqtext_options options = Plain();
  tqtext_doc *doc;
  const char *content;
  static char kept[16];
  CHECK(tqtext_open_memory(&doc, data, size, &options) == TQTEXT_OK, "%s", tqtext_message(doc));
  content = tqtext_content(doc);
  /* Copied before the close, as the string may belong to the document. The buffer holds names of
     up to 15 characters. */
  snprintf(kept, sizeof kept, "%s", content != NULL ? content : "(null)");
  tqtext_close(doc);
  return kept;
}

/* The IANA name names the document's own form, not the UTF-8 it is
 * converted to. */
static void TestIanaOf(void) {
  static const struct {
    const char *name;
    const char *data;
    size_t size;
    /* 0 leaves detection on; any other code is forced by making it the default and turning
       detection off. */
    int32_t charset;
    const char *expected;
  } cases[] = {
      {"UTF-8", "caf\xc3\xa9 au lait", 14, 0, "UTF-8"},
      {"UTF-16LE with a mark",
       "\xff\xfe"
       "a\0b\0c\0",
       8, 0, "UTF-16LE"},
      {"UTF-16BE with a mark",
       "\xfe\xff"
       "\0a\0b\0c",
       8, 0, "UTF-16BE"},
      {"UTF-32LE with a mark",
       "\xff\xfe\0\0"
       "a\0\0\0",
       8, 0, "UTF-32LE"},
      {"UTF-16BE by name", "\0a\0b", 4, 1201, "UTF-16BE"},
      {"windows-1252 by name", "caf\xe9", 4, 1252, "windows-1252"},
  };
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    tqtext_options options = Plain();
    tqtext_doc *doc;
    const char *iana;
    if (cases[i].charset != 0) {
      options.default_charset = cases[i].charset;
      options.detect = 0;
    }
    CHECK(tqtext_open_memory(&doc, cases[i].data, cases[i].size, &options) == TQTEXT_OK, "%s",
          tqtext_message(doc));
    iana = tqtext_iana_of(doc);
    CHECK(iana != NULL && strcmp(iana, cases[i].expected) == 0, "%s: %s", cases[i].name,
          iana != NULL ? iana : "(null)");
    tqtext_close(doc);
  }
  CHECK(tqtext_iana_of(NULL) == NULL, "NULL document");
}

static void TestContent(void) {
  static const char prose[] = "Some ordinary prose, a line of it. ";
  /* Each case owns the buffer in doc until the loop at the end frees it. The array has room for
     32, so it must grow before a 33rd case is added. */
  struct {
    const char *name, *expected;
    Bytes doc;
  } cases[32];
  int n = 0, i, k;
  Bytes b;
/* CASE hands the current buffer b over to a new case, and START begins a fresh one without
   freeing, as the old one now belongs to its case. A START must therefore come before each CASE
   unless b is assigned anew, or two cases would free the same memory. */
#define CASE(label, want) \
  (cases[n].name = (label), cases[n].expected = (want), cases[n].doc = b, n++)
#define START() (b.data = NULL, b.size = 0, Append(&b, "", 0))
  START();
  CASE("empty", "empty");
  START(), Append(&b, "hello, world\n", 13), CASE("plain ASCII", "ascii");
  START(), Append(&b, "caf\xe9\n", 5), CASE("windows-1252", "text");
  START();
  /* One NUL among 736 bytes: 21 copies of the 35-byte sentence and the NUL itself. */
  for (k = 0; k < 20; ++k) Append(&b, prose, sizeof prose - 1);
  Append(&b, "\0", 1), Append(&b, prose, sizeof prose - 1);
  CASE("one stray NUL", "ascii");
  START(), Append(&b, "a\0b", 3), CASE("a short text with one NUL", "ascii");
  START();
  for (k = 0; k < 20; ++k) Append(&b, "page\r\n\f\tnext\b_\x1a", 15);
  CASE("form feeds, tabs, BS, SUB", "ascii");
  START();
  for (k = 0; k < 20; ++k) Append(&b, "\x1b[1;31mred\x1b[0m plain\n", 21);
  CASE("ANSI colour escapes", "ascii");
  START();
  for (k = 0; k < 30; ++k) Append(&b, prose, sizeof prose - 1);
  /* Six control bytes after 1050 bytes of prose must not tip the answer to binary. */
  Append(&b, "\x01\x02\x07\x1f\x7f\x1c", 6);
  CASE("a few control bytes", "ascii");
  START();
  /* Half of these bytes are NUL, far more than in the stray NUL cases, and still the answer must
     be text because they fall in the pattern of two-byte units. */
  for (k = 0; k < 40; ++k) Append(&b, "L\0a\0t\0i\0n\0 \0t\0e\0x\0t\0\n\0", 22);
  CASE("UTF-16LE without a mark", "text");
  START();
  /* Six of every 14 bytes are 04, a control byte if read singly, and only the space brings a NUL. */
  for (k = 0; k < 40; ++k) Append(&b, "\x04\x1f\x04\x40\x04\x38\x04\x32\x04\x35\x04\x42\0 ", 14);
  CASE("UTF-16BE Cyrillic without a mark", "text");
  START();
  /* There is no NUL in these bytes, so UTF-16 has to be recognised by other signs. */
  for (k = 0; k < 40; ++k) Append(&b, "\x01\x4e\xe5\x65\x2c\x67\x9e\x8a\x02\x30", 10);
  CASE("UTF-16LE CJK without a mark", "text");
  START();
  for (k = 0; k < 40; ++k) Append(&b, "T\0\0\0e\0\0\0x\0\0\0t\0\0\0\n\0\0\0", 20);
  CASE("UTF-32LE without a mark", "text");
  START();
  for (k = 0; k < 40; ++k) Append(&b, "\0\0\x04\x1f\0\0\x04\x40\0\0\0 ", 12);
  CASE("UTF-32BE Cyrillic without a mark", "text");
  START();
  /* 5000 lines of 15 bytes make 75000. The next case has 1200000, where the answer changes from
     ascii to text, so the reach of the look-ahead must lie between the two. */
  for (k = 0; k < 5000; ++k) Append(&b, "seven-bit line\n", 15);
  CASE("7-bit, longer than the sample, read whole by the look-ahead", "ascii");
  START();
  for (k = 0; k < 80000; ++k) Append(&b, "seven-bit line\n", 15);
  CASE("7-bit, longer than the look-ahead reads", "text");
  /* Binary. */
  b = ReadFile(tqdump_path), CASE("ELF (tqdump)", "binary");
  START(), Append(&b, "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0", 29);
  /* The bytes after the signature come from the fixed sequence, so they are the same each run as
     long as the earlier draws do not change. */
  for (k = 0; k < 600; ++k) {
    const char byte = (char)Random();
    Append(&b, &byte, 1);
  }
  CASE("PNG", "binary");
  START(), Append(&b, "\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);
  for (k = 0; k < 2000; ++k) {
    const char byte = (char)Random();
    Append(&b, &byte, 1);
  }
  CASE("gzip", "binary");
  START();
  /* Noise without a signature in front, so the bytes alone must lead to binary. */
  for (k = 0; k < 4096; ++k) {
    const char byte = (char)Random();
    Append(&b, &byte, 1);
  }
  CASE("random bytes", "binary");
  START();
  for (k = 0; k < 4096; ++k) Append(&b, "\0", 1);
  CASE("NUL only", "binary");
#undef CASE
#undef START
  for (i = 0; i < n; ++i) {
    char path[1200];
    Bytes line;
    const char *got = ContentOf(cases[i].doc.data, cases[i].doc.size);
    CHECK(strcmp(got, cases[i].expected) == 0, "%s: %s, expected %s", cases[i].name, got,
          cases[i].expected);
    /* tqdump --detect says the same, in its fifth column. */
    snprintf(path, sizeof path, "%s/content-%d", work_dir, i);
    WriteFile(path, cases[i].doc.data, cases[i].doc.size);
    /* The language option matches what Plain sets, so both sides detect under the same conditions. */
    line = RunTqdump("records", "--detect --no-lang-detect", path);
    {
      const char *field = line.data;
      /* Steps over four tabs to reach the fifth column; field becomes NULL if the line has fewer. */
      for (k = 0; k < 4 && field != NULL; ++k) {
        field = strchr(field, '\t');
        if (field != NULL) field++;
      }
      /* The prefix must be followed by a tab, a newline or the end of the string, so a longer word
         that begins the same does not pass. strchr also finds the terminating 0 of its list, which
         covers the end of the string. */
      CHECK(field != NULL && strncmp(field, cases[i].expected, strlen(cases[i].expected)) == 0 &&
                strchr("\t\n", field[strlen(cases[i].expected)]) != NULL,
            "tqdump --detect of %s: %s", cases[i].name, line.data);
    }
    free(line.data);
    free(cases[i].doc.data);
  }
  CHECK(tqtext_content(NULL) == NULL, "no document");
}

/* The text of a memory document read in pieces of `piece` bytes with
 * `errors`; *status and *offset, *length get the outcome. */
static Bytes ReadWith(const void *data, size_t size, int32_t charset, int32_t errors, size_t piece,
                      int *status, int64_t *offset, int32_t *length, uint64_t *replaced) {
  tqtext_options options = Plain();
  tqtext_doc *doc;
  Bytes b = {NULL, 0, 0};
  char *buffer = malloc(piece);
  int64_t got;
  options.errors = errors;
  if (charset != 0) {
    options.default_charset = charset;
    options.detect = 0;
  }
  Append(&b, "", 0);
  CHECK(tqtext_open_memory(&doc, data, size, &options) == TQTEXT_OK, "%s", tqtext_message(doc));
  while ((got = tqtext_read(doc, buffer, piece)) > 0) Append(&b, buffer, (size_t)got);
  *offset = -2;
  *length = -2;
  /* -3 means that the call reported no decode error. A -2 left standing would mean that it
     reported one without filling in where. Neither can be mistaken for a real offset. */
  if (tqtext_decode_error(doc, offset, length) == 0) *offset = *length = -3;
  *replaced = tqtext_replaced(doc);
  *status = tqtext_close(doc);
  CHECK((got == 0) == (*status == TQTEXT_OK), "read ended with %lld, status %d", (long long)got,
        *status);
  free(buffer);
  return b;
}

static void TestErrors(void) {
  static const struct {
    const char *name;
    const char *data;
    size_t size;
    int32_t charset; /* 0: detected */
    /* Offset and length count bytes of the document, not of the UTF-8 output. In "ok " E3 81 "A"
       the fault starts at 3 and covers the 2 bytes of the cut sequence; in the Shift_JIS row only
       the lead byte counts, not the space after it. */
    int64_t offset;
    int32_t length;
  } faults[] = {
      {"windows-1252 81",
       "ab\x81"
       "cd",
       5, 1252, 2, 1},
      {"windows-1252 9D after a line end", "ab\r\ncd\x9d", 7, 1252, 6, 1},
      {"UTF-8 cut sequence",
       "ok \xe3\x81"
       "A",
       6, 53, 3, 2},
      {"UTF-8 at the end", "ok \xe3\x81", 5, 53, 3, 2},
      {"Shift_JIS lead byte and space", "abc\x81 ", 5, 1, 3, 1},
      {"UTF-16LE lone high surrogate", "T\0e\0x\0t\0 \0i\0n\0 \0\x00\xd8U\0T\0F\0", 24, 1200, 16,
       2},
      {"UTF-16LE lone low surrogate", "T\0e\0x\0t\0 \0i\0n\0 \0U\0\x00\xdcT\0F\0", 24, 1200, 18, 2},
      {"UTF-16LE odd byte at the end", "T\0e\0x\0t\0 \0i\0n\0 \0U\0T\0F\0x", 23, 0, 22, 1},
  };
  size_t i, pieces[] = {1, 7, 65536};
  size_t p;
  int status;
  int64_t offset;
  int32_t length;
  uint64_t replaced;
  Bytes got, big;
  tqtext_options options;
  tqtext_doc *doc;

  /* Replace (the default), ignore: the same count, U+FFFD or nothing. */
  got = ReadWith(
      "ab\x81"
      "cd",
      5, 1252, TQTEXT_ERRORS_REPLACE, 4096, &status, &offset, &length, &replaced);
  CHECK(status == TQTEXT_OK &&
            strcmp(got.data,
                   "ab\xef\xbf\xbd"
                   "cd") == 0 &&
            replaced == 1,
        "replace: \"%s\"", got.data);
  free(got.data);
  /* The bytes 81, 8D and 90 have no character in windows-1252, so three are counted and all
     vanish. Under ignore they are no decode error, hence the offset of -3. */
  got = ReadWith(
      "ab\x81"
      "cd\x8d\n\x90",
      8, 1252, TQTEXT_ERRORS_IGNORE, 4096, &status, &offset, &length, &replaced);
  CHECK(status == TQTEXT_OK && strcmp(got.data, "abcd\n") == 0 && replaced == 3 && offset == -3,
        "ignore: \"%s\", %llu", got.data, (unsigned long long)replaced);
  free(got.data);
  /* A U+FFFD of the document's own stays; a sequence cut by the document's
   * end is undecodable bytes like any other. */
  got = ReadWith("x\xef\xbf\xbdy\xc3z\xe2\x82", 9, 53, TQTEXT_ERRORS_IGNORE, 4096, &status, &offset,
                 &length, &replaced);
  CHECK(status == TQTEXT_OK && strcmp(got.data, "x\xef\xbf\xbdyz") == 0 && replaced == 3,
        "ignore UTF-8: \"%s\", %llu", got.data, (unsigned long long)replaced);
  free(got.data);
  got = ReadWith("\x82\xa0\x81 \x82\xa2", 6, 1, TQTEXT_ERRORS_IGNORE, 4096, &status, &offset,
                 &length, &replaced);
  /* The lone lead byte 81 goes, but the space after it is kept, and the two-byte characters on
     both sides come through. */
  CHECK(status == TQTEXT_OK && strcmp(got.data, "\xe3\x81\x82 \xe3\x81\x84") == 0 && replaced == 1,
        "ignore Shift_JIS: \"%s\"", got.data);
  free(got.data);

  /* Strict: the first fault fails the document where it lies. */
  for (i = 0; i < sizeof faults / sizeof faults[0]; ++i) {
    /* Every fault is tried with several piece sizes, as its reported place must not depend on how
       the text is read. */
    for (p = 0; p < sizeof pieces / sizeof pieces[0]; ++p) {
      got = ReadWith(faults[i].data, faults[i].size, faults[i].charset, TQTEXT_ERRORS_STRICT,
                     pieces[p], &status, &offset, &length, &replaced);
      CHECK(
          status == TQTEXT_ERROR_DECODE && offset == faults[i].offset && length == faults[i].length,
          "%s, pieces of %zu: status %d, offset %lld, length %d", faults[i].name, pieces[p], status,
          (long long)offset, length);
      /* No replacement of any kind may have been handed out before the fault was noticed; the
         documents themselves contain no question mark. */
      CHECK(strstr(got.data, "\xef\xbf\xbd") == NULL && strchr(got.data, '?') == NULL,
            "%s: text past the fault: \"%s\"", faults[i].name, got.data);
      free(got.data);
    }
  }
  /* Far into a long document, past a refill and a piece, with CR LF line
   * ends: the text before the fault's piece comes, nothing after it. */
  big.data = NULL, big.size = 0;
  Append(&big, "", 0);
  while (big.size < 300000) Append(&big, "caf\xe9 line\r\n", 11);
  big.data[250003] = '\x8f';
  for (p = 0; p < sizeof pieces / sizeof pieces[0]; ++p) {
    /* Gives pieces of 100, 700 and 6553600 bytes; the last asks for more than the whole document
       at once. */
    got = ReadWith(big.data, big.size, 0, TQTEXT_ERRORS_STRICT, pieces[p] * 100, &status, &offset,
                   &length, &replaced);
    CHECK(status == TQTEXT_ERROR_DECODE && offset == 250003 && length == 1,
          "long document: status %d, offset %lld", status, (long long)offset);
    /* The text before the fault would be 250004 bytes of UTF-8: 22727 lines of 11, as the accent
       adds the byte that CR LF loses, then 7 more. Staying below 250003 shows that the piece
       holding the fault is withheld. With pieces of 100, 250000 bytes can come. */
    CHECK(got.size < 250003 && strstr(got.data, "\xef\xbf\xbd") == NULL, "text: %zu bytes",
          got.size);
    free(got.data);
  }
  /* A sound document reads whole under strict. */
  big.data[250003] = 'x';
  got = ReadWith(big.data, big.size, 0, TQTEXT_ERRORS_STRICT, 65536, &status, &offset, &length,
                 &replaced);
  CHECK(status == TQTEXT_OK && offset == -3 && got.size > 250000, "sound: status %d", status);
  free(got.data);
  free(big.data);

  /* errors out of range; a caller built before `errors` existed. */
  options = Plain();
  options.errors = 3;
  CHECK(tqtext_open_memory(&doc, "x", 1, &options) == TQTEXT_ERROR_ARGUMENT, "errors 3");
  /* The refused open still left a handle, which has to be closed. */
  tqtext_close(doc);
  options = Plain();
  options.errors = TQTEXT_ERRORS_STRICT;
  options.default_charset = 1252;
  options.detect = 0;
  /* The size ends just before the errors member, so the strict setting stored there must be
     ignored: 81 becomes U+FFFD and the document succeeds. */
  options.struct_size = offsetof(tqtext_options, errors);
  CHECK(tqtext_open_memory(&doc, "ab\x81", 3, &options) == TQTEXT_OK, "old struct_size");
  got = ReadAll(doc, 4096, 0, &status);
  CHECK(status == TQTEXT_OK && strcmp(got.data, "ab\xef\xbf\xbd") == 0, "old callers replace");
  free(got.data);
  /* Must be changed together with the library's version. */
  CHECK(strcmp(tqtext_version(), "1.1.0") == 0, "version %s", tqtext_version());
}

/* --- threads ------------------------------------------------------------- */

static Bytes expected_text[MAX_DOCUMENTS];

/* Body of one thread: converts every document twice and compares it with text that was prepared
   beforehand. The thread's number shifts the starting document and the piece size, so the threads
   work on different documents at the same time. With five documents, thread 2 goes 2, 3, 4, 0, 1. */
static void *ConvertAll(void *arg) {
  int round, d, status;
  long id = (long)arg;
  for (round = 0; round < 2; ++round) {
    for (d = 0; d < document_count; ++d) {
      tqtext_doc *doc;
      Bytes got;
      tqtext_open(&doc, documents[(d + id) % document_count], NULL);
      got = ReadAll(doc, 1000 + (size_t)id, 0, &status);
      CHECK(got.size == expected_text[(d + id) % document_count].size &&
                memcmp(got.data, expected_text[(d + id) % document_count].data, got.size) == 0,
            "thread %ld: %s", id, documents[(d + id) % document_count]);
      free(got.data);
    }
  }
  return NULL;
}

/* expected_text is filled before the first thread starts and freed after the last one is joined.
   In between the threads only read it, so it needs no lock. */
static void TestThreads(void) {
  pthread_t threads[6];
  long i;
  int d;
  for (d = 0; d < document_count; ++d) expected_text[d] = RunTqdump("text", "", documents[d]);
  /* The thread's number travels inside the pointer argument itself, so no storage has to outlive
     the loop. */
  for (i = 0; i < 6; ++i) pthread_create(&threads[i], NULL, ConvertAll, (void *)i);
  for (i = 0; i < 6; ++i) pthread_join(threads[i], NULL);
  for (d = 0; d < document_count; ++d) free(expected_text[d].data);
}

int main(int argc, char **argv) {
  char dir[1024];
  if (argc != 5) {
    fprintf(stderr, "usage: %s TQDUMP SOURCE_DIR FAKE_READER WORK_DIR\n", argv[0]);
    /* 2 marks a wrong call, apart from the 1 for failed checks. */
    return 2;
  }
  tqdump_path = argv[1];
  source_dir = argv[2];
  fake_reader = argv[3];
  work_dir = argv[4];
  /* The result is ignored because the directory may be there from an earlier run. It must exist
     before MakeDocuments and TestContent write into it. */
  mkdir(work_dir, 0777);
  snprintf(dir, sizeof dir, "%s/examples", source_dir);
  AddDirectory(dir);
  snprintf(dir, sizeof dir, "%s/tests/e2e/data", source_dir);
  AddDirectory(dir);
  TestCharsetNames();
  TestForcedUnicode();
  /* Comes after the directories, so generated documents stand last in the table. Both this and
     MakeOptionSets must run before TestTextEqualsTqdump, which would otherwise have too few
     documents or no options to loop over. */
  MakeDocuments();
  MakeOptionSets();
  TestTextEqualsTqdump();
  TestPipe();
  TestDetection();
  TestFailures();
  TestContent();
  TestIanaOf();
  TestErrors();
  /* Runs after TestFailures, which changes the process environment, and needs the full document
     table. */
  TestThreads();
  if (failures > 0) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  printf("text API: %d documents, %d option sets: all checks passed\n", document_count,
         option_set_count);
  return 0;
}
