// byte_text.cpp - the scan of single-byte text, the whole-chunk run of the
// lead-byte charsets, and the one place where a run that does not fit is
// given back or cut.
//
// Single-byte text is scanned two ways that write the same records: with a
// search per run (ConvertScanned: filtered text, and buffers with little
// room), and, for unfiltered text in a buffer with room for lines,
// with a list of a stretch's control bytes that the walk goes through
// without a branch per run that depends on the line lengths
// (ConvertUnfiltered).
//
// Room rules, in the order they apply:
//   - A text run ended by a run-end byte must leave its record before the
//     reserve (the last 100 bytes), so that the tab, line-end or page-break
//     record after it always fits. Filtered runs, and the final run of a
//     chunk, only have to end inside the buffer.
//   - A run that does not fit goes back to the stream with the rest of the
//     chunk when this call has written something (the header counts).
//   - When nothing is written yet, the run is cut to what fits, between
//     whole characters, so that every call makes progress; a call that cannot
//     write even one character is stuck and reports so.
#include "bytetext/byte_text.h"

#include <bit>
#include <cstring>

#include "bytetext/control_filter.h"
#include "bytetext/scan_kernel.h"
#include "core/context.h"
#include "core/records.h"
#include "tq/tqtext.h"

namespace tq {
namespace {

constexpr ptrdiff_t kTextOverhead = TQ_TEXT_RECORD_OVERHEAD;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kFormFeed = 0x0C;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kEndOfFile = 0x1A;

// Character widths of a lead-byte charset.
struct CharacterRule {
  HostServices *host;
  int32_t charset;

