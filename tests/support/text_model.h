// text_model.h - what a document's records must give back, path by path.
//
// A reader may drop a few things on purpose: 1A bytes, bytes the control
// filter removes (never a byte of a multi-byte character), a character cut
// by the very end of byte text, a byte-order mark where a Unicode document
// begins. On the Unicode path a character that the document's end cuts gives
// its bytes one by one. Everything else must come back, in order, as text bytes
// or as the structure record its byte stands for; a UTF-7 shift sequence
// that the end of the document leaves open comes back as text too, and a 1A
// that ends a sequence comes back as its closing '-' where the bytes after
// it would read as more of the sequence. CR LF (and on
// the Unicode path LF CR) is one line end wherever chunks and refills fall.
// CheckTextRecords walks the records of all fill calls against the document
// and accepts exactly those drops, and the record boundaries each path
// promises (no record inside a character, a shift sequence - a '+', its
// base64 and a closing '-' - in a record of its own, no text record across a
// dropped 1A).
#ifndef TQ_TESTS_SUPPORT_TEXT_MODEL_H
#define TQ_TESTS_SUPPORT_TEXT_MODEL_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "run_document.h"

namespace tqtest {

enum class TextPath {
  kByteText,  // the scan: TAB, PARA for 0A/0D/0D 0A, PAGE for 0C, 1A dropped
  kLeadByte,  // CharsetCodes 1-4 and 94: text records only, whole characters
  kUnicode,   // UTF-8 text (four-byte input converted first): TAB, LINE
  kUtf7,      // the scan, with shift sequences kept whole as text
};

struct TextModel {
  TextPath path = TextPath::kByteText;
  // The bytes the records stand for: the document itself, or for four-byte
  // Unicode input the host's UTF-8 conversion of it.
  std::vector<uint8_t> text;
  // The control filter (byte-text and lead-byte paths only), and the
  // CharsetCode whose bytes it keeps.
  bool filter = false;
  int32_t charset = 1252;
  // A stream whose size field claims less than it holds makes the reader
  // think a chunk ends the document where it does not: a CR LF pair may then
  // be cut there and count twice.
  bool lineEndPairsMaySplit = false;
  // Lead-byte path: the length of the character at `at` with `left` bytes
  // to the end of the text (may exceed `left`).
  std::function<int32_t(const uint8_t *at, size_t left)> leadCharLength;
  // Unicode path: the host's CharLength for the character at `at`; answers
  // of 0 or less stand for one byte.
  std::function<int32_t(const uint8_t *at)> unicodeCharLength;
};

// The character length rule of CharsetCode 94: one, two or four bytes.
int32_t Gb18030CharLength(const uint8_t *at, size_t left);

// Checks `records` (the text and structure records of all fill calls in
// order, headers excluded) against the model. With `complete` the records
// must account for the whole text; otherwise (a run that stopped early) they
// must be a faithful beginning of it. Returns "" or what went wrong, with
// the record and text position.
std::string CheckTextRecords(const TextModel &model, const std::vector<Record> &records,
                             bool complete);

// The document header a path begins with: the Unicode header, or the
// byte-text one (whose page set-up depends on the DocumentInfo flag).
std::vector<uint8_t> HeaderOf(TextPath path, int32_t docInfoFlag);

// The records of all calls of `run` after the document header, which must
// be the first `header` bytes of the first call that wrote anything. False (with a reason)
// when the header is not there or the rest does not walk.
bool RecordsAfterHeader(const RunResult &run, const std::vector<uint8_t> &header,
                        std::vector<Record> *records, std::string *error);

// The keep table of the control filter for text in `charset`: false for the
// single-byte characters it removes.
bool FilterKeeps(uint8_t byte, int32_t charset);

}  // namespace tqtest

#endif  // TQ_TESTS_SUPPORT_TEXT_MODEL_H
