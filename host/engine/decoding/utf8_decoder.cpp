// utf8_decoder.cpp - Utf8Decoder, the host's own decoder of UTF-8: the
// text checked and passed through, with or without iconv.
#include <memory>
#include <string>
#include <vector>

#include "engine/decoding/decoders.h"
#include "engine/decoding/holding_decoder.h"
#include "engine/decoding/out_block.h"
#include "toolkit/utf8.h"

namespace tqhost::decoding {
namespace {

// UTF-8 checked and passed through.
class Utf8Decoder final : public HoldingDecoder {
 public:
  bool direct() const override { return true; }
  void TrustWritten() override { trusted_ = true; }

  // Well-formed text goes through a block. Text that the reader or the
  // host converted is well-formed within each record; what the walk still
  // proves is that a record neither begins inside a character nor ends
  // before a character's last byte (else the record is checked whole).
  void DecodeRecords(CheckedStream records, std::string *out) override {
    // A record's text may be read on to the end of the records.
    const uint8_t *const limit = records.data + records.size;
    if (trusted_) {
      ThroughBlock(
          records, out,
          [limit](OutBlock &block, char *to, const uint8_t *bytes, size_t count) -> char * {
            if (!WholeCharacters(bytes, count) && WellFormedUtf8Prefix(bytes, count) != count) {
              return nullptr;
            }
            return block.CopyBefore(to, bytes, count, limit);
          });
      return;
    }
    if (pending_.empty()) {
      // Text of the document's own, well-formed as a rule: the call's text
      // copied out whole and checked in one pass where it now lies, the
      // structure characters (ASCII) between its pieces. A fault anywhere,
      // or a character cut at the end, and the call is decoded again
      // record by record below.
      const size_t start = out->size();
      ThroughBlock(records, out,
                   [limit](OutBlock &block, char *to, const uint8_t *bytes, size_t count) {
                     return block.CopyBefore(to, bytes, count, limit);
                   });
      const size_t added = out->size() - start;
      if (WellFormedUtf8Prefix(reinterpret_cast<const uint8_t *>(out->data()) + start, added) ==
          added) {
        return;
      }
      out->resize(start);
    }
    ThroughBlock(records, out,
                 [](OutBlock &block, char *to, const uint8_t *bytes, size_t count) -> char * {
                   if (WellFormedUtf8Prefix(bytes, count) != count) return nullptr;
                   return block.Copy(to, bytes, count);
                 });
  }

 private:
  void Take(const uint8_t *bytes, size_t count, std::string *out) override {
    if (count == 1 && bytes[0] < 0x80) {  // a tab or line end
      out->push_back(static_cast<char>(bytes[0]));
      return;
    }
    const size_t used =
        AppendWellFormedUtf8(bytes, count, true, out, &replaced_, replacementLength());
    pending_.assign(reinterpret_cast<const char *>(bytes + used), count - used);
  }

  // Whether the `count` bytes at `bytes` begin with the first byte of a
  // character and end with the last byte of one that is well-formed.
  static bool WholeCharacters(const uint8_t *bytes, size_t count) {
    if (count == 0) return true;
    if ((bytes[0] & 0xC0) == 0x80) return false;
    if (bytes[count - 1] < 0x80) return true;  // it ends with an ASCII character
    size_t last = count - 1;                   // the last character's first byte
    while (last > 0 && count - last < 4 && (bytes[last] & 0xC0) == 0x80) --last;
    return Utf8SequenceLength(bytes + last, count - last) == static_cast<int>(count - last);
  }

  bool trusted_ = false;
};

}  // namespace

std::unique_ptr<TextDecoder> MakeUtf8Decoder() { return std::make_unique<Utf8Decoder>(); }

}  // namespace tqhost::decoding
