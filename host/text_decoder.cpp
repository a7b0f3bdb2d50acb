// text_decoder.cpp - the decoder over iconv, the host's own UTF-8 decoder,
// and the document text built on them.
#include "text_decoder.h"

#include <cerrno>
#include <cstring>

#if defined(TQ_HAVE_ICONV)
#include <iconv.h>
#endif

#include "charset_table.h"
#include "tq/tokens.h"
#include "utf8.h"

namespace tqhost {
namespace {

// Text is decoded once this much has gathered, and at the end.
constexpr size_t kPiece = 64 * 1024;

// UTF-8 checked and passed through.
class Utf8Decoder final : public TextDecoder {
 public:
  void Decode(const uint8_t *bytes, size_t count, std::string *out) override {
    if (!pending_.empty()) {
      pending_.append(reinterpret_cast<const char *>(bytes), count);
      std::string joined;
      joined.swap(pending_);
      Take(reinterpret_cast<const uint8_t *>(joined.data()), joined.size(), out);
      return;
    }
    Take(bytes, count, out);
  }

  void Finish(std::string *out) override {
    if (pending_.empty()) return;
    out->append(kReplacementUtf8, 3);
    replaced_ += pending_.size();
    pending_.clear();
  }

 private:
  void Take(const uint8_t *bytes, size_t count, std::string *out) {
    const size_t used = AppendWellFormedUtf8(bytes, count, true, out, &replaced_);
    pending_.assign(reinterpret_cast<const char *>(bytes + used), count - used);
  }

  std::string pending_;  // a character cut at the end of the last piece
};

#if defined(TQ_HAVE_ICONV)

bool IsStructureByte(uint8_t byte) { return byte == '\t' || byte == '\n' || byte == '\f'; }

class IconvDecoder final : public TextDecoder {
 public:
  explicit IconvDecoder(iconv_t converter) : converter_(converter), block_(kPiece) {}
  ~IconvDecoder() override { iconv_close(converter_); }
  IconvDecoder(const IconvDecoder &) = delete;
  IconvDecoder &operator=(const IconvDecoder &) = delete;

  void Decode(const uint8_t *bytes, size_t count, std::string *out) override {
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
      // An invalid sequence: one byte becomes U+FFFD (a structure
      // character stays itself), then go on after it.
      const auto byte = static_cast<uint8_t>(*in);
      if (IsStructureByte(byte)) {
        out->push_back(static_cast<char>(byte));
      } else {
        out->append(kReplacementUtf8, 3);
        ++replaced_;
      }
      ++in;
      --inLeft;
    }
  }

  void Finish(std::string *out) override {
    if (!pending_.empty()) {
      out->append(kReplacementUtf8, 3);
      replaced_ += pending_.size();
      pending_.clear();
    }
    char *to = block_.data();
    size_t room = block_.size();
    iconv(converter_, nullptr, nullptr, &to, &room);
    Put(to, out);
    iconv(converter_, nullptr, nullptr, nullptr, nullptr);
  }

 private:
  // What the converter wrote into the block, checked: the output is
  // well-formed whatever the converter does.
  void Put(const char *end, std::string *out) {
    const auto *start = reinterpret_cast<const uint8_t *>(block_.data());
    AppendWellFormedUtf8(start, static_cast<size_t>(reinterpret_cast<const uint8_t *>(end) - start),
                         false, out, &replaced_);
  }

  iconv_t converter_;
  std::vector<char> block_;
  std::string pending_;  // a character cut at the end of the last piece
};

#endif  // TQ_HAVE_ICONV

bool IsUtf8Name(const char *name) {
  return std::strcmp(name, "UTF-8") == 0 || std::strcmp(name, "utf-8") == 0;
}

}  // namespace

std::unique_ptr<TextDecoder> TextDecoder::Create(const char *iconvName, std::string *error) {
  if (IsUtf8Name(iconvName)) return std::make_unique<Utf8Decoder>();
#if defined(TQ_HAVE_ICONV)
  const iconv_t converter = iconv_open("UTF-8", iconvName);
  if (converter != reinterpret_cast<iconv_t>(-1)) return std::make_unique<IconvDecoder>(converter);
  *error = std::string("iconv cannot convert from ") + iconvName;
  return nullptr;
#else
  *error = std::string("this build has no iconv to convert from ") + iconvName;
  return nullptr;
#endif
}

std::unique_ptr<TextDecoder> TextDecoder::ForCharset(int32_t code, std::string *error) {
  const CharsetEntry *entry = FindCharsetByCode(code);
  if (entry == nullptr) {
    *error = "CharsetCode " + std::to_string(code) + " is not in the host's table";
    return nullptr;
  }
  return Create(entry->iconvName, error);
}

char StructureCharacter(uint8_t recordType) {
  switch (recordType) {
    case TQ_RECORD_TAB:
      return '\t';
    case TQ_RECORD_LINE_END:
    case TQ_RECORD_PARAGRAPH_END:
      return '\n';
    case TQ_RECORD_PAGE_BREAK:
      return '\f';
    default:
      return 0;
  }
}

std::unique_ptr<DocumentText> DocumentText::ForCharset(int32_t code, std::string *error) {
  std::unique_ptr<TextDecoder> decoder = TextDecoder::ForCharset(code, error);
  if (decoder == nullptr) return nullptr;
  return std::unique_ptr<DocumentText>(new DocumentText(std::move(decoder)));
}

void DocumentText::Add(const std::vector<TokenRecord> &records, std::string *out, bool now) {
  for (const TokenRecord &record : records) {
    if (record.type == TQ_RECORD_TEXT) {
      stream_.insert(stream_.end(), record.payload, record.payload + record.payloadLength);
    } else if (const char c = StructureCharacter(record.type); c != 0) {
      stream_.push_back(static_cast<uint8_t>(c));
    }
  }
  if (now || stream_.size() >= kPiece) Flush(out);
}

void DocumentText::Finish(std::string *out) {
  Flush(out);
  decoded_.clear();
  decoder_->Finish(&decoded_);
  Normalise(decoded_, out);
}

void DocumentText::Flush(std::string *out) {
  if (stream_.empty()) return;
  decoded_.clear();
  decoder_->Decode(stream_.data(), stream_.size(), &decoded_);
  stream_.clear();
  Normalise(decoded_, out);
}

// CR LF and lone CR become LF, also when a piece ends between the CR and
// the LF; U+001A is left out.
void DocumentText::Normalise(const std::string &decoded, std::string *out) {
  const char *text = decoded.data();
  const size_t n = decoded.size();
  size_t at = 0;
  if (afterCr_ && n > 0) {
    afterCr_ = false;
    if (text[0] == '\n') at = 1;
  }
  while (at < n) {
    size_t run = at;
    while (run < n && text[run] != '\r' && text[run] != '\x1A') ++run;
    out->append(text + at, run - at);
    if (run == n) break;
    if (text[run] == '\r') {
      out->push_back('\n');
      if (run + 1 < n) {
        if (text[run + 1] == '\n') ++run;
      } else {
        afterCr_ = true;
      }
    }
    at = run + 1;
  }
}

}  // namespace tqhost
