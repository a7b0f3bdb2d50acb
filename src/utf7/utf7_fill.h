// utf7_fill.h - the UTF-7 walk over one chunk of a CharsetCode 54 document.
// Internal: not part of the ABI.
#ifndef TQ_SRC_UTF7_UTF7_FILL_H
#define TQ_SRC_UTF7_UTF7_FILL_H

#include <cstdint>

#include "core/chunk_fill.h"
#include "core/context.h"
#include "core/fill_result.h"

namespace tq {

// The first byte in [p, end) at which the walk stops (tab, LF, FF, CR, 1A
// or '+'), or end.
const uint8_t *FindUtf7WalkStop(const uint8_t *p, const uint8_t *end);

// Converts one chunk into records from output->position on and advances
// it, with the contract of the byte-text converter (core/chunk_fill.h):
// what does not fit is given back, a shift sequence open at the chunk's end
// is carried (unless the chunk ends the document or the sequence is longer
// than the carry buffer, when it goes out as text), and a CR at the chunk's
// end is given back to meet its LF, unless the chunk ends the document.
// Stuck when a call that has written nothing (not even the header) cannot
// write the next run or sequence.
ChunkOutcome ConvertUtf7Chunk(const TextChunk &chunk, OutputSpan *output);

// One TQFillBuffer call on the UTF-7 path: a carried sequence and up to
// 2052 bytes in all from the stream, converted. Status 7 when the buffer
// takes nothing, else 0.
FillResult Utf7FillBuffer(ReaderContext *context, uint8_t *buffer, uint32_t bufferSize);

}  // namespace tq

#endif  // TQ_SRC_UTF7_UTF7_FILL_H
