// chunk_fill.h - what the byte-text and UTF-7 paths share: a fill call that
// reads one chunk of the stream, hands it to the path's chunk converter and
// gives back what the converter did not take. Internal: not part of the ABI.
//
// The two converters keep one contract. Each is a function of the chunk
// alone: it writes records into the host's buffer from output->position on
// (what was written is how far that moved), and its ChunkOutcome says which
// bytes at the chunk's end the next call must read again (giveBack) or, for
// UTF-7, carry in front of its chunk (carry), and whether nothing could be
// written at all (stuck, status 7). The stream, the context's counters and
// the percent are this file's alone: BeginChunkCall before the read,
// FinishChunkCall after the conversion.
#ifndef TQ_SRC_CORE_CHUNK_FILL_H
#define TQ_SRC_CORE_CHUNK_FILL_H

#include <cstddef>
#include <cstdint>

#include "core/context.h"
#include "core/fill_result.h"
#include "tq/tqtext.h"

namespace tq {

// Text records must end this many bytes before the end of the output buffer,
// so that the short structure records after them never need a test of their
// own.
inline constexpr ptrdiff_t kOutputReserve = TQ_OUTPUT_RESERVE;

// The host's output buffer during one fill call.
struct OutputSpan {
  uint8_t *start;     // first byte; nothing is written yet while position is here
  uint8_t *position;  // next free byte
  uint8_t *end;       // one past the last byte
};

// One chunk as the fill read it. A small output buffer takes only the first
// part of a byte-text chunk, so the fill may read just that part first
// (`partial`); the conversion then either finishes within those bytes,
// exactly as it would have with the whole chunk, or says that it needs the
// rest. The UTF-7 walk always gets whole chunks.
struct TextChunk {
  const uint8_t *bytes;
  int32_t length;  // at least 1
  bool shortRead;  // the stream ended within this chunk
  // No text follows this chunk: the stream ended, or the chunk reaches the
  // document's size. A CR that ends any other chunk waits for the next one,
  // which may begin with its LF, and so may an open UTF-7 shift sequence.
  bool endsDocument;
  bool partial;  // the chunk goes on past `length`: its rest is not read yet
  // The chunk's first bytes that an earlier call found free of run ends
  // (tab, line end, form feed, 1A): the byte-text scan starts its search
  // behind them.
  int32_t knownFree;
};

// How a chunk went.
struct ChunkOutcome {
  int32_t giveBack;  // bytes at the chunk's end that the next call reads again
  bool stuck;        // nothing written and nothing could be; giveBack is the whole chunk
  bool needsRest;    // partial chunk only: the result depends on the unread rest; convert
                     // the whole chunk again from the same output position
  // The byte-text scan only: where the last run end it found lies, or -1.
  // What the call gives back begins inside the run that ends there (or at
  // its end), so the next call, which reads that run's tail again, need not
  // search it for run ends. (Sixteen bits hold any chunk offset and keep the
  // outcome in registers.)
  int16_t lastRunEnd;
  // UTF-7 only: bytes at the chunk's end (an open shift sequence, never
  // more than the carry buffer holds) that the next call puts in front of
  // the bytes it reads. Never together with giveBack.
  int16_t carry;
};

static_assert(kByteTextChunk <= INT16_MAX && kCarryBufferSize <= INT16_MAX,
              "ChunkOutcome holds chunk offsets in sixteen bits");

// One fill call on a chunk path, from BeginChunkCall to FinishChunkCall.
struct ChunkCall {
  ReaderContext *context;
  OutputSpan output;    // after the header on the first call
  int64_t chunkOffset;  // the stream offset the call reads from
  int32_t carried;      // bytes carried in front of the chunk, at textBuffer's start
  bool firstCall;
};

// Everything a chunk call does before its read. False, with nothing
// changed, when this is the document's first output and the buffer cannot
// take the byte-text header (status 7). Otherwise the stream stands at
// streamPosition, the header is written on the first call, and a carried
// UTF-7 sequence lies at the front of textBuffer.
bool BeginChunkCall(ReaderContext *context, uint8_t *buffer, uint32_t bufferSize, ChunkCall *call);

// No text follows a chunk of `got` newly read bytes: the read came up short,
// or it reaches the document's size. The percent says 100 then and the host
// calls no more, so nothing may be carried or held back out of that chunk.
bool EndsDocument(const ReaderContext *context, int32_t got, bool shortRead);

// The stream has nothing more: the call reports what it wrote (the header
// on a first call) and 100 percent.
FillResult EndOfStream(const ChunkCall &call);

// The `read` new bytes are taken in, whatever the outcome carries or gives
// back is set aside or returned to the stream, and the call reports its
// records and the percent, or status 7 when the converter was stuck.
FillResult FinishChunkCall(const ChunkCall &call, int32_t read, const ChunkOutcome &outcome);

}  // namespace tq

#endif  // TQ_SRC_CORE_CHUNK_FILL_H
