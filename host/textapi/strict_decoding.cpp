// strict_decoding.cpp - errors = strict in the text API: where the first
// byte that does not decode lies, found in the document's own bytes, the
// check of UTF-16 and UTF-32 ahead of their text, and that of the
// document's end; and the message that fails the document there.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "charsets/charset_table.h"
#include "engine/decoding/text_decoder.h"
#include "reference/document.h"
#include "textapi/doc.h"
#include "textapi/session.h"
#include "toolkit/utf8.h"
#include "tq/tqtext.h"

namespace tqtextapi {
namespace {

// The name of the charset the text is decoded from, for messages.
std::string SourceName(const tqtext_doc *doc) {
  const tqtextapi::UnicodeSource source = doc->session.unicodeSource();
  if (source.unitSize != 0) {
    return std::string(source.unitSize == 2 ? "UTF-16" : "UTF-32") +
           (source.bigEndian ? "BE" : "LE");
  }
  const tqhost::CharsetEntry *entry = tqhost::FindCharsetByCode(doc->textCode);
  return entry != nullptr ? entry->iconvName : "CharsetCode " + std::to_string(doc->textCode);
}

// Fails the document at the first byte that does not decode, at `offset`
// of the document (-1: not found in its bytes).
void FailDecode(tqtext_doc *doc, int64_t offset, int32_t length) {
  Session &session = doc->session;
  doc->decodeFailed = true;
  doc->decodeOffset = offset;
  doc->decodeLength = offset < 0 ? 0 : length;
  std::string message;
  if (offset < 0) {
    message = "the text does not decode as " + SourceName(doc) + " (errors: strict)";
  } else {
    uint8_t bytes[8] = {};
    tqhost::Document *document = session.document();
    const int64_t got =
        document != nullptr ? document->ReadAt(offset, bytes, static_cast<size_t>(length)) : 0;
    std::string shown;
    static const char kHex[] = "0123456789ABCDEF";
    for (int64_t i = 0; i < got; ++i) {
      if (i > 0) shown += ' ';
      shown += kHex[bytes[i] >> 4];
      shown += kHex[bytes[i] & 15];
    }
    message = (length > 1 ? "bytes " : "byte ") + shown + " at offset " + std::to_string(offset) +
              " do" + (length > 1 ? "" : "es") + " not decode as " + SourceName(doc) +
              " (errors: strict)";
  }
  session.Fail(Status::kDecode, message);
  session.Finish();
}

// Where the first byte that does not decode lies in the document's bytes
// from `from` on (a point where no character is under way), by decoding
// them with a decoder of the text's charset: false when they all decode.
bool Locate(tqtext_doc *doc, int64_t from, int64_t *offset, int32_t *length) {
  tqhost::Document *document = doc->session.document();
  std::string error;
  const auto make = [&]() -> std::unique_ptr<tqhost::TextDecoder> {
    if (doc->textCode == TQ_CHARSET_UTF8) return tqhost::TextDecoder::Create("UTF-8", &error);
    if (doc->textCode == TQ_CHARSET_UTF7) {
      return tqhost::TextDecoder::CreateConverterOnly("UTF-7", &error);
    }
    return tqhost::TextDecoder::ForCharset(doc->textCode, &error);
  };
  std::unique_ptr<tqhost::TextDecoder> first = make();
  std::unique_ptr<tqhost::TextDecoder> again = make();
  if (document == nullptr || first == nullptr || again == nullptr) return false;
  const auto read = [document, from](int64_t at, uint8_t *buffer, size_t count) {
    return document->ReadAt(from + at, buffer, count);
  };
  if (!tqhost::FindUndecodable(first.get(), again.get(), read, offset, length)) return false;
  *offset += from;
  return true;
}

}  // namespace

bool Strict(const tqtext_doc *doc) {
  return doc->session.options().errors == tqtextapi::Errors::kStrict;
}

// The text showed a byte that does not decode: where it lies is found by
// decoding the document's own bytes from its start (the records do not
// carry offsets).
void LocateAndFail(tqtext_doc *doc) {
  int64_t offset = -1;
  int32_t length = 0;
  if (!Locate(doc, 0, &offset, &length)) offset = -1;
  FailDecode(doc, offset, length);
}

// errors = strict, for documents the reader converts from UTF-16 or
// UTF-32 itself: the bytes it has read so far (and, at the end, the rest)
// are checked as such, ahead of the text they give.
void CheckUnicode(tqtext_doc *doc, bool atEnd) {
  Session &session = doc->session;
  if (!Strict(doc) || doc->decodeFailed || !session.decisionKnown()) return;
  const tqtextapi::UnicodeSource source = session.unicodeSource();
  if (source.unitSize == 0) return;
  if (doc->unicodeCheck == nullptr) {
    doc->unicodeCheck = std::make_unique<tqhost::UnicodeCheck>(source.unitSize, source.bigEndian);
  }
  tqhost::Document *document = session.document();
  if (document == nullptr) return;
  tqhost::UnicodeCheck &check = *doc->unicodeCheck;
  uint8_t block[4096];
  bool sound = true;
  for (;;) {
    const int64_t at = check.taken();
    if (!atEnd && at >= session.bytesRead()) break;
    size_t want = sizeof block;
    if (!atEnd) {
      want = static_cast<size_t>(
          std::min<int64_t>(session.bytesRead() - at, static_cast<int64_t>(sizeof block)));
    }
    const int64_t got = document->ReadAt(at, block, want);
    if (got < 0) return;  // streamed input no longer kept: nothing more to tell
    if (got == 0) break;
    if (!check.Take(block, static_cast<size_t>(got))) {
      sound = false;
      break;
    }
  }
  if (sound && atEnd) sound = check.End();
  if (!sound) FailDecode(doc, check.faultOffset(), check.faultLength());
}

// errors = strict: the reader drops a character cut by the document's end
// (in UTF-8 also a last byte FF), which the text therefore never shows; any
// other fault would have shown in the text before the end. For multi-byte
// charsets the end is decoded from the last byte below 30, which no
// character continues past (stateful charsets, whose converter would need
// the state there, are left out).
void CheckEnd(tqtext_doc *doc) {
  Session &session = doc->session;
  tqhost::Document *document = session.document();
  if (!Strict(doc) || doc->decodeFailed || session.status() != Status::kOk ||
      session.unicodeSource().unitSize != 0 || document == nullptr || !document->sizeKnown() ||
      document->size() == 0) {
    return;
  }
  const int64_t size = document->size();
  if (doc->textCode == TQ_CHARSET_UTF7 || doc->textCode == TQ_CHARSET_ISO2022_JP ||
      doc->textCode == TQ_CHARSET_ISO2022_KR) {
    return;
  }
  if (doc->textCode != TQ_CHARSET_UTF8) {
    constexpr int64_t kTail = int64_t{64} * 1024;
    const int64_t start = size > kTail ? size - kTail : 0;
    std::vector<uint8_t> tail(static_cast<size_t>(size - start));
    const int64_t got = document->ReadAt(start, tail.data(), tail.size());
    int64_t from = 0;  // the whole document when the tail has no such byte
    for (int64_t i = got - 1; i >= 0; --i) {
      if (tail[static_cast<size_t>(i)] < 0x30) {
        from = start + i + 1;
        break;
      }
    }
    int64_t offset = -1;
    int32_t length = 0;
    if (from < size && Locate(doc, from, &offset, &length)) FailDecode(doc, offset, length);
    return;
  }
  uint8_t tail[3];
  const int64_t start = size > 3 ? size - 3 : 0;
  const int64_t got = document->ReadAt(start, tail, static_cast<size_t>(size - start));
  for (int64_t i = got - 1; i >= 0; --i) {
    if ((tail[i] & 0xC0) == 0x80) continue;  // a continuation byte: its lead is further back
    if (tqhost::Utf8SequenceLength(tail + i, static_cast<size_t>(got - i)) != got - i) {
      FailDecode(doc, start + i, static_cast<int32_t>(got - i));
    }
    return;
  }
}

}  // namespace tqtextapi
