// unicode_fill.cpp - the Unicode path: UTF-8 text, read as it stands,
// four-byte Unicode text that the host converts to UTF-8 chunk by chunk, and
// UTF-16 text that the path converts to UTF-8 itself.
//
// One fill call writes the header on the document's first output, then
// refills textBuffer and splits it into text runs, tabs and line ends until
// nine tenths of the host's buffer are used or the text ends. State that
// must survive the call (text not yet split, a character cut by the end of
// the text, whether the output filled up) lives in the UnicodeContext, so
// the next call goes on exactly where this one stopped.
#include "unicode/unicode_fill.h"

#include <cstring>

#include "core/byte_scan.h"
#include "core/records.h"
#include "core/stream_io.h"
#include "core/swar.h"
#include "unicode/utf16.h"
#include "unicode/utf8_scan.h"

namespace {

using tq::kCarriageReturn;
using tq::kLineFeed;
using tq::kTab;

// Arguments of the host's conversion: the target selector and the byte
// that stands in for what cannot be converted.
constexpr int32_t kConvertTarget = 100;
constexpr int32_t kConvertReplacement = 63;
constexpr uint32_t kUnitSize = 4;

bool IsTabOrLineEnd(uint8_t byte) {
  return byte == kTab || byte == kLineFeed || byte == kCarriageReturn;
}

// Reads raw four-byte text and has the host convert it into `destination`.
// The raw read is whole units: a short read in the middle of the stream
// would otherwise shift every later unit, and a partial unit at the very
// end of the document has no character to give.
uint32_t ConvertRaw(UnicodeContext *unicode, uint8_t *destination, uint32_t room) {
  const auto got = static_cast<uint32_t>(
      tq::ReadFully(unicode->stream, unicode->rawBuffer, tq::kUnicodeRawSize));
  unicode->refillFilled = got == tq::kUnicodeRawSize ? 1 : 0;
  const uint32_t whole = got - got % kUnitSize;
  if (whole == 0) return 0;

  HostServices *const host = unicode->host;
  const int32_t savedCharset = host->sourceCharset;
  ConvertSpan source{unicode->rawBuffer, whole};
  ConvertSpan target{destination, room};
  host->sourceCharset = TQ_CHARSET_UTF8;
  // swapBytes stays as set: it describes the document, not this one call.
  host->swapBytes = unicode->byteOrderMode == tq::kByteOrderBigEndian ? 1 : 0;
  host->ConvertUnicode(host, kConvertTarget, &source, &target, kConvertReplacement);
  host->sourceCharset = savedCharset;
  // A host that claims more than the room cannot have written it there.
  return target.length < room ? target.length : room;
}

// Reads raw UTF-16 after the units the last refill left and converts what
// fits into `destination`. Units it cannot convert yet (a high surrogate
// whose partner may come with the next read, a character without room)
// stay at the front of rawBuffer. A read that comes up short is the end of
// the document: a lone high surrogate there becomes '?', and an odd byte
// left over is dropped, as a partial four-byte unit is.
uint32_t ConvertUtf16(UnicodeContext *unicode, uint8_t *destination, uint32_t room) {
  uint8_t *const raw = unicode->rawBuffer;
  const auto pending = static_cast<uint32_t>(unicode->rawPending);
  const uint32_t wanted = tq::kUnicodeRawSize - pending;
  const auto got = static_cast<uint32_t>(
      tq::ReadFully(unicode->stream, raw + pending, static_cast<int32_t>(wanted)));
  const bool ended = got < wanted;
  const uint32_t available = pending + got;

  const bool bigEndian = unicode->byteOrderMode == tq::kByteOrderUtf16BigEndian;
  const tq::Utf16Conversion done =
      tq::Utf16ToUtf8(raw, available, bigEndian, ended, destination, room);
  const uint32_t left = available - done.consumed;
  if (left != 0) std::memmove(raw, raw + done.consumed, left);
  unicode->rawPending = static_cast<int32_t>(left);
  // More text follows unless the stream has ended and no whole unit is left.
  unicode->refillFilled = !ended || left >= 2 ? 1 : 0;
  return done.written;
}

bool IsFourByteMode(int32_t mode) {
  return mode == tq::kByteOrderBigEndian || mode == tq::kByteOrderLittleEndian;
}

// The four-byte units behind UTF-8 text that the host converted: the host
// turns each unit into one character (its replacement byte for a unit that
// is no character), and every character has one byte outside 80-BF.
int64_t Utf32SourceBytes(const uint8_t *from, const uint8_t *to) {
  int64_t characters = 0;
  for (; to - from >= 8; from += 8) {
    const uint64_t word = tq::swar::Load(from);
    // The top bit of each byte 80-BF: set, with the next bit clear.
    const uint64_t follow = word & ~(word << 1) & tq::swar::kHighBits;
    // One bit at most a byte, at its top: the multiply adds the eight
    // bytes into the top one (a popcount would be a library call on a
    // target without the instruction).
    characters += 8 - static_cast<int64_t>(((follow >> 7) * 0x0101010101010101ull) >> 56);
  }
  for (; from < to; ++from) characters += (*from & 0xC0) != 0x80;
  return int64_t{kUnitSize} * characters;
}

// The document bytes behind the text from `from` to `to`, as the percent
// counts them: the text itself in UTF-8, the raw units it came from
// otherwise.
int64_t InputBytes(const UnicodeContext *unicode, const uint8_t *from, const uint8_t *to) {
  const int32_t mode = unicode->byteOrderMode;
  if (tq::IsUtf16Mode(mode)) return tq::Utf16SourceBytes(from, to);
  if (IsFourByteMode(mode)) return Utf32SourceBytes(from, to);
  return to - from;
}

}  // namespace

