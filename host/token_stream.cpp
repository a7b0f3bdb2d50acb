// token_stream.cpp - walking and checking TokenStream records.
#include "token_stream.h"

#include "tq/tokens.h"

namespace tqhost {

// Cuts a buffer of back-to-back records into TokenRecords that point into that buffer, so the
// bytes must outlive them. WalkTokenStream steps by each record's own length field, but only once
// the type is known, the length fits in the bytes left and it equals what the type asks for.
// RecordName doubles as the test for a known type: a kind named there but given no case in the
// walk is checked as a bare mark.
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

bool WalkTokenStream(const uint8_t *data, size_t size, std::vector<TokenRecord> *records,
                     std::string *error) {
  size_t at = 0;
  while (at < size) {
    const std::string where = "record at offset " + std::to_string(at);
    // The loop keeps `at` below `size`, so this subtraction cannot wrap.
    if (size - at < TQ_RECORD_PREFIX_SIZE) {
      *error = where + ": only " + std::to_string(size - at) + " bytes left";
      return false;
    }
    const uint8_t type = data[at];
    const uint32_t length = Le32(data + at + 1);
    if (RecordName(type) == nullptr) {
      *error = where + ": unknown type " + std::to_string(type);
      return false;
    }
    if (length > size - at) {
      *error = where + " (" + RecordName(type) + ") claims " + std::to_string(length) + " bytes, " +
               std::to_string(size - at) + " left";
      return false;
    }
    // 64 bits wide, so that a huge text count added to the overhead cannot wrap round to a small
    // length that would match.
    uint64_t expected = 0;
    size_t payload = TQ_RECORD_PREFIX_SIZE;
    switch (type) {
      case TQ_RECORD_TEXT:
        // Guarantees that the byte count read below lies inside the record, and refuses empty
        // text.
        if (length < TQ_TEXT_RECORD_OVERHEAD + 1) {
          *error = where + ": text record of length " + std::to_string(length);
          return false;
        }
        expected = uint64_t{TQ_TEXT_RECORD_OVERHEAD} + Le32(data + at + TQ_RECORD_PREFIX_SIZE);
        payload = TQ_TEXT_RECORD_OVERHEAD;
        break;
      case TQ_RECORD_TAB_STOPS:
        expected = TQ_TAB_STOPS_RECORD_SIZE;
        break;
      case TQ_RECORD_TAB:
        expected = TQ_TAB_RECORD_SIZE;
        break;
      case TQ_RECORD_DOCUMENT_START:
        expected = TQ_DOCUMENT_START_RECORD_SIZE;
        break;
      case TQ_RECORD_PAGE_SETUP:
        expected = TQ_PAGE_SETUP_RECORD_SIZE;
        break;
      case TQ_RECORD_CHARSET:
        expected = TQ_CHARSET_RECORD_SIZE;
        break;
      // Page breaks, paragraph ends and line ends; unknown types have already returned.
      default:
        expected = TQ_MARK_RECORD_SIZE;
        break;
    }
    if (length != expected) {
      *error = where + " (" + RecordName(type) + ") has length " + std::to_string(length) +
               ", expected " + std::to_string(expected);
      return false;
    }
    if (records != nullptr) {
      records->push_back(TokenRecord{type, at, length, data + at + payload, length - payload});
    }
    // The checks leave `length` above zero and within the bytes left, so the walk advances and
    // ends exactly at `size`.
    at += length;
  }
  return true;
}

}  // namespace tqhost
