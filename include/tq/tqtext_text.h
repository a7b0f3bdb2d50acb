/*
 * tq/tqtext_text.h - a document's text as UTF-8, for applications.
 *
 * The reader library (tq/tqtext.h) speaks to a host: it wants a services
 * record, a pool, streams, character-set helpers, and it gives back a binary
 * token stream. This library is such a host, packaged: open a document,
 * ask what encoding was detected, read its text as UTF-8 in pieces of any
 * size, close. It loads the reader library at run time and converts the
 * document exactly as `tqdump --format text` does (tqdump is built on these
 * calls): decoded text, a tab for each tab, LF for every line end (CR LF and
 * lone CR included), a form feed for each page break, U+001A left out, and
 * U+FFFD for bytes that do not decode (tqtext_replaced counts them; the
 * option `errors` drops them instead, or fails the document at the first).
 *
 *   tqtext_options options;
 *   tqtext_doc *doc;
 *   char piece[4096];
 *   int64_t got = 0;
 *   tqtext_options_init(&options);
 *   if (tqtext_open(&doc, "notes.txt", &options) == TQTEXT_OK) {
 *     while ((got = tqtext_read(doc, piece, sizeof piece)) > 0)
 *       fwrite(piece, 1, (size_t)got, stdout);
 *   }
 *   if (tqtext_status(doc) != TQTEXT_OK)
 *     fprintf(stderr, "notes.txt: %s\n", tqtext_message(doc));
 *   return tqtext_close(doc) == TQTEXT_OK ? 0 : 1;
 *
 * Link with -ltqtext_text (pkg-config tqtext_text, which gives the run
 * path too; CMake: find_package(tqtext COMPONENTS text), target
 * tqtext::text; on Windows tqtext_text.dll through its import library
 * libtqtext_text.dll.a). The reader library, libtqtext (tqtext.dll), is
 * loaded from the directory this library lives in unless the options name
 * another.
 *
 * Ownership. A tqtext_doc belongs to the caller from the open call that
 * made it until tqtext_close; the library frees everything it allocated for
 * the document there. Strings the library returns (messages, names) belong
 * to the library and stay valid until the next call on the same document,
 * or, for tqtext_charset_name, tqtext_iana_name, tqtext_charset_problem
 * and tqtext_version, for the life of the
 * process. Option strings are copied during the open call; memory given to
 * tqtext_open_memory is copied too, so the caller may free it at once.
 *
 * Memory. A document costs the library two output buffers (buffer_size),
 * two read-ahead blocks of 256 KB, the reader's own few kilobytes and the
 * text of one fill call, whatever its size: the text is made as it is read.
 * A pipe, or a file that does not know its size, is streamed, never read
 * whole: its first megabyte is kept for detection and for the reader's
 * seeks back to the start (such input longer than that has size 0, unknown,
 * and its percent stays 0 until the end). A regular file is read where it
 * lies. Memory given to tqtext_open_memory is copied.
 *
 * Threads. One document per handle; calls on one handle must not overlap.
 * Different handles share nothing the caller can see and may be used from
 * different threads at once.
 *
 * Errors. No call aborts or throws. Calls that can fail return a status
 * (tqtext_status_code) or -1; the document keeps the first failure, and
 * tqtext_message gives a one-line message for it (the same text tqdump
 * prints after "tqdump: FILE: "). After a failure every further read
 * returns -1; only tqtext_status, tqtext_message, tqtext_failure,
 * tqtext_detection_of, tqtext_content, tqtext_iana_of, tqtext_decode_error and
 * tqtext_close
 * remain useful. Bad input is not an error: any bytes are a
 * document, decoded as well as the detected charset allows; an empty file
 * is a document with no text. What is an error: a missing or unreadable
 * file, a directory, a read error, a reader library that cannot be loaded,
 * a reader that misbehaves (a nonzero status, malformed output, a write
 * past its buffer, no progress, a pool block or stream not given back), and
 * a charset that iconv cannot convert.
 */
#ifndef TQ_TQTEXT_TEXT_H
#define TQ_TQTEXT_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include "tq/platform.h"

#if defined(__GNUC__) && !defined(_WIN32)
#define TQTEXT_API __attribute__((visibility("default")))
#else
#define TQTEXT_API
#endif

