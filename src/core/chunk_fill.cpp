// chunk_fill.cpp - the chunk read, give-back and percent of the byte-text
// and UTF-7 paths.
//
// These paths keep no input between calls: whatever a call cannot convert
// is given back by moving streamPosition (and bytesConsumed) back over it,
// and the next call seeks there and reads it again. Giving back costs no
// copy. The one exception is an open UTF-7 shift sequence at a chunk's end,
// which the next chunk must begin with: it waits in carryBuffer.
#include "core/chunk_fill.h"

#include <cstring>

#include "core/records.h"
#include "core/stream_io.h"

namespace tq {

bool BeginChunkCall(ReaderContext *context, uint8_t *buffer, uint32_t bufferSize, ChunkCall *call) {
  const bool firstCall = context->headerPending != 0;
  // The header is the one record that can never be cut or put off.
  if (firstCall && bufferSize < TQ_BYTE_TEXT_HEADER_SIZE) return false;

  SeekTo(context->stream, context->streamPosition, TQ_SEEK_SET);
  call->context = context;
  call->output = {buffer, buffer, buffer + bufferSize};
  call->firstCall = firstCall;
  if (firstCall) {
    context->headerPending = 0;
    call->output.position = WriteByteTextHeader(buffer, context->docInfoFlag);
  }
  call->carried = context->carryLength > 0 ? context->carryLength : 0;
  if (call->carried > 0) std::memcpy(context->textBuffer, context->carryBuffer, call->carried);
  call->chunkOffset = context->streamPosition;
  return true;
}

bool EndsDocument(const ReaderContext *context, int32_t got, bool shortRead) {
  return shortRead ||
         (context->documentSize > 0 && context->bytesConsumed + got >= context->documentSize);
}

FillResult EndOfStream(const ChunkCall &call) {
  ReaderContext *const context = call.context;
  context->streamPosition = context->stream->Tell(context->stream);
  return {TQ_STATUS_OK, static_cast<int32_t>(call.output.position - call.output.start), 100};
}

FillResult FinishChunkCall(const ChunkCall &call, int32_t read, const ChunkOutcome &outcome) {
  ReaderContext *const context = call.context;
  context->streamPosition = context->stream->Tell(context->stream);
  context->bytesConsumed += read;
  if (outcome.carry > 0) {
    const uint8_t *const chunkEnd = context->textBuffer + call.carried + read;
    std::memcpy(context->carryBuffer, chunkEnd - outcome.carry, outcome.carry);
    context->carryLength = outcome.carry;
  }
  context->bytesConsumed -= outcome.giveBack;
  context->streamPosition -= outcome.giveBack;
  if (outcome.stuck) {
    // Nothing reaches the host, so a header written here is still to come.
    if (call.firstCall) context->headerPending = 1;
    return NothingWritten(TQ_STATUS_BUFFER_TOO_SMALL);
  }
  return {TQ_STATUS_OK, static_cast<int32_t>(call.output.position - call.output.start),
          PercentOf(context->bytesConsumed, context->documentSize)};
}

}  // namespace tq
