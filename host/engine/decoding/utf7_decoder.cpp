// utf7_decoder.cpp - Utf7Decoder: UTF-7 decoded as one stream, the text
// between shift sequences copied and the common shift sequences decoded by
// the host, the rest through converters.
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/decoding/decoders.h"
#include "engine/decoding/holding_decoder.h"
#include "engine/decoding/iconv_decoder.h"
#include "engine/decoding/out_block.h"
#include "toolkit/utf8.h"

#if defined(TQ_HAVE_ICONV)

namespace tqhost::decoding {
namespace {

// What each byte is to UTF-7's converter outside a shift sequence, asked
// once per process: a character of its own (direct), or one that begins
// none (invalid); '+' begins a shift sequence.
struct Utf7Bytes {
  enum Kind : uint8_t { kDirect, kInvalid, kPlus, kOther };
  Kind kind[256];
};

const Utf7Bytes *Utf7BytesOnce() {
  static std::mutex mutex;
  static std::unique_ptr<Utf7Bytes> bytes;
  static bool asked = false;
  std::lock_guard<std::mutex> lock(mutex);
  if (asked) return bytes.get();
  asked = true;
  const iconv_t converter = iconv_open("UTF-8", "UTF-7");
  if (converter == IconvFailed()) return nullptr;
  auto made = std::make_unique<Utf7Bytes>();
  for (int b = 0; b < 256; ++b) {
    char one = static_cast<char>(b);
    char *in = &one;
    size_t inLeft = 1;
    char block[16];
    char *to = block;
    size_t room = sizeof block;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    const size_t result = iconv(converter, &in, &inLeft, &to, &room);
    const int error = errno;
    Utf7Bytes::Kind kind = Utf7Bytes::kOther;
    if (b == '+') {
      kind = Utf7Bytes::kPlus;
    } else if (result != static_cast<size_t>(-1) && to == block + 1 && block[0] == one) {
      kind = Utf7Bytes::kDirect;
    } else if (result == static_cast<size_t>(-1) && error == EILSEQ && inLeft == 1 && to == block) {
      kind = Utf7Bytes::kInvalid;
    }
    made->kind[b] = kind;
  }
  iconv_close(converter);
  bytes = std::move(made);
  return bytes.get();
}

bool IsBase64(uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '+' || byte == '/';
}

int Base64Value(uint8_t byte) {
  if (byte >= 'A' && byte <= 'Z') return byte - 'A';
  if (byte >= 'a' && byte <= 'z') return byte - 'a' + 26;
  if (byte >= '0' && byte <= '9') return byte - '0' + 52;
  return byte == '+' ? 62 : 63;
}

// UTF-7 with the text between shift sequences copied and the common shift
// sequences decoded by the host: those of characters of the Basic
// Multilingual Plane, surrogates aside, whose last bits are zero and fewer
// than six. Any other shift sequence goes to a converter with the byte
// that ends it, which must take it whole and without a fault; where it
// does not, the document's converter takes over from the start of that
// sequence to the document's end, in the state it has there (outside a
// shift sequence, as at the start). A shift sequence is decoded once the
// byte that ends it is there, so the text of a piece may end before a
// shift sequence that the next piece ends: this decoder serves the
// document's text as one stream, not records one by one.
class Utf7Decoder final : public HoldingDecoder {
 public:
  Utf7Decoder(const Utf7Bytes *bytes, iconv_t window, iconv_t document)
      : bytes_(bytes), window_(window), converter_(document, "UTF-7") {}
  ~Utf7Decoder() override { GiveBackConverter("UTF-7", window_); }
  Utf7Decoder(const Utf7Decoder &) = delete;
  Utf7Decoder &operator=(const Utf7Decoder &) = delete;
  void DropInvalid() override {
    TextDecoder::DropInvalid();
    converter_.DropInvalid();
  }

  void Finish(std::string *out) override {
    if (!pending_.empty()) {
      std::string rest;
      rest.swap(pending_);
      ToConverter(reinterpret_cast<const uint8_t *>(rest.data()), rest.size(), out);
    }
    converter_.Finish(out);
    CountConverted();
  }

 private:
  void ToConverter(const uint8_t *bytes, size_t count, std::string *out) {
    converted_ = true;
    converter_.Decode(bytes, count, out);
    CountConverted();
  }
  void CountConverted() {
    replaced_ += converter_.replaced() - countedFromConverter_;
    countedFromConverter_ = converter_.replaced();
  }