namespace tq {

uint32_t UnicodeRefill(UnicodeContext *unicode) {
  uint8_t *const text = unicode->textBuffer;
  const auto carried = static_cast<uint32_t>(unicode->carryLength);
  if (carried != 0) std::memmove(text, unicode->readPtr, carried);
  uint8_t *const destination = text + carried;
  const uint32_t room = tq::kUnicodeTextSize - carried;

  uint32_t count;
  const int32_t mode = unicode->byteOrderMode;
  if (IsFourByteMode(mode)) {
    count = ConvertRaw(unicode, destination, room);
  } else if (tq::IsUtf16Mode(mode)) {
    count = ConvertUtf16(unicode, destination, room);
  } else {
    count = static_cast<uint32_t>(
        tq::ReadFully(unicode->stream, destination, static_cast<int32_t>(room)));
    unicode->refillFilled = count == room ? 1 : 0;
  }

  unicode->bytesRead += count;
  unicode->readPtr = text;
  unicode->readEnd = destination + count;
  unicode->carryLength = 0;
  return count;
}

void UnicodeSplitChunk(UnicodeContext *unicode, bool textEnded) {
  // A character cut by the end of the text waits for the refill; there is
  // nothing before it left to split.
  if (unicode->carryLength != 0) return;

  HostServices *const host = unicode->host;
  const auto charLength = host->CharLength;
  // A host with the UTF-8 lengths by the lead byte: the walk measures the
  // characters itself and skips whole blocks of one-byte characters.
  const utf8::ScanForm scan =
      (host->hostFlags & TQ_HOSTFLAG_UTF8_LENGTHS) != 0 ? utf8::ChosenScan() : nullptr;
  // UTF-8 that the reader converted from UTF-16 itself is well-formed: the
  // walk by lead bytes stops at the first tab or line end there, and at a
  // limit inside a character, at that character's end.
  const utf8::FindStopForm findStop =
      scan != nullptr && tq::IsUtf16Mode(unicode->byteOrderMode) ? utf8::ChosenFindStop() : nullptr;
  const uint8_t *p = unicode->readPtr;
  const uint8_t *const end = unicode->readEnd;
  // A byte-order mark is skipped where the document begins, and only there:
  // nothing split yet. Anywhere else U+FEFF is a character of the text (a
  // zero-width no-break space, or the mark of a second file joined to the
  // first), wherever a refill or a full output left the split to begin.
  // The mark's bytes count as consumed.
  if (unicode->bytesProcessed == 0 && end - p >= 3 && p[0] == 0xEF && p[1] == 0xBB &&
      p[2] == 0xBF) {
    unicode->bytesProcessed = InputBytes(unicode, p, p + 3);
    p += 3;
  }
  const uint8_t *const chunkStart = p;
  const uint8_t *runStart = p;

  uint8_t *out = unicode->outCursor;
  uint8_t *const outStart = unicode->outStart;
  const uint64_t budget = unicode->outBudget;
  const uint64_t outSize = unicode->outSize;
  const auto fits = [&](uint64_t recordSize) {
    return static_cast<uint64_t>(out - outStart) + recordSize <= outSize;
  };

  // Set when a record would end past the buffer: the first byte not written.
  const uint8_t *unwritten = nullptr;
  int32_t carry = 0;

  while (p < end && carry == 0) {
    // The budget test before every byte, as one bound for the whole run:
    // the run may take a character starting anywhere before `limit`.
    const auto used = static_cast<uint64_t>(out - outStart);
    if (used >= budget) break;
    const uint64_t allowed = budget - used;
    const uint8_t *const limit =
        allowed < static_cast<uint64_t>(end - runStart) ? runStart + allowed : end;
    if (p >= limit) break;

    // One character at a time, as the host measures them, up to the next
    // tab or line end that begins a character. The stop test rides along
    // with the host's call, which costs far more than it does, and judges
    // only the first byte of each character, as a walk by characters must.
    // With the lengths the flag declares, the scan stops at the same place.
    int32_t length = 0;
    if (findStop != nullptr) {
      p = findStop(p, limit);
      if (p == limit) {
        while (p < end && (*p & 0xC0) == 0x80) ++p;
      }
    } else if (scan != nullptr) {
      p = scan(p, limit, &length);
    } else {
      while (p < limit) {
        if (*p <= kCarriageReturn) [[unlikely]] {
          if (IsTabOrLineEnd(*p)) break;
        }
        length = charLength(host, p, TQ_CHARSET_UTF8);
        // The host knows no length for this byte: it stands for itself.
        if (length <= 0) length = 1;
        p += length;
      }
    }
    if (p >= limit) {
      // A character that the end of the text cuts can only be the last one,
      // and it is carried from where it starts. Otherwise the run reached
      // its bound, and the split ends there. Once the document has ended no
      // refill can complete it: its first byte stands for itself (the host
      // decodes it as it decodes any byte that begins no character) and the
      // bytes after it are split again, so that no text behind a stray lead
      // byte is lost.
      if (p > end) {
        p -= length;
        if (textEnded) {
          ++p;
          continue;
        }
        carry = static_cast<int32_t>(end - p);
      }
      break;
    }

    const auto runLength = static_cast<uint32_t>(p - runStart);
    if (runLength != 0) {
      if (!fits(TQ_TEXT_RECORD_OVERHEAD + uint64_t{runLength})) {
        unwritten = runStart;
        break;
      }
      out = tq::WriteShortTextRecord(out, runStart, runLength);
    }
    if (*p == kTab) {
      if (!fits(TQ_TAB_RECORD_SIZE)) {
        unwritten = p;
        break;
      }
      out = tq::WriteTabRecord(out);
      ++p;
    } else {
      if (p + 1 == end && unicode->refillFilled != 0) {
        // Its partner may begin the next refill: carried like a cut
        // character, so that CR LF and LF CR count once there too.
        runStart = p;
        carry = 1;
        break;
      }
      if (!fits(TQ_MARK_RECORD_SIZE)) {
        unwritten = p;
        break;
      }
      out = tq::WriteMarkRecord(out, TQ_RECORD_LINE_END);
      // CR LF and LF CR are one line end.
      const uint8_t partner = *p == kCarriageReturn ? kLineFeed : kCarriageReturn;
      p += p + 1 < end && p[1] == partner ? 2 : 1;
    }
    runStart = p;
  }

  if (unwritten == nullptr && p != runStart) {
    const auto runLength = static_cast<uint32_t>(p - runStart);
    if (fits(TQ_TEXT_RECORD_OVERHEAD + uint64_t{runLength})) {
      out = tq::WriteShortTextRecord(out, runStart, runLength);
    } else {
      unwritten = runStart;
    }
  }

  // The stop position as a cursor into the context's own buffer.
  uint8_t *const text = unicode->textBuffer;
  const auto cursorAt = [text](const uint8_t *at) { return text + (at - text); };
  unicode->outCursor = out;
  if (unwritten != nullptr) {
    // Whatever was not written is split again by the next call, a cut
    // character included, so no carry is recorded behind it.
    unicode->bytesProcessed += InputBytes(unicode, chunkStart, unwritten);
    unicode->readPtr = cursorAt(unwritten);
    unicode->outputFull = 1;
    return;
  }
  unicode->bytesProcessed += InputBytes(unicode, chunkStart, p);
  if (static_cast<uint64_t>(out - outStart) >= budget) {
    unicode->readPtr = cursorAt(p);
    unicode->outputFull = 1;
  }
  if (carry != 0) {
    unicode->readPtr = cursorAt(p);
    unicode->carryLength = carry;
  }
}

FillResult UnicodeFillBuffer(UnicodeContext *unicode, uint8_t *buffer, uint32_t bufferSize) {
  if (unicode == nullptr) return NothingWritten(TQ_STATUS_NO_CONTEXT);

  // In 64 bits: the 32-bit product wraps for buffers above about 477 MB.
  const auto budget = static_cast<uint32_t>(uint64_t{bufferSize} * 9 / 10);
  const bool headerDue = unicode->bytesRead == 0;
  if ((headerDue && bufferSize < TQ_UNICODE_HEADER_SIZE) || budget == 0) {
    return NothingWritten(TQ_STATUS_BUFFER_TOO_SMALL);
  }

  unicode->outBudget = budget;
  unicode->outSize = bufferSize;
  unicode->outStart = buffer;
  unicode->outCursor = buffer;
  if (headerDue) unicode->outCursor = tq::WriteUnicodeHeader(buffer);

  int32_t percent;
  bool textEnded = false;
  for (;;) {
    if (unicode->outputFull != 0) {
      unicode->outputFull = 0;
    } else if (UnicodeRefill(unicode) == 0) {
      // The text has ended. What the last split carried is split once more
      // as the text's end: a line end carried to meet its partner is still
      // one, and a character that the end cuts gives its bytes one by one.
      if (unicode->readPtr == unicode->readEnd) {
        percent = 100;
        break;
      }
      unicode->refillFilled = 0;
      textEnded = true;
    }
    UnicodeSplitChunk(unicode, textEnded);
    textEnded = false;
    percent = tq::PercentOf(unicode->bytesProcessed, unicode->documentSize);
    // UTF-16 and four-byte text are counted by the units behind their
    // characters, which a host that measures characters otherwise can
    // outrun (bytes it took for the rest of a character count no units).
    // Whatever the host measured, 100 comes only when no text is left: none
    // waiting in the buffer or carried, and for four-byte text a raw read
    // that came up short (or the refill that gives 0).
    if (percent >= 100 &&
        (unicode->outputFull != 0 || unicode->carryLength != 0 ||
         (IsFourByteMode(unicode->byteOrderMode) && unicode->refillFilled != 0))) {
      percent = 99;
    }
    if (unicode->outputFull != 0 || percent >= 100) break;
  }

  if (unicode->outputFull != 0 && unicode->outCursor == buffer) {
    // Not even the first record fits. The text stays where it is, so a
    // call with a larger buffer goes on from here.
    return NothingWritten(TQ_STATUS_BUFFER_TOO_SMALL);
  }
  return {TQ_STATUS_OK, static_cast<int32_t>(unicode->outCursor - buffer), percent};
}

}  // namespace tq
