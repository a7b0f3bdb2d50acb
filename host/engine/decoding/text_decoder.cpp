// text_decoder.cpp - the decoder over iconv, the host's own UTF-8 decoder,
// and the document text built on them.
#include "engine/decoding/text_decoder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#if defined(TQ_HAVE_ICONV)
#include <iconv.h>
#endif

#include "charsets/charset_table.h"
#include "toolkit/utf8.h"
#include "tq/tokens.h"
#include "tq/tqtext.h"

namespace tqhost {
namespace {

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
void ForEachPiece(const std::vector<TokenRecord> &records, Text text, Character character) {
  for (const TokenRecord &record : records) {
    if (record.type == TQ_RECORD_TEXT) {
      text(record.payload, record.payloadLength);
    } else if (const char c = StructureCharacter(record.type); c != 0) {
      character(c);
    }
  }
}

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
  void ThroughBlock(const std::vector<TokenRecord> &records, std::string *out, Put put) {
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

#if defined(TQ_HAVE_ICONV)

bool IsStructureByte(uint8_t byte) { return byte == '\t' || byte == '\n' || byte == '\f'; }

// A byte that begins no character: U+FFFD (`replacementLength` bytes of
// it), counted, but a structure character stays itself.
void AppendInvalidByte(uint8_t byte, std::string *out, uint64_t *replaced,
                       size_t replacementLength) {
  if (IsStructureByte(byte)) {
    out->push_back(static_cast<char>(byte));
  } else {
    out->append(kReplacementUtf8, replacementLength);
    ++*replaced;
  }
}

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
      // An invalid sequence: one byte becomes U+FFFD, then go on after it.
      AppendInvalidByte(static_cast<uint8_t>(*in), out, &replaced_, replacementLength());
      ++in;
      --inLeft;
    }
  }

  size_t held() const override { return pending_.size(); }

  void Finish(std::string *out) override {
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

 private:
  // What the converter wrote into the block, checked: the output is
  // well-formed whatever the converter does.
  void Put(const char *end, std::string *out) {
    const auto *start = reinterpret_cast<const uint8_t *>(block_.data());
    AppendWellFormedUtf8(start, static_cast<size_t>(reinterpret_cast<const uint8_t *>(end) - start),
                         false, out, &replaced_, replacementLength());
  }

  iconv_t converter_;
  std::vector<char> block_;
  std::string pending_;  // a character cut at the end of the last piece
};

// (iconv_t)-1, iconv_open's documented failure value.
iconv_t IconvFailed() {
  return reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
}

// The UTF-8 of each byte of a charset whose converter turns every byte into
// its character at once and on its own: no byte waits for the next, and no
// byte changes how the next reads. Most single-byte charsets are such;
// those that hold letters back (windows-1255, windows-1258), the multi-byte
// and the stateful ones are not, and keep their converter.
struct ByteTable {
  uint8_t length[256];
  uint8_t lengthDropping[256];  // the same, 0 for the invalid bytes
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
    table->lengthDropping[b] = table->invalid[b] ? 0 : table->length[b];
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

// The table of a charset, made by make(iconvName) once per process (the
// tables of one kind in one map); null when it has none.
template <typename Table, typename Make>
Table *TableFor(const char *iconvName, Make make) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<Table>> tables;
  std::lock_guard<std::mutex> lock(mutex);
  const auto found = tables.find(iconvName);
  if (found != tables.end()) return found->second.get();
  return (tables[iconvName] = make(iconvName)).get();
}

class TableDecoder final : public TextDecoder {
 public:
  explicit TableDecoder(const ByteTable *table) : table_(table), lengths_(table->length) {}
  bool direct() const override { return true; }
  void DropInvalid() override { lengths_ = table_->lengthDropping; }

  void Decode(const uint8_t *bytes, size_t count, std::string *out) override {
    OutBlock block(out);
    uint64_t replaced = 0;
    block.Flush(Put(block, block.begin(), bytes, count, &replaced));
    replaced_ += replaced;
  }

