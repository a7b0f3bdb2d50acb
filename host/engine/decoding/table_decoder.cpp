// table_decoder.cpp - TableDecoder: a single-byte charset through its byte
// table, ASCII copied in runs, without the converter.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/decoding/byte_table.h"
#include "engine/decoding/decoders.h"
#include "engine/decoding/iconv_decoder.h"
#include "engine/decoding/out_block.h"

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

  void DecodeRecords(const std::vector<TokenRecord> &records, std::string *out) override {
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
  char *Put(OutBlock &block, char *to, const uint8_t *bytes, size_t count, uint64_t *replaced) {
    const ByteTable &table = *table_;
    size_t at = 0;
    while (at < count) {
      const uint8_t byte = bytes[at];
      if (byte < 0x80) {  // ASCII, which every such charset keeps as it is
        size_t taken;
        to = block.CopyAscii(to, bytes + at, count - at, &taken);
        at += taken;
        continue;
      }
      to = block.Room(to, 4);
      std::memcpy(to, table.utf8[byte], 4);
      to += lengths_[byte];
      *replaced += table.invalid[byte] ? 1 : 0;
      ++at;
    }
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
