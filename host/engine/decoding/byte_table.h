// byte_table.h - ByteTable, the UTF-8 of each byte of a single-byte charset
// that its converter reads byte by byte, made once from the converter.
#ifndef TQ_HOST_ENGINE_DECODING_BYTE_TABLE_H
#define TQ_HOST_ENGINE_DECODING_BYTE_TABLE_H

#if defined(TQ_HAVE_ICONV)

#include <cstdint>
#include <memory>

namespace tqhost::decoding {

// The UTF-8 of each byte of a charset whose converter turns every byte into
// its character at once and on its own: no byte waits for the next, and no
// byte changes how the next reads. Most single-byte charsets are such;
// those that hold letters back (windows-1255, windows-1258), the multi-byte
// and the stateful ones are not, and keep their converter.
struct ByteTable {
  uint8_t length[256];
  uint8_t lengthDropping[256];  // the same, 0 for the invalid bytes
  char utf8[256][4];
  bool invalid[256];
  // The decoder's form of the same: each byte's UTF-8 (at most three
  // bytes) with, in the fourth byte, its length and kPackedInvalid for an
  // invalid byte; [1] with the lengths that drop invalid bytes. Stored
  // whole, an entry writes its fourth byte after the character, where the
  // next one goes.
  uint8_t entries[2][256][4];
};

// The flag of an invalid byte in an entry's fourth byte (its length is in
// bits 0-2).
constexpr uint8_t kPackedInvalid = 16;

// Fills the table's entries from its other fields; false when a byte reads
// as more than three bytes of UTF-8 (no table is made then).
constexpr bool PackByteTable(ByteTable *table) {
  for (int b = 0; b < 256; ++b) {
    if (table->length[b] > 3) return false;
    for (int form = 0; form < 2; ++form) {
      for (int i = 0; i < 3; ++i) {
        table->entries[form][b][i] = static_cast<uint8_t>(table->utf8[b][i]);
      }
      const uint8_t length = form == 0 ? table->length[b] : table->lengthDropping[b];
      table->entries[form][b][3] =
          static_cast<uint8_t>(length | (table->invalid[b] ? kPackedInvalid : 0));
    }
  }
  return true;
}

// The table of the charset that iconv knows as `iconvName`; null when the
// charset is not such. The single-byte charsets of the host's table have
// theirs written from iconv at build time (byte_tables.inc, by
// scripts/gen-byte-tables), taken as written: no converter is opened for
// them. The unit tests check every written table against the probe of the
// machine's converters, so a build whose iconv reads a charset otherwise
// fails its tests. Any other charset is probed (ProbeByteTable).
std::unique_ptr<ByteTable> MakeByteTable(const char *iconvName);

// The table asked of the converter a byte at a time and checked against it
// pair by pair (all 65,536 pairs): a few hundred converters and a pass over
// 128 KB. Null when the charset is not such.
std::unique_ptr<ByteTable> ProbeByteTable(const char *iconvName);

// The table written at build time for the charset, as written (not
// checked against this process's converter); null when it has none.
std::unique_ptr<ByteTable> WrittenByteTable(const char *iconvName);

}  // namespace tqhost::decoding

#endif  // TQ_HAVE_ICONV

#endif  // TQ_HOST_ENGINE_DECODING_BYTE_TABLE_H
