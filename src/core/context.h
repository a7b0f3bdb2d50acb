// context.h - the reader's two per-document records. Internal: not part of
// the ABI; hosts see ReaderContext only as an opaque address.
//
// Both records come zero-filled from the host's pool in TQAllocateContext and
// go back in TQFreeContext. All conversion state lives here: the reader has
// no globals beyond constant tables.
#ifndef TQ_SRC_CORE_CONTEXT_H
#define TQ_SRC_CORE_CONTEXT_H

#include <cstdint>

#include "tq/tqtext.h"

namespace tq {

inline constexpr int32_t kByteTextBufferSize = 4100;
inline constexpr int32_t kByteTextChunk = TQ_BYTE_TEXT_CHUNK_SIZE;
inline constexpr int32_t kUtf7Chunk = TQ_UTF7_CHUNK_SIZE;
inline constexpr int32_t kCarryBufferSize = 2048;
inline constexpr int32_t kUnicodeTextSize = 4096;
inline constexpr int32_t kUnicodeRawSize = 2048;

// Byte-order modes, as detection gives them and the Unicode record's
// byteOrderMode holds them: UTF-8 as it stands (0), four-byte Unicode that
// the host converts (1, 2), and UTF-16 that the Unicode path converts
// itself (3, 4).
inline constexpr int32_t kByteOrderNone = 0;
inline constexpr int32_t kByteOrderBigEndian = 1;
inline constexpr int32_t kByteOrderLittleEndian = 2;
inline constexpr int32_t kByteOrderUtf16BigEndian = 3;
inline constexpr int32_t kByteOrderUtf16LittleEndian = 4;

inline constexpr bool IsUtf16Mode(int32_t mode) {
  return mode == kByteOrderUtf16BigEndian || mode == kByteOrderUtf16LittleEndian;
}

}  // namespace tq

// The Unicode path's record. Cursors into textBuffer:
//
//   textBuffer <= readPtr <= readEnd <= textBuffer + 4096
//   <---split--->|<--carry / unsplit-->|
//
// While carryLength is nonzero, readPtr + carryLength == readEnd.
struct UnicodeContext {
  uint8_t textBuffer[tq::kUnicodeTextSize];  // UTF-8 text for the splitter
  uint8_t *outCursor;                        // next free byte of the host's buffer
  uint8_t *outStart;                         // first byte of this call's buffer
  uint8_t *readPtr;                          // first byte not yet split
  uint8_t *readEnd;                          // one past the last valid text byte
  uint32_t outBudget;                        // output bytes allowed in this call
  int32_t carryLength;                       // bytes at readPtr left for the next refill
  int32_t outputFull;                        // 1: next call resumes at readPtr, no refill
  uint64_t bytesRead;                        // text bytes refills have added; 0: header due
  int64_t documentSize;                      // stream size in bytes; percent divisor
  int64_t bytesProcessed;                    // document bytes behind the text split so far
  HostStream *stream;                        // the document's stream
  HostServices *host;                        // same record as ReaderContext::host
  int32_t byteOrderMode;                     // 0 UTF-8, 1/2 UTF-32BE/LE, 3/4 UTF-16BE/LE
  uint8_t rawBuffer[tq::kUnicodeRawSize];    // raw UTF-32 or UTF-16 text before conversion

  // Size of the current call's buffer: the budget may be passed by the
  // records written after a passed test, but no record ends past
  // outStart + outSize.
  uint32_t outSize;

  // 1 when the last refill's read got all it asked for (the raw read in the
  // four-byte modes), so the stream may go on: a CR or LF that ends the text
  // is then carried, since its partner may begin the next refill.
  int32_t refillFilled;

  // UTF-16 only: raw bytes at the front of rawBuffer that the last refill
  // read but did not convert (a high surrogate waiting for its partner, a
  // unit that found no room), converted first by the next one.
  int32_t rawPending;
};

// The reader's record for one document.
struct ReaderContext {
  // Byte-text and UTF-7 input of the current fill call: carried bytes first,
  // then the bytes read (at most 4098, 2052 for UTF-7).
  uint8_t textBuffer[tq::kByteTextBufferSize];
  int32_t headerPending;   // 1 until a non-Unicode fill wrote the header
  int64_t bytesConsumed;   // bytes taken in by byte-text/UTF-7 fills, less give-backs
  int64_t documentSize;    // set by TQInitDoc; percent divisor
  int64_t streamPosition;  // where the next byte-text/UTF-7 fill reads
  int32_t docInfoFlag;     // DocumentInfo @152; nonzero swaps the page set-up 1, 2
  uint32_t optionFlags;    // TQAllocateContext's option bits
  void *callbackData;      // first argument of infoCallback
  InfoCallback infoCallback;
  HostServices *host;       // never changes
  HostStream *stream;       // from OpenStream, null included; null before TQInitDoc
  int32_t filterControls;   // nonzero: byte-text runs pass the control filter
  UnicodeContext *unicode;  // owned; never null in a live context
  int32_t detectedCharset;  // CharsetCode; 0 until detection or the first fill
  int32_t detectionDone;    // 1 once a usable sample was tested

  // An open UTF-7 shift sequence carried to the next fill call.
  uint8_t carryBuffer[tq::kCarryBufferSize];
  int32_t carryLength;  // 0 to 2048

  // Set once TQInitDoc has opened the stream. Fills and detection on a
  // context without it touch nothing.
  int32_t streamOpen;

  // Byte text: a stream offset such that the bytes from streamPosition up
  // to it hold no tab, line end, form feed or 1A, as the last call found;
  // the next call reads them again and need not search them. Nothing known
  // while it is not above streamPosition.
  int64_t runEndFreeTo;
};

#endif  // TQ_SRC_CORE_CONTEXT_H
