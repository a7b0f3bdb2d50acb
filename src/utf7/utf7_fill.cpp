// utf7_fill.cpp - the UTF-7 walk: one chunk of a CharsetCode 54 document
// into records, byte for byte as the document holds it.
//
// Nothing is decoded. The walk cuts the text into runs at tabs, line ends,
// form feeds and 1A bytes, and keeps every shift sequence whole in a
// TextRecord of its own, since a host that decodes the text needs each
// sequence in one piece. A sequence is a '+', the base64 bytes after it and
// the '-' that may close them; any other byte ends it and is read as usual,
// as encoders that close sequences implicitly expect. A 1A that ends a
// sequence becomes its closing '-' where the byte after it would read as
// more of the sequence. A sequence whose
// base64 reaches the end of the chunk may go on in the next one: it is
// carried in the context to the front of the next chunk. What does not fit
// into the output is given back to the stream and read again by the next
// call, and so is a CR that ends a chunk, whose LF may begin the next. A
// plain run is the one thing that may be cut: outside a sequence every byte
// is a character of its own.
#include "utf7/utf7_fill.h"

#include "core/byte_scan.h"
#include "core/chunk_fill.h"
#include "core/context.h"
#include "core/records.h"
#include "core/stream_io.h"

namespace {

using tq::kCarriageReturn;
using tq::kFormFeed;
using tq::kLineFeed;
using tq::kSubstitute;
using tq::kTab;

constexpr uint8_t kShiftIn = '+';
constexpr uint8_t kShiftOut = '-';

bool IsWalkStop(uint8_t byte) {
  return byte == kTab || byte == kLineFeed || byte == kFormFeed || byte == kCarriageReturn ||
         byte == kSubstitute || byte == kShiftIn;
}

[[gnu::always_inline]] inline const uint8_t *FindWalkStop(const uint8_t *p, const uint8_t *end) {
  return tq::FindStop<kSubstitute + 1, kShiftIn, IsWalkStop>(p, end);
}

constexpr bool IsBase64(uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '+' || byte == '/';
}

// How a sequence whose base64 ends before the chunk's end is written.
enum class SequenceEnd {
  kAsItStands,         // through its '-', or up to the byte that ends it
  kCloseAtSubstitute,  // a 1A ends it: the record ends with a '-' in its place
  kCarry,              // 1A bytes reach the chunk's end: the next byte decides
};

// A 1A that ends a sequence is dropped, and a host that decodes the runs as
// one stream would read the byte after it as more of the sequence. So the
// sequence is closed where the first 1A stood when the next byte that is not
// 1A is a base64 byte or '-' (which would be taken as the closing one).
// Before any other byte, or at the end of the document, the sequence ends
// there anyway and is written as it stands. When the 1A bytes reach the end
// of a chunk that does not end the document, the sequence and its 1A bytes
// are carried to the front of the next chunk; one too long to carry
// (`sequenceLength` counts from the '+' to the chunk's end) is closed, which
// reads the same whatever follows.
SequenceEnd EndOfSequence(const uint8_t *base64End, const uint8_t *end, bool endsDocument,
                          int64_t sequenceLength) {
  if (*base64End != kSubstitute) return SequenceEnd::kAsItStands;
  const uint8_t *next = base64End + 1;
  while (next < end && *next == kSubstitute) ++next;
  if (next == end) {
    if (endsDocument) return SequenceEnd::kAsItStands;
    return sequenceLength <= tq::kCarryBufferSize ? SequenceEnd::kCarry
                                                  : SequenceEnd::kCloseAtSubstitute;
  }
  return IsBase64(*next) || *next == kShiftOut ? SequenceEnd::kCloseAtSubstitute
                                               : SequenceEnd::kAsItStands;
}

}  // namespace

