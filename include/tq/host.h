/*
 * tq/host.h - what the reader needs from its host: the HostServices record,
 * the per-document HostStream, the information callback and the span
 * records passed to the conversion operations.
 *
 * The reader uses only the members listed here, in this order. A host may
 * keep private members of its own after the last one (embed HostServices as
 * the first member of a larger struct); the reader never looks past
 * langDetectFailed.
 *
 * All integers are fixed-width: 32-bit values are int32_t/uint32_t, sizes and
 * positions int64_t, addresses are pointers. In a 32-bit build every member
 * is four bytes wide (HostStream's size eight) and the records have the
 * exact layout the host ABI fixes; the static asserts at the end hold there.
 *
 * Concurrency: the reader writes sourceCharset, firstByteHint, swapBytes,
 * langDetectFunc, langDetectFailed and HostStream.size without a lock, so
 * calls on documents that share one HostServices record must not overlap.
 */
#ifndef TQ_HOST_H
#define TQ_HOST_H

#include <stddef.h>
#include <stdint.h>

#include "tq/platform.h"

TQ_EXTERN_C_BEGIN

typedef struct HostServices HostServices;
typedef struct HostStream HostStream;

/* A pointer and a 32-bit count. In a destination span, length is the room on
 * entry and the number of bytes written on return. */
typedef struct ConvertSpan {
  void *data;
  uint32_t length;
} ConvertSpan;

/* The detection sample as the signature tests and the language-detection
 * plug-in see it: the bytes the stream's Read delivered, length signed. */
typedef struct SampleSpan {
  const uint8_t *data;
  int32_t length;
} SampleSpan;

/* The entry "ZPLangDetectFunc" of the language-detection plug-in. It may
 * write a CharsetCode into *code (which the reader sets to 0 first) and
 * returns nonzero when it has decided. The sample is freed when detection
 * ends: the entry must not keep sample or sample->data past the call. The
 * last argument is always 0. */
typedef int32_t(TQ_CALL *LangDetectEntry)(HostServices *host, const SampleSpan *sample,
                                          int32_t *code, int32_t reserved);

/* The host's information operation. The reader calls it at most once per
 * document, with request code TQ_INFO_DOCUMENT_INFO and a zero-filled record
 * of TQ_DOCINFO_SIZE bytes. Its result is ignored. */
typedef int32_t(TQ_CALL *InfoCallback)(void *callbackData, int32_t request, void *info);

/* A generic entry address, as FindSymbol returns it. */
typedef void(TQ_CALL *TQProc)(void);

struct HostServices {
  /* Loads a module by bare file name ("zplangdetect.dll"); nonzero on success
   * with *handle written. Where the host looks for the file is its own
   * policy; a careful host never searches the working directory. */
  int32_t(TQ_CALL *LoadModule)(HostServices *host, const char *fileName, void **handle);
  /* Returns the named entry of a loaded module, or null. */
  TQProc(TQ_CALL *FindSymbol)(HostServices *host, void *handle, const char *symbol);
  /* Returns the input stream of the named document, or null. */
  HostStream *(TQ_CALL *OpenStream)(HostServices *host, void *document);

  /* The host's pool. Its address, &host->memoryPool, is the pool argument of
   * Allocate and Free; what the member holds is the host's business (the
   * reference host keeps a pointer to its pool object here). */
  void *memoryPool;
  /* A block of exactly `size` bytes, or null. */
  void *(TQ_CALL *Allocate)(void *pool, uint32_t size);
  /* Takes back a block from Allocate. The result is ignored. */
  int32_t(TQ_CALL *Free)(void *pool, void *block);

  /* Called once per ISO-2022-KR document with a 10-byte zero source span, a
   * null destination of length 10, 63 and 0, while sourceCharset is 57.
   * Result and output are ignored. */
  int32_t(TQ_CALL *ConvertText)(HostServices *host, ConvertSpan *source, ConvertSpan *destination,
                                int32_t replacement, int32_t flags);
  /* Converts four-byte Unicode text (byte order by swapBytes: 1 big-endian,
   * 0 little-endian) to CharsetCode 53 (UTF-8), writing at most
   * destination->length bytes and leaving the count written there. Called
   * with target 100 and replacement 63 while sourceCharset is 53, for
   * four-byte documents only: the reader converts UTF-16 itself, with the
   * same '?' for what has no character, and touches neither sourceCharset
   * nor swapBytes for it. */
  int32_t(TQ_CALL *ConvertUnicode)(HostServices *host, int32_t target, ConvertSpan *source,
                                   ConvertSpan *destination, int32_t replacement);
  /* Nonzero when `byte` begins a two-byte character of `charset`. */
  int32_t(TQ_CALL *IsLeadByte)(HostServices *host, uint32_t byte, int32_t charset);

