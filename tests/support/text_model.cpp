// text_model.cpp - the reconstruction check: a small nondeterministic walk
// of the text that follows the records one byte or structure record at a
// time. Most of the time it holds one position; a line-end pair that a
// chunk boundary may have cut, or a byte that may be either dropped or
// kept, holds two until the records decide.
#include "text_model.h"

#include <algorithm>

#include "core/records.h"

namespace tqtest {
namespace {

constexpr uint8_t kTab = 0x09, kLf = 0x0A, kFf = 0x0C, kCr = 0x0D, kSub = 0x1A;
constexpr uint8_t kPlus = 0x2B, kMinus = 0x2D;
// An open shift sequence longer than the UTF-7 carry goes out as plain text
// in one record of 2049 to 2052 bytes (a whole chunk at most).
constexpr uint32_t kCarryMax = 2048, kUtf7ChunkMax = 2052;

struct State {
  size_t pos = 0;
  uint32_t aux = 0;      // Unicode: bytes left of the current character; UTF-7: shift length
  bool mustEnd = false;  // UTF-7: a closed sequence ends its record here
  bool operator<(const State &o) const {
    return pos != o.pos ? pos < o.pos : aux != o.aux ? aux < o.aux : mustEnd < o.mustEnd;
  }
  bool operator==(const State &o) const {
    return pos == o.pos && aux == o.aux && mustEnd == o.mustEnd;
  }
};

bool IsByteTextSpecial(uint8_t b) {
  return b == kTab || b == kLf || b == kFf || b == kCr || b == kSub;
}

class Matcher {
 public:
  explicit Matcher(const TextModel &model) : m_(model), t_(model.text), n_(model.text.size()) {
    states_.push_back(State{});
    if (m_.path == TextPath::kLeadByte) MarkCharacterBounds();
  }

  // Between records: the drops a path may make where no record is open.
  void Boundary() {
    for (size_t i = 0; i < states_.size(); ++i) {
      const State s = states_[i];
      if (s.pos >= n_) continue;
      const uint8_t b = t_[s.pos];
      switch (m_.path) {
        case TextPath::kByteText:
          if (b == kSub || FilteredInRun(b)) Add({s.pos + 1, 0, false});
          break;
        case TextPath::kLeadByte:
          if (m_.filter ? FilteredCharacter(s.pos) : b == kSub) Add({s.pos + 1, 0, false});
          break;
        case TextPath::kUnicode:
          if (s.pos == 0 && n_ >= 3 && b == 0xEF && t_[1] == 0xBB && t_[2] == 0xBF)
            Add({3, 0, false});
          break;
        case TextPath::kUtf7:
          if (s.aux == 0 && b == kSub) Add({s.pos + 1, 0, false});
          break;
      }
    }
    Normalize();
  }

  bool Text(const std::vector<uint8_t> &bytes) {
    Boundary();
    for (size_t k = 0; k < bytes.size(); ++k) {
      if (!Step(
              [&](const State &s, std::vector<State> &out) { TextByte(s, bytes[k], k == 0, out); }))
        return Fail("text byte " + std::to_string(k) + " of the record");
    }
    if (!Step([&](const State &s, std::vector<State> &out) { EndRecord(s, out); }))
      return Fail("the record's end");
    return true;
  }

  bool Mark(uint8_t type) {
    Boundary();
    if (!Step([&](const State &s, std::vector<State> &out) { MarkRecord(s, type, out); }))
      return Fail("a structure record");
    return true;
  }

  // The input ended before the document did, and the next record is the
  // last: where the input ended is not known.
  void SetCutShort() { cutShort_ = true; }

  bool Accept(bool complete) {
    Boundary();
    if (!complete) return !states_.empty();
    for (const State &s : states_) {
      if (s.pos == n_ && s.aux == 0) return true;
      if (m_.path == TextPath::kLeadByte && s.pos == partialStart_) return true;
    }
    return Fail("the end of the output, with text left");
  }

  const std::string &error() const { return error_; }

