// text_decoder.cpp - the decoder over iconv, and a UTF-8-only one for
// builds without iconv.
#include "text_decoder.h"

#include <cerrno>
#include <cstring>

#if defined(TQ_HAVE_ICONV)
#include <strings.h>
#endif

#if defined(TQ_HAVE_ICONV)
#include <iconv.h>
#endif

namespace tqdump {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

#if defined(TQ_HAVE_ICONV)

class IconvDecoder final : public TextDecoder {
 public:
  IconvDecoder(iconv_t converter, bool breakEndsShift)
      : converter_(converter), breakEndsShift_(breakEndsShift) {}
  ~IconvDecoder() override { iconv_close(converter_); }
  IconvDecoder(const IconvDecoder &) = delete;
  IconvDecoder &operator=(const IconvDecoder &) = delete;

  void Decode(const uint8_t *bytes, size_t count, std::string *out) override {
    pending_.append(reinterpret_cast<const char *>(bytes), count);
    char *in = pending_.data();
    size_t inLeft = pending_.size();
    while (inLeft > 0) {
      char block[4096];
      char *to = block;
      size_t room = sizeof block;
      const size_t result = iconv(converter_, &in, &inLeft, &to, &room);
      out->append(block, static_cast<size_t>(to - block));
      if (result != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) continue;
      if (errno == EINVAL) break;  // a character cut at the end: it waits
      // An invalid sequence: one byte becomes U+FFFD, then go on after it.
      out->append(kReplacement);
      ++in;
      --inLeft;
    }
    pending_.erase(0, pending_.size() - inLeft);
  }

  void Break(std::string *out) override {
    if (!pending_.empty()) out->append(kReplacement);
    pending_.clear();
    if (breakEndsShift_) ResetShift(out);
  }

  void Finish(std::string *out) override {
    Break(out);
    ResetShift(out);
  }

 private:
  void ResetShift(std::string *out) {
    char block[64];
    char *to = block;
    size_t room = sizeof block;
    iconv(converter_, nullptr, nullptr, &to, &room);
    out->append(block, static_cast<size_t>(to - block));
    iconv(converter_, nullptr, nullptr, nullptr, nullptr);
  }

  iconv_t converter_;
  // UTF-7: the tab, line end or page break behind a structure record is no
  // base64 byte, so it ended any shift sequence in the document. CP1255 and
  // CP1258: it is no combining mark, so it ended the held-back letter.
  bool breakEndsShift_;
  std::string pending_;
};

#endif  // TQ_HAVE_ICONV

// UTF-8 checked and passed through, for builds without iconv.
class Utf8Decoder final : public TextDecoder {
 public:
  void Decode(const uint8_t *bytes, size_t count, std::string *out) override {
    pending_.append(reinterpret_cast<const char *>(bytes), count);
    const auto *text = reinterpret_cast<const uint8_t *>(pending_.data());
    const size_t size = pending_.size();
    size_t at = 0;
    while (at < size) {
      const uint8_t lead = text[at];
      const size_t length = lead < 0x80                   ? 1
                            : lead >= 0xC2 && lead < 0xE0 ? 2
                            : lead >= 0xE0 && lead < 0xF0 ? 3
                            : lead >= 0xF0 && lead < 0xF5 ? 4
                                                          : 0;
      if (length == 0) {
        out->append(kReplacement);
        ++at;
        continue;
      }
      size_t good = 1;
      while (good < length && at + good < size && (text[at + good] & 0xC0) == 0x80) ++good;
      if (good == length) {
        out->append(pending_, at, length);
        at += length;
      } else if (at + good == size) {
        break;  // cut at the end: it waits
      } else {
        out->append(kReplacement);
        at += good;
      }
    }
    pending_.erase(0, at);
  }

  void Break(std::string *out) override {
    if (!pending_.empty()) out->append(kReplacement);
    pending_.clear();
  }

  void Finish(std::string *out) override { Break(out); }

 private:
  std::string pending_;
};

bool IsUtf8Name(const char *name) {
  return std::strcmp(name, "UTF-8") == 0 || std::strcmp(name, "utf-8") == 0;
}

}  // namespace

std::unique_ptr<TextDecoder> TextDecoder::Create(const char *iconvName, std::string *error) {
#if defined(TQ_HAVE_ICONV)
  const iconv_t converter = iconv_open("UTF-8", iconvName);
  // (iconv_t)-1 is iconv_open's documented failure value.
  const iconv_t failed = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
  if (converter != failed) {
    const bool utf7 = strcasecmp(iconvName, "UTF-7") == 0 || strcasecmp(iconvName, "UTF7") == 0;
    // glibc's CP1255 and CP1258 hold a base letter back for a combining
    // mark; the structure record after it is none, so the letter goes out
    // before the tab or line end, not after it.
    const bool holdsBack =
        strcasecmp(iconvName, "WINDOWS-1255") == 0 || strcasecmp(iconvName, "WINDOWS-1258") == 0;
    return std::make_unique<IconvDecoder>(converter, utf7 || holdsBack);
  }
  if (IsUtf8Name(iconvName)) return std::make_unique<Utf8Decoder>();
  *error = std::string("iconv cannot convert from ") + iconvName;
  return nullptr;
#else
  if (IsUtf8Name(iconvName)) return std::make_unique<Utf8Decoder>();
  *error = std::string("this build has no iconv to convert from ") + iconvName;
  return nullptr;
#endif
}

}  // namespace tqdump