  void DecodeRecords(const std::vector<TokenRecord> &records, std::string *out) override {
    OutBlock block(out);
    char *to = block.begin();
    uint64_t replaced = 0;
    ForEachPiece(
        records,
        [&](const uint8_t *bytes, size_t count) { to = Put(block, to, bytes, count, &replaced); },
        [&](char c) {
          to = block.Room(to, 1);
          *to++ = c;
        });
    block.Flush(to);
    replaced_ += replaced;
  }

  void Finish(std::string * /*out*/) override {}

 private:
  // The UTF-8 of `count` bytes into the block at `to`; the new position.
  char *Put(OutBlock &block, char *to, const uint8_t *bytes, size_t count, uint64_t *replaced) {
    const ByteTable &table = *table_;
    size_t at = 0;
    while (at < count) {
      const uint8_t byte = bytes[at];
      if (byte < 0x80) {  // ASCII, which every such charset keeps as it is
        size_t taken;
        to = block.CopyAscii(to, bytes + at, count - at, &taken);
        at += taken;
        continue;
      }
      to = block.Room(to, 4);
      std::memcpy(to, table.utf8[byte], 4);
      to += lengths_[byte];
      *replaced += table.invalid[byte] ? 1 : 0;
      ++at;
    }
    return to;
  }

  const ByteTable *table_;
  const uint8_t *lengths_;  // the table's lengths, or those that drop invalid bytes
};

// The multi-byte charsets whose converters are stateless: what a character
// decodes to depends on its own bytes alone, never on those before it, so
// that a character can be decoded anywhere on its own.
bool IsStatelessMultiByte(const char *iconvName) {
  for (const char *name : {"CP932", "CP936", "CP949", "CP950", "GB18030", "EUC-JP"}) {
    if (std::strcmp(name, iconvName) == 0) return true;
  }
  return false;
}

// What a byte, or a lead byte with the byte after it, decodes to, as the
// converter reads those bytes on their own.
struct PairEntry {
  enum Kind : uint8_t {
    kChar,     // a character: `length` bytes of UTF-8 (the single byte, or both)
    kInvalid,  // the first byte begins no character: U+FFFD, and on at the next
    kLead,     // a single byte that begins a longer character
    kLonger,   // a pair that begins a longer character
    kAsk,      // anything else (an odd answer): the converter decides
  };
  char utf8[6];
  uint8_t length;
  Kind kind;
};
static_assert(sizeof(PairEntry) == 8);

// The table of a stateless multi-byte charset, made from its converter:
// each byte on its own, and for each lead byte, when first met, the 256
// pairs it begins. Shared by every document of the charset in the process.
class PairTable {
 public:
  static std::unique_ptr<PairTable> Make(const char *iconvName) {
    const iconv_t converter = iconv_open("UTF-8", iconvName);
    if (converter == IconvFailed()) return nullptr;
    std::unique_ptr<PairTable> table(
        new PairTable(converter, std::strcmp(iconvName, "GB18030") == 0));
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<uint8_t>(b);
      table->single_[b] = table->Ask(&byte, 1);
    }
    // ASCII must stay itself (it is copied in runs).
    for (int b = 0; b < 0x80; ++b) {
      const PairEntry &entry = table->single_[b];
      if (entry.kind != PairEntry::kChar || entry.length != 1 ||
          entry.utf8[0] != static_cast<char>(b)) {
        return nullptr;
      }
    }
    return table;
  }
  ~PairTable() { iconv_close(converter_); }
  PairTable(const PairTable &) = delete;
  PairTable &operator=(const PairTable &) = delete;

  const PairEntry &Single(uint8_t byte) const { return single_[byte]; }

  // The pairs that `lead` begins, indexed by the second byte.
  const PairEntry *Row(uint8_t lead) {
    const PairEntry *row = rows_[lead].load(std::memory_order_acquire);
    return row != nullptr ? row : MakeRow(lead);
  }

