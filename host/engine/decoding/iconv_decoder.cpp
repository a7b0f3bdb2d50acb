// iconv_decoder.cpp - IconvDecoder: a charset through iconv's converter,
// every byte it refuses written as U+FFFD and counted.
#include "engine/decoding/iconv_decoder.h"

#if defined(TQ_HAVE_ICONV)

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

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

namespace {

// Set when this thread's KeptConverters is gone (a decoder that outlives
// it, at the thread's end, closes its converter itself).
thread_local bool keptConvertersGone = false;

// The converters a thread has been given back, by charset.
class KeptConverters {
 public:
  KeptConverters() = default;
  KeptConverters(const KeptConverters &) = delete;
  KeptConverters &operator=(const KeptConverters &) = delete;
  ~KeptConverters() {
    for (const Kept &kept : kept_) iconv_close(kept.converter);
    keptConvertersGone = true;
  }

  iconv_t Take(const char *iconvName) {
    for (size_t i = kept_.size(); i-- > 0;) {
      if (kept_[i].iconvName == iconvName) {
        const iconv_t converter = kept_[i].converter;
        kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
        return converter;
      }
    }
    return iconv_open("UTF-8", iconvName);
  }

  void GiveBack(const char *iconvName, iconv_t converter) {
    iconv(converter, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    if (kept_.size() == kKept) {                           // the one given back longest ago goes
      iconv_close(kept_.front().converter);
      kept_.erase(kept_.begin());
    }
    kept_.push_back({iconvName, converter});
  }

 private:
  static constexpr size_t kKept = 16;
  struct Kept {
    std::string iconvName;
    iconv_t converter;
  };
  std::vector<Kept> kept_;
};

KeptConverters &ThisThreadsConverters() {
  thread_local KeptConverters converters;
  return converters;
}

}  // namespace

iconv_t TakeConverter(const char *iconvName) {
  if (keptConvertersGone) return iconv_open("UTF-8", iconvName);
  return ThisThreadsConverters().Take(iconvName);
}

void GiveBackConverter(const char *iconvName, iconv_t converter) {
  if (keptConvertersGone) {
    iconv_close(converter);
    return;
  }
  ThisThreadsConverters().GiveBack(iconvName, converter);
}

IconvDecoder::IconvDecoder(iconv_t converter, const char *iconvName)
    : converter_(converter), iconvName_(iconvName), block_(kPiece) {}

IconvDecoder::~IconvDecoder() { GiveBackConverter(iconvName_.c_str(), converter_); }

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
