// iconv_decoder.cpp - IconvDecoder: a charset through iconv's converter,
// every byte it refuses written as U+FFFD and counted.
#include "engine/decoding/iconv_decoder.h"

#if defined(TQ_HAVE_ICONV)

#include <cerrno>
#include <string>

#include "engine/decoding/out_block.h"
#include "toolkit/utf8.h"

namespace tqhost::decoding {

void AppendInvalidByte(uint8_t byte, std::string *out, uint64_t *replaced,
                       size_t replacementLength) {
  if (IsStructureByte(byte)) {
    out->push_back(static_cast<char>(byte));
  } else {
    out->append(kReplacementUtf8, replacementLength);
    ++*replaced;
  }
}

IconvDecoder::IconvDecoder(iconv_t converter) : converter_(converter), block_(kPiece) {}

IconvDecoder::~IconvDecoder() { iconv_close(converter_); }

void IconvDecoder::Decode(const uint8_t *bytes, size_t count, std::string *out) {
  std::string joined;
  char *in = const_cast<char *>(reinterpret_cast<const char *>(bytes));
  size_t inLeft = count;
  if (!pending_.empty()) {
    joined.swap(pending_);
    joined.append(reinterpret_cast<const char *>(bytes), count);
    in = joined.data();
    inLeft = joined.size();
  }
  while (inLeft > 0) {
    char *to = block_.data();
    size_t room = block_.size();
    const size_t result = iconv(converter_, &in, &inLeft, &to, &room);
    const int error = errno;
    Put(to, out);
    if (result != static_cast<size_t>(-1)) break;
    if (error == E2BIG) continue;
    if (error == EINVAL) {  // a character cut at the end: it waits
      pending_.assign(in, inLeft);
      break;
    }
    // An invalid sequence: one byte becomes U+FFFD, then go on after it.
    AppendInvalidByte(static_cast<uint8_t>(*in), out, &replaced_, replacementLength());
    ++in;
    --inLeft;
  }
}

void IconvDecoder::Finish(std::string *out) {
  if (!pending_.empty()) {
    out->append(kReplacementUtf8, replacementLength());
    replaced_ += pending_.size();
    pending_.clear();
  }
  char *to = block_.data();
  size_t room = block_.size();
  iconv(converter_, nullptr, nullptr, &to, &room);
  Put(to, out);
  iconv(converter_, nullptr, nullptr, nullptr, nullptr);
}

void IconvDecoder::Put(const char *end, std::string *out) {
  const auto *start = reinterpret_cast<const uint8_t *>(block_.data());
  AppendWellFormedUtf8(start, static_cast<size_t>(reinterpret_cast<const uint8_t *>(end) - start),
                       false, out, &replaced_, replacementLength());
}

}  // namespace tqhost::decoding

#endif  // TQ_HAVE_ICONV