  // GB18030's four-byte form: 81-FE, 30-39, 81-FE, 30-39.
  bool hasFourByteForm() const { return fourByteForm_; }
  static bool IsFourByteTail(uint8_t second, uint8_t third, uint8_t fourth) {
    return second >= 0x30 && second <= 0x39 && third >= 0x81 && third <= 0xFE && fourth >= 0x30 &&
           fourth <= 0x39;
  }
  // The four-byte characters that the pair `first`, `second` begins (a
  // kLonger pair of that form), indexed by FourByteIndex of the rest.
  const PairEntry *Fours(uint8_t first, uint8_t second) {
    std::atomic<const PairEntry *> &slot = fours_[first][second - 0x30];
    const PairEntry *fours = slot.load(std::memory_order_acquire);
    return fours != nullptr ? fours : MakeFours(first, second);
  }
  static size_t FourByteIndex(uint8_t third, uint8_t fourth) {
    return static_cast<size_t>(third - 0x81) * 10 + (fourth - 0x30);
  }

 private:
  explicit PairTable(iconv_t converter, bool fourByteForm)
      : converter_(converter), fourByteForm_(fourByteForm) {}

  const PairEntry *MakeFours(uint8_t first, uint8_t second) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::atomic<const PairEntry *> &slot = fours_[first][second - 0x30];
    if (const PairEntry *fours = slot.load(std::memory_order_acquire); fours != nullptr) {
      return fours;
    }
    auto fours = std::make_unique<PairEntry[]>(size_t{126} * 10);
    for (int third = 0x81; third <= 0xFE; ++third) {
      for (int fourth = 0x30; fourth <= 0x39; ++fourth) {
        const uint8_t bytes[4] = {first, second, static_cast<uint8_t>(third),
                                  static_cast<uint8_t>(fourth)};
        PairEntry entry = Ask(bytes, 4);
        // Only whole characters and bytes that begin none are certain.
        if (entry.kind != PairEntry::kChar && entry.kind != PairEntry::kInvalid) {
          entry.kind = PairEntry::kAsk;
        }
        fours[FourByteIndex(bytes[2], bytes[3])] = entry;
      }
    }
    slot.store(fours.get(), std::memory_order_release);
    made_.push_back(std::move(fours));
    return made_.back().get();
  }

  const PairEntry *MakeRow(uint8_t lead) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const PairEntry *row = rows_[lead].load(std::memory_order_acquire); row != nullptr) {
      return row;
    }
    auto row = std::make_unique<PairEntry[]>(256);
    for (int b = 0; b < 256; ++b) {
      const uint8_t pair[2] = {lead, static_cast<uint8_t>(b)};
      row[b] = Ask(pair, 2);
    }
    rows_[lead].store(row.get(), std::memory_order_release);
    made_.push_back(std::move(row));
    return made_.back().get();
  }

  // How the converter reads `count` bytes on their own: a character only
  // when it takes them all as well-formed UTF-8 and holds nothing back.
  PairEntry Ask(const uint8_t *bytes, size_t count) {
    PairEntry entry{};
    entry.kind = PairEntry::kAsk;
    iconv(converter_, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(reinterpret_cast<const char *>(bytes));
    size_t inLeft = count;
    char block[32];
    char *to = block;
    size_t room = sizeof block;
    const size_t result = iconv(converter_, &in, &inLeft, &to, &room);
    const int error = errno;
    auto written = static_cast<size_t>(to - block);
    if (result == static_cast<size_t>(-1)) {
      if (inLeft == count && written == 0) {
        if (error == EILSEQ) entry.kind = PairEntry::kInvalid;
        if (error == EINVAL) entry.kind = count == 1 ? PairEntry::kLead : PairEntry::kLonger;
      }
      return entry;
    }
    if (iconv(converter_, nullptr, nullptr, &to, &room) == static_cast<size_t>(-1) ||
        static_cast<size_t>(to - block) != written) {
      return entry;
    }
    const auto *utf8 = reinterpret_cast<const uint8_t *>(block);
    if (written == 0 || written > sizeof entry.utf8 ||
        WellFormedUtf8Prefix(utf8, written) != written) {
      return entry;
    }
    std::memcpy(entry.utf8, block, written);
    entry.length = static_cast<uint8_t>(written);
    entry.kind = PairEntry::kChar;
    return entry;
  }

  std::mutex mutex_;  // over the converter and the rows made
  iconv_t converter_;
  PairEntry single_[256] = {};
  std::atomic<const PairEntry *> rows_[256] = {};
  bool fourByteForm_;
  std::atomic<const PairEntry *> fours_[256][10] = {};
  std::vector<std::unique_ptr<PairEntry[]>> made_;
};