TQ_EXTERN_C_BEGIN

/* Statuses. */
typedef enum tqtext_status_code {
  TQTEXT_OK = 0,
  TQTEXT_ERROR_ARGUMENT = 1, /* a null pointer or an option out of range */
  TQTEXT_ERROR_OPEN = 2,     /* the document could not be opened or read */
  TQTEXT_ERROR_LIBRARY = 3,  /* the reader library could not be loaded or is incomplete */
  TQTEXT_ERROR_READER = 4,   /* the reader failed or misbehaved */
  TQTEXT_ERROR_CHARSET = 5,  /* the text cannot be rebuilt: iconv lacks the charset */
  TQTEXT_ERROR_MEMORY = 6,   /* out of memory */
  TQTEXT_ERROR_USAGE = 7,    /* text and token reads mixed on one document */
  TQTEXT_ERROR_DECODE = 8    /* errors = TQTEXT_ERRORS_STRICT: a byte does not decode */
} tqtext_status_code;

/* What becomes of bytes of the text that do not decode (tqtext_options'
 * `errors`). REPLACE: each is given as U+FFFD. STRICT: the first fails the
 * document with TQTEXT_ERROR_DECODE (tqtext_decode_error says where it
 * lies); the read that meets it returns -1 and none of its text. IGNORE:
 * they are left out. tqtext_replaced counts them under REPLACE and IGNORE.
 * A surrogate without its partner in UTF-16, which the reader gives as
 * '?', fails under STRICT and stays '?' otherwise; token reads
 * (tqtext_read_tokens) are the reader's output whatever `errors` says. */
#define TQTEXT_ERRORS_REPLACE 0
#define TQTEXT_ERRORS_STRICT 1
#define TQTEXT_ERRORS_IGNORE 2

/* A line of the reader's calls: "detect <code>" after DetectCharset and
 * "fill <bytesWritten> <percentDone> <status>" after each TQFillBuffer,
 * without a line end. `line` is valid during the call only. */
typedef void (*tqtext_trace_fn)(void *trace_data, const char *line);

/* What tqdump's options set. Fill it with tqtext_options_init, then
 * change what differs; `struct_size` tells the library which members the
 * caller knows, so programs built against this header keep working with
 * later libraries. */
typedef struct tqtext_options {
  uint32_t struct_size;    /* sizeof(tqtext_options) */
  int32_t default_charset; /* the host's defaultCharset (1252, windows-1252) */
  int32_t detect;          /* nonzero: run DetectCharset (1) */
  int32_t lang_detect;     /* nonzero: the language-detection plug-in may be asked (1) */
  int32_t filter_controls; /* nonzero: DocumentInfo asks to remove control characters (0) */
  uint32_t docinfo_flag;   /* DocumentInfo value at offset 152 (0) */
  uint32_t option_flags;   /* optionFlags for TQAllocateContext (0) */
  uint32_t buffer_size;    /* the reader's output buffer, 1 to 2^30 bytes (65536) */
  int32_t unknown_size;    /* nonzero: the stream reports size 0, the reader measures (0) */
  int32_t short_reads;     /* > 0: each stream Read stores at most this many bytes (0) */
  const char *library;     /* the reader library; NULL: libtqtext beside this library */
  const char *plugin_dir;  /* where plug-ins are loaded from; NULL: "plugins" beside the
                              reader library */
  tqtext_trace_fn trace;   /* NULL: no trace */
  void *trace_data;
  int32_t errors; /* TQTEXT_ERRORS_REPLACE (0), _STRICT or _IGNORE; since 1.1.0 */
} tqtext_options;

/* What detection decided. */
typedef struct tqtext_detection {
  int32_t code;          /* the CharsetCode the document is converted with */
  int32_t detected;      /* what DetectCharset returned (0: no answer, or not run) */
  char name[32];         /* code's iconv name in the host's table; "" when it has none */
  char step[32];         /* the step that decided: "plugin", "iso-2022-jp",
                            "utf-8", "utf-7", "iso-2022-kr", "byte-order",
                            "utf-16", "default" */
  char description[256]; /* the same for people, as tqdump's records format writes it
                            after "decided by " (cut at 255 bytes) */
} tqtext_detection;

