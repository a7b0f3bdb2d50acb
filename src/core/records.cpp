// records.cpp - the header records, whose fixed values live here and
// nowhere else.
#include "core/records.h"

namespace tq {
namespace {

// Tab stops in twips: eight at 0.8-inch steps, then 10240 (not 10368).
constexpr uint32_t kTabStops[9] = {1152, 2304, 3456, 4608, 5760, 6912, 8064, 9216, 10240};
constexpr uint32_t kMinusOne = 0xFFFFFFFFu;

}  // namespace

uint8_t *WriteDocumentStartRecord(uint8_t *out, uint32_t first, uint32_t second) {
  out = PutRecordPrefix(out, TQ_RECORD_DOCUMENT_START, TQ_DOCUMENT_START_RECORD_SIZE);
  PutLe32(out, first);
  PutLe32(out + 4, second);
  return out + 8;
}

uint8_t *WriteTabStopsRecord(uint8_t *out) {
  out = PutRecordPrefix(out, TQ_RECORD_TAB_STOPS, TQ_TAB_STOPS_RECORD_SIZE);
  PutLe32(out, 9);
  out += 4;
  for (uint32_t stop : kTabStops) {
    out[0] = 0;
    PutLe32(out + 1, stop);
    out += 5;
  }
  return out;
}

uint8_t *WritePageSetupRecord(uint8_t *out, const uint32_t (&fields)[8]) {
  out = PutRecordPrefix(out, TQ_RECORD_PAGE_SETUP, TQ_PAGE_SETUP_RECORD_SIZE);
  *out++ = 2;
  for (uint32_t field : fields) {
    PutLe32(out, field);
    out += 4;
  }
  return out;
}

uint8_t *WriteCharsetRecord(uint8_t *out, uint32_t charset) {
  out = PutRecordPrefix(out, TQ_RECORD_CHARSET, TQ_CHARSET_RECORD_SIZE);
  PutLe32(out, charset);
  return out + 4;
}

uint8_t *WriteByteTextHeader(uint8_t *out, int32_t docInfoFlag) {
  const uint32_t first = docInfoFlag != 0 ? 2 : 1;
  const uint32_t second = docInfoFlag != 0 ? 1 : 2;
  out = WriteDocumentStartRecord(out, 0, 0);
  out = WriteTabStopsRecord(out);
  return WritePageSetupRecord(out, {first, second, 0, 0, 0, 0, kMinusOne, kMinusOne});
}

uint8_t *WriteUnicodeHeader(uint8_t *out) {
  out = WriteDocumentStartRecord(out, 0, 12);
  out = WriteCharsetRecord(out, 53);
  // US Letter in twips with one-inch margins; the charset record names
  // UTF-8 (53), the only text this path writes.
  return WritePageSetupRecord(out, {12240, 15840, 1440, 1440, 1440, 1440, kMinusOne, kMinusOne});
}

}  // namespace tq
