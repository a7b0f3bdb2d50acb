// table_decoder.cpp - TableDecoder: a single-byte charset through its byte
// table, ASCII copied in runs, without the converter.
#include <algorithm>
#include <bit>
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
  explicit TableDecoder(const ByteTable *table) : entries_(table->entries[0]), table_(table) {}
  bool direct() const override { return true; }
  void DropInvalid() override { entries_ = table_->entries[1]; }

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
    // Bytes up to the end of the records may be read past a record's own.
    const uint8_t *const limit = records.data + records.size;
    ForEachPiece(
        records,
        [&](const uint8_t *bytes, size_t count) {
          to = count <= kShortText && limit - bytes >= static_cast<std::ptrdiff_t>(2 * kShortText)
                   ? PutShort(block, to, bytes, count, &replaced)
                   : Put(block, to, bytes, count, &replaced);
        },
        [&](char c) {
          to = block.Room(to, 1);
          *to++ = c;
        });
    block.Flush(to);
    replaced_ += replaced;
  }

  void Finish(std::string * /*out*/) override {}

 private:
  // A TextRecord this short takes PutShort: one mask's bytes, and what
  // one short copy of the block takes.
  static constexpr size_t kShortText = OutBlock::kShortCopy;
  static_assert(kShortText <= 64, "one bit a byte in a 64-bit mask");

  using Entries = const uint8_t (*)[4];

  // The character of `byte` at `to` by its entry: the new position;
  // *invalid counts it when invalid. The entries come as an argument, in a
  // register: the stores through `to` may alias a member.
  [[gnu::always_inline]] static char *One(Entries entries, char *to, uint8_t byte,
                                          uint64_t *invalid) {
    uint32_t entry;
    std::memcpy(&entry, entries[byte], sizeof entry);
    std::memcpy(to, &entry, sizeof entry);
    const uint32_t meta =
        std::endian::native == std::endian::little ? entry >> 24 : entries[byte][3];
    *invalid += meta >> 4;
    return to + (meta & 7);
  }

  // Put for a short text with room to read on after it, in line: most
  // TextRecords are a few words of a line with a few bytes above 7F. Those
  // are found as a mask, a bit a byte, and each gets its entry; the ASCII
  // between them goes in fixed-size copies, which read on past the text (to
  // at most 2 * kShortText bytes from its start, which the caller checked
  // lie before the records' end) and write on past it into the block's
  // room, where the next write goes.
  [[gnu::always_inline]] char *PutShort(OutBlock &block, char *to, const uint8_t *bytes,
                                        size_t count, uint64_t *replaced) {
    size_t highCount = 0;
    const uint64_t highMask = HighBytes(bytes, count, &highCount);
    // Text mostly above 7F (Cyrillic, Greek) goes a word at a time.
    to = block.Room(to, 4 * kShortText);
    const Entries entries = entries_;
    uint64_t invalid = 0;
    if (4 * highCount > count) {
      to = PutWords(entries, to, bytes, count, &invalid);
      *replaced += invalid;
      return to;
    }
    size_t at = 0;
    for (uint64_t high = highMask; high != 0; high &= high - 1) {
      const auto k = static_cast<size_t>(std::countr_zero(high));
      to = OutBlock::CopyShort(to, bytes + at, k - at);
      to = One(entries, to, bytes[k], &invalid);
      at = k + 1;
    }
    to = OutBlock::CopyShort(to, bytes + at, count - at);
    *replaced += invalid;
    return to;
  }

  // Text mostly above 7F, each byte by its entry without a test on it,
  // eight to a loop.
  [[gnu::always_inline]] static char *PutWords(Entries entries, char *to, const uint8_t *bytes,
                                               size_t count, uint64_t *invalid) {
    const uint8_t *at = bytes;
    const uint8_t *const end = bytes + count;
    for (; end - at >= 8; at += 8) {
#pragma GCC unroll 8
      for (int k = 0; k < 8; ++k) to = One(entries, to, at[k], invalid);
    }
    for (; at < end; ++at) to = One(entries, to, *at, invalid);
    return to;
  }

  // Bit i set where bytes[i] is above 7F, for i below `count` (at most 64),
  // from whole words: a word's top bits gathered into its top byte by one
  // multiplication (each lands on a bit of its own, so nothing carries),
  // and counted, about, into *highCount (the bytes of the last word past
  // `count` too) by another.
  [[gnu::always_inline]] static uint64_t HighBytes(const uint8_t *bytes, size_t count,
                                                   size_t *highCount) {
    uint64_t mask = 0;
    if constexpr (std::endian::native != std::endian::little) {
      for (size_t i = 0; i < count; ++i) mask |= static_cast<uint64_t>(bytes[i] >> 7) << i;
      *highCount = count;  // to the word at a time
      return mask;
    }
    uint64_t high = 0;
    for (size_t w = 0; w < count; w += 8) {
      uint64_t word;
      std::memcpy(&word, bytes + w, sizeof word);
      const uint64_t tops = word & 0x8080808080808080ull;
      mask |= (tops * 0x0002040810204081ull >> 56) << w;
      high += (tops >> 7) * 0x0101010101010101ull >> 56;
    }
    *highCount = static_cast<size_t>(high);
    return count >= 64 ? mask : mask & ((uint64_t{1} << count) - 1);
  }

  // The UTF-8 of `count` bytes into the block at `to`; the new position.
  // The bytes go in pieces whose UTF-8 (at most four bytes a byte, and a
  // word of slack) has room in the block, so that within a piece nothing
  // is measured: a word of ASCII is stored as it is, and the bytes of any
  // other word, and the few after the last whole word, by their entries,
  // without a branch on a byte.
  char *Put(OutBlock &block, char *to, const uint8_t *bytes, size_t count, uint64_t *replaced) {
    constexpr size_t kPieceBytes = (OutBlock::kSize - 8) / 4;
    const Entries entries = entries_;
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
        to = PutWords(entries, to, at, 8, &invalid);
        at += 8;
      }
      for (; at < stop; ++at) to = One(entries, to, *at, &invalid);
    }
    *replaced += invalid;
    return to;
  }

  Entries entries_;  // the table's entries, or those that drop invalid bytes
  const ByteTable *table_;
};

}  // namespace

std::unique_ptr<TextDecoder> MakeTableDecoder(const char *iconvName) {
  const ByteTable *table = TableFor<ByteTable>(iconvName, MakeByteTable);
  if (table == nullptr) return nullptr;
  return std::make_unique<TableDecoder>(table);
}

}  // namespace tqhost::decoding

#endif  // TQ_HAVE_ICONV