typedef struct tqtext_doc tqtext_doc;

/* This library's version, "1.1.0". */
TQTEXT_API const char *TQ_CALL tqtext_version(void);

/* Fills `options` with the defaults above. */
TQTEXT_API void TQ_CALL tqtext_options_init(tqtext_options *options);

/* Charset names. tqtext_charset_code gives the CharsetCode of a decimal
 * code of the host's table or of a charset name: the table's own names,
 * IANA's names and aliases, WHATWG's labels, Python's codec names and
 * aliases ("latin-1", "euc_jp", "cp437", "utf-16le") and iconv's names
 * ("ISO_8859-1"), with case, '-', '_', ' ' and '.' not counted. It returns
 * -1 for a name it does not know, and -2 for one it knows but refuses,
 * because the host would lose characters reading a document by it
 * ("big5-hkscs", "euc-jis-2004", ...) or because it names no byte order
 * ("utf-16", "utf-32"); tqtext_charset_problem then gives the reason in one
 * line, and NULL for every other name. ISO-8859-1 names ("latin1", "l1")
 * are ISO-8859-1, 28591, also where WHATWG reads them as windows-1252.
 *
 * tqtext_charset_name gives the host's (iconv's) name of a code and
 * tqtext_iana_name IANA's preferred name ("UTF-8", "windows-1252",
 * "Shift_JIS", "UTF-16LE"); NULL for a code the table does not hold or,
 * for tqtext_iana_name, that IANA has no name for. */
TQTEXT_API int32_t TQ_CALL tqtext_charset_code(const char *name_or_code);
TQTEXT_API const char *TQ_CALL tqtext_charset_problem(const char *name);
TQTEXT_API const char *TQ_CALL tqtext_charset_name(int32_t code);
TQTEXT_API const char *TQ_CALL tqtext_iana_name(int32_t code);

/* Opening. Each loads the reader, opens the document and runs detection
 * (unless options->detect is 0); `options` may be NULL for the defaults.
 * They return TQTEXT_OK or the failure's status. Either way *doc receives
 * a document (NULL only when there was no memory for one, with
 * TQTEXT_ERROR_MEMORY): on failure it is a document in the failed state
 * whose tqtext_message says why. Close it in both cases.
 *
 * tqtext_open reads the file at `path` (UTF-8). tqtext_open_fd reads the
 * file or pipe open on descriptor `fd`, which stays the caller's and is
 * not closed: a regular file from its start, a pipe from where it is to
 * its end. tqtext_open_memory reads `size` bytes at `data` (copied). */
TQTEXT_API int TQ_CALL tqtext_open(tqtext_doc **doc, const char *path,
                                   const tqtext_options *options);
TQTEXT_API int TQ_CALL tqtext_open_fd(tqtext_doc **doc, int fd, const tqtext_options *options);
TQTEXT_API int TQ_CALL tqtext_open_memory(tqtext_doc **doc, const void *data, size_t size,
                                          const tqtext_options *options);

/* What detection decided. The step of a document detected as UTF-8 is
 * known only once the reader has begun converting it (UTF-32 is converted
 * to UTF-8 and reported as such), so this call may convert the start of the
 * document; what it converts is kept for the reads that follow. Returns
 * TQTEXT_OK, or the document's failure; after a failure that came later
 * than detection, *detection is still filled. */
TQTEXT_API int TQ_CALL tqtext_detection_of(tqtext_doc *doc, tqtext_detection *detection);

/* What kind of content detection saw: "text"; "ascii" (no byte above 7F,
 * and the detection sample was the whole document; a longer 7-bit document
 * is "text"); "empty" (no bytes); or "binary" (NULs and controls other than
 * BS, TAB, LF, VT, FF, CR, SUB and ESC in more than one byte in 64 of the
 * sample, at least two, which no reading as UTF-16 or UTF-32 explains).
 * NULL when the document failed before detection. Like
 * tqtext_detection_of, it may convert the start of the document. The
 * string is the library's, valid for the life of the process. */
TQTEXT_API const char *TQ_CALL tqtext_content(tqtext_doc *doc);