 private:
  const TextModel &m_;
  const std::vector<uint8_t> &t_;
  const size_t n_;
  bool cutShort_ = false;
  std::vector<State> states_, next_;
  std::vector<bool> characterBound_;
  std::vector<bool> singleByte_;  // lead-byte path: a one-byte character starts here
  size_t partialStart_ = 0;
  std::string error_;

  bool FilteredInRun(uint8_t b) const {
    return m_.filter && !FilterKeeps(b, m_.charset) && !IsByteTextSpecial(b);
  }
  // Lead-byte path: the filter removes single-byte characters only.
  bool FilteredCharacter(size_t pos) const {
    return pos < n_ && singleByte_[pos] && !FilterKeeps(t_[pos], m_.charset);
  }
  static bool IsBase64(uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '+' ||
           b == '/';
  }
  bool IsUnicodeMark(uint8_t b) const { return b == kTab || b == kLf || b == kCr; }

  // UTF-7: the 1A bytes from `pos` on are followed by a base64 byte or '-'.
  bool SubstituteMustClose(size_t pos) const {
    while (pos < n_ && t_[pos] == kSub) ++pos;
    return pos < n_ && (IsBase64(t_[pos]) || t_[pos] == kMinus);
  }
  // A 1A at `pos` after a sequence of `length` bytes may become its '-':
  // where it must, and where the sequence and its 1A bytes may have reached
  // the end of a chunk with more than the carry can hold.
  bool SubstituteCloses(uint32_t length, size_t pos) const {
    if (SubstituteMustClose(pos)) return true;
    size_t run = 0;
    while (pos + run < n_ && t_[pos + run] == kSub) ++run;
    return length + run > kCarryMax;
  }

  size_t UnicodeLength(size_t pos) const {
    const int32_t length = m_.unicodeCharLength(t_.data() + pos);
    return length > 0 ? static_cast<size_t>(length) : 1;
  }

  // The lead-byte path cuts only between whole characters, counted from the
  // start of the document; a character the end cuts is dropped.
  void MarkCharacterBounds() {
    characterBound_.assign(n_ + 1, false);
    singleByte_.assign(n_ + 1, false);
    size_t pos = 0;
    partialStart_ = n_;
    while (pos < n_) {
      characterBound_[pos] = true;
      const auto length =
          static_cast<size_t>(std::max(1, m_.leadCharLength(t_.data() + pos, n_ - pos)));
      singleByte_[pos] = length == 1;
      if (length > n_ - pos) {
        partialStart_ = pos;
        break;
      }
      pos += length;
    }
    characterBound_[pos < n_ ? pos : n_] = true;
  }

  // Bytes a record may hold without showing them: what the filter removes.
  size_t SkipInRecord(size_t pos) const {
    if (m_.path == TextPath::kByteText) {
      while (pos < n_ && FilteredInRun(t_[pos])) ++pos;
    } else if (m_.path == TextPath::kLeadByte && m_.filter) {
      while (FilteredCharacter(pos)) ++pos;
    }
    return pos;
  }

  void TextByte(const State &s, uint8_t byte, bool first, std::vector<State> &out) const {
    const size_t pos = SkipInRecord(s.pos);
    if (m_.path == TextPath::kUtf7 && s.aux > 0 && s.aux < kUtf7ChunkMax && byte == kMinus &&
        pos < n_ && t_[pos] == kSub) {
      // A 1A that ended the sequence, written as its closing '-'.
      if (SubstituteCloses(s.aux, pos)) out.push_back({pos + 1, 0, true});
      return;
    }
    if (pos >= n_ || t_[pos] != byte) return;
    switch (m_.path) {
      case TextPath::kByteText:
        if (!IsByteTextSpecial(byte)) out.push_back({pos + 1, 0, false});
        return;
      case TextPath::kLeadByte:
        out.push_back({pos + 1, 0, false});
        return;
      case TextPath::kUnicode: {
        if (s.aux > 0) {
          out.push_back({pos + 1, s.aux - 1, false});
          return;
        }
        if (IsUnicodeMark(byte)) return;
        // A character that the document's end cuts gives its first byte
        // alone, and what follows is read again from the byte after it; so
        // may one that the end of an input cut short cuts, in the last
        // record.
        size_t length = UnicodeLength(pos);
        if (length > n_ - pos) length = 1;
        if (length > 1 && cutShort_) out.push_back({pos + 1, 0, false});
        out.push_back({pos + 1, static_cast<uint32_t>(length - 1), false});
        return;
      }
      case TextPath::kUtf7:
        if (s.aux > 0) {
          // Inside a sequence only base64 goes on; a '-' closes it, and any
          // other byte ended it before itself, outside this record.
          if (s.aux >= kUtf7ChunkMax) return;
          if (byte == kMinus) {
            out.push_back({pos + 1, 0, true});
          } else if (IsBase64(byte)) {
            out.push_back({pos + 1, s.aux + 1, false});
          }
          return;
        }
        if (s.mustEnd) return;
        if (byte == kPlus) {
          if (first) out.push_back({pos + 1, 1, false});
          return;
        }
        if (!IsByteTextSpecial(byte)) out.push_back({pos + 1, 0, false});
        return;
    }
  }

