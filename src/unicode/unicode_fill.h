// unicode_fill.h - the Unicode path: UTF-8 text, and four-byte Unicode text
// that the host converts to UTF-8. Internal: not part of the ABI.
#ifndef TQ_SRC_UNICODE_UNICODE_FILL_H
#define TQ_SRC_UNICODE_UNICODE_FILL_H

#include <cstdint>

#include "core/context.h"
#include "core/fill_result.h"

namespace tq {

// The byte-order mode of a CharsetCode that names one order of UTF-16 or
// UTF-32 (1200, 1201, 12000, 12001); kByteOrderNone for every other code.
constexpr int32_t ByteOrderOfCharset(int32_t charset) {
  switch (charset) {
    case TQ_CHARSET_UTF16LE:
      return kByteOrderUtf16LittleEndian;
    case TQ_CHARSET_UTF16BE:
      return kByteOrderUtf16BigEndian;
    case TQ_CHARSET_UTF32LE:
      return kByteOrderLittleEndian;
    case TQ_CHARSET_UTF32BE:
      return kByteOrderBigEndian;
    default:
      return kByteOrderNone;
  }
}

// Brings the next chunk into textBuffer after any carried bytes; returns the
// bytes added, 0 at the end of the text.
uint32_t UnicodeRefill(UnicodeContext *unicode);

// Splits textBuffer from readPtr into records at outCursor until the text,
// the budget or the buffer ends. `textEnded`: the document has no more text,
// so a character that the end cuts cannot be carried to a refill.
void UnicodeSplitChunk(UnicodeContext *unicode, bool textEnded = false);

// One TQFillBuffer call on the Unicode path. Status 6 for a null record, 7
// when the buffer cannot take the next record, else 0.
FillResult UnicodeFillBuffer(UnicodeContext *unicode, uint8_t *buffer, uint32_t bufferSize);

}  // namespace tq

#endif  // TQ_SRC_UNICODE_UNICODE_FILL_H