namespace tq {

// The walk calls FindWalkStop itself, inlined into its loop.
const uint8_t *FindUtf7WalkStop(const uint8_t *p, const uint8_t *end) {
  return FindWalkStop(p, end);
}

ChunkOutcome ConvertUtf7Chunk(const TextChunk &text, OutputSpan *output) {
  const uint8_t *const chunk = text.bytes;
  const uint8_t *const end = chunk + text.length;
  const bool endsDocument = text.endsDocument;
  uint8_t *const buffer = output->start;
  const auto bufferSize = static_cast<uint32_t>(output->end - output->start);
  const int64_t limit = int64_t{bufferSize} - kOutputReserve;
  uint8_t *out = output->position;
  const auto room = [&] { return limit - (out - buffer); };
  // A run or sequence goes out whole only when its TextRecord ends before
  // the limit.
  const auto writeText = [&](const uint8_t *from, const uint8_t *to) {
    const int64_t length = to - from;
    if (length == 0) return true;
    if (TQ_TEXT_RECORD_OVERHEAD + length > room()) return false;
    out = tq::WriteTextRecord(out, from, static_cast<uint32_t>(length));
    return true;
  };

  const uint8_t *p = chunk;
  const uint8_t *runStart = chunk;
  bool full = false;     // the bytes from runStart on are given back
  bool heldCr = false;   // so is the CR at runStart, the chunk's last byte
  bool inShift = false;  // the chunk ends inside the sequence at runStart

  // The plain run from runStart to `to`. One that does not fit goes back
  // whole when the call has written something (the header counts);
  // otherwise its first bytes go out as far as the room reaches, so that a
  // call with room always makes progress, and runStart moves past them. That
  // record ends at most 9 bytes into the reserve, and nothing follows it in
  // this call. True when the run went out whole.
  const auto writePlain = [&](const uint8_t *to) {
    if (writeText(runStart, to)) return true;
    const int64_t length = to - runStart;
    const int64_t cut = length < room() ? length : room();
    if (out == buffer && cut > 0) {
      out = tq::WriteTextRecord(out, runStart, static_cast<uint32_t>(cut));
      runStart += cut;
    }
    return false;
  };

  // Ordinary bytes write nothing and leave the room as it is, so testing
  // the room where the walk stops is testing it before every byte.
  while (p < end) {
    if (room() <= 0) {
      full = true;
      break;
    }
    p = FindWalkStop(p, end);
    if (p == end) break;
    if (!writePlain(p)) {
      full = true;
      break;
    }
    runStart = p;
    const uint8_t byte = *p;
    if (byte == kShiftIn) {
      if (room() <= 0) {
        full = true;
        break;
      }
      const uint8_t *base64End = p + 1;
      while (base64End < end && IsBase64(*base64End)) ++base64End;
      if (base64End == end) {
        inShift = true;
        break;
      }
      const SequenceEnd ending = EndOfSequence(base64End, end, endsDocument, end - p);
      if (ending == SequenceEnd::kCarry) {
        inShift = true;
        break;
      }
      const uint8_t *const sequenceEnd =
          *base64End == kShiftOut || ending == SequenceEnd::kCloseAtSubstitute ? base64End + 1
                                                                               : base64End;
      if (!writeText(p, sequenceEnd)) {
        full = true;
        break;
      }
      // The 1A that stood there goes out as the '-' that closes the sequence.
      if (ending == SequenceEnd::kCloseAtSubstitute) out[-1] = kShiftOut;
      p = runStart = sequenceEnd;
      continue;
    }
    switch (byte) {
      case kCarriageReturn:
        if (p + 1 == end && !endsDocument) {
          heldCr = true;
          break;
        }
        out = tq::WriteMarkRecord(out, TQ_RECORD_PARAGRAPH_END);
        if (p + 1 < end && p[1] == kLineFeed) ++p;
        break;
      case kLineFeed:
        out = tq::WriteMarkRecord(out, TQ_RECORD_PARAGRAPH_END);
        break;
      case kTab:
        out = tq::WriteTabRecord(out);
        break;
      case kFormFeed:
        out = tq::WriteMarkRecord(out, TQ_RECORD_PAGE_BREAK);
        break;
      default:  // 1A is dropped
        break;
    }
    if (heldCr) break;
    runStart = ++p;
  }

  ChunkOutcome outcome{0, false, false, -1, 0};
  if (!full && !heldCr && runStart < end) {
    const int64_t left = end - runStart;
    if (inShift && left <= tq::kCarryBufferSize && !endsDocument) {
      outcome.carry = static_cast<int16_t>(left);
    } else if (inShift) {
      // An open sequence too long to carry goes out as it stands; the
      // next chunk begins as plain text after it. So does one that the end
      // of the document leaves open, as encoders that close sequences
      // implicitly write them: carried, it would never be written.
      full = !writeText(runStart, end);
    } else {
      full = !writePlain(end);
    }
  }

  // Given back: the next call seeks to the run start and reads it again.
  if (full || heldCr) outcome.giveBack = static_cast<int32_t>(end - runStart);
  outcome.stuck = full && out == buffer;
  output->position = out;
  return outcome;
}

FillResult Utf7FillBuffer(ReaderContext *context, uint8_t *buffer, uint32_t bufferSize) {
  ChunkCall call;
  if (!BeginChunkCall(context, buffer, bufferSize, &call)) {
    return NothingWritten(TQ_STATUS_BUFFER_TOO_SMALL);
  }
  // A carried sequence comes first; the read fills the chunk behind it.
  const int32_t carried = call.carried;
  const int32_t wholeChunk = kUtf7Chunk - carried;
  const int32_t read = ReadFully(context->stream, context->textBuffer + carried, wholeChunk);
  // A sequence carried out of a chunk that ended the document exactly is
  // its last text and still goes out; anything else ends here.
  if (read == 0 && carried == 0) return EndOfStream(call);
  context->carryLength = 0;

  const bool shortRead = read < wholeChunk;
  const TextChunk chunk{context->textBuffer,
                        read + carried,
                        shortRead,
                        EndsDocument(context, read, shortRead),
                        false,
                        0};
  const ChunkOutcome outcome = ConvertUtf7Chunk(chunk, &call.output);
  return FinishChunkCall(call, read, outcome);
}

}  // namespace tq
