// labelled_set.h - the labelled files of tests/data/langdetect (see its
// MANIFEST) and the judgement of a CharsetCode against a file's label.
#ifndef ZPLANGDETECT_TESTS_LABELLED_SET_H
#define ZPLANGDETECT_TESTS_LABELLED_SET_H

#include <cstdint>
#include <string>
#include <vector>

namespace zplangtest {

struct LabelledFile {
  std::string path;    // relative to the set's directory, "sjis/long.txt"
  std::string family;  // the directory part, "sjis"
  int32_t code;        // the host CharsetCode it is written in; 0: plain ASCII
  std::vector<uint8_t> bytes;
  std::string text;  // what reading it right gives, in UTF-8
};

// The whole set; an unreadable file or manifest line fails the calling test.
std::vector<LabelledFile> LoadLabelledSet();
std::string LabelledSetDirectory();

enum class Outcome { kRight, kUndecided, kWrong };

// A code is right when the host, reading the file with it, gets the file's
// text: the label's own code, or one that reads this file the same (ISO-8859-2
// for a Polish text that happens to hold no letter where it differs from
// windows-1250). For a plain-ASCII file, naming no code is right as well.
Outcome Assess(const LabelledFile &file, int32_t code);

// The file's bytes read with the host charset `code`, as UTF-8; false when the
// host table has no such code or the bytes do not convert.
bool ReadWith(const std::vector<uint8_t> &bytes, int32_t code, std::string *text);

// iconv over a whole string; false when a byte does not convert.
bool Convert(const std::string &in, const char *from, const char *to, std::string *out);

// UTF-8 text written in `charset` (an iconv name); fails the test when it
// cannot be.
std::vector<uint8_t> Encode(const std::string &text, const char *charset);

// A text of the set's text/ directory, in UTF-8.
std::string Text(const std::string &name);

}  // namespace zplangtest

#endif  // ZPLANGDETECT_TESTS_LABELLED_SET_H
