// out_block.h - how the decoders write: the size of the pieces text is
// decoded in, the block on the stack that output gathers in (OutBlock), and
// ForEachPiece, which walks a fill call's records as the text stream.
#ifndef TQ_HOST_ENGINE_DECODING_OUT_BLOCK_H
#define TQ_HOST_ENGINE_DECODING_OUT_BLOCK_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/decoding/text_decoder.h"
#include "toolkit/token_stream.h"
#include "toolkit/utf8.h"
#include "tq/tokens.h"

namespace tqhost::decoding {

// Text is decoded once this much has gathered, and at the end.
constexpr size_t kPiece = size_t{64} * 1024;

// Output gathered on the stack and appended to a string when the block is
// full and at the end: a string's append costs more than the few bytes of
// one character. The write position stays with the caller (in a register).
class OutBlock {
 public:
  static constexpr size_t kSize = 4096;

  explicit OutBlock(std::string *out) : out_(out) {}
  char *begin() { return block_; }
  // Where `count` bytes can be written, at `to` or, the block emptied, at
  // its start.
  char *Room(char *to, size_t count) { return to + count <= block_ + kSize ? to : Flush(to); }
  char *Flush(char *to) {
    out_->append(block_, static_cast<size_t>(to - block_));
    return block_;
  }
  // The ASCII at `bytes` (`count` bytes there, the first ASCII) as far as
  // it goes: a run shorter than a word stored as a word, a longer one
  // copied; the new position, and how many bytes were taken in *taken.
  char *CopyAscii(char *to, const uint8_t *bytes, size_t count, size_t *taken) {
    to = Room(to, 8);
    if (count < 8) {
      *to = static_cast<char>(bytes[0]);
      *taken = 1;
      return to + 1;
    }
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if (const uint64_t high = word & 0x8080808080808080ull; high != 0) {
      std::memcpy(to, &word, sizeof word);
      *taken = FirstMarked(high);
      return to + *taken;
    }
    *taken = 8 + AsciiRun(bytes + 8, count - 8);
    return Copy(to, bytes, *taken);
  }
  // Copy for the text of a record that lies before `limit` in a call's
  // bytes: a text of at most kShortCopy bytes goes as two fixed-size
  // copies, reading on to no further than `limit` and writing past the
  // text into the block's room, which the next write takes over.
  static constexpr size_t kShortCopy = 64;
  char *CopyBefore(char *to, const uint8_t *bytes, size_t count, const uint8_t *limit) {
    if (count > kShortCopy || limit - bytes < static_cast<std::ptrdiff_t>(kShortCopy)) {
      return Copy(to, bytes, count);
    }
    return CopyShort(Room(to, kShortCopy), bytes, count);
  }
  // `count` bytes (at most kShortCopy) at `to` as one or two copies of half
  // kShortCopy, reading and writing on past them; the new position.
  static char *CopyShort(char *to, const uint8_t *from, size_t count) {
    constexpr size_t kHalf = kShortCopy / 2;
    std::memcpy(to, from, kHalf);
    if (count > kHalf) std::memcpy(to + kHalf, from + kHalf, kHalf);
    return to + count;
  }
  // `count` bytes as they are: through the block when short, else
  // straight after what it holds.
  char *Copy(char *to, const uint8_t *bytes, size_t count) {
    if (count == 0) return to;  // an empty record's text may have no address
    if (count > kSize / 2) {
      Flush(to);
      out_->append(reinterpret_cast<const char *>(bytes), count);
      return block_;
    }
    to = Room(to, count);
    std::memcpy(to, bytes, count);
    return to + count;
  }

 private:
  std::string *out_;
  char block_[kSize];
};

// Calls text(bytes, count) for the text of each TextRecord and
// character(c) for the character of each structure record, in order.
template <typename Text, typename Character>
void ForEachPiece(CheckedStream records, Text text, Character character) {
  ForEachCheckedRecord(records, [&](uint8_t type, const uint8_t *payload, size_t length) {
    if (type == TQ_RECORD_TEXT) {
      text(payload, length);
    } else if (const char c = StructureCharacter(type); c != 0) {
      character(c);
    }
  });
}

}  // namespace tqhost::decoding

#endif  // TQ_HOST_ENGINE_DECODING_OUT_BLOCK_H
