/*
 * tq/tqtext.h - the tqtext plain-text reader: exported entries, the
 * ReaderInterface table, status codes and the CharsetCodes with a fixed
 * meaning to the reader.
 *
 * The host loads the library, has tqGetReaderInterface fill its table and
 * then, for each document, on a context of its own:
 *
 *   1. TQAllocateContext   - a new context from the host's pool, or null.
 *   2. TQInitDoc           - opens the document's stream. Any result but 0
 *                            is followed only by TQFreeContext.
 *   3. DetectCharset       - table slot 9 only; optional, and only before
 *                            the first fill. Samples the first 32768 or
 *                            65536 bytes and records the CharsetCode.
 *                            53 stands for three kinds of Unicode text,
 *                            each with a byte order of its own: UTF-8,
 *                            which the reader splits as it stands; UTF-16
 *                            (a mark FF FE or FE FF, or Latin-script text
 *                            with its zero bytes), which the reader
 *                            converts to UTF-8 itself; and four-byte
 *                            Unicode (00 00 ?? nonzero or nonzero ?? 00 00
 *                            at the start), which it has the host's
 *                            ConvertUnicode convert. Every fill of such a
 *                            document writes UTF-8 under a CharsetRecord 53.
 *   4. TQFillBuffer        - again and again, until *percentDone is 100.
 *   5. TQFreeContext       - closes and releases the stream, frees both
 *                            records.
 *
 * The streaming contract of TQFillBuffer:
 *   - Each call writes a whole number of TokenStream records (tq/tokens.h)
 *     from the first byte of `buffer`, never past buffer + bufferSize, and
 *     stores their total in *bytesWritten. The first output of a document
 *     starts with the document header. Only the first *bytesWritten bytes
 *     of the buffer are meaningful afterwards.
 *   - *percentDone is the part of the document consumed so far, 0 to 100;
 *     100 means the end, and the host stops calling.
 *   - Input that does not fit stays with the reader (given back to the
 *     stream, or kept in the context) and comes out in the next call; a
 *     record is never split between two calls.
 *   - A buffer too small to make any progress (below the 105-byte byte-text
 *     header or the 60-byte Unicode header on the first call, or too small
 *     for the next indivisible record) gets nothing written, *percentDone
 *     100 and the result TQ_STATUS_BUFFER_TOO_SMALL. After the header, a
 *     byte-text call of more than 100 bytes (TQ_OUTPUT_RESERVE) always
 *     makes progress (a text run is cut to what fits), and so does a UTF-7
 *     call, except where the text goes on with a shift sequence, which is
 *     never split, whose TextRecord (9 bytes more than the sequence, which
 *     holds at most TQ_UTF7_CHUNK_SIZE, 2052) does not end 100 bytes before
 *     the buffer's end. A Unicode call makes progress when its first record
 *     fits the buffer: a text run that takes characters while it is shorter
 *     than nine tenths of the buffer, so that its last one may cross that
 *     mark, plus a 9-byte head (131 bytes and more serve characters of up to
 *     6 bytes, 81 and more ASCII). Each path's smallest buffer that always
 *     makes progress is in tq/tokens.h: TQ_BYTE_TEXT_BUFFER_THAT_SERVES
 *     (105), TQ_UNICODE_BUFFER_THAT_SERVES (140), TQ_UTF7_BUFFER_THAT_SERVES
 *     (2161), the largest of them.
 *   - Boundaries never change the text: CR LF (on the Unicode path LF CR too) is one line end
 *     wherever reads cut it; a byte-order mark is skipped only where a Unicode document begins,
 *     and U+FEFF anywhere else is text; a UTF-7 shift ('+', its base64, a '-' right after) is one
 *     TextRecord, and a 1A that ends one before a base64 byte or '-' stands in it as that '-';
 *     the control filter removes no byte of a multi-byte character or ISO-2022 escape or shift
 *     (1B 0E 0F), and 81 8D 8F 90 only from windows-1252 (CharsetCode 1252 or 0).
 *   - A context whose TQInitDoc did not succeed gets nothing written,
 *     *percentDone 100 and TQ_STATUS_NO_STREAM; a null context gets the
 *     same with result 0.
 *
 * Memory: the reader allocates two fixed-size blocks per document in
 * TQAllocateContext and one sample block inside DetectCharset (freed before
 * it returns), all from the host's pool; fill calls allocate nothing.
 *
 * Threads: the reader starts none and takes no locks. Calls on one context,
 * and on contexts that share one HostServices record, must not overlap.
 */
#ifndef TQ_TQTEXT_H
#define TQ_TQTEXT_H

#include <stdint.h>

#include "tq/host.h"
#include "tq/platform.h"
#include "tq/tokens.h"

TQ_EXTERN_C_BEGIN

/* The per-document record; opaque to the host. */
typedef struct ReaderContext ReaderContext;

/* Status codes. */
enum {
  TQ_STATUS_OK = 0,
  TQ_STATUS_NO_CONTEXT = 6,       /* no context was given */
  TQ_STATUS_BUFFER_TOO_SMALL = 7, /* the output buffer cannot take the next record */
  TQ_STATUS_NO_STREAM = 22        /* no stream for the document, or it failed to open */
};

/* CharsetCodes with a fixed role in the reader. Every other value is the
 * host's own and takes the byte-text path. */
