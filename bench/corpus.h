// corpus.h - the benchmark documents: text of every kind the reader handles,
// generated in memory from a fixed seed so that every run and every machine
// measures the same bytes.
//
// The text is made of words from small word lists, cut into lines of about
// 70 bytes, so that the reader sees the mix of runs, line ends and tabs of
// real prose without the project shipping large files.
#ifndef TQ_BENCH_CORPUS_H
#define TQ_BENCH_CORPUS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tqbench {

enum class Kind {
  kAscii,      // English prose, CR LF lines, a tab-indented paragraph every 8 lines
  kLongLines,  // the same words without any line end, tab or form feed
  kControls,   // the prose with scattered control bytes, for the filter
  kLatin1,     // prose with accented letters in windows-1252
  kShiftJis,   // Japanese in Shift_JIS: kana, kanji and punctuation
  kGb18030,    // Chinese in GB18030, with some four-byte characters
  kUtf8Latin,  // the accented prose in UTF-8, LF lines
  kUtf8Cjk,    // Chinese ideographs in UTF-8, LF lines
  kUtf32Le,    // the UTF-8 Latin text as UTF-32, little-endian
  kUtf32Be,    // ... and big-endian
  kUtf16Le,    // the UTF-8 Latin text as UTF-16, little-endian with a byte-order mark
  kUtf16Be,    // ... and big-endian without one
  kUtf7,       // ASCII prose with closed UTF-7 shift sequences
};

// A short lower-case name for benchmark names ("utf8_cjk").
const char *KindName(Kind kind);

// A document of the kind of exactly `size` bytes (UTF-32 and UTF-16: rounded
// down to whole units), ending on a whole character.
std::vector<uint8_t> Generate(Kind kind, size_t size);

}  // namespace tqbench

#endif  // TQ_BENCH_CORPUS_H
