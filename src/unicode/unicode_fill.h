// unicode_fill.h - the Unicode path: UTF-8 text, and four-byte Unicode text
// that the host converts to UTF-8. Internal: not part of the ABI.
#ifndef TQ_SRC_UNICODE_UNICODE_FILL_H
#define TQ_SRC_UNICODE_UNICODE_FILL_H

#include <cstdint>

#include "core/context.h"
#include "core/fill_result.h"

namespace tq {

// Brings the next chunk into textBuffer after any carried bytes; returns the
// bytes added, 0 at the end of the text.
uint32_t UnicodeRefill(UnicodeContext *unicode);

// Splits textBuffer from readPtr into records at outCursor until the text,
// the budget or the buffer ends.
void UnicodeSplitChunk(UnicodeContext *unicode);

// One TQFillBuffer call on the Unicode path. Status 6 for a null record, 7
// when the buffer cannot take the next record, else 0.
FillResult UnicodeFillBuffer(UnicodeContext *unicode, uint8_t *buffer, uint32_t bufferSize);

}  // namespace tq

#endif  // TQ_SRC_UNICODE_UNICODE_FILL_H
