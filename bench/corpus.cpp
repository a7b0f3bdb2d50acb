// corpus.cpp - deterministic text of every kind: a word generator per
// encoding and one line builder shared by all of them.
#include "corpus.h"

#include <string>

namespace tqbench {
namespace {

// A small, fast generator defined to the bit (splitmix64), so that the
// documents do not depend on the standard library's engines.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(Next() % bound); }

 private:
  uint64_t state_;
};

constexpr const char *kWords[] = {
    "the",     "reader",  "turns",     "plain", "text",    "into",     "records", "of",
    "a",       "stream",  "and",       "each",  "buffer",  "holds",    "whole",   "lines",
    "with",    "tabs",    "between",   "words", "that",    "host",     "calls",   "again",
    "until",   "percent", "reaches",   "one",   "hundred", "document", "engine",  "filter",
    "page",    "break",   "paragraph", "run",   "bytes",   "in",       "order",   "without",
    "change",  "when",    "detection", "finds", "nothing", "default",  "charset", "applies",
    "quick",   "brown",   "fox",       "jumps", "over",    "lazy",     "dog",     "river",
    "morning", "letters", "written",   "by",    "hand",    "long",     "ago",     "people"};
constexpr uint32_t kWordCount = sizeof kWords / sizeof kWords[0];

// Accented words, written here in UTF-8; all their characters lie below
// U+0100, so they have a windows-1252 form too.
constexpr const char *kAccented[] = {"café",    "über",   "naïve",       "señor",    "façade",
                                     "Straße",  "déjà",   "crème",       "brûlée",   "garçon",
                                     "fiancée", "résumé", "smörgåsbord", "jalapeño", "élève",
                                     "Æsir",    "øre",    "größer",      "señorita", "piñata"};
constexpr uint32_t kAccentedCount = sizeof kAccented / sizeof kAccented[0];

// UTF-7 forms of accented and Japanese words, each shift closed by '-'.
constexpr const char *kUtf7Words[] = {"caf+AOk-",  "+APw-ber",   "na+AO8-ve",
                                      "se+APE-or", "fa+AOc-ade", "+ZeVnLIqe-"};
constexpr uint32_t kUtf7Count = sizeof kUtf7Words / sizeof kUtf7Words[0];

void AppendAsciiWord(Rng &rng, std::string &out) {
  std::string word = kWords[rng.Below(kWordCount)];
  if (rng.Below(12) == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
  out += word;
  const uint32_t mark = rng.Below(16);
  if (mark == 0) out += ',';
  if (mark == 1) out += '.';
}

void AppendControlsWord(Rng &rng, std::string &out) {
  static constexpr char kControls[] = {'\x01', '\x07', '\x0B', '\x1B', '\x7F', '\x81'};
  AppendAsciiWord(rng, out);
  if (rng.Below(8) == 0) out += kControls[rng.Below(sizeof kControls)];
}

void AppendUtf8LatinWord(Rng &rng, std::string &out) {
  if (rng.Below(4) == 0) {
    out += kAccented[rng.Below(kAccentedCount)];
  } else {
    AppendAsciiWord(rng, out);
  }
}

// Decodes the two-byte UTF-8 forms of the accented words to single bytes.
void AppendLatin1Word(Rng &rng, std::string &out) {
  std::string utf8;
  AppendUtf8LatinWord(rng, utf8);
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    if (lead >= 0xC0) {
      const auto trail = static_cast<uint8_t>(utf8[++i]);
      out += static_cast<char>(((lead & 0x1F) << 6) | (trail & 0x3F));
    } else {
      out += static_cast<char>(lead);
    }
  }
}

void AppendUtf7Word(Rng &rng, std::string &out) {
  if (rng.Below(5) == 0) {
    out += kUtf7Words[rng.Below(kUtf7Count)];
  } else {
    AppendAsciiWord(rng, out);
  }
}

void Put(std::string &out, uint32_t b0, uint32_t b1) {
  out += static_cast<char>(b0);
  out += static_cast<char>(b1);
}

// Japanese is mostly kana with kanji among it, from the rows of Shift_JIS
// that are assigned in full; trail bytes skip 7F, as Shift_JIS does.
void AppendShiftJisWord(Rng &rng, std::string &out) {
  const uint32_t length = 2 + rng.Below(5);
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t pick = rng.Below(10);
    if (pick < 6) {
      Put(out, 0x82, 0x9F + rng.Below(0xF1 - 0x9F + 1));
    } else if (pick < 9) {
      const uint32_t trail = 0x40 + rng.Below(0xFC - 0x40);
      Put(out, 0x89 + rng.Below(0x97 - 0x89 + 1), trail >= 0x7F ? trail + 1 : trail);
    } else {
      const uint32_t trail = 0x40 + rng.Below(0x96 - 0x40);
      Put(out, 0x83, trail >= 0x7F ? trail + 1 : trail);
    }
  }
  const uint32_t mark = rng.Below(6);
  if (mark == 0) Put(out, 0x81, 0x41);  // ideographic comma
  if (mark == 1) Put(out, 0x81, 0x42);  // ideographic full stop
}

