// utf7_fill.h - the UTF-7 walk over one chunk of a CharsetCode 54 document.
// Internal: not part of the ABI.
#ifndef TQ_SRC_UTF7_UTF7_FILL_H
#define TQ_SRC_UTF7_UTF7_FILL_H

#include <cstdint>

#include "core/context.h"
#include "core/fill_result.h"

namespace tq {

// The first byte in [p, end) at which the walk stops (tab, LF, FF, CR, 1A
// or '+'), or end.
const uint8_t *FindUtf7WalkStop(const uint8_t *p, const uint8_t *end);

// Converts the `chunkLength` bytes at the start of context->textBuffer into
// records from `writePosition` (inside `buffer`, after the header on the
// first call). `endsDocument` says that no text follows this chunk (the
// stream ended, or the chunk reaches the document's size): a shift sequence
// still open at its end then goes out as text instead of being carried, and
// a CR at its end is a line end rather than held back for an LF. The result
// counts the bytes from `buffer` on, the header included; its status is 0,
// or 7 when nothing could be written at all.
FillResult Utf7FillBuffer(ReaderContext *context, int32_t chunkLength, bool endsDocument,
                          uint8_t *buffer, uint32_t bufferSize, uint8_t *writePosition);

}  // namespace tq

#endif  // TQ_SRC_UTF7_UTF7_FILL_H
