// make_seeds.cpp - writes the seed corpus: for the whole-sequence targets,
// documents of every kind the reader meets, each with host settings that
// steer it to the corners worth starting from (tiny and exact buffers, the
// filter, short reads, unknown sizes, CharLength answers of 0 or less); for
// the signature-test targets, samples of every kind.
//
//   tq_fuzz_seeds OUTPUT-DIRECTORY      (writes OUTPUT-DIRECTORY/<target>/seed-*)
//
// The committed corpus under fuzz/corpus/ began as its output; libFuzzer
// adds to it, and findings join it as finding-* files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tqfuzz::SequenceKnobs;

// A string literal's bytes, NUL bytes included.
template <size_t N>
Bytes Text(const char (&s)[N]) {
  return Bytes(s, s + N - 1);
}

Bytes Repeat(const Bytes &piece, size_t total) {
  Bytes out;
  while (out.size() < total) out.insert(out.end(), piece.begin(), piece.end());
  out.resize(total);
  return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Text with every structure byte of the byte-text scan, line-end pairs in
// both orders and control bytes the filter removes.
Bytes ByteText(size_t total) {
  return Repeat(Text("Dear reader,\r\n\tthe quick brown fox\x1a jumps\n\rover\r\r the lazy dog.\x0c"
                     "\x01\x7f\x81\x8d\x8f\x90\x9d text\x0b\x1f more\n"),
                total);
}

Bytes ShiftJis(size_t total) {
  Bytes out = Repeat(Bytes{0x82, 0xA0, 0x41, 0x93, 0xFA, 0x96, 0x7B, 0x0D, 0x0A, 0x09, 0x1A, 0x81,
                           0x40, 0xE0, 0x40},
                     total);
  out.push_back(0x82);  // a lead byte cut by the end of the document
  return out;
}

Bytes Gb18030(size_t total) {
  Bytes out =
      Repeat(Bytes{0x41, 0xB0, 0xA1, 0x81, 0x30, 0x81, 0x30, 0x80, 0xFF, 0x0A, 0xC4, 0xE3}, total);
  out.insert(out.end(), {0x81, 0x30, 0x33});  // a four-byte character cut by the end
  return out;
}

Bytes Utf8(size_t total) {
  Bytes body =
      Repeat(Text("gr\xC3\xBC\xC3\x9F dich \xE2\x82\xAC \xF0\x9F\x98\x80\tTAB\r\nCRLF\n\rLFCR"
                  "\r\r\n\n\xEF\xBB\xBF\x0C\x1A\x00 \xC0\x80 \xED\xA0\x80 end "),
             total);
  Bytes out = Join({Text("\xEF\xBB\xBF"), body});
  out.push_back(0xE2);  // a character cut by the end of the document
  return out;
}

Bytes Utf32(size_t units, bool bigEndian) {
  const uint32_t text[] = {0xFEFF, 'H',  'i',  0x09, 0xE9,   0x20AC,   0x1F600,
                           0x0D,   0x0A, 0x0A, 0x0D, 0xD800, 0x110000, 'x'};
  Bytes out;
  for (size_t i = 0; i < units; ++i) {
    const uint32_t c = text[i % (sizeof text / sizeof text[0])];
    for (int k = 0; k < 4; ++k) {
      const int shift = bigEndian ? 24 - 8 * k : 8 * k;
      out.push_back(static_cast<uint8_t>(c >> shift));
    }
  }
  out.push_back(0x00);  // a partial unit at the end
  return out;
}

// UTF-16 with or without a mark: Latin text with now and then a character
// beyond Latin-1 (enough for the unmarked pattern), pairs, lone surrogates,
// line-end pairs and an odd byte at the end.
Bytes Utf16(size_t units, bool bigEndian, bool mark, bool latinOnly) {
  const uint16_t latin[] = {'H', 'e', 'l', 'l',  'o',  ' ',  0xE9, 0x09,   'w', 'o',
                            'r', 'l', 'd', 0x0D, 0x0A, 0x0A, 0x0D, 0x20AC, 'x', 'y'};
  const uint16_t other[] = {0xD83D, 0xDE00, 0x4E2D, 0xD800, 'a', 0xDC00, 0xFEFF, 0x0000, 0x0D};
  Bytes out;
  const auto put = [&out, bigEndian](uint16_t unit) {
    out.push_back(static_cast<uint8_t>(bigEndian ? unit >> 8 : unit));
    out.push_back(static_cast<uint8_t>(bigEndian ? unit : unit >> 8));
  };
  if (mark) put(0xFEFF);
  for (size_t i = 0; i < units; ++i) {
    const size_t n = sizeof latin / sizeof latin[0];
    if (!latinOnly && i % 40 >= 31) {
      put(other[i % 40 - 31]);
    } else {
      put(latin[i % n]);
    }
  }
  out.push_back(0x41);  // an odd byte at the end
  return out;
}

Bytes Utf7(size_t total) {
  return Join(
      {Repeat(Text("Hi Mom -+Jjo--! a+-b +AGEAYgBj- x\r\ny\tz\x0c+AGE\nB-\x1a w\n\r"), total),
       Text("x +AGE")});  // a sequence left open at the end
}

// A shift sequence longer than the carry, then plain text that must read
// as plain text again.
Bytes Utf7Overlong() {
  return Join({Text("ab +"), Repeat(Text("AGEAYgBj"), 2400), Text("-\tplain\r\n+AGE-")});
}

// UTF-7 as iconv writes it: paragraphs of plain text far longer than a
// small buffer on one line, with short sequences between them.
Bytes Utf7LongLines() {
  return Repeat(Join({Repeat(Text("Plain words, one long line. "), 3000), Text("Gr+APwA3w-e\r\n")}),
                9000);
}

Bytes Iso2022Jp() {
  return Repeat(Text("ab\x1b$B$3$s$K$A$O\x1b(B cd\r\n\x1b$@FC\x1b(J!\x1b(B\n"), 1500);
}

Bytes Iso2022Kr() { return Join({Text("\x1b$)C"), Repeat(Text("\x0e!!\x0f text\r\n"), 500)}); }

SequenceKnobs Sizes(std::initializer_list<uint32_t> sizes) {
  SequenceKnobs k;
  k.sizeCount = static_cast<uint8_t>(sizes.size() - 1);
  size_t i = 0;
  for (uint32_t s : sizes) {
    if (s == 65536) {
      k.sizeKind[i] = 3;
    } else {
      k.sizeKind[i] = 4;  // the value as it stands
      k.sizeValue[i] = static_cast<uint16_t>(s);
    }
    ++i;
  }
  return k;
}

// A host that follows a "too small" answer with its next buffer size.
SequenceKnobs Retrying(SequenceKnobs k) {
  k.sizeCount |= 4;
  return k;
}

uint8_t CharsetIndex(int32_t code) {
  for (uint8_t i = 0; i < 16; ++i) {
    if (tqfuzz::kFuzzCharsets[i] == code) return i;
  }
  return 0;
}

struct Seed {
  const char *target;
  const char *name;
  SequenceKnobs knobs;
  Bytes document;
};

SequenceKnobs With(SequenceKnobs k, int32_t charset, uint8_t flags, uint8_t info = 0) {
  k.charset = CharsetIndex(charset);
  k.flags = flags;
  k.info = info;
  return k;
}

constexpr uint8_t kFilterOn = 2 << 1;  // DocumentInfo@164 = 7, no veto

std::vector<Seed> Seeds() {
  using tqfuzz::kKnobDetect;
  SequenceKnobs shortReads = Sizes({4096});
  shortReads.reads = 1;
  shortReads.readValue = 2;  // three bytes a read
  SequenceKnobs unknownSize = Sizes({65536});
  unknownSize.sizeLie = 4;
  SequenceKnobs unmeasurable = Sizes({4096});
  unmeasurable.sizeLie = 9;  // the stream cannot tell its size: -1
  SequenceKnobs largerSize = Sizes({300});
  largerSize.sizeLie = 6;
  largerSize.sizeLieValue = 999;
  SequenceKnobs oddLengths = Sizes({4096, 140});
  oddLengths.lengthCount = 3;
  oddLengths.lengthByte[0] = 0xC3;
  oddLengths.lengthAnswer[0] = 2;  // 0
  oddLengths.lengthByte[1] = 0xE2;
  oddLengths.lengthAnswer[1] = 1;  // -1
  oddLengths.lengthByte[2] = 0xF0;
  oddLengths.lengthAnswer[2] = 0;  // INT32_MIN

  return {
      {"fill_any", "seed-empty", With(Sizes({65536}), 1252, kKnobDetect), {}},
      {"fill_any", "seed-bytetext-detect", With(Sizes({4096}), 1252, kKnobDetect), ByteText(5000)},
      {"fill_any", "seed-bytetext-tiny", With(Sizes({106, 101, 150}), 1252, 0, kFilterOn),
       ByteText(700)},
      {"fill_any", "seed-utf8-detect", With(Sizes({65536}), 1252, kKnobDetect), Utf8(6000)},
      {"fill_any", "seed-utf32be-detect", With(Sizes({4096}), 0, kKnobDetect), Utf32(300, true)},
      {"fill_any", "seed-utf32le-detect", With(Sizes({1000}), 0, kKnobDetect), Utf32(300, false)},
      {"fill_any", "seed-utf16le-detect", With(Sizes({1000}), 0, kKnobDetect),
       Utf16(1500, false, true, false)},
      {"fill_any", "seed-utf7-detect", With(Sizes({4096}), 0, kKnobDetect), Utf7(3000)},
      {"fill_any", "seed-iso2022jp-detect", With(Sizes({65536}), 0, kKnobDetect), Iso2022Jp()},
      {"fill_any", "seed-iso2022kr-detect", With(unknownSize, 0, kKnobDetect), Iso2022Kr()},
      {"fill_any", "seed-plugin",
       [] {
         SequenceKnobs k = With(Sizes({65536}), 50,
                                kKnobDetect | tqfuzz::kKnobLanguageDetect |
                                    tqfuzz::kKnobPluginLoads | tqfuzz::kKnobPluginHasEntry);
         k.plugin = 8 | 5;  // decides: CharsetCode 94
         return k;
       }(),
       Gb18030(900)},
      {"fill_bytetext", "seed-windows-filter", With(Sizes({65536}), 1252, 0, kFilterOn),
       ByteText(9000)},
      {"fill_bytetext", "seed-windows-small", With(Sizes({110, 4096}), 1252, 0), ByteText(3000)},
      {"fill_bytetext", "seed-shortreads", With(shortReads, 1252, 0), ByteText(4500)},
      {"fill_bytetext", "seed-sjis", With(Sizes({4096}), 1, 0), ShiftJis(5000)},
      {"fill_bytetext", "seed-sjis-filter-tiny", With(Sizes({120}), 1, 0, kFilterOn),
       ShiftJis(600)},
      {"fill_bytetext", "seed-gb18030", With(Sizes({4107}), 94, 0), Gb18030(8200)},
      {"fill_bytetext", "seed-gb18030-filter", With(Sizes({200}), 94, 0, kFilterOn), Gb18030(500)},
      {"fill_bytetext", "seed-hint", With(Sizes({65536}), 50, 0, 1), Text("\x1b hint")},
      {"fill_bytetext", "seed-iso2022kr", With(largerSize, 57, 0), Iso2022Kr()},
      {"fill_bytetext", "seed-unmeasurable", With(unmeasurable, 1252, 0), ByteText(5000)},
      {"fill_bytetext", "seed-retry", With(Retrying(Sizes({60, 100, 4096})), 94, 0), Gb18030(5000)},
      {"fill_unicode", "seed-utf8", With(Sizes({65536}), 53, 0), Utf8(9000)},
      {"fill_unicode", "seed-utf8-tiny", With(Sizes({60, 61, 140}), 53, 0), Utf8(400)},
      {"fill_unicode", "seed-utf8-lengths", With(oddLengths, 53, 0), Utf8(5000)},
      {"fill_unicode", "seed-utf8-shortreads", With(shortReads, 53, 0), Utf8(4500)},
      {"fill_unicode", "seed-utf32be", With(Sizes({4096}), 53, kKnobDetect), Utf32(1200, true)},
      {"fill_unicode", "seed-utf32le", With(unknownSize, 53, kKnobDetect), Utf32(700, false)},
      {"fill_unicode", "seed-utf16le", With(Sizes({4096}), 53, kKnobDetect),
       Utf16(3000, false, true, false)},
      {"fill_unicode", "seed-utf16be-shortreads", With(shortReads, 53, kKnobDetect),
       Utf16(2100, true, true, false)},
      {"fill_unicode", "seed-utf16-unmarked", With(Sizes({70, 300}), 53, kKnobDetect),
       Utf16(1200, false, false, true)},
      {"fill_unicode", "seed-utf8-unmeasurable", With(unmeasurable, 53, 0), Utf8(5000)},
      {"fill_unicode", "seed-utf8-retry", With(Retrying(Sizes({30, 70, 4096})), 53, 0), Utf8(3000)},
      {"fill_utf7", "seed-utf7", With(Sizes({65536}), 54, 0), Utf7(5000)},
      {"fill_utf7", "seed-utf7-small", With(Sizes({2200, 300}), 54, 0), Utf7(1500)},
      {"fill_utf7", "seed-utf7-overlong", With(Sizes({4096}), 54, 0), Utf7Overlong()},
      {"fill_utf7", "seed-utf7-shortreads", With(shortReads, 54, 0), Utf7(2500)},
      {"fill_utf7", "seed-utf7-unmeasurable", With(unmeasurable, 54, 0), Utf7(3000)},
      {"fill_utf7", "seed-utf7-long-lines", With(Sizes({300, 1000, 130}), 54, 0), Utf7LongLines()},
      {"fill_utf7", "seed-utf7-retry", With(Retrying(Sizes({150, 400, 4096})), 54, 0),
       Utf7Overlong()},
  };
}

void Write(const std::filesystem::path &dir, const char *name, const Bytes &input) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char *>(input.data()),
             static_cast<std::streamsize>(input.size()));
}

