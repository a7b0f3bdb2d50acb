// byte_text.h - turning one chunk of byte text into records. Internal: not
// part of the ABI.
//
// The fill reads a chunk into the context's textBuffer and hands it here
// with the host's output buffer. What does not fit is not kept anywhere: the
// chunk's tail is reported back so that the fill moves the stream position
// back over it and the next call reads it again. No record ever ends past
// the end of the output buffer, whatever its size.
#ifndef TQ_SRC_BYTETEXT_BYTE_TEXT_H
#define TQ_SRC_BYTETEXT_BYTE_TEXT_H

#include <cstddef>
#include <cstdint>

#include "tq/host.h"

namespace tq {

// Text records must end this many bytes before the end of the output buffer,
// so that the short structure records after them never need a test of their
// own.
inline constexpr ptrdiff_t kOutputReserve = 100;

// The host's output buffer during one fill call.
struct OutputSpan {
  uint8_t *start;     // first byte; nothing is written yet while position is here
  uint8_t *position;  // next free byte
  uint8_t *end;       // one past the last byte
};

// One chunk as the fill read it. A small output buffer takes only the first
// part of a chunk, so the fill may read just that part first (`partial`);
// the conversion then either finishes within those bytes, exactly as it
// would have with the whole chunk, or says that it needs the rest.
struct ByteTextChunk {
  const uint8_t *bytes;
  int32_t length;  // at least 1
  bool shortRead;  // the stream ended within this chunk
  // No text follows this chunk: the stream ended, or the chunk reaches the
  // document's size. A CR that ends any other chunk waits for the next one,
  // which may begin with its LF.
  bool endsDocument;
  bool partial;  // the chunk goes on past `length`: its rest is not read yet
  // The chunk's first bytes that an earlier call found free of run ends
  // (tab, line end, form feed, 1A): the scan starts its search behind them.
  int32_t knownFree;
};

// How a chunk went.
struct ChunkOutcome {
  int32_t giveBack;  // bytes at the chunk's end that the next call reads again
  bool stuck;        // nothing written and nothing could be; giveBack is the whole chunk
  bool needsRest;    // partial chunk only: the result depends on the unread rest; convert
                     // the whole chunk again from the same output position
  // The scan only: where the last run end it found lies, or -1. What the
  // call gives back begins inside the run that ends there (or at its end),
  // so the next call, which reads that run's tail again, need not search it
  // for run ends. (Sixteen bits hold any chunk offset and keep the outcome
  // in a register.)
  int16_t lastRunEnd;
};

// CharsetCodes whose text goes out whole, cut only between characters: 1 to
// 4 (lead bytes by the host's IsLeadByte) and 94 (1-, 2- and 4-byte
// characters). Their control bytes stay inside the text.
bool IsLeadByteCharset(int32_t charset);

// Converts the chunk into records from output->position on and advances it.
// For CharsetCodes that IsLeadByteCharset names, `host` measures the
// characters; every other code gets the scan that turns tab, line-end and
// form-feed bytes into records and drops 1A. `filter`: text runs pass the
// control filter, with the table of `charset`; a multi-byte character of
// the lead-byte charsets always passes whole.
ChunkOutcome ConvertByteTextChunk(const ByteTextChunk &chunk, HostServices *host, int32_t charset,
                                  bool filter, OutputSpan *output);

}  // namespace tq

#endif  // TQ_SRC_BYTETEXT_BYTE_TEXT_H