// A stateless multi-byte charset through its table, each character where
// it lies; what the table leaves open goes to a converter of the
// decoder's own, a few bytes at a time, which reads them as it would read
// the whole stream, the charset being stateless. Invalid bytes and
// characters cut at the end are handled as the converter's decoder does.
class PairDecoder final : public HoldingDecoder {
 public:
  PairDecoder(PairTable *table, iconv_t converter) : table_(table), converter_(converter) {}
  ~PairDecoder() override { iconv_close(converter_); }
  PairDecoder(const PairDecoder &) = delete;
  PairDecoder &operator=(const PairDecoder &) = delete;
  bool direct() const override { return true; }

  void DecodeRecords(const std::vector<TokenRecord> &records, std::string *out) override {
    uint64_t replaced = 0;
    ThroughBlock(records, out, [&](OutBlock &block, char *to, const uint8_t *bytes, size_t count) {
      return Put(block, to, bytes, count, out, &replaced);
    });
    replaced_ += replaced;
  }

 private:
  void Take(const uint8_t *bytes, size_t count, std::string *out) override {
    OutBlock block(out);
    uint64_t replaced = 0;
    block.Flush(Put(block, block.begin(), bytes, count, out, &replaced));
    replaced_ += replaced;
  }

  // The UTF-8 of `count` bytes into the block at `to`, or after it where
  // the converter decides; the new position in the block.
  char *Put(OutBlock &block, char *to, const uint8_t *bytes, size_t count, std::string *out,
            uint64_t *replaced) {
    PairTable &table = *table_;
    size_t at = 0;
    while (at < count) {
      const uint8_t byte = bytes[at];
      if (byte < 0x80) {
        size_t taken;
        to = block.CopyAscii(to, bytes + at, count - at, &taken);
        at += taken;
        continue;
      }
      const PairEntry *entry = &table.Single(byte);
      size_t length = 1;
      if (entry->kind == PairEntry::kLead) {
        if (at + 1 == count) {  // cut at the end: it waits
          pending_.assign(1, static_cast<char>(byte));
          break;
        }
        entry = &table.Row(byte)[bytes[at + 1]];
        length = 2;
        if (entry->kind == PairEntry::kLonger && table.hasFourByteForm() && at + 3 < count &&
            PairTable::IsFourByteTail(bytes[at + 1], bytes[at + 2], bytes[at + 3])) {
          entry = &table.Fours(
              byte, bytes[at + 1])[PairTable::FourByteIndex(bytes[at + 2], bytes[at + 3])];
          length = 4;
        }
      }
      if (entry->kind == PairEntry::kChar) {
        to = block.Room(to, sizeof(PairEntry));
        std::memcpy(to, entry->utf8, sizeof(PairEntry));
        to += entry->length;
        at += length;
      } else if (entry->kind == PairEntry::kInvalid) {
        to = block.Room(to, 4);
        std::memcpy(to, kReplacementUtf8, 4);
        to += replacementLength();
        ++*replaced;
        ++at;
      } else {
        to = block.Flush(to);
        at = Converted(bytes, at, count, out);
      }
    }
    return to;
  }