// Chinese from the common two-byte block, with one character in twenty in
// the four-byte form.
void AppendGb18030Word(Rng &rng, std::string &out) {
  const uint32_t length = 2 + rng.Below(5);
  for (uint32_t i = 0; i < length; ++i) {
    if (rng.Below(20) == 0) {
      Put(out, 0x81, 0x30 + rng.Below(10));
      Put(out, 0x81 + rng.Below(0xFE - 0x81 + 1), 0x30 + rng.Below(10));
    } else {
      Put(out, 0xB0 + rng.Below(0xD7 - 0xB0 + 1), 0xA1 + rng.Below(0xFE - 0xA1 + 1));
    }
  }
  const uint32_t mark = rng.Below(6);
  if (mark == 0) Put(out, 0xA3, 0xAC);  // full-width comma
  if (mark == 1) Put(out, 0xA1, 0xA3);  // ideographic full stop
}

void AppendUtf8(std::string &out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    Put(out, 0xC0 | c >> 6, 0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | c >> 12);
    Put(out, 0x80 | ((c >> 6) & 0x3F), 0x80 | (c & 0x3F));
  }
}

void AppendUtf8CjkWord(Rng &rng, std::string &out) {
  const uint32_t length = 2 + rng.Below(7);
  for (uint32_t i = 0; i < length; ++i) AppendUtf8(out, 0x4E00 + rng.Below(0x9FA5 - 0x4E00));
  const uint32_t mark = rng.Below(6);
  if (mark == 0) AppendUtf8(out, 0xFF0C);  // full-width comma
  if (mark == 1) AppendUtf8(out, 0x3002);  // ideographic full stop
}

using WordFn = void (*)(Rng &, std::string &);

struct Style {
  WordFn word;
  int lineLength;       // 0: one endless line
  const char *lineEnd;  // "\r\n" or "\n"
  const char *gap;      // between words; "" for Chinese and Japanese
  bool paragraphs;      // a blank line and a tab indent every eight lines
};

// Every kind's name and text, in the order of Kind. The UTF-32 kinds are
// the Latin text, converted after it is built.
struct KindInfo {
  const char *name;
  Style style;
};

constexpr KindInfo kKinds[] = {
    {"ascii", {AppendAsciiWord, 70, "\r\n", " ", true}},
    {"long_lines", {AppendAsciiWord, 0, "", " ", false}},
    {"controls", {AppendControlsWord, 70, "\r\n", " ", true}},
    {"latin1", {AppendLatin1Word, 70, "\r\n", " ", true}},
    {"sjis", {AppendShiftJisWord, 70, "\r\n", "", false}},
    {"gb18030", {AppendGb18030Word, 70, "\r\n", "", false}},
    {"utf8_latin", {AppendUtf8LatinWord, 70, "\n", " ", true}},
    {"utf8_cjk", {AppendUtf8CjkWord, 70, "\n", "", false}},
    {"utf32le", {AppendUtf8LatinWord, 70, "\n", " ", true}},
    {"utf32be", {AppendUtf8LatinWord, 70, "\n", " ", true}},
    {"utf16le", {AppendUtf8LatinWord, 70, "\r\n", " ", true}},
    {"utf16be", {AppendUtf8LatinWord, 70, "\r\n", " ", true}},
    {"utf7", {AppendUtf7Word, 70, "\r\n", " ", true}},
};