  void EndRecord(const State &s, std::vector<State> &out) const {
    switch (m_.path) {
      case TextPath::kByteText:
        out.push_back(s);
        return;
      case TextPath::kLeadByte:
        for (size_t pos = s.pos;; ++pos) {
          if (characterBound_[pos]) {
            out.push_back(s);
            return;
          }
          if (!m_.filter || !FilteredCharacter(pos)) return;
        }
      case TextPath::kUnicode:
        if (s.aux == 0) out.push_back(s);
        return;
      case TextPath::kUtf7:
        // A sequence ends its record at its '-', or before the first byte
        // that is neither base64 nor '-'; one too long to carry, or one the
        // end of the document leaves open, goes out as plain text.
        if (s.aux == 0 || s.aux > kCarryMax || s.pos == n_) {
          out.push_back({s.pos, 0, false});
        } else if (t_[s.pos] == kSub) {
          // Closed in the 1A's place where the text after the 1A bytes
          // would read as more of the sequence.
          if (!SubstituteMustClose(s.pos) || m_.lineEndPairsMaySplit)
            out.push_back({s.pos, 0, false});
        } else if (!IsBase64(t_[s.pos]) && t_[s.pos] != kMinus) {
          out.push_back({s.pos, 0, false});
        }
        return;
    }
  }

  void MarkRecord(const State &s, uint8_t type, std::vector<State> &out) const {
    if (s.pos >= n_ || s.aux != 0) return;
    const uint8_t b = t_[s.pos];
    const bool unicode = m_.path == TextPath::kUnicode;
    const bool scan = m_.path == TextPath::kByteText || m_.path == TextPath::kUtf7;
    switch (type) {
      case TQ_RECORD_TAB:
        if ((scan || unicode) && b == kTab) out.push_back({s.pos + 1, 0, false});
        return;
      case TQ_RECORD_PAGE_BREAK:
        if (scan && b == kFf) out.push_back({s.pos + 1, 0, false});
        return;
      case TQ_RECORD_PARAGRAPH_END: {
        if (!scan || (b != kLf && b != kCr)) return;
        const bool pair = b == kCr && s.pos + 1 < n_ && t_[s.pos + 1] == kLf;
        if (!pair || m_.lineEndPairsMaySplit) out.push_back({s.pos + 1, 0, false});
        if (pair) out.push_back({s.pos + 2, 0, false});
        return;
      }
      case TQ_RECORD_LINE_END: {
        if (!unicode || (b != kLf && b != kCr)) return;
        const bool pair =
            s.pos + 1 < n_ && (t_[s.pos + 1] == kLf || t_[s.pos + 1] == kCr) && t_[s.pos + 1] != b;
        out.push_back({s.pos + (pair ? 2 : 1), 0, false});
        return;
      }
      default:
        return;  // headers, or a type no path writes after them
    }
  }

  // One record or byte: every live reading steps on or dies. On failure the
  // readings before the step stay, for the error message.
  template <typename F>
  bool Step(F step) {
    next_.clear();
    for (const State &s : states_) step(s, next_);
    if (next_.empty()) return false;
    states_.swap(next_);
    if (states_.size() > 1) Normalize();
    return true;
  }