enum {
  TQ_CHARSET_NONE = 0,
  TQ_CHARSET_SHIFT_JIS = 1, /* lead bytes by the host's IsLeadByte */
  TQ_CHARSET_GBK = 2,
  TQ_CHARSET_BIG5 = 3,
  TQ_CHARSET_UHC = 4,
  TQ_CHARSET_FIRST_BYTE_HINT = 50, /* a default of 50 asks for firstByteHint */
  TQ_CHARSET_UTF8 = 53,            /* the Unicode path: UTF-8, UTF-16, UTF-32 */
  TQ_CHARSET_UTF7 = 54,
  TQ_CHARSET_ISO2022_JP = 55,
  TQ_CHARSET_ISO2022_KR = 57,
  TQ_CHARSET_GB18030 = 94, /* characters of 1, 2 or 4 bytes */
  /* Given as the default with detection not deciding, these four read the
   * document on the Unicode path in the order they name. */
  TQ_CHARSET_UTF16LE = 1200,
  TQ_CHARSET_UTF16BE = 1201,
  TQ_CHARSET_UTF32LE = 12000,
  TQ_CHARSET_UTF32BE = 12001
};

/* TQAllocateContext optionFlags: no DocumentInfo is requested. */
#define TQ_OPTION_NO_DOCUMENT_INFO 1u
/* HostServices.hostFlags: the language-detection plug-in may be asked.
 * (TQ_HOSTFLAG_UTF8_LENGTHS, in tq/host.h, describes the host's CharLength.) */
#define TQ_HOSTFLAG_LANG_DETECT 8u

/* The DocumentInfo request: code 4, a 504-byte record that the reader
 * zero-fills; it reads three little-endian 32-bit fields back. */
#define TQ_INFO_DOCUMENT_INFO 4
#define TQ_DOCINFO_SIZE 504
#define TQ_DOCINFO_FLAG_OFFSET 152        /* nonzero: header page set-up 2, 1 */
#define TQ_DOCINFO_FILTER_VETO_OFFSET 160 /* nonzero: the control filter stays off */
#define TQ_DOCINFO_FILTER_OFFSET 164      /* nonzero (with 160 zero): filter on */

/* The language-detection plug-in, loaded through HostServices.LoadModule. */
#define TQ_LANG_DETECT_MODULE "zplangdetect"
#define TQ_LANG_DETECT_EXTENSION ".dll"
#define TQ_LANG_DETECT_SYMBOL "ZPLangDetectFunc"

typedef ReaderContext *(TQ_CALL *TQAllocateContextFn)(void *callbackData, InfoCallback infoCallback,
                                                      int32_t *reservedOut, HostServices *host,
                                                      uint32_t optionFlags);
typedef int32_t(TQ_CALL *TQFreeContextFn)(ReaderContext *context);
typedef int32_t(TQ_CALL *TQInitDocFn)(ReaderContext *context, int32_t unused1, int32_t unused2,
                                      void *document);
typedef int32_t(TQ_CALL *TQFillBufferFn)(ReaderContext *context, uint8_t *buffer,
                                         int32_t *bytesWritten, int32_t *percentDone,
                                         uint32_t bufferSize);
typedef int32_t(TQ_CALL *DetectCharsetFn)(ReaderContext *context, int32_t unused);

/* The host's table. tqGetReaderInterface writes slots 0-3 and 9, nulls 6 and
 * 7, and leaves 4, 5 and 8 as the host set them. */
typedef struct ReaderInterface {
  TQAllocateContextFn allocateContext; /* 0 */
  TQFreeContextFn freeContext;         /* 1 */
  TQInitDocFn initDoc;                 /* 2 */
  TQFillBufferFn fillBuffer;           /* 3 */
  TQProc slot4;                        /* 4: the host's */
  TQProc slot5;                        /* 5: the host's */
  TQProc slot6;                        /* 6: null */
  TQProc slot7;                        /* 7: null */
  TQProc slot8;                        /* 8: the host's */
  DetectCharsetFn detectCharset;       /* 9 */
} ReaderInterface;

#if UINTPTR_MAX == 0xFFFFFFFFu
TQ_STATIC_ASSERT(sizeof(ReaderInterface) == 40, "ReaderInterface is ten 32-bit slots");
#endif

/* Ordinal 26. Fills the table and returns the address it was given. */
TQ_API ReaderInterface *TQ_CALL tqGetReaderInterface(ReaderInterface *table);

/* Ordinal 27. Allocates a zero-filled context and its Unicode record from the
 * host's pool; writes 0 to *reservedOut once the first block is had. Null
 * when the pool fails; nothing stays allocated then. */
TQ_API ReaderContext *TQ_CALL TQAllocateContext(void *callbackData, InfoCallback infoCallback,
                                                int32_t *reservedOut, HostServices *host,
                                                uint32_t optionFlags);

/* Ordinal 28. See the streaming contract above. */
TQ_API int32_t TQ_CALL TQFillBuffer(ReaderContext *context, uint8_t *buffer, int32_t *bytesWritten,
                                    int32_t *percentDone, uint32_t bufferSize);

/* Ordinal 29. Closes and releases the stream, frees the context: 0, or
 * TQ_STATUS_NO_CONTEXT for null. */
TQ_API int32_t TQ_CALL TQFreeContext(ReaderContext *context);

/* Ordinal 30. Opens `document` through the host's OpenStream: 0, or
 * TQ_STATUS_NO_STREAM; TQ_STATUS_NO_CONTEXT for a null context. */
TQ_API int32_t TQ_CALL TQInitDoc(ReaderContext *context, int32_t unused1, int32_t unused2,
                                 void *document);

TQ_EXTERN_C_END

#endif /* TQ_TQTEXT_H */