  // The width of the character at p, with `left` bytes from p to the end of
  // the text; it may be more than `left` when the text cuts the character.
  int32_t WidthAt(const uint8_t *p, int32_t left) const {
    const uint8_t lead = p[0];
    if (charset != TQ_CHARSET_GB18030) return host->IsLeadByte(host, lead, charset) != 0 ? 2 : 1;
    if (lead < 0x81 || lead == 0xFF) return 1;
    if (left == 1) return 2;
    const uint8_t trail = p[1];
    return (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFE) ? 2 : 4;
  }
};

int32_t CompleteCharacters(const CharacterRule &rule, const uint8_t *bytes, int32_t length) {
  int32_t at = 0;
  while (at < length) {
    const int32_t width = rule.WidthAt(bytes + at, length - at);
    if (width > length - at) break;
    at += width;
  }
  return at;
}

// Where a run went: the write position after it, and how many of its bytes
// were converted (all of them, a cut prefix, 0 when the run goes back) or -1
// when not even one character can be written.
struct Placement {
  uint8_t *position;
  int32_t taken;
};

// The bytes of a character of `width` bytes at `at` that pass the filter:
// a multi-byte character is never cut into, a single byte is judged.
inline int32_t PassingBytes(const uint8_t *at, int32_t width, const KeepTable &keep) {
  return width > 1 ? width : keep[*at];
}

// FilterIntoRecord for a run of whole lead-byte characters.
FilteredText FilterCharactersIntoRecord(uint8_t *record, const uint8_t *end, const uint8_t *run,
                                        int32_t length, const CharacterRule &rule,
                                        const KeepTable &keep) {
  const ptrdiff_t space = (end - record) - kTextOverhead;
  uint8_t *const text = record + kTextOverhead;
  int32_t kept = 0;
  int32_t at = 0;
  while (at < length) {
    const int32_t width = rule.WidthAt(run + at, length - at);
    if (width > length - at) break;
    const int32_t passing = PassingBytes(run + at, width, keep);
    if (passing > 0) {
      if (kept + passing > space) break;
      std::memcpy(text + kept, run + at, static_cast<size_t>(passing));
      kept += passing;
    }
    at += width;
  }
  return {at, kept};
}

// The longest prefix of whole characters (single bytes without a rule) whose
// text, after the filter when `keep` is given, fits into `space` bytes; the
// text byte count goes to *text.
int32_t FittingPrefix(const uint8_t *run, int32_t length, const CharacterRule *rule,
                      const KeepTable *keep, ptrdiff_t space, ptrdiff_t *text) {
  if (rule == nullptr && keep == nullptr) {
    // Every byte is a character and costs one byte of room.
    const auto taken = static_cast<int32_t>(space < length ? (space > 0 ? space : 0) : length);
    *text = taken;
    return taken;
  }
  int32_t taken = 0;
  ptrdiff_t used = 0;
  while (taken < length) {
    const int32_t width = rule != nullptr ? rule->WidthAt(run + taken, length - taken) : 1;
    if (width > length - taken) break;
    const ptrdiff_t cost = keep != nullptr ? PassingBytes(run + taken, width, *keep) : width;
    if (used + cost > space) break;
    used += cost;
    taken += width;
  }
  *text = used;
  return taken;
}

// A TextRecord of the first n bytes of the run; `inPlace`: the scan has
// already copied them to where the record's text goes.
inline uint8_t *WriteRun(uint8_t *position, const uint8_t *run, int32_t n, bool inPlace) {
  const auto count = static_cast<uint32_t>(n);
  return inPlace ? WriteTextRecordHead(position, count) + count
                 : WriteTextRecord(position, run, count);
}

// Writes a run as one TextRecord (through the filter when it is on) where
// that record ends inside the buffer; otherwise gives it back or, with
// nothing written yet, cuts it to the buffer's end.
Placement PlaceRun(const uint8_t *run, int32_t length, const CharacterRule *rule,
                   const KeepTable *keep, bool inPlace, const OutputSpan &output,
                   uint8_t *position) {
  const ptrdiff_t space = (output.end - position) - kTextOverhead;
  if (keep != nullptr) {
    const FilteredText text =
        rule != nullptr
            ? FilterCharactersIntoRecord(position, output.end, run, length, *rule, *keep)
            : FilterIntoRecord(position, output.end, run, length, *keep);
    if (text.taken == length) return {CloseFilteredRecord(position, text.kept), length};
  } else if (length <= space) {
    return {WriteRun(position, run, length, inPlace), length};
  }
  if (position != output.start) return {position, 0};

  ptrdiff_t text = 0;
  const int32_t taken = FittingPrefix(run, length, rule, keep, space, &text);
  if (taken == 0) return {position, -1};
  // The filter has already put the prefix's passing bytes in place: they are
  // the first ones it copied.
  const auto n = static_cast<int32_t>(text);
  if (keep != nullptr) return {CloseFilteredRecord(position, n), taken};
  return {WriteRun(position, run, n, inPlace), taken};
}

// The last run of a chunk, [runStart, runEnd), and the give-back: the chunk
// from `resume` on goes back, or from wherever the run had to stop.
ChunkOutcome FinishChunk(const TextChunk &chunk, const uint8_t *runStart, const uint8_t *runEnd,
                         const uint8_t *resume, const CharacterRule *rule, const KeepTable *keep,
                         bool inPlace, uint8_t *position, OutputSpan *output) {
  const auto length = static_cast<int32_t>(runEnd - runStart);
  // A lone 1A is the end-of-file mark of old editors, not text.
  if (length > 0 && !(length == 1 && *runStart == kEndOfFile)) {
    const Placement placed = PlaceRun(runStart, length, rule, keep, inPlace, *output, position);
    if (placed.taken < 0) return {chunk.length, true, false, -1, 0};
    position = placed.position;
    if (placed.taken < length) resume = runStart + placed.taken;
  }
  output->position = position;
  return {static_cast<int32_t>(chunk.bytes + chunk.length - resume), false, false, -1, 0};
}

constexpr ChunkOutcome kNeedsRest{0, false, true, -1, 0};

// Below this much room a buffer takes a few lines only, and takes them
// faster with a search per run than with a list of the stretch.
constexpr ptrdiff_t kListingRoom = 1024;

// The end of the chunk's first run when its first knownFree bytes hold no
// run end (an earlier call searched them, and this one reads them again):
// the search starts behind them; with `text`, the run's bytes are copied
// there, as CopyToRunEnd copies them. At most once per chunk, out of the
// scan's loop.
static_assert(kByteTextChunk <= INT16_MAX, "ChunkOutcome::lastRunEnd holds a chunk offset");

[[gnu::noinline]] const uint8_t *FirstRunEnd(const TextChunk &chunk, uint8_t *text) {
  const uint8_t *const end = chunk.bytes + chunk.length;
  const int32_t known = chunk.knownFree < chunk.length ? chunk.knownFree : chunk.length;
  const uint8_t *const stop = FindRunEnd(chunk.bytes + known, end);
  if (text != nullptr) std::memcpy(text, chunk.bytes, static_cast<size_t>(stop - chunk.bytes));
  return stop;
}

// The scan with a search per run: every filtered chunk, and unfiltered ones
// while the buffer has less than kListingRoom bytes of room.
ChunkOutcome ConvertScanned(const TextChunk &chunk, const KeepTable *keep, OutputSpan *output) {
  const bool filter = keep != nullptr;
  const uint8_t *const chunkEnd = chunk.bytes + chunk.length;
  uint8_t *const start = output->start;
  uint8_t *const end = output->end;
  uint8_t *out = output->position;
  const uint8_t *runStart = chunk.bytes;
  const uint8_t *runEnd = chunkEnd;  // the final run is [runStart, runEnd)
  const uint8_t *resume = chunkEnd;  // first byte that goes back
  bool inPlace = false;              // the run's bytes are already in its record
  const uint8_t *stop = nullptr;     // the last run end found

  while (runStart < chunkEnd) {
    const ptrdiff_t room = (end - out) - kOutputReserve;
    if (room <= 0) {
      if (out == start) return {chunk.length, true, false, -1, 0};
      runEnd = resume = runStart;
      break;
    }
    // While the buffer could take the rest of the chunk as one record, the
    // search copies each run to where its record's text goes: the text is
    // read once and copied once.
    inPlace = !filter && (end - out) - kTextOverhead >= chunkEnd - runStart;
    uint8_t *const text = inPlace ? out + kTextOverhead : nullptr;
    if (runStart == chunk.bytes && chunk.knownFree > 0) [[unlikely]] {
      stop = FirstRunEnd(chunk, text);
    } else {
      stop = inPlace ? CopyToRunEnd(text, runStart, chunkEnd) : FindRunEnd(runStart, chunkEnd);
    }
    if (stop == chunkEnd) break;

    if (const ptrdiff_t m = stop - runStart; m > 0) {
      const auto length = static_cast<int32_t>(m);
      if (filter) {
        uint8_t *const after = EmitFilteredRun(out, end, runStart, length, *keep);
        if (after == nullptr) {
          runEnd = resume = stop;  // FinishChunk gives it back or cuts it
          break;
        }
        out = after;
      } else if (m + kTextOverhead > room) {
        if (out != start) {
          runEnd = resume = runStart;
        } else {
          // Room for at least one byte: the call always makes progress.
          runEnd = resume = runStart + (m < room ? m : room);
        }
        break;
      } else {
        out = WriteRun(out, runStart, length, inPlace);
      }
    }

    const uint8_t *next = stop + 1;
    const uint8_t byte = *stop;
    // A CR that ends the bytes of a partial chunk may have its LF in the
    // rest.
    if (byte == kCarriageReturn && next == chunkEnd && chunk.partial) return kNeedsRest;
    if (byte == kCarriageReturn && next == chunkEnd && !chunk.endsDocument) {
      // The LF of a CR LF pair may begin the next chunk: the CR goes back
      // and is read again in front of it, so that the pair counts once.
      runStart = runEnd = resume = stop;
      break;
    }
    if (byte != kEndOfFile) {
      // Only a filtered record can have reached into the reserve this far.
      const ptrdiff_t size = byte == kTab ? TQ_TAB_RECORD_SIZE : TQ_MARK_RECORD_SIZE;
      if (end - out < size) {
        runStart = runEnd = resume = stop;
        break;
      }
      if (byte == kTab) {
        out = WriteTabRecord(out);
      } else if (byte == kFormFeed) {
        out = WriteMarkRecord(out, TQ_RECORD_PAGE_BREAK);
      } else {
        // CR LF is one line end, when both bytes are in this chunk.
        if (byte == kCarriageReturn && next < chunkEnd && *next == kLineFeed) ++next;
        out = WriteMarkRecord(out, TQ_RECORD_PARAGRAPH_END);
      }
    }
    runStart = next;
  }
  // Whatever reached the end of a partial chunk (the final run, or the
  // chunk used up) would go on with the chunk's rest.
  if (chunk.partial && resume == chunkEnd) return kNeedsRest;
  ChunkOutcome outcome =
      FinishChunk(chunk, runStart, runEnd, resume, nullptr, keep, inPlace, out, output);
  // Every way out of the loop leaves the give-back inside the run that the
  // last run end found closes, or at that end: no run end lies between
  // them. A stuck call gives the whole chunk back, runs before it included.
  if (stop != nullptr && !outcome.stuck) {
    outcome.lastRunEnd = static_cast<int16_t>(stop - chunk.bytes);
  }
  return outcome;
}

// The unfiltered scan: the same records, room rules and give-back as
// ConvertScanned, but the run ends come from ListControlBytes, a stretch
// of the chunk at a time, instead of a search per run, and every record is
// written with fixed-size stores. The stretch follows the output's room, so
// that a small buffer, which takes little of a chunk, lists little of it.
constexpr int32_t kLongestStretch = 1024;  // its list, 2 KiB, lies on the stack
constexpr int32_t kShortestStretch = 128;

// A run's text moves in one fixed block of this many bytes when both the
// chunk and the buffer reach that far, and the rest of a longer run after
// it; what is copied past the run's end is overwritten by the records after
// it or lies past the call's output.
constexpr int32_t kRunBlock = 96;

// The record each run end writes, as the eight bytes one store puts down,
// with its size in the last of them (past the record, so overwritten by
// what follows): tab, page break or paragraph end; 1A writes nothing.
struct MarkTable {
  uint8_t marks[0x20][8];
};

constexpr MarkTable MakeMarkTable() {
  MarkTable table{};
  for (int b = 0; b < 0x20; ++b) {
    uint8_t *const mark = table.marks[b];
    if (b == kTab) {
      mark[0] = TQ_RECORD_TAB;
      mark[1] = TQ_TAB_RECORD_SIZE;
      mark[7] = TQ_TAB_RECORD_SIZE;
    } else if (b == kFormFeed || b == kLineFeed || b == kCarriageReturn) {
      mark[0] = b == kFormFeed ? TQ_RECORD_PAGE_BREAK : TQ_RECORD_PARAGRAPH_END;
      mark[1] = TQ_MARK_RECORD_SIZE;
      mark[7] = TQ_MARK_RECORD_SIZE;
    }
  }
  return table;
}

constexpr MarkTable kMarks = MakeMarkTable();
static_assert(TQ_TAB_RECORD_SIZE <= 7 && TQ_MARK_RECORD_SIZE <= 7, "a mark's size rides in byte 7");

// The nine bytes in front of a TextRecord's n < 2^24 text bytes in two
// stores: type 0, the length 9 + n and n, each little-endian.
inline void PutTextHead(uint8_t *out, uint32_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t head =
        static_cast<uint64_t>(TQ_TEXT_RECORD_OVERHEAD + n) << 8 | static_cast<uint64_t>(n) << 40;
    std::memcpy(out, &head, sizeof head);
    out[8] = 0;
  } else {
    WriteTextRecordHead(out, n);
  }
}

ChunkOutcome ConvertUnfiltered(const TextChunk &chunk, OutputSpan *output) {
  const uint8_t *const bytes = chunk.bytes;
  const int32_t length = chunk.length;
  uint8_t *const start = output->start;
  uint8_t *const end = output->end;
  uint8_t *out = output->position;
  int32_t runStart = 0;
  int32_t runEnd = length;  // the final run is [runStart, runEnd)
  int32_t resume = length;  // first byte that goes back
  int32_t stop = -1;        // the last run end found, or length when the search ran out
  uint16_t found[kLongestStretch + 1 + kListSlack];  // a stretch from offset 0 has one more byte

  // Where a run of m bytes is written without a test beyond one: its record
  // leaves the reserve free, and the fixed block lands inside the buffer.
  const ptrdiff_t size = end - out;
  constexpr ptrdiff_t kBlockSlack = kRunBlock - kOutputReserve;
  const ptrdiff_t fastLimit = size - kOutputReserve - kTextOverhead;  // as an offset from out
  uint8_t *const fastEnd = out + (fastLimit > 0 ? fastLimit : 0);
  const int32_t blockSources = length - kRunBlock;  // runs from here on copy only their bytes
  static_assert(kBlockSlack <= 0, "the fixed block of a run that fits stays inside the buffer");

  // The first run is searched for on its own (behind the bytes that an
  // earlier call found free of run ends), and while the buffer could take
  // the whole chunk as one record the search copies it to where its
  // record's text goes: a chunk that is one run, a long line, is read once
  // and copied once. The list begins at the first run end.
  uint8_t *const text = (end - out) - kTextOverhead >= length ? out + kTextOverhead : nullptr;
  const uint8_t *const firstEnd = chunk.knownFree > 0 ? FirstRunEnd(chunk, text)
                                  : text != nullptr   ? CopyToRunEnd(text, bytes, bytes + length)
                                                      : FindRunEnd(bytes, bytes + length);
  int32_t listFrom = static_cast<int32_t>(firstEnd - bytes);
  const bool oneRunInPlace = text != nullptr && listFrom == length;
  bool finished = false;  // the walk stopped before the chunk's end
  while (!finished && listFrom < length) {
    // Whole blocks of the widest list, and the byte at offset 0 that it
    // takes on its own.
    const ptrdiff_t left = end - out;
    const int32_t stretch =
        (left >= kLongestStretch ? kLongestStretch
         : left <= kShortestStretch
             ? kShortestStretch
             : static_cast<int32_t>(left + kShortestStretch - 1) & -kShortestStretch) +
        (listFrom == 0 ? 1 : 0);
    const int32_t listTo = length - listFrom > stretch ? listFrom + stretch : length;
    const int32_t count = ListControlBytes(bytes, listFrom, listTo, found);
    for (int32_t i = 0; i < count;) {
      const int32_t at = found[i++];
      const uint8_t byte = bytes[at];
      if ((kRunEndMask >> byte & 1u) == 0) continue;
      const int32_t m = at - runStart;
      const uint8_t *const from = bytes + runStart;
      if (out + m < fastEnd && runStart <= blockSources) [[likely]] {
        // The record fits before the reserve (empty runs included, whose
        // head the run end's record overwrites), and so does the block.
        PutTextHead(out, static_cast<uint32_t>(m));
        std::memcpy(out + kTextOverhead, from, kRunBlock);
        if (m > kRunBlock) [[unlikely]] {
          std::memcpy(out + kTextOverhead + kRunBlock, from + kRunBlock,
                      static_cast<size_t>(m - kRunBlock));
        }
        // An empty run leaves no record: its head stays behind the cursor.
        out += m + kTextOverhead * static_cast<int32_t>(m != 0);
      } else {
        const ptrdiff_t room = (end - out) - kOutputReserve;
        if (room <= 0) {
          if (out == start) return {chunk.length, true, false, -1, 0};
          runEnd = resume = runStart;
          finished = true;
          break;
        }
        if (m > 0 && m + kTextOverhead > room) {
          // Room for at least one byte when nothing is written yet: the
          // call always makes progress.
          runEnd = resume =
              out != start ? runStart : runStart + (m < room ? m : static_cast<int32_t>(room));
          stop = at;
          finished = true;
          break;
        }
        if (m > 0) out = WriteTextRecord(out, from, static_cast<uint32_t>(m));
      }
      stop = at;

      const int32_t next = at + 1;
      uint8_t after = 0;
      if (next == length) [[unlikely]] {
        // A CR that ends the bytes of a partial chunk may have its LF in
        // the rest; the LF of a CR LF pair may begin the next chunk: the CR
        // goes back and is read again in front of it, so that the pair
        // counts once.
        if (byte == kCarriageReturn && chunk.partial) return kNeedsRest;
        if (byte == kCarriageReturn && !chunk.endsDocument) {
          runStart = runEnd = resume = at;
          finished = true;
          break;
        }
      } else {
        after = bytes[next];
      }
      // CR LF is one line end, when both bytes are in this chunk.
      const int32_t pair = byte == kCarriageReturn && after == kLineFeed ? 1 : 0;
      const uint8_t *const mark = kMarks.marks[byte];
      std::memcpy(out, mark, 8);
      out += mark[7];
      runStart = next + pair;
    }
    listFrom = listTo > runStart ? listTo : runStart;
  }
  if (!finished && runStart < length) {
    // The rest of the chunk holds no run end: the final run.
    const ptrdiff_t room = (end - out) - kOutputReserve;
    if (room <= 0) {
      if (out == start) return {chunk.length, true, false, -1, 0};
      runEnd = resume = runStart;
    } else {
      stop = length;
    }
  }
  // Whatever reached the end of a partial chunk (the final run, or the
  // chunk used up) would go on with the chunk's rest.
  if (chunk.partial && resume == length) return kNeedsRest;
  ChunkOutcome outcome = FinishChunk(chunk, bytes + runStart, bytes + runEnd, bytes + resume,
                                     nullptr, nullptr, oneRunInPlace, out, output);
  if (stop >= 0 && !outcome.stuck) outcome.lastRunEnd = static_cast<int16_t>(stop);
  return outcome;
}

// Characters are at most four bytes wide, so the whole characters of a
// chunk cover all of it but at most its last three bytes.
constexpr int32_t kMaxCutTail = 3;

ChunkOutcome ConvertLeadByte(const TextChunk &chunk, const CharacterRule &rule,
                             const KeepTable *keep, OutputSpan *output) {
  // Without the filter a character costs its width in room. When the room
  // falls short of the chunk's whole characters by more than a character,
  // the run goes back or is cut to the room whatever the chunk's end holds,
  // and only the characters up to the room are measured: a small buffer
  // does not pay for walking the whole chunk on every call.
  const ptrdiff_t space = (output->end - output->position) - kTextOverhead;
  if (keep == nullptr && space >= 0 && space + 4 <= chunk.length - kMaxCutTail) {
    if (output->position != output->start) return {chunk.length, false, false, -1, 0};
    ptrdiff_t text = 0;
    const int32_t taken = FittingPrefix(chunk.bytes, chunk.length, &rule, nullptr, space, &text);
    if (taken == 0) return {chunk.length, true, false, -1, 0};
    output->position = WriteRun(output->position, chunk.bytes, taken, false);
    return {chunk.length - taken, false, false, -1, 0};
  }
  if (chunk.partial) return kNeedsRest;
  const int32_t complete = CompleteCharacters(rule, chunk.bytes, chunk.length);
  // A character cut by the end of the stream can never be completed: it is
  // dropped. Otherwise its bytes go back and begin the next chunk.
  const uint8_t *const resume = chunk.bytes + (chunk.shortRead ? chunk.length : complete);
  return FinishChunk(chunk, chunk.bytes, chunk.bytes + complete, resume, &rule, keep, false,
                     output->position, output);
}

}  // namespace

bool IsLeadByteCharset(int32_t charset) {
  return (charset >= TQ_CHARSET_SHIFT_JIS && charset <= TQ_CHARSET_UHC) ||
         charset == TQ_CHARSET_GB18030;
}

ChunkOutcome ConvertByteTextChunk(const TextChunk &chunk, HostServices *host, int32_t charset,
                                  bool filter, OutputSpan *output) {
  const KeepTable *const keep = filter ? &KeepTableFor(charset) : nullptr;
  if (IsLeadByteCharset(charset)) return ConvertLeadByte(chunk, {host, charset}, keep, output);
  if (keep == nullptr && output->end - output->position >= kListingRoom) {
    return ConvertUnfiltered(chunk, output);
  }
  return ConvertScanned(chunk, keep, output);
}

}  // namespace tq