/* The IANA preferred name of the document's encoding as detection decided
 * it: tqtext_iana_name of the CharsetCode, except that a document the
 * reader converts from UTF-16 or UTF-32 (code 53) is named by its own form,
 * "UTF-16LE", "UTF-16BE", "UTF-32LE" or "UTF-32BE". NULL when the document
 * failed before detection or IANA has no name for it. Like
 * tqtext_detection_of, it may convert the start of the document. The string
 * is the library's, valid for the life of the process. */
TQTEXT_API const char *TQ_CALL tqtext_iana_of(tqtext_doc *doc);

/* Detection alone: opens, detects, closes. `message` (may be NULL) receives
 * the failure's message, cut to `message_size` bytes with its NUL. */
TQTEXT_API int TQ_CALL tqtext_detect(const char *path, const tqtext_options *options,
                                     tqtext_detection *detection, char *message,
                                     size_t message_size);
TQTEXT_API int TQ_CALL tqtext_detect_memory(const void *data, size_t size,
                                            const tqtext_options *options,
                                            tqtext_detection *detection, char *message,
                                            size_t message_size);

/* Reads up to `size` bytes of the document's text, as UTF-8, into
 * `buffer`, converting as much of the document as that takes (as gzread
 * fills its buffer). Returns the number of bytes stored: `size`, or fewer
 * (a short read) only at the end of the text, which is reported only after
 * the whole document was converted and found sound; 0 after that; -1 on
 * failure (tqtext_message tells; text converted during the failing call is
 * not returned). Pieces follow one another exactly: a piece may end inside
 * a UTF-8 character, whose remaining bytes begin the next. A `size` of 0
 * returns 0 at once and converts nothing. */
TQTEXT_API int64_t TQ_CALL tqtext_read(tqtext_doc *doc, void *buffer, size_t size);

/* Reads the reader's token stream instead: the bytes of every TQFillBuffer
 * call, concatenated (what `tqdump --format raw` writes), with the same
 * return values. A record may be cut between two reads. A document is read
 * either as text or as tokens: after the first read of one kind, a read of
 * the other fails with TQTEXT_ERROR_USAGE. */
TQTEXT_API int64_t TQ_CALL tqtext_read_tokens(tqtext_doc *doc, void *buffer, size_t size);

/* Bytes of the document's text that could not be decoded and were given
 * as U+FFFD so far (tqdump reports them after the text). */
TQTEXT_API uint64_t TQ_CALL tqtext_replaced(const tqtext_doc *doc);

/* Once the document failed with TQTEXT_ERROR_DECODE: returns 1, with the
 * offset in the document's bytes of the first byte that does not decode
 * in *offset and the number of bytes that form the fault (1 to 8) in
 * *length (either pointer may be NULL). The offset is found by decoding
 * the document's own bytes from its start with the decoder of its
 * charset; -1 (length 0) when they decode there (a fault of the reader's
 * output). Returns 0 for every other document. */
TQTEXT_API int TQ_CALL tqtext_decode_error(const tqtext_doc *doc, int64_t *offset, int32_t *length);

/* The reader's last percentDone (0 to 100), for progress bars. */
TQTEXT_API int32_t TQ_CALL tqtext_percent(const tqtext_doc *doc);

/* The document's status: TQTEXT_OK or its first failure's. A NULL doc
 * gives TQTEXT_ERROR_MEMORY (the open call had no memory for it). */
TQTEXT_API int TQ_CALL tqtext_status(const tqtext_doc *doc);

/* The first failure's message, "" when there is none. Never NULL. */
TQTEXT_API const char *TQ_CALL tqtext_message(const tqtext_doc *doc);

/* Every failure of the document, in order (a reader fault may be followed
 * by a leak found at the end, say; tqdump prints each on a line): the
 * message of failure `index` (0 is tqtext_message's), NULL past the last. */
TQTEXT_API const char *TQ_CALL tqtext_failure(const tqtext_doc *doc, size_t index);

/* Ends the conversion (also one not read to its end) and frees the
 * document; NULL is allowed. Returns the document's status, after the
 * reader's context and the document's resources were given back (a leak
 * found then is reported here). */
TQTEXT_API int TQ_CALL tqtext_close(tqtext_doc *doc);

TQ_EXTERN_C_END

#endif /* TQ_TQTEXT_TEXT_H */