  int32_t sourceCharset;  /* set around ConvertText/ConvertUnicode, restored after */
  int32_t firstByteHint;  /* written by the first byte-text fill when defaultCharset is 50 */
  int32_t defaultCharset; /* CharsetCode used when detection found none */
  uint32_t hostFlags;     /* TQ_HOSTFLAG_LANG_DETECT, TQ_HOSTFLAG_UTF8_LENGTHS */

  /* Length in bytes of the character at `text` in `charset` (53); the reader
   * relies on it only when it is above 0. Not called for 53 when hostFlags
   * has TQ_HOSTFLAG_UTF8_LENGTHS. */
  int32_t(TQ_CALL *CharLength)(HostServices *host, const uint8_t *text, int32_t charset);
  int32_t swapBytes; /* set to 1 or 0 before ConvertUnicode; left set */

  /* The reader's once-per-record cache of the plug-in entry; both start 0. */
  LangDetectEntry langDetectFunc;
  int32_t langDetectFailed;
};

/* One input stream per document. */
struct HostStream {
  /* Size in bytes when above 0; otherwise unknown, and the reader measures it
   * with Seek/Tell/Seek and writes the result back here. */
  int64_t size;
  /* Nonzero: ready, positioned at the document's start. */
  int32_t(TQ_CALL *Open)(HostStream *stream);
  /* Stores at most `count` bytes; returns the number stored, 0 at the end.
   * Short reads are allowed: the reader asks again until the request is
   * filled or a read gives 0 or less. */
  int32_t(TQ_CALL *Read)(HostStream *stream, void *buffer, int32_t count);
  /* Moves to the signed 64-bit offset (low half first) from origin 0 (start)
   * or 2 (end). The result is ignored. */
  int32_t(TQ_CALL *Seek)(HostStream *stream, uint32_t offsetLow, int32_t offsetHigh,
                         int32_t origin);
  int64_t(TQ_CALL *Tell)(HostStream *stream);
  /* Both may be null; Release is called after Close. Results are ignored. */
  int32_t(TQ_CALL *Close)(HostStream *stream);
  int32_t(TQ_CALL *Release)(HostStream *stream);
};

/* HostServices.hostFlags: the host's CharLength for CharsetCode 53 answers
 * the UTF-8 length by the lead byte alone, never looking past it:
 *
 *   00-7F 1, C2-DF 2, E0-EF 3, F0-F4 4 (the lengths of RFC 3629, so every
 *   well-formed character measures its own length), and for a byte that
 *   begins no well-formed character: 80-BF 1, C0-C1 2, F5-F7 4, F8-FB 5,
 *   FC-FF 6, and a lead byte its length above whatever follows it (E0 41 42
 *   is one character of 3 bytes, F0 at the end of the text one of 4).
 *
 * In short: 00-BF 1, C0-DF 2, E0-EF 3, F0-F7 4, F8-FB 5, FC-FF 6. A host
 * that sets the bit declares exactly this rule; the reader then measures
 * UTF-8 characters itself, with the same results, and does not call
 * CharLength for them. Without the bit it calls CharLength once per
 * character. The reference host sets it. */
#define TQ_HOSTFLAG_UTF8_LENGTHS 16u

#define TQ_SEEK_SET 0
#define TQ_SEEK_END 2

#if UINTPTR_MAX == 0xFFFFFFFFu
TQ_STATIC_ASSERT(sizeof(ConvertSpan) == 8, "ConvertSpan is two 32-bit fields");
TQ_STATIC_ASSERT(sizeof(SampleSpan) == 8, "SampleSpan is two 32-bit fields");
TQ_STATIC_ASSERT(sizeof(HostServices) == 68, "HostServices is seventeen 32-bit members");
TQ_STATIC_ASSERT(sizeof(HostStream) == 32, "HostStream is a 64-bit size and six entries");
TQ_STATIC_ASSERT(offsetof(HostServices, memoryPool) == 12, "memoryPool is the fourth member");
TQ_STATIC_ASSERT(offsetof(HostServices, sourceCharset) == 36, "sourceCharset follows IsLeadByte");
TQ_STATIC_ASSERT(offsetof(HostServices, CharLength) == 52, "CharLength follows hostFlags");
TQ_STATIC_ASSERT(offsetof(HostServices, langDetectFunc) == 60, "the plug-in cache is last");
TQ_STATIC_ASSERT(offsetof(HostStream, Open) == 8, "the entries follow the 64-bit size");
#endif

TQ_EXTERN_C_END

#endif /* TQ_HOST_H */