  void Add(State s) { states_.push_back(s); }

  void Normalize() {
    std::sort(states_.begin(), states_.end());
    states_.erase(std::unique(states_.begin(), states_.end()), states_.end());
  }

  bool Fail(const std::string &what) {
    size_t furthest = 0;
    for (const State &s : states_) furthest = std::max(furthest, s.pos);
    const size_t from = furthest > 8 ? furthest - 8 : 0;
    const size_t to = std::min(n_, furthest + 8);
    std::vector<uint8_t> around(t_.begin() + static_cast<std::ptrdiff_t>(from),
                                t_.begin() + static_cast<std::ptrdiff_t>(to));
    error_ = what + " does not follow the text at " + std::to_string(furthest) + " of " +
             std::to_string(n_) + " (text from " + std::to_string(from) + ": " + ToHex(around) +
             ")";
    return false;
  }
};

}  // namespace

bool FilterKeeps(uint8_t byte, int32_t charset) {
  if (byte == kTab || byte == kLf || byte == kCr) return true;
  const bool iso2022 = charset == TQ_CHARSET_ISO2022_JP || charset == TQ_CHARSET_ISO2022_KR;
  if (iso2022 && (byte == 0x0E || byte == 0x0F || byte == 0x1B)) return true;
  if (byte < 0x20 || byte == 0x7F) return false;
  // Only windows-1252 leaves these unassigned; elsewhere they are letters.
  const bool windows1252 = charset == 0 || charset == 1252;
  return !windows1252 || (byte != 0x81 && byte != 0x8D && byte != 0x8F && byte != 0x90);
}

int32_t Gb18030CharLength(const uint8_t *at, size_t left) {
  const uint8_t b = at[0];
  if (b < 0x80 || b == 0x80 || b == 0xFF) return 1;
  if (left == 1) return 2;
  const uint8_t b2 = at[1];
  return (b2 >= 0x40 && b2 <= 0x7E) || (b2 >= 0x80 && b2 <= 0xFE) ? 2 : 4;
}

std::string CheckTextRecords(const TextModel &model, const std::vector<Record> &records,
                             bool complete) {
  Matcher matcher(model);
  for (size_t i = 0; i < records.size(); ++i) {
    const Record &r = records[i];
    if (!complete && i + 1 == records.size()) matcher.SetCutShort();
    const bool ok = r.type == TQ_RECORD_TEXT ? matcher.Text(r.payload) : matcher.Mark(r.type);
    if (!ok) {
      std::vector<Record> context(
          records.begin() + static_cast<std::ptrdiff_t>(i),
          records.begin() + static_cast<std::ptrdiff_t>(std::min(records.size(), i + 3)));
      return "record " + std::to_string(i) + " (" + Describe(context) + "): " + matcher.error();
    }
  }
  if (!matcher.Accept(complete)) {
    return "after " + std::to_string(records.size()) + " records: " + matcher.error();
  }
  return "";
}

std::vector<uint8_t> HeaderOf(TextPath path, int32_t docInfoFlag) {
  std::vector<uint8_t> header(TQ_BYTE_TEXT_HEADER_SIZE);
  uint8_t *end = path == TextPath::kUnicode ? tq::WriteUnicodeHeader(header.data())
                                            : tq::WriteByteTextHeader(header.data(), docInfoFlag);
  header.resize(static_cast<size_t>(end - header.data()));
  return header;
}

bool RecordsAfterHeader(const RunResult &run, const std::vector<uint8_t> &header,
                        std::vector<Record> *records, std::string *error) {
  // Calls that answered "too small" wrote nothing; the header comes with
  // the first that did not.
  std::vector<uint8_t> all = run.output();
  const auto first = std::find_if(run.calls.begin(), run.calls.end(),
                                  [](const FillCall &call) { return call.status == 0; });
  if (first != run.calls.end()) {
    if (first->bytes.size() < header.size() ||
        !std::equal(header.begin(), header.end(), first->bytes.begin())) {
      *error = "the first output does not begin with the header";
      return false;
    }
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(header.size()));
  }
  return WalkRecords(all, records, error);
}

}  // namespace tqtest