  // Decodes from `at` with the converter, as far as it takes a few bytes
  // (all that are left when a character needs more); the position after.
  size_t Converted(const uint8_t *bytes, size_t at, size_t count, std::string *out) {
    constexpr size_t kWindow = 8;
    size_t end = std::min(count, at + kWindow);
    for (;;) {
      iconv(converter_, nullptr, nullptr, nullptr, nullptr);
      char *in = const_cast<char *>(reinterpret_cast<const char *>(bytes + at));
      size_t inLeft = end - at;
      char block[256];
      char *to = block;
      size_t room = sizeof block;
      const size_t result = iconv(converter_, &in, &inLeft, &to, &room);
      const int error = errno;
      AppendWellFormedUtf8(reinterpret_cast<const uint8_t *>(block),
                           static_cast<size_t>(to - block), false, out, &replaced_,
                           replacementLength());
      const auto stopped = static_cast<size_t>(reinterpret_cast<const uint8_t *>(in) - bytes);
      if (result != static_cast<size_t>(-1)) return end;
      if (error == E2BIG && stopped > at) return stopped;
      if (error == EINVAL) {
        if (end == count) {  // a character cut at the end: it waits
          pending_.assign(reinterpret_cast<const char *>(bytes + stopped), count - stopped);
          return count;
        }
        if (stopped > at) return stopped;
        end = count;  // a character longer than the window
        continue;
      }
      // An invalid sequence: one byte becomes U+FFFD, then go on after it.
      AppendInvalidByte(bytes[stopped], out, &replaced_, replacementLength());
      return stopped + 1;
    }
  }

