// byte_text.h - turning one chunk of byte text into records. Internal: not
// part of the ABI.
//
// The fill reads a chunk into the context's textBuffer and hands it to the
// converter with the host's output buffer. What does not fit is not kept
// anywhere: the chunk's tail is reported back so that the fill moves the
// stream position back over it and the next call reads it again (the
// contract of core/chunk_fill.h). No record ever ends past the end of the
// output buffer, whatever its size.
#ifndef TQ_SRC_BYTETEXT_BYTE_TEXT_H
#define TQ_SRC_BYTETEXT_BYTE_TEXT_H

#include <cstdint>

#include "core/chunk_fill.h"
#include "core/context.h"
#include "core/fill_result.h"
#include "tq/host.h"

namespace tq {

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
ChunkOutcome ConvertByteTextChunk(const TextChunk &chunk, HostServices *host, int32_t charset,
                                  bool filter, OutputSpan *output);

// One TQFillBuffer call on the byte-text path: the next chunk read (only
// its first part while the output buffer is small), converted and its tail
// given back. Status 7 when the buffer takes nothing, else 0.
FillResult ByteTextFillBuffer(ReaderContext *context, uint8_t *buffer, uint32_t bufferSize);

}  // namespace tq

#endif  // TQ_SRC_BYTETEXT_BYTE_TEXT_H