  void Take(const uint8_t *bytes, size_t count, std::string *out) override {
    if (converted_) {
      ToConverter(bytes, count, out);
      return;
    }
    OutBlock block(out);
    char *to = block.begin();
    size_t at = 0;
    while (at < count) {
      const Utf7Bytes::Kind kind = bytes_->kind[bytes[at]];
      if (kind == Utf7Bytes::kDirect) {
        size_t run = at + 1;
        while (run < count && bytes_->kind[bytes[run]] == Utf7Bytes::kDirect) ++run;
        to = block.Copy(to, bytes + at, run - at);
        at = run;
        continue;
      }
      if (kind == Utf7Bytes::kInvalid) {
        to = block.Room(to, 4);
        if (IsStructureByte(bytes[at])) {
          *to++ = static_cast<char>(bytes[at]);
        } else {
          std::memcpy(to, kReplacementUtf8, 4);
          to += replacementLength();
          ++replaced_;
        }
        ++at;
        continue;
      }
      if (kind == Utf7Bytes::kPlus) {
        size_t end = at + 1;  // the byte that ends the shift sequence
        while (end < count && IsBase64(bytes[end])) ++end;
        if (end == count && count - at <= kPiece) {  // it ends in the next piece: it waits
          block.Flush(to);
          pending_.assign(reinterpret_cast<const char *>(bytes + at), count - at);
          return;
        }
        if (end == count) {
          // Longer than a piece: the converter takes it, so that what waits stays small.
          block.Flush(to);
          ToConverter(bytes + at, count - at, out);
          return;
        }
        if (end == at + 1 && bytes[end] == '-') {  // "+-" is '+'
          to = block.Room(to, 1);
          *to++ = '+';
          at = end + 1;
          continue;
        }
        // Short sequences by the host (long ones are rare).
        if (end - at <= OutBlock::kSize / 4) {
          to = block.Room(to, 3 * (end - at));
          if (char *after = Shift(bytes + at + 1, end - at - 1, to); after != nullptr) {
            to = after;
            at = bytes[end] == '-' ? end + 1 : end;
            continue;
          }
        }
        to = block.Flush(to);
        if (Window(bytes + at, end + 1 - at, out)) {
          at = end + 1;
          continue;
        }
      }
      // What the host does not decide, the converter decides, from here on.
      block.Flush(to);
      ToConverter(bytes + at, count - at, out);
      return;
    }
    block.Flush(to);
  }

  // The UTF-8 of the base64 bytes of a shift sequence, written at `to`
  // (room for three bytes per base64 byte); null when the host leaves the
  // sequence to the converter.
  static char *Shift(const uint8_t *base64, size_t count, char *to) {
    if (count == 0) return nullptr;
    uint32_t bits = 0;
    int held = 0;
    for (size_t i = 0; i < count; ++i) {
      bits = (bits << 6) | static_cast<uint32_t>(Base64Value(base64[i]));
      held += 6;
      if (held < 16) continue;
      held -= 16;
      const uint32_t unit = (bits >> held) & 0xFFFF;
      bits &= (1u << held) - 1;
      if (unit >= 0xD800 && unit <= 0xDFFF) return nullptr;
      if (unit < 0x80) {
        *to++ = static_cast<char>(unit);
      } else if (unit < 0x800) {
        *to++ = static_cast<char>(0xC0 | unit >> 6);
        *to++ = static_cast<char>(0x80 | (unit & 0x3F));
      } else {
        *to++ = static_cast<char>(0xE0 | unit >> 12);
        *to++ = static_cast<char>(0x80 | (unit >> 6 & 0x3F));
        *to++ = static_cast<char>(0x80 | (unit & 0x3F));
      }
    }
    if (held >= 6 || bits != 0) return nullptr;
    return to;
  }

  // A shift sequence and the byte that ends it through the window
  // converter, appended when it takes them whole and without a fault.
  bool Window(const uint8_t *bytes, size_t count, std::string *out) {
    iconv(window_, nullptr, nullptr, nullptr, nullptr);
    window_block_.resize(4 * count + 16);
    char *in = const_cast<char *>(reinterpret_cast<const char *>(bytes));
    size_t inLeft = count;
    char *to = window_block_.data();
    size_t room = window_block_.size();
    if (iconv(window_, &in, &inLeft, &to, &room) == static_cast<size_t>(-1) || inLeft != 0) {
      return false;
    }
    AppendWellFormedUtf8(reinterpret_cast<const uint8_t *>(window_block_.data()),
                         static_cast<size_t>(to - window_block_.data()), false, out, &replaced_,
                         replacementLength());
    return true;
  }

  const Utf7Bytes *bytes_;
  iconv_t window_;
  IconvDecoder converter_;  // the document's, once it takes over
  bool converted_ = false;
  uint64_t countedFromConverter_ = 0;
  std::string window_block_;
};

}  // namespace

std::unique_ptr<TextDecoder> MakeUtf7Decoder() {
  const Utf7Bytes *bytes = Utf7BytesOnce();
  if (bytes == nullptr) return nullptr;
  const iconv_t window = TakeConverter("UTF-7");
  const iconv_t document = TakeConverter("UTF-7");
  if (window != IconvFailed() && document != IconvFailed()) {
    return std::make_unique<Utf7Decoder>(bytes, window, document);
  }
  if (window != IconvFailed()) GiveBackConverter("UTF-7", window);
  if (document != IconvFailed()) GiveBackConverter("UTF-7", document);
  return nullptr;
}

}  // namespace tqhost::decoding

#endif  // TQ_HAVE_ICONV
