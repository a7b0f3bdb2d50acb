// text_decoder.cpp - the decoder over iconv, the host's own UTF-8 decoder,
// and the document text built on them.
#include "text_decoder.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#if defined(TQ_HAVE_ICONV)
#include <iconv.h>
#endif

#include "charset_table.h"
#include "tq/tokens.h"
#include "utf8.h"

namespace tqhost {
namespace {

// Text is decoded once this much has gathered, and at the end.
constexpr size_t kPiece = size_t{64} * 1024;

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

// (iconv_t)-1, iconv_open's documented failure value.
iconv_t IconvFailed() {
  return reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
}

// How many bytes at `text` are ASCII.
size_t AsciiRun(const uint8_t *text, size_t count) {
  size_t at = 0;
  for (; at + 8 <= count; at += 8) {
    uint64_t word;
    std::memcpy(&word, text + at, sizeof word);
    if ((word & 0x8080808080808080ull) != 0) break;
  }
  while (at < count && text[at] < 0x80) ++at;
  return at;
}

// The UTF-8 of each byte of a charset whose converter turns every byte into
// its character at once and on its own: no byte waits for the next, and no
// byte changes how the next reads. Most single-byte charsets are such;
// those that hold letters back (windows-1255, windows-1258), the multi-byte
// and the stateful ones are not, and keep their converter.
struct ByteTable {
  uint8_t length[256];
  char utf8[256][4];
  bool invalid[256];
};

// Decodes `count` bytes with a converter made for the purpose; false when
// a byte waits for another.
bool DecodeWhole(const char *iconvName, const uint8_t *bytes, size_t count, std::string *out) {
  const iconv_t converter = iconv_open("UTF-8", iconvName);
  if (converter == IconvFailed()) return false;
  char *in = const_cast<char *>(reinterpret_cast<const char *>(bytes));
  size_t inLeft = count;
  bool whole = true;
  char block[4096];
  while (inLeft > 0) {
    char *to = block;
    size_t room = sizeof block;
    const size_t result = iconv(converter, &in, &inLeft, &to, &room);
    const int error = errno;
    out->append(block, static_cast<size_t>(to - block));
    if (result != static_cast<size_t>(-1)) break;
    if (error == E2BIG) continue;
    if (error != EILSEQ) {
      whole = false;
      break;
    }
    out->append(kReplacementUtf8, 3);
    ++in;
    --inLeft;
  }
  iconv_close(converter);
  return whole;
}

std::unique_ptr<ByteTable> MakeByteTable(const char *iconvName) {
  auto table = std::make_unique<ByteTable>();
  std::string all;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    std::string one;
    if (!DecodeWhole(iconvName, &byte, 1, &one) || one.empty() || one.size() > 4) return nullptr;
    table->invalid[b] = one == kReplacementUtf8 && !IsStructureByte(byte);
    if (table->invalid[b]) one = kReplacementUtf8;
    if (IsStructureByte(byte)) one.assign(1, static_cast<char>(byte));
    table->length[b] = static_cast<uint8_t>(one.size());
    std::memcpy(table->utf8[b], one.data(), one.size());
  }
  // ASCII must stay itself (it is copied in runs).
  for (int b = 0; b < 0x80; ++b) {
    if (table->length[b] != 1 || table->utf8[b][0] != static_cast<char>(b)) return nullptr;
  }
  // Every pair of bytes must read as the two bytes alone do.
  std::vector<uint8_t> pairs;
  pairs.reserve(size_t{2} * 65536);
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      if (IsStructureByte(static_cast<uint8_t>(a)) || IsStructureByte(static_cast<uint8_t>(b))) {
        continue;
      }
      pairs.push_back(static_cast<uint8_t>(a));
      pairs.push_back(static_cast<uint8_t>(b));
    }
  }
  std::string together;
  if (!DecodeWhole(iconvName, pairs.data(), pairs.size(), &together)) return nullptr;
  std::string apart;
  for (const uint8_t byte : pairs) apart.append(table->utf8[byte], table->length[byte]);
  if (together != apart) return nullptr;
  return table;
}

// The table of a charset, made once per process; null when it has none.
const ByteTable *ByteTableFor(const char *iconvName) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<ByteTable>> tables;
  std::lock_guard<std::mutex> lock(mutex);
  const auto found = tables.find(iconvName);
  if (found != tables.end()) return found->second.get();
  return (tables[iconvName] = MakeByteTable(iconvName)).get();
}

class TableDecoder final : public TextDecoder {
 public:
  explicit TableDecoder(const ByteTable *table) : table_(table) {}

  void Decode(const uint8_t *bytes, size_t count, std::string *out) override {
    size_t at = 0;
    while (at < count) {
      // Runs of ASCII, which every such charset keeps as it is, in one go.
      const size_t run = at + AsciiRun(bytes + at, count - at);
      out->append(reinterpret_cast<const char *>(bytes + at), run - at);
      for (at = run; at < count && bytes[at] >= 0x80; ++at) {
        const uint8_t byte = bytes[at];
        out->append(table_->utf8[byte], table_->length[byte]);
        if (table_->invalid[byte]) ++replaced_;
      }
    }
  }

  void Finish(std::string * /*out*/) override {}

 private:
  const ByteTable *table_;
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
  if (converter != IconvFailed()) {
    if (const ByteTable *table = ByteTableFor(iconvName); table != nullptr) {
      iconv_close(converter);
      return std::make_unique<TableDecoder>(table);
    }
    return std::make_unique<IconvDecoder>(converter);
  }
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

int32_t TextCharset(const std::vector<TokenRecord> &records, int32_t code) {
  for (const TokenRecord &record : records) {
    if (record.type == TQ_RECORD_CHARSET) return static_cast<int32_t>(Le32(record.payload));
  }
  return code;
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
