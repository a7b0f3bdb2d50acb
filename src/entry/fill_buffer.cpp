// fill_buffer.cpp - TQFillBuffer: the one conversion entry. It settles the
// document's charset on the first call, hands Unicode text to its own path,
// and for everything else reads the next chunk from the stream, writes the
// header on the first call and passes the chunk to the UTF-7 walk or the
// byte-text conversion.
//
// The byte-text and UTF-7 paths keep no input between calls: whatever a call
// cannot convert is given back by moving streamPosition (and bytesConsumed)
// back over it, and the next call seeks there and reads it again. Giving
// back costs no copy.
#include <cstring>

#include "bytetext/byte_text.h"
#include "core/context.h"
#include "core/fill_result.h"
#include "core/records.h"
#include "core/stream_io.h"
#include "entry/entries.h"
#include "unicode/unicode_fill.h"
#include "utf7/utf7_fill.h"

namespace {

using tq::FillResult;
using tq::NothingWritten;

// Buffers below this size read a byte-text chunk in two parts, the first of
// twice the buffer's size and a little more (never the whole chunk).
constexpr uint32_t kSmallBuffer = (tq::kByteTextChunk - 8) / 2;

void GiveBack(ReaderContext *context, int32_t count) {
  context->bytesConsumed -= count;
  context->streamPosition -= count;
}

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

// The byte-text and UTF-7 fill: one chunk read from the stream.
FillResult ByteTextFill(ReaderContext *context, uint8_t *buffer, uint32_t bufferSize) {
  HostServices *const host = context->host;
  HostStream *const stream = context->stream;
  const int32_t charset = context->detectedCharset;
  const bool firstCall = context->headerPending != 0;
  // The header is the one record that can never be cut or put off.
  if (firstCall && bufferSize < TQ_BYTE_TEXT_HEADER_SIZE) {
    return NothingWritten(TQ_STATUS_BUFFER_TOO_SMALL);
  }

  tq::SeekTo(stream, context->streamPosition, TQ_SEEK_SET);
  tq::OutputSpan output{buffer, buffer, buffer + bufferSize};
  if (firstCall) {
    context->headerPending = 0;
    output.position = tq::WriteByteTextHeader(buffer, context->docInfoFlag);
    if (charset == TQ_CHARSET_ISO2022_KR) PrimeIso2022Kr(host);
  }
  const auto headerBytes = static_cast<int32_t>(output.position - buffer);

  const int32_t chunkSize = charset == TQ_CHARSET_UTF7 ? tq::kUtf7Chunk : tq::kByteTextChunk;
  const int32_t carried = context->carryLength > 0 ? context->carryLength : 0;
  if (carried > 0) std::memcpy(context->textBuffer, context->carryBuffer, carried);
  // A small buffer takes only the start of a byte-text chunk, and what it
  // does not take is given back and read again by the next call: read the
  // part the buffer can use first, and the rest only if the conversion asks
  // for it.
  const int32_t wholeChunk = chunkSize - carried;
  const int32_t firstPart = charset != TQ_CHARSET_UTF7 && bufferSize < kSmallBuffer
                                ? static_cast<int32_t>(2 * bufferSize + 8)
                                : wholeChunk;
  int32_t read = tq::ReadFully(stream, context->textBuffer + carried, firstPart);
  const bool partial = read == firstPart && firstPart < wholeChunk;
  // A UTF-7 sequence carried out of a chunk that ended the document exactly
  // is its last text and still goes out; anything else ends here.
  if (read == 0 && !(charset == TQ_CHARSET_UTF7 && carried > 0)) {
    context->streamPosition = stream->Tell(stream);
    return {TQ_STATUS_OK, headerBytes, 100};
  }
  context->carryLength = 0;

  // The document ends with a chunk when the read came up short, or when it
  // reaches the document's size: the percent says 100 then and the host
  // calls no more, so nothing may be carried or held back out of it.
  const auto endsDocument = [context](int32_t got, bool shortRead) {
    return shortRead ||
           (context->documentSize > 0 && context->bytesConsumed + got >= context->documentSize);
  };
  if (charset == TQ_CHARSET_UTF7) {
    context->streamPosition = stream->Tell(stream);
    const bool ends = endsDocument(read, read < wholeChunk);
    context->bytesConsumed += read;
    const int32_t length = read + carried;
    const FillResult result =
        tq::Utf7FillBuffer(context, length, ends, buffer, bufferSize, output.position);
    // Nothing reaches the host, so the header is still to come.
    if (result.status == TQ_STATUS_BUFFER_TOO_SMALL && firstCall) context->headerPending = 1;
    return result;
  }

  if (firstCall && host->defaultCharset == TQ_CHARSET_FIRST_BYTE_HINT) {
    const uint8_t first = context->textBuffer[0];
    host->firstByteHint = first < 0x20 ? first : 1;
  }

  // A partial chunk never ends the document: its rest is still to come.
  uint8_t *const textStart = output.position;
  const bool filter = context->filterControls != 0;
  const int64_t chunkOffset = context->streamPosition;
  const int64_t known = carried == 0 ? context->runEndFreeTo - chunkOffset : 0;
  const auto knownFree = static_cast<int32_t>(known <= 0          ? 0
                                              : known < chunkSize ? known
                                                                  : chunkSize);
  tq::ChunkOutcome outcome = tq::ConvertByteTextChunk(
      {context->textBuffer, read, read < firstPart,
       !partial && endsDocument(read, read < firstPart), partial, knownFree},
      host, charset, filter, &output);
  if (outcome.needsRest) {
    // The unfiltered scan of a partial chunk whose known free bytes reach
    // past its first part: the first run holds them all and is longer than
    // the buffer, so the call cuts or gives back that run, and the bytes it
    // takes lie in the first part. Only the search looks further, and it
    // starts behind the known bytes: the fill seeks past them and reads the
    // rest of the chunk from there.
    if (!filter && !tq::IsLeadByteCharset(charset) && knownFree > read) {
      tq::SeekTo(stream, chunkOffset + knownFree, TQ_SEEK_SET);
      read = knownFree;
    }
    read += tq::ReadFully(stream, context->textBuffer + read, chunkSize - read);
    output.position = textStart;
    outcome = tq::ConvertByteTextChunk({context->textBuffer, read, read < chunkSize,
                                        endsDocument(read, read < chunkSize), false, knownFree},
                                       host, charset, filter, &output);
  }
  context->runEndFreeTo = outcome.lastRunEnd >= 0 ? chunkOffset + outcome.lastRunEnd : 0;
  context->streamPosition = stream->Tell(stream);
  context->bytesConsumed += read;
  GiveBack(context, outcome.giveBack);
  if (outcome.stuck) return NothingWritten(TQ_STATUS_BUFFER_TOO_SMALL);

  return {TQ_STATUS_OK, static_cast<int32_t>(output.position - buffer),
          tq::PercentOf(context->bytesConsumed, context->documentSize)};
}

// The dispatch: the state check, the charset settled, the path chosen.
FillResult Fill(ReaderContext *context, uint8_t *buffer, uint32_t bufferSize) {
  switch (tq::CheckState(context)) {
    case tq::ContextState::kMissing:
      return NothingWritten(TQ_STATUS_OK);
    case tq::ContextState::kNotOpen:
      // A context whose document never opened has no stream to read, on any path.
      return NothingWritten(TQ_STATUS_NO_STREAM);
    case tq::ContextState::kOpen:
      break;
  }
  // The charset is settled before the dispatch, so that a default of UTF-8,
  // UTF-16 or UTF-32 goes to the Unicode path from the first call on, with
  // its own header.
  if (context->headerPending != 0 && context->detectedCharset == TQ_CHARSET_NONE) {
    context->detectedCharset = context->host->defaultCharset;
  }
  if (context->detectedCharset == TQ_CHARSET_UTF8) {
    return tq::UnicodeFillBuffer(context->unicode, buffer, bufferSize);
  }
  // A code that names UTF-16 or UTF-32 in one order (a default, or a
  // plug-in's answer) is read on the Unicode path in that order.
  if (const int32_t mode = tq::ByteOrderOfCharset(context->detectedCharset);
      mode != tq::kByteOrderNone) {
    context->unicode->byteOrderMode = mode;
    return tq::UnicodeFillBuffer(context->unicode, buffer, bufferSize);
  }
  return ByteTextFill(context, buffer, bufferSize);
}

}  // namespace

extern "C" int32_t TQ_CALL TQFillBuffer(ReaderContext *context, uint8_t *buffer,
                                        int32_t *bytesWritten, int32_t *percentDone,
                                        uint32_t bufferSize) {
  // The one place where a call's outcome reaches the host.
  const FillResult result = Fill(context, buffer, bufferSize);
  *bytesWritten = result.bytesWritten;
  *percentDone = result.percentDone;
  return result.status;
}
