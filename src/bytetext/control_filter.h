// control_filter.h - removing control bytes from byte-text runs, for hosts
// whose DocumentInfo asks for it. Internal: not part of the ABI.
//
// The filter copies the bytes that pass straight from the run into the text
// of a TextRecord in the host's buffer: one pass, one copy, the run itself
// left as it is. Every record it writes ends at or before the end of the
// buffer it is given; a run whose record would not fit is reported, not
// written, and the fill decides whether to give it back or to cut it.
//
// What is dropped depends on the charset, because the filter must never take
// a byte out of a character: ISO-2022 text needs its escape and shift bytes
// (1B, 0E, 0F), and 81, 8D, 8F and 90 are letters in most code pages; only
// windows-1252 (and a document with no charset at all) leaves them
// unassigned. The lead-byte charsets judge single-byte characters only; the
// bytes of their multi-byte characters always pass (see byte_text.cpp).
#ifndef TQ_SRC_BYTETEXT_CONTROL_FILTER_H
#define TQ_SRC_BYTETEXT_CONTROL_FILTER_H

#include <array>
#include <cstdint>

namespace tq {

// Indexed by byte value: 1 the byte passes the filter, 0 it is dropped.
using KeepTable = std::array<uint8_t, 256>;

namespace detail {

constexpr KeepTable MakeKeepTable(bool unassignedDropped, bool iso2022) {
  KeepTable table{};
  for (int b = 0; b < 256; ++b) {
    bool control = (b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D) || b == 0x7F;
    if (iso2022 && (b == 0x0E || b == 0x0F || b == 0x1B)) control = false;
    // Four of the bytes from 80 to 9F that windows-1252 leaves unassigned;
    // the other bytes of that range, 9D among them, pass.
    const bool unassigned = unassignedDropped && (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90);
    table[b] = control || unassigned ? 0 : 1;
  }
  return table;
}

}  // namespace detail

// windows-1252 (and CharsetCode 0): the 30 control bytes and 81, 8D, 8F, 90.
inline constexpr KeepTable keepTable = detail::MakeKeepTable(true, false);
// ISO-2022-JP and ISO-2022-KR: the control bytes but 0E, 0F and 1B.
inline constexpr KeepTable kKeepIso2022 = detail::MakeKeepTable(false, true);
// Every other charset: the 30 control bytes.
inline constexpr KeepTable kKeepControlsOnly = detail::MakeKeepTable(false, false);

// The table the filter uses for text in `charset`.
const KeepTable &KeepTableFor(int32_t charset);

// How far a run got into a record.
struct FilteredText {
  int32_t taken;  // raw bytes of the run whose passing bytes are in place
  int32_t kept;   // passing bytes among them
};

// Copies the passing bytes of `run` into the text of a TextRecord that
// begins at `record`, in order, as far as `end` allows. Stops before the
// first passing byte that would not fit; dropped bytes after the last one
// that fits are taken too. taken == length means the whole run's record
// fits. Writes no record head (see CloseFilteredRecord).
FilteredText FilterIntoRecord(uint8_t *record, const uint8_t *end, const uint8_t *run,
                              int32_t length, const KeepTable &keep);

// Puts the head in front of the first `kept` bytes that FilterIntoRecord
// placed at `record`; returns the position after the record, or `record`
// itself when kept is 0 (a run without a passing byte writes nothing).
uint8_t *CloseFilteredRecord(uint8_t *record, int32_t kept);

// Writes the passing bytes of the run as one TextRecord at writePosition
// when that record ends at or before `end`, and returns the position after
// it (writePosition itself when no byte passes). Returns null, with no
// record written, when the record would pass `end`. The position is passed
// by value so that a caller's cursor never has its address taken.
uint8_t *EmitFilteredRun(uint8_t *writePosition, const uint8_t *end, const uint8_t *run,
                         int32_t length, const KeepTable &keep);

}  // namespace tq

#endif  // TQ_SRC_BYTETEXT_CONTROL_FILTER_H
