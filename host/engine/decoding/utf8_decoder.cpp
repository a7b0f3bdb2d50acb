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

  // Well-formed text goes through a block.
  void DecodeRecords(const std::vector<TokenRecord> &records, std::string *out) override {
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
};

}  // namespace

std::unique_ptr<TextDecoder> MakeUtf8Decoder() { return std::make_unique<Utf8Decoder>(); }

}  // namespace tqhost::decoding
