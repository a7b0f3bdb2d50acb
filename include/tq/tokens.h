/*
 * tq/tokens.h - the TokenStream that TQFillBuffer writes into the host's
 * buffer.
 *
 * Every record is one type byte and a 4-byte little-endian total length
 * (type and length field included), then its payload; records follow each
 * other with no gap or alignment, and each fill's output is a whole number
 * of records, so a host walks a buffer by the length fields alone and lands
 * exactly on bytesWritten.
 *
 *   type  name                  length   payload
 *   0     TextRecord            9 + n    n (4 bytes), then n text bytes, n >= 1
 *   2     TabStopsRecord        54       9, then nine {kind 0, position} stops
 *   3     TabRecord             6        one byte 0
 *   12    PageBreakRecord       5        -
 *   13    ParagraphEndRecord    5        - (line end, byte-text and UTF-7 paths)
 *   14    LineEndRecord         5        - (line end, Unicode path)
 *   15    DocumentStartRecord   13       two 4-byte fields
 *   16    PageSetupRecord       38       byte 2, then eight 4-byte fields
 *   27    CharsetRecord         9        4-byte CharsetCode (always 53)
 *
 * A document's stream begins with one of two headers: the byte-text header
 * (DocumentStart, TabStops, PageSetup; 105 bytes) or the Unicode header
 * (DocumentStart, Charset 53, PageSetup; 60 bytes).
 */
#ifndef TQ_TOKENS_H
#define TQ_TOKENS_H

#include "tq/platform.h"

TQ_EXTERN_C_BEGIN

enum {
  TQ_RECORD_TEXT = 0,
  TQ_RECORD_TAB_STOPS = 2,
  TQ_RECORD_TAB = 3,
  TQ_RECORD_PAGE_BREAK = 12,
  TQ_RECORD_PARAGRAPH_END = 13,
  TQ_RECORD_LINE_END = 14,
  TQ_RECORD_DOCUMENT_START = 15,
  TQ_RECORD_PAGE_SETUP = 16,
  TQ_RECORD_CHARSET = 27
};

enum {
  TQ_RECORD_PREFIX_SIZE = 5, /* type byte and length field */
  TQ_TEXT_RECORD_OVERHEAD = 9,
  TQ_TAB_STOPS_RECORD_SIZE = 54,
  TQ_TAB_RECORD_SIZE = 6,
  TQ_MARK_RECORD_SIZE = 5, /* page break, paragraph end, line end */
  TQ_DOCUMENT_START_RECORD_SIZE = 13,
  TQ_PAGE_SETUP_RECORD_SIZE = 38,
  TQ_CHARSET_RECORD_SIZE = 9,
  TQ_BYTE_TEXT_HEADER_SIZE = 105,
  TQ_UNICODE_HEADER_SIZE = 60
};

/* How much of the output buffer each path uses (see tq/tqtext.h). The
 * byte-text and UTF-7 paths read a chunk of at most TQ_BYTE_TEXT_CHUNK_SIZE
 * or TQ_UTF7_CHUNK_SIZE bytes per call and end their TextRecords
 * TQ_OUTPUT_RESERVE bytes before the end of the buffer (the small structure
 * records after them may reach into it); the Unicode path stops at nine
 * tenths of the buffer. A buffer of the path's *_BUFFER_THAT_SERVES bytes or
 * more never gets TQ_STATUS_BUFFER_TOO_SMALL: the byte-text header (text runs
 * are cut to what fits); the TextRecord of a UTF-7 shift sequence as long as
 * a chunk, which is never cut, and the reserve; a Unicode run that reaches
 * nine tenths of the buffer with a character of up to 6 bytes. */
enum {
  TQ_OUTPUT_RESERVE = 100,
  TQ_BYTE_TEXT_CHUNK_SIZE = 4098,
  TQ_UTF7_CHUNK_SIZE = 2052,
  TQ_BYTE_TEXT_BUFFER_THAT_SERVES = TQ_BYTE_TEXT_HEADER_SIZE,
  TQ_UTF7_BUFFER_THAT_SERVES = TQ_OUTPUT_RESERVE + TQ_TEXT_RECORD_OVERHEAD + TQ_UTF7_CHUNK_SIZE,
  TQ_UNICODE_BUFFER_THAT_SERVES = 140
};

TQ_EXTERN_C_END

#endif /* TQ_TOKENS_H */
