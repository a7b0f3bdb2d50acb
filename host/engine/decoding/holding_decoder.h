// holding_decoder.h - HoldingDecoder, the base of the decoders that hold a
// character cut at the end of a call back for the next (UTF-8, the pair
// tables, UTF-7), with the block their records are written through.
#ifndef TQ_HOST_ENGINE_DECODING_HOLDING_DECODER_H
#define TQ_HOST_ENGINE_DECODING_HOLDING_DECODER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/decoding/out_block.h"
#include "engine/decoding/text_decoder.h"
#include "toolkit/token_stream.h"
#include "toolkit/utf8.h"

namespace tqhost::decoding {

// A decoder that holds a character cut at the end of a call back and
// decodes it with the next call's bytes; at the document's end it becomes
// one U+FFFD, each of its bytes counted.
class HoldingDecoder : public TextDecoder {
 public:
  void Decode(const uint8_t *bytes, size_t count, std::string *out) final {
    if (pending_.empty()) {
      Take(bytes, count, out);
      return;
    }
    std::string joined;
    joined.swap(pending_);
    joined.append(reinterpret_cast<const char *>(bytes), count);
    Take(reinterpret_cast<const uint8_t *>(joined.data()), joined.size(), out);
  }

  void Finish(std::string *out) override {
    if (pending_.empty()) return;
    out->append(kReplacementUtf8, replacementLength());
    replaced_ += pending_.size();
    pending_.clear();
  }
  size_t held() const override { return pending_.size(); }

 protected:
  // Decodes bytes, the held ones first; what it holds back goes to pending_.
  virtual void Take(const uint8_t *bytes, size_t count, std::string *out) = 0;

  // The records through a block on the stack: put(block, to, bytes, count)
  // writes a TextRecord's text when nothing is held back and returns the
  // new position, or null to leave the text to Decode; a structure
  // record's character (ASCII, which every such decoder keeps as it is)
  // goes into the block, or, when a character is held back, through
  // Decode to meet it.
  template <typename Put>
  void ThroughBlock(CheckedStream records, std::string *out, Put put) {
    OutBlock block(out);
    char *to = block.begin();
    ForEachPiece(
        records,
        [&](const uint8_t *bytes, size_t count) {
          if (pending_.empty()) {
            if (char *after = put(block, to, bytes, count); after != nullptr) {
              to = after;
              return;
            }
          }
          block.Flush(to);
          to = block.begin();
          Decode(bytes, count, out);
        },
        [&](char c) {
          if (pending_.empty()) {
            to = block.Room(to, 1);
            *to++ = c;
            return;
          }
          block.Flush(to);
          to = block.begin();
          const auto byte = static_cast<uint8_t>(c);
          Decode(&byte, 1, out);
        });
    block.Flush(to);
  }

  std::string pending_;  // a character cut at the end of the last call
};

}  // namespace tqhost::decoding

#endif  // TQ_HOST_ENGINE_DECODING_HOLDING_DECODER_H