const KindInfo &InfoOf(Kind kind) { return kKinds[static_cast<size_t>(kind)]; }

// Words into lines until the next word would pass `size`; then spaces up to
// exactly `size` bytes, which every kind but UTF-32 reads as text.
std::string BuildText(const Style &style, size_t size, uint64_t seed) {
  Rng rng(seed);
  std::string out;
  out.reserve(size + 64);
  std::string word;
  size_t lineStart = 0;
  int lineCount = 0;
  for (;;) {
    word.clear();
    style.word(rng, word);
    const bool lineEmpty = out.size() == lineStart;
    std::string piece = lineEmpty ? word : style.gap + word;
    if (!lineEmpty && style.lineLength > 0 &&
        out.size() - lineStart + piece.size() > static_cast<size_t>(style.lineLength)) {
      piece = style.lineEnd;
      if (style.paragraphs && ++lineCount % 8 == 0) piece += std::string(style.lineEnd) + "\t";
      piece += word;
      lineStart = out.size() + piece.size() - word.size();
    }
    if (out.size() + piece.size() > size) break;
    out += piece;
  }
  out.resize(size, ' ');
  return out;
}

// The Latin text as UTF-32: the words are at most two-byte UTF-8.
std::vector<uint8_t> ToUtf32(const std::string &utf8, size_t size, bool bigEndian) {
  std::vector<uint8_t> out;
  out.reserve(size);
  for (size_t i = 0; i < utf8.size() && out.size() + 4 <= size; ++i) {
    uint32_t c = static_cast<uint8_t>(utf8[i]);
    if (c >= 0xC0) c = ((c & 0x1F) << 6) | (static_cast<uint8_t>(utf8[++i]) & 0x3F);
    for (int k = 0; k < 4; ++k) {
      const int shift = bigEndian ? 24 - 8 * k : 8 * k;
      out.push_back(static_cast<uint8_t>(c >> shift));
    }
  }
  return out;
}

// The Latin text as UTF-16 (no word needs a surrogate pair), with or
// without a byte-order mark first.
std::vector<uint8_t> ToUtf16(const std::string &utf8, size_t size, bool bigEndian, bool mark) {
  std::vector<uint8_t> out;
  out.reserve(size);
  const auto put = [&out, bigEndian](uint32_t unit) {
    out.push_back(static_cast<uint8_t>(bigEndian ? unit >> 8 : unit));
    out.push_back(static_cast<uint8_t>(bigEndian ? unit : unit >> 8));
  };
  if (mark) put(0xFEFF);
  for (size_t i = 0; i < utf8.size() && out.size() + 2 <= size; ++i) {
    uint32_t c = static_cast<uint8_t>(utf8[i]);
    if (c >= 0xC0) c = ((c & 0x1F) << 6) | (static_cast<uint8_t>(utf8[++i]) & 0x3F);
    put(c);
  }
  while (out.size() + 2 <= size) put(' ');
  return out;
}

}  // namespace

const char *KindName(Kind kind) { return InfoOf(kind).name; }

std::vector<uint8_t> Generate(Kind kind, size_t size) {
  const uint64_t seed = 0x7471746578740000ull + static_cast<uint64_t>(kind);
  if (kind == Kind::kUtf32Le || kind == Kind::kUtf32Be) {
    const std::string utf8 = BuildText(InfoOf(kind).style, size / 4 + 64, seed);
    std::vector<uint8_t> out = ToUtf32(utf8, size, kind == Kind::kUtf32Be);
    while (out.size() + 4 <= size) {
      const uint8_t space[4] = {0, 0, 0, 0x20};
      for (int k = 0; k < 4; ++k) out.push_back(space[kind == Kind::kUtf32Be ? k : 3 - k]);
    }
    return out;
  }
  if (kind == Kind::kUtf16Le || kind == Kind::kUtf16Be) {
    const std::string utf8 = BuildText(InfoOf(kind).style, size / 2 + 64, seed);
    return ToUtf16(utf8, size, kind == Kind::kUtf16Be, kind == Kind::kUtf16Le);
  }
  const std::string text = BuildText(InfoOf(kind).style, size, seed);
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace tqbench
