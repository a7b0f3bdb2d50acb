// control_filter.cpp - the one-pass filter: passing bytes go straight into
// the record's text, so a run with many dropped bytes costs no more than one
// without.
#include "bytetext/control_filter.h"

#include <cstddef>

#include "core/records.h"
#include "tq/tqtext.h"

namespace tq {

const KeepTable &KeepTableFor(int32_t charset) {
  if (charset == TQ_CHARSET_NONE || charset == 1252) return keepTable;
  if (charset == TQ_CHARSET_ISO2022_JP || charset == TQ_CHARSET_ISO2022_KR) return kKeepIso2022;
  return kKeepControlsOnly;
}

FilteredText FilterIntoRecord(uint8_t *record, const uint8_t *end, const uint8_t *run,
                              int32_t length, const KeepTable &keep) {
  const ptrdiff_t space = (end - record) - TQ_TEXT_RECORD_OVERHEAD;
  int32_t kept = 0;
  int32_t at = 0;
  if (space > 0) {
    uint8_t *const text = record + TQ_TEXT_RECORD_OVERHEAD;
    const int32_t most = space < length ? static_cast<int32_t>(space) : length;
    // Every byte is stored and the count only grows for the ones that pass,
    // so a dropped byte is overwritten by the next one; text + kept stays
    // below end since kept < most <= space.
    while (at < length && kept < most) {
      const uint8_t byte = run[at++];
      text[kept] = byte;
      kept += keep[byte];
    }
  }
  while (at < length && keep[run[at]] == 0) ++at;
  return {at, kept};
}

uint8_t *CloseFilteredRecord(uint8_t *record, int32_t kept) {
  if (kept == 0) return record;
  const auto n = static_cast<uint32_t>(kept);
  return WriteTextRecordHead(record, n) + n;
}

uint8_t *EmitFilteredRun(uint8_t *writePosition, const uint8_t *end, const uint8_t *run,
                         int32_t length, const KeepTable &keep) {
  const FilteredText text = FilterIntoRecord(writePosition, end, run, length, keep);
  return text.taken == length ? CloseFilteredRecord(writePosition, text.kept) : nullptr;
}

}  // namespace tq
