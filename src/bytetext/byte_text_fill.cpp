// byte_text_fill.cpp - the byte-text fill: one chunk of up to 4098 bytes per
// call through the chunk read of core/chunk_fill.h, read in two parts while
// the output buffer is small, and the first call's extras (the ISO-2022-KR
// priming, the first-byte hint of a default of 50).
#include "bytetext/byte_text.h"
#include "core/chunk_fill.h"
#include "core/context.h"
#include "core/stream_io.h"

namespace {

// Buffers below this size read a byte-text chunk in two parts, the first of
// twice the buffer's size and a little more (never the whole chunk).
constexpr uint32_t kSmallBuffer = (tq::kByteTextChunk - 8) / 2;

// An ISO-2022-KR document primes the host's converter once, before its
// text: ten zero bytes with the source charset set to 57 for the call. What
// the converter makes of them is its own affair; result and output are not
// looked at.
void PrimeIso2022Kr(HostServices *host) {
  constexpr int32_t kReplacement = '?';
  uint8_t zeros[10] = {};
  ConvertSpan source{zeros, sizeof zeros};
  ConvertSpan destination{nullptr, sizeof zeros};
  const int32_t saved = host->sourceCharset;
  host->sourceCharset = TQ_CHARSET_ISO2022_KR;
  host->ConvertText(host, &source, &destination, kReplacement, 0);
  host->sourceCharset = saved;
}

}  // namespace

namespace tq {

FillResult ByteTextFillBuffer(ReaderContext *context, uint8_t *buffer, uint32_t bufferSize) {
  ChunkCall call;
  if (!BeginChunkCall(context, buffer, bufferSize, &call)) {
    return NothingWritten(TQ_STATUS_BUFFER_TOO_SMALL);
  }
  HostServices *const host = context->host;
  HostStream *const stream = context->stream;
  const int32_t charset = context->detectedCharset;
  if (call.firstCall && charset == TQ_CHARSET_ISO2022_KR) PrimeIso2022Kr(host);

  // A small buffer takes only the start of a chunk, and what it does not
  // take is given back and read again by the next call: read the part the
  // buffer can use first, and the rest only if the conversion asks for it.
  const int32_t chunkSize = kByteTextChunk;
  const int32_t carried = call.carried;
  const int32_t wholeChunk = chunkSize - carried;
  const int32_t firstPart =
      bufferSize < kSmallBuffer ? static_cast<int32_t>(2 * bufferSize + 8) : wholeChunk;
  int32_t read = ReadFully(stream, context->textBuffer + carried, firstPart);
  const bool partial = read == firstPart && firstPart < wholeChunk;
  if (read == 0) return EndOfStream(call);
  context->carryLength = 0;

  if (call.firstCall && host->defaultCharset == TQ_CHARSET_FIRST_BYTE_HINT) {
    const uint8_t first = context->textBuffer[0];
    host->firstByteHint = first < 0x20 ? first : 1;
  }

  // A partial chunk never ends the document: its rest is still to come.
  OutputSpan &output = call.output;
  uint8_t *const textStart = output.position;
  const bool filter = context->filterControls != 0;
  const int64_t chunkOffset = call.chunkOffset;
  const int64_t known = carried == 0 ? context->runEndFreeTo - chunkOffset : 0;
  const auto knownFree = static_cast<int32_t>(known <= 0          ? 0
                                              : known < chunkSize ? known
                                                                  : chunkSize);
  ChunkOutcome outcome = ConvertByteTextChunk(
      {context->textBuffer, read, read < firstPart,
       !partial && EndsDocument(context, read, read < firstPart), partial, knownFree},
      host, charset, filter, &output);
  if (outcome.needsRest) {
    // The unfiltered scan of a partial chunk whose known free bytes reach
    // past its first part: the first run holds them all and is longer than
    // the buffer, so the call cuts or gives back that run, and the bytes it
    // takes lie in the first part. Only the search looks further, and it
    // starts behind the known bytes: the fill seeks past them and reads the
    // rest of the chunk from there.
    if (!filter && !IsLeadByteCharset(charset) && knownFree > read) {
      SeekTo(stream, chunkOffset + knownFree, TQ_SEEK_SET);
      read = knownFree;
    }
    read += ReadFully(stream, context->textBuffer + read, chunkSize - read);
    output.position = textStart;
    outcome =
        ConvertByteTextChunk({context->textBuffer, read, read < chunkSize,
                              EndsDocument(context, read, read < chunkSize), false, knownFree},
                             host, charset, filter, &output);
  }
  context->runEndFreeTo = outcome.lastRunEnd >= 0 ? chunkOffset + outcome.lastRunEnd : 0;
  return FinishChunkCall(call, read, outcome);
}

}  // namespace tq
