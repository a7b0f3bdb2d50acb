// token_stream.cpp - walking and checking TokenStream records.
#include "toolkit/token_stream.h"

#include "tq/tokens.h"

namespace tqhost {

// Holds the full record check and the wording of its faults, behind the quick check in the header.
// CheckRecordFully decides on any record the quick check does not accept and reports a bad one as
// plain numbers in a WalkFault. WalkTokenStream collects the good records and has
// DescribeWalkFault build a string only after the walk has stopped.
const char *RecordName(uint8_t type) {
  switch (type) {
    case TQ_RECORD_TEXT:
      return "Text";
    case TQ_RECORD_TAB_STOPS:
      return "TabStops";
    case TQ_RECORD_TAB:
      return "Tab";
    case TQ_RECORD_PAGE_BREAK:
      return "PageBreak";
    case TQ_RECORD_PARAGRAPH_END:
      return "ParagraphEnd";
    case TQ_RECORD_LINE_END:
      return "LineEnd";
    case TQ_RECORD_DOCUMENT_START:
      return "DocumentStart";
    case TQ_RECORD_PAGE_SETUP:
      return "PageSetup";
    case TQ_RECORD_CHARSET:
      return "Charset";
    default:
      return nullptr;
  }
}

// `at` must not exceed `size`. *record is written only on success.
bool CheckRecordFully(const uint8_t *data, size_t size, size_t at, TokenRecord *record,
                      WalkFault *fault) {
  const size_t left = size - at;
  // Returns false so that each failed check can record its place and leave in one statement.
  const auto stop = [&](WalkFault::Kind kind) {
    fault->kind = kind;
    fault->offset = at;
    fault->left = left;
    return false;
  };
  if (left < TQ_RECORD_PREFIX_SIZE) return stop(WalkFault::kShortPrefix);
  const uint8_t type = data[at];
  const uint32_t length = Le32(data + at + 1);
  // Set before the remaining checks, so a good record also leaves its type and length here; only
  // `kind` marks a fault.
  fault->type = type;
  fault->length = length;
  const uint32_t fixed = FixedRecordLength(type);
  // A fixed length of 0 stands for both text and unknown types, hence the separate test for text.
  if (type != TQ_RECORD_TEXT && fixed == 0) return stop(WalkFault::kUnknownType);
  if (length > left) return stop(WalkFault::kOverrun);
  uint64_t expected = fixed;
  size_t payload = TQ_RECORD_PREFIX_SIZE;
  if (type == TQ_RECORD_TEXT) {
    if (length < TQ_TEXT_RECORD_OVERHEAD + 1) return stop(WalkFault::kShortText);
    // With a 9-byte overhead, a count of 3 asks for a length of 12.
    expected = uint64_t{TQ_TEXT_RECORD_OVERHEAD} + Le32(data + at + TQ_RECORD_PREFIX_SIZE);
    payload = TQ_TEXT_RECORD_OVERHEAD;
  }
  if (length != expected) {
    fault->expected = expected;
    return stop(WalkFault::kWrongLength);
  }
  *record = TokenRecord{type, at, length, data + at + payload, length - payload};
  return true;
}

std::string DescribeWalkFault(const WalkFault &fault) {
  std::string where = "record at offset " + std::to_string(fault.offset);  // moved out at the end
  // After kShortPrefix the type was never read from this record, so that message leaves the name
  // out.
  const char *name = RecordName(fault.type);
  const std::string named = where + " (" + (name != nullptr ? name : "?") + ")";
  switch (fault.kind) {
    case WalkFault::kNone:
      return "";
    case WalkFault::kShortPrefix:
      return where + ": only " + std::to_string(fault.left) + " bytes left";
    case WalkFault::kUnknownType:
      return where + ": unknown type " + std::to_string(fault.type);
    case WalkFault::kOverrun:
      return named + " claims " + std::to_string(fault.length) + " bytes, " +
             std::to_string(fault.left) + " left";
    case WalkFault::kShortText:
      return where + ": text record of length " + std::to_string(fault.length);
    case WalkFault::kWrongLength:
      return named + " has length " + std::to_string(fault.length) + ", expected " +
             std::to_string(fault.expected);
  }
  return where;
}

bool WalkTokenStream(const uint8_t *data, size_t size, std::vector<TokenRecord> *records,
                     std::string *error) {
  WalkFault fault;
  // Records visited before a fault stay in *records.
  const bool whole = VisitTokenStream(
      data, size,
      [records](const TokenRecord &record) {
        if (records != nullptr) records->push_back(record);
      },
      &fault);
  // *error is left untouched when the whole stream is good, an empty one included.
  if (!whole) *error = DescribeWalkFault(fault);
  return whole;
}

}  // namespace tqhost
