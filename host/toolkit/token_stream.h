// token_stream.h - reading the TokenStream that the reader writes into a
// host's output buffer: stepping from record to record by the length
// fields and checking each record's length against its type.
//
// Checking allocates nothing: a walk that meets a bad record stops with a
// WalkFault, a few numbers, and only DescribeWalkFault turns those into
// text. Every host of this tree walks output through here.
#ifndef TQ_HOST_TOOLKIT_TOKEN_STREAM_H
#define TQ_HOST_TOOLKIT_TOKEN_STREAM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/wire.h"
#include "tq/tokens.h"

namespace tqhost {

struct TokenRecord {
  uint8_t type;
  size_t offset;  // of the record's type byte in the walked bytes
  uint32_t length;
  // The payload after the type and length: for a TextRecord the text bytes
  // alone (after the byte count), otherwise everything after the prefix.
  const uint8_t *payload;
  size_t payloadLength;
};

// Why a walk stopped at a record.
struct WalkFault {
  enum Kind : uint8_t {
    kNone,
    kShortPrefix,  // fewer bytes left than a type and a length
    kUnknownType,
    kOverrun,      // the length runs past the end
    kShortText,    // a TextRecord too short to hold a byte
    kWrongLength,  // a length that the record's type does not have
  };
  Kind kind = kNone;
  size_t offset = 0;  // of the record's type byte
  uint8_t type = 0;
  uint32_t length = 0;    // the record's length field
  uint64_t expected = 0;  // kWrongLength: the length its type has
  size_t left = 0;        // bytes from `offset` to the end
};

// The record kind's name ("Text", "LineEnd", ...), or null for a type byte
// that no record has.
const char *RecordName(uint8_t type);

// The whole check of the record at `at`, fault finding included (what
// CheckRecord falls back to for anything but a good record).
bool CheckRecordFully(const uint8_t *data, size_t size, size_t at, TokenRecord *record,
                      WalkFault *fault);

// The total length of a fixed-size record kind by its type byte; 0 for the
// TextRecord (its byte count decides) and for bytes that name no kind.
constexpr uint32_t FixedRecordLength(uint8_t type) {
  switch (type) {
    case TQ_RECORD_TAB_STOPS:
      return TQ_TAB_STOPS_RECORD_SIZE;
    case TQ_RECORD_TAB:
      return TQ_TAB_RECORD_SIZE;
    case TQ_RECORD_PAGE_BREAK:
    case TQ_RECORD_PARAGRAPH_END:
    case TQ_RECORD_LINE_END:
      return TQ_MARK_RECORD_SIZE;
    case TQ_RECORD_DOCUMENT_START:
      return TQ_DOCUMENT_START_RECORD_SIZE;
    case TQ_RECORD_PAGE_SETUP:
      return TQ_PAGE_SETUP_RECORD_SIZE;
    case TQ_RECORD_CHARSET:
      return TQ_CHARSET_RECORD_SIZE;
    default:
      return 0;
  }
}

// FixedRecordLength for every byte, as a table: the walk looks a type up
// instead of branching on it, since text and structure records alternate
// in no pattern a branch predictor can follow.
struct FixedRecordLengths {
  uint8_t bytes[256];
  constexpr FixedRecordLengths() : bytes() {
    for (int type = 0; type < 256; ++type) {
      bytes[type] = static_cast<uint8_t>(FixedRecordLength(static_cast<uint8_t>(type)));
    }
  }
};
inline constexpr FixedRecordLengths kFixedRecordLengths;

// The length that the record at `bytes` must have by its type (and text
// count), or 0 when no length is good: a type without records, an empty
// TextRecord. Reads 9 bytes. Branch-free, since text and structure records
// alternate in no pattern that a branch predictor can follow.
inline uint64_t ExpectedRecordLength(const uint8_t *bytes) {
  const uint8_t type = bytes[0];
  const uint32_t count = Le32(bytes + TQ_RECORD_PREFIX_SIZE);
  const uint64_t textMask =
      uint64_t{0} - static_cast<uint64_t>(type == TQ_RECORD_TEXT && count != 0);
  return kFixedRecordLengths.bytes[type] | ((uint64_t{TQ_TEXT_RECORD_OVERHEAD} + count) & textMask);
}

// The short way of the check: the length of the record at `bytes`, which
// has `left` >= 9 bytes from its start, when it is the length its type (and
// text count) asks and fits; 0 when the record needs the full check (no
// length is good, ExpectedRecordLength's 0, or another one is).
inline uint32_t QuicklyCheckedLength(const uint8_t *bytes, size_t left) {
  const uint32_t length = Le32(bytes + 1);
  return length == ExpectedRecordLength(bytes) && length <= left ? length : 0;
}

// Checks the record at `at` (below `size`) of the `size` bytes at `data`.
// True with the record in *record, or false with the reason in *fault. A
// good record with room for a text count after its start takes the short
// way here; the last few bytes and every fault go to CheckRecordFully.
inline bool CheckRecord(const uint8_t *data, size_t size, size_t at, TokenRecord *record,
                        WalkFault *fault) {
  const size_t left = size - at;
  if (left >= TQ_TEXT_RECORD_OVERHEAD) {
    const uint8_t *bytes = data + at;
    if (const uint32_t length = QuicklyCheckedLength(bytes, left); length != 0) {
      const size_t head =
          bytes[0] == TQ_RECORD_TEXT ? TQ_TEXT_RECORD_OVERHEAD : TQ_RECORD_PREFIX_SIZE;
      *record = TokenRecord{bytes[0], at, length, bytes + head, length - head};
      return true;
    }
  }
  return CheckRecordFully(data, size, at, record, fault);
}

// A one-line reason for a fault: "record at offset 14: unknown type 99".
std::string DescribeWalkFault(const WalkFault &fault);

// Walks `size` bytes at `data`, calling visit(const TokenRecord &) for each
// good record in order. Stops at the first bad record with false and the
// reason in *fault; allocates nothing.
template <typename Visit>
bool VisitTokenStream(const uint8_t *data, size_t size, Visit &&visit, WalkFault *fault) {
  TokenRecord record;
  for (size_t at = 0; at < size; at += record.length) {
    if (!CheckRecord(data, size, at, &record, fault)) return false;
    visit(record);
  }
  return true;
}

// The walk of VisitTokenStream, counting the records into *count (added to
// it) instead of handing them out: a host's check of an output it only
// passes on. The walk is one chain of loads, each record's start read from
// the one before, so the short way keeps the chain to a load and an add.
inline bool CountTokenStream(const uint8_t *data, size_t size, uint64_t *count, WalkFault *fault) {
  uint64_t records = 0;
  const uint8_t *at = data;
  const uint8_t *const end = data + size;
  // Before `roomy` a record has the room of a text count after its start.
  const uint8_t *const roomy =
      size >= TQ_TEXT_RECORD_OVERHEAD ? end - (TQ_TEXT_RECORD_OVERHEAD - 1) : data;
  bool whole = true;
  while (at < end) {
    while (at < roomy) {
      const uint32_t length = QuicklyCheckedLength(at, static_cast<size_t>(end - at));
      if (length == 0) break;
      at += length;
      ++records;
    }
    if (at == end) break;
    TokenRecord record;
    if (!CheckRecordFully(data, size, static_cast<size_t>(at - data), &record, fault)) {
      whole = false;
      break;
    }
    at += record.length;
    ++records;
  }
  *count += records;
  return whole;
}

// The bytes of a TokenStream that a walk has checked already: a
// Conversion checks every call's bytes before it hands them out, and the
// bytes of several checked calls joined are checked too. Their records are
// read again without a check.
struct CheckedStream {
  const uint8_t *data = nullptr;
  size_t size = 0;
};

// Calls visit(type, payload, payloadLength) for each record of `stream`
// in order, the payload as TokenRecord has it. One load of the type and
// one of the length a record: the records are known to be good.
template <typename Visit>
void ForEachCheckedRecord(CheckedStream stream, Visit &&visit) {
  const uint8_t *at = stream.data;
  const uint8_t *const end = stream.data + stream.size;
  while (at < end) {
    const uint8_t type = at[0];
    const uint32_t length = Le32(at + 1);
    const uint32_t head = type == TQ_RECORD_TEXT ? TQ_TEXT_RECORD_OVERHEAD : TQ_RECORD_PREFIX_SIZE;
    visit(type, at + head, static_cast<size_t>(length - head));
    at += length;
  }
}

// Walks `size` bytes at `data`. Fails with a one-line reason when a record
// has an unknown type, a length that its type does not have, or runs past
// the end; the records before it are kept in *records (when not null)
// either way.
bool WalkTokenStream(const uint8_t *data, size_t size, std::vector<TokenRecord> *records,
                     std::string *error);

}  // namespace tqhost

#endif  // TQ_HOST_TOOLKIT_TOKEN_STREAM_H
