// pair_decoder.cpp - PairDecoder: a stateless multi-byte charset (CP932,
// CP936, CP949, CP950, GB18030, EUC-JP) through its pair table, with a
// converter of its own for what the table leaves open.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/decoding/decoders.h"
#include "engine/decoding/holding_decoder.h"
#include "engine/decoding/iconv_decoder.h"
#include "engine/decoding/out_block.h"
#include "engine/decoding/pair_table.h"
#include "toolkit/utf8.h"

#if defined(TQ_HAVE_ICONV)

namespace tqhost::decoding {
namespace {

// The multi-byte charsets whose converters are stateless: what a character
// decodes to depends on its own bytes alone, never on those before it, so
// that a character can be decoded anywhere on its own.
bool IsStatelessMultiByte(const char *iconvName) {
  for (const char *name : {"CP932", "CP936", "CP949", "CP950", "GB18030", "EUC-JP"}) {
    if (std::strcmp(name, iconvName) == 0) return true;
  }
  return false;
}

// A stateless multi-byte charset through its table, each character where
// it lies; what the table leaves open goes to a converter of the
// decoder's own, a few bytes at a time, which reads them as it would read
// the whole stream, the charset being stateless. Invalid bytes and
// characters cut at the end are handled as the converter's decoder does.
class PairDecoder final : public HoldingDecoder {
 public:
  PairDecoder(PairTable *table, iconv_t converter, const char *iconvName)
      : table_(table), converter_(converter), iconvName_(iconvName) {}
  ~PairDecoder() override { GiveBackConverter(iconvName_.c_str(), converter_); }
  PairDecoder(const PairDecoder &) = delete;
  PairDecoder &operator=(const PairDecoder &) = delete;
  bool direct() const override { return true; }

  void DecodeRecords(CheckedStream records, std::string *out) override {
    uint64_t replaced = 0;
    ThroughBlock(records, out, [&](OutBlock &block, char *to, const uint8_t *bytes, size_t count) {
      return Put(block, to, bytes, count, out, &replaced);
    });
    replaced_ += replaced;
  }

 private:
  void Take(const uint8_t *bytes, size_t count, std::string *out) override {
    OutBlock block(out);
    uint64_t replaced = 0;
    block.Flush(Put(block, block.begin(), bytes, count, out, &replaced));
    replaced_ += replaced;
  }

  // The UTF-8 of `count` bytes into the block at `to`, or after it where
  // the converter decides; the new position in the block.
  char *Put(OutBlock &block, char *to, const uint8_t *bytes, size_t count, std::string *out,
            uint64_t *replaced) {
    PairTable &table = *table_;
    size_t at = 0;
    while (at < count) {
      const uint8_t byte = bytes[at];
      if (byte < 0x80) {
        size_t taken;
        to = block.CopyAscii(to, bytes + at, count - at, &taken);
        at += taken;
        continue;
      }
      const PairEntry *entry = &table.Single(byte);
      size_t length = 1;
      if (entry->kind == PairEntry::kLead) {
        if (at + 1 == count) {  // cut at the end: it waits
          pending_.assign(1, static_cast<char>(byte));
          break;
        }
        entry = &table.Row(byte)[bytes[at + 1]];
        length = 2;
        if (entry->kind == PairEntry::kLonger && table.hasFourByteForm() && at + 3 < count &&
            PairTable::IsFourByteTail(bytes[at + 1], bytes[at + 2], bytes[at + 3])) {
          entry = &table.Fours(
              byte, bytes[at + 1])[PairTable::FourByteIndex(bytes[at + 2], bytes[at + 3])];
          length = 4;
        }
      }
      if (entry->kind == PairEntry::kChar) {
        to = block.Room(to, sizeof(PairEntry));
        std::memcpy(to, entry->utf8, sizeof(PairEntry));
        to += entry->length;
        at += length;
      } else if (entry->kind == PairEntry::kInvalid) {
        to = block.Room(to, 4);
        std::memcpy(to, kReplacementUtf8, 4);
        to += replacementLength();
        ++*replaced;
        ++at;
      } else {
        to = block.Flush(to);
        at = Converted(bytes, at, count, out);
      }
    }
    return to;
  }

  // Decodes from `at` with the converter, as far as it takes a few bytes
  // (all that are left when a character needs more); the position after.
  size_t Converted(const uint8_t *bytes, size_t at, size_t count, std::string *out) {
    constexpr size_t kWindow = 8;
    size_t end = std::min(count, at + kWindow);
    for (;;) {
      iconv(converter_, nullptr, nullptr, nullptr, nullptr);
      char *in = const_cast<char *>(reinterpret_cast<const char *>(bytes + at));
      size_t inLeft = end - at;
      char block[256];
      char *to = block;
      size_t room = sizeof block;
      const size_t result = iconv(converter_, &in, &inLeft, &to, &room);
      const int error = errno;
      AppendWellFormedUtf8(reinterpret_cast<const uint8_t *>(block),
                           static_cast<size_t>(to - block), false, out, &replaced_,
                           replacementLength());
      const auto stopped = static_cast<size_t>(reinterpret_cast<const uint8_t *>(in) - bytes);
      if (result != static_cast<size_t>(-1)) return end;
      if (error == E2BIG && stopped > at) return stopped;
      if (error == EINVAL) {
        if (end == count) {  // a character cut at the end: it waits
          pending_.assign(reinterpret_cast<const char *>(bytes + stopped), count - stopped);
          return count;
        }
        if (stopped > at) return stopped;
        end = count;  // a character longer than the window
        continue;
      }
      // An invalid sequence: one byte becomes U+FFFD, then go on after it.
      AppendInvalidByte(bytes[stopped], out, &replaced_, replacementLength());
      return stopped + 1;
    }
  }

  PairTable *table_;
  iconv_t converter_;
  std::string iconvName_;
};

}  // namespace

std::unique_ptr<TextDecoder> MakePairDecoder(const char *iconvName, iconv_t converter) {
  if (!IsStatelessMultiByte(iconvName)) return nullptr;
  PairTable *table = TableFor<PairTable>(iconvName, PairTable::Make);
  if (table == nullptr) return nullptr;
  return std::make_unique<PairDecoder>(table, converter, iconvName);
}

}  // namespace tqhost::decoding

#endif  // TQ_HAVE_ICONV
