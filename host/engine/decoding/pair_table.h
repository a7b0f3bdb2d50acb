// pair_table.h - PairTable, what each byte and each pair of bytes of a
// stateless multi-byte charset decodes to (PairEntry), asked of its
// converter as first met and shared by every document of the charset.
#ifndef TQ_HOST_ENGINE_DECODING_PAIR_TABLE_H
#define TQ_HOST_ENGINE_DECODING_PAIR_TABLE_H

#if defined(TQ_HAVE_ICONV)

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/decoding/iconv_decoder.h"
#include "toolkit/utf8.h"

namespace tqhost::decoding {

// What a byte, or a lead byte with the byte after it, decodes to, as the
// converter reads those bytes on their own.
struct PairEntry {
  enum Kind : uint8_t {
    kChar,     // a character: `length` bytes of UTF-8 (the single byte, or both)
    kInvalid,  // the first byte begins no character: U+FFFD, and on at the next
    kLead,     // a single byte that begins a longer character
    kLonger,   // a pair that begins a longer character
    kAsk,      // anything else (an odd answer): the converter decides
  };
  char utf8[6];
  uint8_t length;
  Kind kind;
};
static_assert(sizeof(PairEntry) == 8);

// The table of a stateless multi-byte charset, made from its converter:
// each byte on its own, and for each lead byte, when first met, the 256
// pairs it begins. Shared by every document of the charset in the process.
class PairTable {
 public:
  static std::unique_ptr<PairTable> Make(const char *iconvName) {
    const iconv_t converter = iconv_open("UTF-8", iconvName);
    if (converter == IconvFailed()) return nullptr;
    std::unique_ptr<PairTable> table(
        new PairTable(converter, std::strcmp(iconvName, "GB18030") == 0));
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<uint8_t>(b);
      table->single_[b] = table->Ask(&byte, 1);
    }
    // ASCII must stay itself (it is copied in runs).
    for (int b = 0; b < 0x80; ++b) {
      const PairEntry &entry = table->single_[b];
      if (entry.kind != PairEntry::kChar || entry.length != 1 ||
          entry.utf8[0] != static_cast<char>(b)) {
        return nullptr;
      }
    }
    return table;
  }
  ~PairTable() { iconv_close(converter_); }
  PairTable(const PairTable &) = delete;
  PairTable &operator=(const PairTable &) = delete;

  const PairEntry &Single(uint8_t byte) const { return single_[byte]; }

  // The pairs that `lead` begins, indexed by the second byte.
  const PairEntry *Row(uint8_t lead) {
    const PairEntry *row = rows_[lead].load(std::memory_order_acquire);
    return row != nullptr ? row : MakeRow(lead);
  }

  // GB18030's four-byte form: 81-FE, 30-39, 81-FE, 30-39.
  bool hasFourByteForm() const { return fourByteForm_; }
  static bool IsFourByteTail(uint8_t second, uint8_t third, uint8_t fourth) {
    return second >= 0x30 && second <= 0x39 && third >= 0x81 && third <= 0xFE && fourth >= 0x30 &&
           fourth <= 0x39;
  }
  // The four-byte characters that the pair `first`, `second` begins (a
  // kLonger pair of that form), indexed by FourByteIndex of the rest.
  const PairEntry *Fours(uint8_t first, uint8_t second) {
    std::atomic<const PairEntry *> &slot = fours_[first][second - 0x30];
    const PairEntry *fours = slot.load(std::memory_order_acquire);
    return fours != nullptr ? fours : MakeFours(first, second);
  }
  static size_t FourByteIndex(uint8_t third, uint8_t fourth) {
    return static_cast<size_t>(third - 0x81) * 10 + (fourth - 0x30);
  }

 private:
  explicit PairTable(iconv_t converter, bool fourByteForm)
      : converter_(converter), fourByteForm_(fourByteForm) {}

  const PairEntry *MakeFours(uint8_t first, uint8_t second) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::atomic<const PairEntry *> &slot = fours_[first][second - 0x30];
    if (const PairEntry *fours = slot.load(std::memory_order_acquire); fours != nullptr) {
      return fours;
    }
    auto fours = std::make_unique<PairEntry[]>(size_t{126} * 10);
    for (int third = 0x81; third <= 0xFE; ++third) {
      for (int fourth = 0x30; fourth <= 0x39; ++fourth) {
        const uint8_t bytes[4] = {first, second, static_cast<uint8_t>(third),
                                  static_cast<uint8_t>(fourth)};
        PairEntry entry = Ask(bytes, 4);
        // Only whole characters and bytes that begin none are certain.
        if (entry.kind != PairEntry::kChar && entry.kind != PairEntry::kInvalid) {
          entry.kind = PairEntry::kAsk;
        }
        fours[FourByteIndex(bytes[2], bytes[3])] = entry;
      }
    }
    slot.store(fours.get(), std::memory_order_release);
    made_.push_back(std::move(fours));
    return made_.back().get();
  }

  const PairEntry *MakeRow(uint8_t lead) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const PairEntry *row = rows_[lead].load(std::memory_order_acquire); row != nullptr) {
      return row;
    }
    auto row = std::make_unique<PairEntry[]>(256);
    for (int b = 0; b < 256; ++b) {
      const uint8_t pair[2] = {lead, static_cast<uint8_t>(b)};
      row[b] = Ask(pair, 2);
    }
    rows_[lead].store(row.get(), std::memory_order_release);
    made_.push_back(std::move(row));
    return made_.back().get();
  }

  // How the converter reads `count` bytes on their own: a character only
  // when it takes them all as well-formed UTF-8 and holds nothing back.
  PairEntry Ask(const uint8_t *bytes, size_t count) {
    PairEntry entry{};
    entry.kind = PairEntry::kAsk;
    iconv(converter_, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(reinterpret_cast<const char *>(bytes));
    size_t inLeft = count;
    char block[32];
    char *to = block;
    size_t room = sizeof block;
    const size_t result = iconv(converter_, &in, &inLeft, &to, &room);
    const int error = errno;
    auto written = static_cast<size_t>(to - block);
    if (result == static_cast<size_t>(-1)) {
      if (inLeft == count && written == 0) {
        if (error == EILSEQ) entry.kind = PairEntry::kInvalid;
        if (error == EINVAL) entry.kind = count == 1 ? PairEntry::kLead : PairEntry::kLonger;
      }
      return entry;
    }
    if (iconv(converter_, nullptr, nullptr, &to, &room) == static_cast<size_t>(-1) ||
        static_cast<size_t>(to - block) != written) {
      return entry;
    }
    const auto *utf8 = reinterpret_cast<const uint8_t *>(block);
    if (written == 0 || written > sizeof entry.utf8 ||
        WellFormedUtf8Prefix(utf8, written) != written) {
      return entry;
    }
    std::memcpy(entry.utf8, block, written);
    entry.length = static_cast<uint8_t>(written);
    entry.kind = PairEntry::kChar;
    return entry;
  }

  std::mutex mutex_;  // over the converter and the rows made
  iconv_t converter_;
  PairEntry single_[256] = {};
  std::atomic<const PairEntry *> rows_[256] = {};
  bool fourByteForm_;
  std::atomic<const PairEntry *> fours_[256][10] = {};
  std::vector<std::unique_ptr<PairEntry[]>> made_;
};

}  // namespace tqhost::decoding

#endif  // TQ_HAVE_ICONV

#endif  // TQ_HOST_ENGINE_DECODING_PAIR_TABLE_H
