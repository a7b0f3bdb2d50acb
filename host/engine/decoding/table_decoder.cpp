// table_decoder.cpp - TableDecoder: a single-byte charset through its byte
// table, ASCII copied in runs, without the converter.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/decoding/byte_table.h"
#include "engine/decoding/decoders.h"
#include "engine/decoding/iconv_decoder.h"
#include "engine/decoding/out_block.h"
#include "toolkit/utf8.h"

#if defined(TQ_HAVE_ICONV)

namespace tqhost::decoding {
namespace {

class TableDecoder final : public TextDecoder {
 public:
  explicit TableDecoder(const ByteTable *table) : table_(table), lengths_(table->length) {}
  bool direct() const override { return true; }
  void DropInvalid() override { lengths_ = table_->lengthDropping; }

  void Decode(const uint8_t *bytes, size_t count, std::string *out) override {
    OutBlock block(out);
    uint64_t replaced = 0;
    block.Flush(Put(block, block.begin(), bytes, count, &replaced));
    replaced_ += replaced;
  }

  void DecodeRecords(CheckedStream records, std::string *out) override {
    OutBlock block(out);
    char *to = block.begin();
    uint64_t replaced = 0;
    ForEachPiece(
        records,
        [&](const uint8_t *bytes, size_t count) { to = Put(block, to, bytes, count, &replaced); },
        [&](char c) {
          to = block.Room(to, 1);
          *to++ = c;
        });
    block.Flush(to);
    replaced_ += replaced;
  }

  void Finish(std::string * /*out*/) override {}

 private:
  // The UTF-8 of `count` bytes into the block at `to`; the new position.
  // The bytes go in pieces whose UTF-8 (at most four bytes a byte, and a
  // word of slack) has room in the block, so that within a piece nothing
  // is measured: a word of ASCII is stored as it is, and the eight bytes of
  // any other word by the table, each entry stored whole (four bytes) and
  // counted by its length, without a branch on each byte.
  char *Put(OutBlock &block, char *to, const uint8_t *bytes, size_t count, uint64_t *replaced) {
    constexpr size_t kPieceBytes = (OutBlock::kSize - 8) / 4;
    const ByteTable &table = *table_;
    const uint8_t *const lengths = lengths_;
    uint64_t invalid = 0;
    const uint8_t *at = bytes;
    const uint8_t *const end = bytes + count;
    while (at < end) {
      const size_t n = std::min<size_t>(static_cast<size_t>(end - at), kPieceBytes);
      to = block.Room(to, 4 * n + 8);
      const uint8_t *const stop = at + n;
      while (stop - at >= 8) {
        uint64_t word;
        std::memcpy(&word, at, sizeof word);
        if ((word & 0x8080808080808080ull) == 0) {
          std::memcpy(to, &word, sizeof word);
          to += 8;
          at += 8;
          continue;
        }
        // A word with a byte above 7F: its eight bytes by the table, whose
        // entries for ASCII are the bytes themselves.
        for (int k = 0; k < 8; ++k) {
          const uint8_t byte = at[k];
          std::memcpy(to, table.utf8[byte], 4);
          to += lengths[byte];
          invalid += table.invalid[byte] ? 1 : 0;
        }
        at += 8;
      }
      for (; at < stop; ++at) {
        const uint8_t byte = *at;
        if (byte < 0x80) {
          *to++ = static_cast<char>(byte);
          continue;
        }
        std::memcpy(to, table.utf8[byte], 4);
        to += lengths[byte];
        invalid += table.invalid[byte] ? 1 : 0;
      }
    }
    *replaced += invalid;
    return to;
  }

  const ByteTable *table_;
  const uint8_t *lengths_;  // the table's lengths, or those that drop invalid bytes
};

}  // namespace

std::unique_ptr<TextDecoder> MakeTableDecoder(const char *iconvName) {
  const ByteTable *table = TableFor<ByteTable>(iconvName, MakeByteTable);
  if (table == nullptr) return nullptr;
  return std::make_unique<TableDecoder>(table);
}

}  // namespace tqhost::decoding

#endif  // TQ_HAVE_ICONV