// Samples for the signature tests, each a first stretch of a document.
std::vector<std::pair<const char *, Bytes>> Samples() {
  return {
      {"seed-bytetext", ByteText(600)},
      {"seed-utf8", Utf8(700)},
      {"seed-utf7", Utf7(500)},
      {"seed-iso2022jp", Iso2022Jp()},
      {"seed-iso2022kr", Iso2022Kr()},
      {"seed-utf32be", Utf32(40, true)},
      {"seed-utf32le", Utf32(40, false)},
      {"seed-gb18030", Gb18030(300)},
      {"seed-utf16le", Utf16(60, false, true, false)},
      {"seed-utf16be", Utf16(60, true, true, false)},
      {"seed-utf16-latin", Utf16(60, true, false, true)},
  };
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  for (const Seed &seed : Seeds())
    Write(root / seed.target, seed.name, tqfuzz::EncodeSequenceInput(seed.knobs, seed.document));
  for (const char *target :
       {"sig_iso2022jp", "sig_utf8", "sig_utf7", "sig_byteorder", "sig_utf16"}) {
    for (const auto &[name, sample] : Samples()) Write(root / target, name, sample);
  }
  // The ISO-2022-KR target reads two settings bytes from the end: none set.
  for (const auto &[name, sample] : Samples())
    Write(root / "sig_iso2022kr", name, Join({sample, Bytes{0, 0}}));
  return 0;
}
