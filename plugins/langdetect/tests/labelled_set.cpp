// labelled_set.cpp - reading MANIFEST and converting with iconv by the names
// of the host's charset table.
#include "labelled_set.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "charsets/charset_table.h"

namespace zplangtest {
namespace {

// Loads labelled sample files, converts text through iconv and grades a charset code against them.
// LoadLabelledSet pairs a file's raw bytes with the UTF-8 text they should give, joined from the
// text directory. Assess then reads those bytes with a given code and compares the result with
// that text. File and encoding failures are non-fatal gtest expectations, so the loaders still
// return, with empty content.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string LabelledSetDirectory() { return std::string(TQ_TEST_DATA_DIR) + "/langdetect"; }

std::vector<LabelledFile> LoadLabelledSet() {
  const std::string directory = LabelledSetDirectory();
  std::istringstream manifest(ReadFile(directory + "/MANIFEST"));
  std::vector<LabelledFile> files;
  std::string line;
  while (std::getline(manifest, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    // The encoder field is read only to step past it. If the code is not a number, the stream
    // fails, no text name is read, and the empty-text check below reports the line.
    LabelledFile file;
    std::string encoder, textName;
    fields >> file.path >> encoder >> file.code;
    while (fields >> textName) file.text += Text(textName);
    EXPECT_FALSE(file.text.empty()) << "manifest line without texts: " << line;
    file.family = file.path.substr(0, file.path.find('/'));
    const std::string bytes = ReadFile(directory + "/" + file.path);
    file.bytes.assign(bytes.begin(), bytes.end());
    files.push_back(std::move(file));
  }
  EXPECT_FALSE(files.empty());
  return files;
}

bool Convert(const std::string &in, const char *from, const char *to, std::string *out) {
  iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  std::string source = in;
  // ASCII to UTF-32 grows most, four bytes for each one; the 16 spare bytes leave room for a
  // byte-order mark. "abc" gets 28 bytes and needs 12 as UTF-32LE.
  std::string result(in.size() * 4 + 16, '\0');
  char *inPtr = source.data();
  char *outPtr = result.data();
  size_t inLeft = source.size();
  size_t outLeft = result.size();
  const size_t status = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(converter);
  // Invalid or cut-off input and a full buffer all end here, with *out untouched.
  if (status == static_cast<size_t>(-1) || inLeft != 0) return false;
  result.resize(result.size() - outLeft);
  *out = std::move(result);
  return true;
}

bool ReadWith(const std::vector<uint8_t> &bytes, int32_t code, std::string *text) {
  const tqhost::CharsetEntry *entry = tqhost::FindCharsetByCode(code);
  return entry != nullptr &&
         Convert(std::string(bytes.begin(), bytes.end()), entry->iconvName, "UTF-8", text);
}

std::vector<uint8_t> Encode(const std::string &text, const char *charset) {
  std::string bytes;
  EXPECT_TRUE(Convert(text, "UTF-8", charset, &bytes)) << "cannot write the text in " << charset;
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::string Text(const std::string &name) {
  return ReadFile(LabelledSetDirectory() + "/text/" + name);
}

Outcome Assess(const LabelledFile &file, int32_t code) {
  if (code == 0) return file.code == 0 ? Outcome::kRight : Outcome::kUndecided;
  std::string text;
  // Compares text, not codes, so a code missing from the host table counts as wrong.
  return ReadWith(file.bytes, code, &text) && text == file.text ? Outcome::kRight : Outcome::kWrong;
}

}  // namespace zplangtest
