// doc.h - the state of one document of the text API (tqtext_doc): its
// session, the piece being read, and what errors = strict has found; and the
// strict-decoding checks over it (strict_decoding.cpp).
#ifndef TQ_HOST_TEXTAPI_DOC_H
#define TQ_HOST_TEXTAPI_DOC_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/decoding/text_decoder.h"
#include "textapi/session.h"
#include "tq/tqtext_text.h"

struct tqtext_doc {
  enum class Mode { kUndecided, kText, kTokens };

  tqtextapi::Session session;
  Mode mode = Mode::kUndecided;
  // Calls converted before the first read (to learn the decision), kept
  // as token bytes until the read says which form is wanted.
  std::vector<uint8_t> held;
  std::unique_ptr<tqhost::DocumentText> documentText;  // null until the first call
  bool rebuilding = false;
  std::string text;                // the text of the piece being read
  const uint8_t *piece = nullptr;  // the unread rest of the piece
  size_t pieceLeft = 0;
  bool ended = false;  // the whole text or token stream has been made

  // errors = strict: where the first byte that does not decode lies.
  int32_t textCode = 0;                                // the charset the text is decoded from
  std::unique_ptr<tqhost::UnicodeCheck> unicodeCheck;  // UTF-16 and UTF-32 documents
  bool decodeFailed = false;
  int64_t decodeOffset = -1;
  int32_t decodeLength = 0;
};

namespace tqtextapi {

// Whether the document's bytes that do not decode fail it (errors = strict).
bool Strict(const tqtext_doc *doc);
// The text showed a byte that does not decode: where it lies is found by
// decoding the document's own bytes from its start (the records do not
// carry offsets), and the document fails there.
void LocateAndFail(tqtext_doc *doc);
// errors = strict, for documents the reader converts from UTF-16 or
// UTF-32 itself: the bytes it has read so far (and, at the end, the rest)
// are checked as such, ahead of the text they give.
void CheckUnicode(tqtext_doc *doc, bool atEnd);
// errors = strict: at the end, a character cut by the document's end,
// which the reader drops and the text therefore never shows.
void CheckEnd(tqtext_doc *doc);

}  // namespace tqtextapi

#endif  // TQ_HOST_TEXTAPI_DOC_H
