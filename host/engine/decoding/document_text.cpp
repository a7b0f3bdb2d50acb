// document_text.cpp - DocumentText: a document rebuilt as plain UTF-8 from
// its records, decoded in large pieces (or where the records lie, for the
// decoders that take text directly), its line ends made LF and U+001A left
// out.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/decoding/decoders.h"
#include "engine/decoding/out_block.h"
#include "engine/decoding/text_decoder.h"
#include "tq/tqtext.h"

namespace tqhost {

std::unique_ptr<DocumentText> DocumentText::ForCharset(int32_t code, std::string *error) {
#if defined(TQ_HAVE_ICONV)
  // UTF-7 decoded as a stream (see utf7_decoder.cpp).
  if (code == TQ_CHARSET_UTF7) {
    if (std::unique_ptr<TextDecoder> utf7 = decoding::MakeUtf7Decoder(); utf7) {
      return std::unique_ptr<DocumentText>(new DocumentText(std::move(utf7)));
    }
  }
#endif
  std::unique_ptr<TextDecoder> decoder = TextDecoder::ForCharset(code, error);
  if (decoder == nullptr) return nullptr;
  return std::unique_ptr<DocumentText>(new DocumentText(std::move(decoder)));
}

void DocumentText::Add(CheckedStream records, std::string *out, bool now) {
  if (decoder_->direct()) {
    // Decoded where the records lie, nothing gathered.
    const size_t start = out->size();
    decoder_->DecodeRecords(records, out);
    Normalise(out, start);
    return;
  }
  decoding::ForEachPiece(
      records,
      [this](const uint8_t *bytes, size_t count) {
        stream_.insert(stream_.end(), bytes, bytes + count);
      },
      [this](char c) { stream_.push_back(static_cast<uint8_t>(c)); });
  if (now || stream_.size() >= decoding::kPiece) Flush(out);
}

void DocumentText::Finish(std::string *out) {
  Flush(out);
  const size_t start = out->size();
  decoder_->Finish(out);
  Normalise(out, start);
}

void DocumentText::Flush(std::string *out) {
  if (stream_.empty()) return;
  const size_t start = out->size();
  decoder_->Decode(stream_.data(), stream_.size(), out);
  stream_.clear();
  Normalise(out, start);
}

// CR LF and lone CR become LF, also when a piece ends between the CR and
// the LF; U+001A is left out. In place, from `start`: the text only
// shrinks, and text without either (the usual case, line ends being
// records) is only searched.
void DocumentText::Normalise(std::string *text, size_t start) {
  char *const bytes = text->data();
  const size_t n = text->size();
  if (start == n) return;
  // The next CR and the next U+001A at or after `from`, or n.
  const auto next = [bytes, n](char c, size_t from) {
    const void *found = std::memchr(bytes + from, c, n - from);
    return found != nullptr ? static_cast<size_t>(static_cast<const char *>(found) - bytes) : n;
  };
  size_t cr = next('\r', start);
  size_t eof = next('\x1A', start);
  size_t read = start;
  size_t write = start;
  if (afterCr_) {
    afterCr_ = false;
    if (bytes[read] == '\n') ++read;
  }
  if (read == start && cr == n && eof == n) return;
  while (read < n) {
    const size_t stop = std::min(cr, eof);
    if (stop > read) {
      std::memmove(bytes + write, bytes + read, stop - read);
      write += stop - read;
    }
    if (stop == n) break;
    read = stop + 1;
    if (stop == eof) {
      eof = next('\x1A', read);
      continue;
    }
    bytes[write++] = '\n';
    if (read == n) {
      afterCr_ = true;
    } else if (bytes[read] == '\n') {
      ++read;
    }
    cr = next('\r', read);
  }
  text->resize(write);
}

}  // namespace tqhost