  PairTable *table_;
  iconv_t converter_;
};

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
      : bytes_(bytes), window_(window), converter_(document) {}
  ~Utf7Decoder() override { iconv_close(window_); }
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
    if (const ByteTable *table = TableFor<ByteTable>(iconvName, MakeByteTable); table != nullptr) {
      iconv_close(converter);
      return std::make_unique<TableDecoder>(table);
    }
    if (IsStatelessMultiByte(iconvName)) {
      if (PairTable *table = TableFor<PairTable>(iconvName, PairTable::Make); table != nullptr) {
        return std::make_unique<PairDecoder>(table, converter);
      }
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

void TextDecoder::DecodeRecords(const std::vector<TokenRecord> &records, std::string *out) {
  ForEachPiece(
      records, [&](const uint8_t *bytes, size_t count) { Decode(bytes, count, out); },
      [&](char c) {
        const auto byte = static_cast<uint8_t>(c);
        Decode(&byte, 1, out);
      });
}

std::unique_ptr<TextDecoder> TextDecoder::CreateConverterOnly(const char *iconvName,
                                                              std::string *error) {
#if defined(TQ_HAVE_ICONV)
  const iconv_t converter = iconv_open("UTF-8", iconvName);
  if (converter != IconvFailed()) return std::make_unique<IconvDecoder>(converter);
  *error = std::string("iconv cannot convert from ") + iconvName;
#else
  *error = std::string("this build has no iconv to convert from ") + iconvName;
#endif
  return nullptr;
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
#if defined(TQ_HAVE_ICONV)
  // UTF-7 decoded as a stream (see Utf7Decoder).
  if (code == TQ_CHARSET_UTF7) {
    if (const Utf7Bytes *bytes = Utf7BytesOnce(); bytes != nullptr) {
      const iconv_t window = iconv_open("UTF-8", "UTF-7");
      const iconv_t document = iconv_open("UTF-8", "UTF-7");
      if (window != IconvFailed() && document != IconvFailed()) {
        return std::unique_ptr<DocumentText>(
            new DocumentText(std::make_unique<Utf7Decoder>(bytes, window, document)));
      }
      if (window != IconvFailed()) iconv_close(window);
      if (document != IconvFailed()) iconv_close(document);
    }
  }
#endif
  std::unique_ptr<TextDecoder> decoder = TextDecoder::ForCharset(code, error);
  if (decoder == nullptr) return nullptr;
  return std::unique_ptr<DocumentText>(new DocumentText(std::move(decoder)));
}

void DocumentText::Add(const std::vector<TokenRecord> &records, std::string *out, bool now) {
  if (decoder_->direct()) {
    // Decoded where the records lie, nothing gathered.
    const size_t start = out->size();
    decoder_->DecodeRecords(records, out);
    Normalise(out, start);
    return;
  }
  ForEachPiece(
      records,
      [this](const uint8_t *bytes, size_t count) {
        stream_.insert(stream_.end(), bytes, bytes + count);
      },
      [this](char c) { stream_.push_back(static_cast<uint8_t>(c)); });
  if (now || stream_.size() >= kPiece) Flush(out);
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

namespace tqhost {

bool FindUndecodable(TextDecoder *decoder, TextDecoder *again,
                     const std::function<int64_t(int64_t, uint8_t *, size_t)> &read,
                     int64_t *offset, int32_t *length) {
  constexpr size_t kChunk = size_t{64} * 1024;
  constexpr uint64_t kLongest = 8;
  std::vector<uint8_t> piece(kChunk);
  std::vector<uint8_t> before(kChunk);
  std::string sink;
  const auto found = [&](int64_t at, uint64_t count) {
    *offset = at;
    *length = static_cast<int32_t>(std::clamp<uint64_t>(count, 1, kLongest));
    return true;
  };
  int64_t at = 0;
  for (;;) {
    const int64_t got = read(at, piece.data(), piece.size());
    if (got < 0) return false;
    if (got == 0) break;
    const uint64_t was = decoder->replaced();
    decoder->Decode(piece.data(), static_cast<size_t>(got), &sink);
    sink.clear();
    if (decoder->replaced() > was) {
      // The fault is in this piece (or begins in the bytes held before
      // it): the second decoder takes the bytes before it whole, then the
      // piece a byte at a time. What it holds when a byte shows the fault
      // is where the fault begins.
      for (int64_t done = 0; done < at;) {
        const int64_t n =
            read(done, before.data(), static_cast<size_t>(std::min<int64_t>(at - done, kChunk)));
        if (n <= 0) return false;
        again->Decode(before.data(), static_cast<size_t>(n), &sink);
        sink.clear();
        done += n;
      }
      for (int64_t i = 0; i < got; ++i) {
        const size_t held = again->held();
        const uint64_t replacedBefore = again->replaced();
        again->Decode(piece.data() + i, 1, &sink);
        sink.clear();
        // The fault is the bytes held (a sequence that the byte cut
        // short), or this byte alone.
        if (again->replaced() > replacedBefore) {
          return found(at + i - static_cast<int64_t>(held), held > 0 ? held : 1);
        }
      }
      return found(at, 1);  // decoded a byte at a time it passed: the piece's start
    }
    at += got;
  }
  const size_t held = decoder->held();
  const uint64_t was = decoder->replaced();
  decoder->Finish(&sink);
  if (decoder->replaced() > was) return found(at - static_cast<int64_t>(held), held);
  return false;
}

bool UnicodeCheck::Fault(int64_t offset, int32_t length) {
  if (faultOffset_ < 0) {
    faultOffset_ = offset;
    faultLength_ = length;
  }
  return false;
}

bool UnicodeCheck::Take(const uint8_t *bytes, size_t count) {
  if (faultOffset_ >= 0) return false;
  for (size_t i = 0; i < count; ++i) {
    unit_[have_++] = bytes[i];
    ++taken_;
    if (have_ < unitSize_) continue;
    have_ = 0;
    const int64_t start = taken_ - unitSize_;
    uint32_t value;
    if (unitSize_ == 2) {
      value = bigEndian_ ? static_cast<uint32_t>(unit_[0] << 8 | unit_[1])
                         : static_cast<uint32_t>(unit_[1] << 8 | unit_[0]);
    } else {
      const uint32_t b0 = unit_[0];
      const uint32_t b1 = unit_[1];
      const uint32_t b2 = unit_[2];
      const uint32_t b3 = unit_[3];
      value = bigEndian_ ? b0 << 24 | b1 << 16 | b2 << 8 | b3 : b3 << 24 | b2 << 16 | b1 << 8 | b0;
    }
    const bool high = value >= 0xD800 && value <= 0xDBFF;
    const bool low = value >= 0xDC00 && value <= 0xDFFF;
    if (unitSize_ == 4) {
      if (high || low || value > 0x10FFFF) return Fault(start, 4);
      continue;
    }
    if (highHeld_) {
      highHeld_ = false;
      if (!low) return Fault(start - 2, 2);  // the high surrogate without its partner
      continue;
    }
    if (low) return Fault(start, 2);
    highHeld_ = high;
  }
  return true;
}

bool UnicodeCheck::End() {
  if (faultOffset_ >= 0) return false;
  if (highHeld_) return Fault(taken_ - have_ - 2, 2 + have_);
  if (have_ > 0) return Fault(taken_ - have_, have_);
  return true;
}

}  // namespace tqhost
