// text_decoder.h - the text of a document's records as UTF-8.
//
// The text of a document is one stream: the bytes of its TextRecords and,
// in their places, the characters that the structure records stand for (a
// tab, LF for a line or paragraph end, a form feed for a page break), in
// document order. A TextDecoder decodes such a stream through one
// converter, as a converter reads the whole document: a character held
// back to be composed with the next (windows-1255, windows-1258) comes out
// before the line end that follows it, and a shift state (ISO-2022-JP,
// UTF-7) carries across line ends. It is reset only at the document's end.
//
// The output is always well-formed UTF-8: every byte that cannot be
// decoded becomes U+FFFD (or is left out, after DropInvalid), and the
// decoder counts them. A tab, LF or form
// feed that the converter refuses in its current state is written as
// itself.
#ifndef TQ_HOST_ENGINE_DECODING_TEXT_DECODER_H
#define TQ_HOST_ENGINE_DECODING_TEXT_DECODER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/token_stream.h"
#include "tq/tokens.h"

namespace tqhost {

class TextDecoder {
 public:
  // A decoder from the charset that iconv knows as `iconvName` (UTF-8 is
  // decoded by the host itself, with or without iconv). Null with a reason
  // when there is none.
  static std::unique_ptr<TextDecoder> Create(const char *iconvName, std::string *error);
  // A decoder through iconv's converter alone, without the host's own
  // tables, which must decode exactly as it does (tests compare them).
  static std::unique_ptr<TextDecoder> CreateConverterOnly(const char *iconvName,
                                                          std::string *error);
  // A decoder for the CharsetCode `code` of the host's table.
  static std::unique_ptr<TextDecoder> ForCharset(int32_t code, std::string *error);
  virtual ~TextDecoder() = default;

  // Appends the UTF-8 of `bytes` to *out; a character cut at their end
  // waits for the next call.
  virtual void Decode(const uint8_t *bytes, size_t count, std::string *out) = 0;
  // Appends the UTF-8 of the text that `records` stand for (the text of
  // their TextRecords and the characters of their structure records), as
  // Decode does of those bytes one after the other; `records` are a fill
  // call's checked bytes, or several calls' joined.
  virtual void DecodeRecords(CheckedStream records, std::string *out);
  // The end of the document: a character still waiting becomes U+FFFD, a
  // character held back comes out, and the converter is reset.
  virtual void Finish(std::string *out) = 0;

  // Bytes of the stream written as U+FFFD (or left out) so far.
  uint64_t replaced() const { return replaced_; }

  // From now on bytes that cannot be decoded are left out of the text
  // instead of written as U+FFFD; replaced() still counts them.
  virtual void DropInvalid() { replacementLength_ = 0; }
  // How many bytes given so far wait for the next call: the start of a
  // character cut at the end of the last one.
  virtual size_t held() const { return 0; }

  // Whether the decoder takes text as it lies, a few bytes at a time as
  // cheaply as in large pieces (UTF-8 and the host's own tables, which
  // hold at most a cut character back); a converter is best fed in large
  // pieces.
  virtual bool direct() const { return false; }

  // The text to come is UTF-8 that the reader or the host wrote itself
  // (converted from UTF-16 or UTF-32), well-formed by construction: a
  // decoder of UTF-8 then checks only where one record meets the next.
  // Other decoders ignore it.
  virtual void TrustWritten() {}

 protected:
  // The length of the replacement written for a byte that does not decode:
  // 3 (U+FFFD), or 0 after DropInvalid.
  size_t replacementLength() const { return replacementLength_; }

  uint64_t replaced_ = 0;

 private:
  size_t replacementLength_ = 3;
};

// Where the first byte that `decoder`'s charset cannot decode lies in the
// bytes that read(offset, buffer, count) gives from a document's start (the
// bytes stored, 0 at the end, -1 on a failure): true with its offset and
// the number of bytes of the fault (1 to 8: a sequence that a byte cut
// short, or the one byte that begins none), found by decoding
// the bytes in pieces with `decoder` and the piece that holds the fault once
// more, a byte at a time, with `again` (a second fresh decoder of the same
// charset). False when every byte decodes or a read fails.
bool FindUndecodable(TextDecoder *decoder, TextDecoder *again,
                     const std::function<int64_t(int64_t, uint8_t *, size_t)> &read,
                     int64_t *offset, int32_t *length);

// A document's bytes checked as UTF-16 or UTF-32 (`unitSize` 2 or 4), for
// what a strict decoder refuses: a surrogate without its partner, in
// UTF-32 a surrogate or a value above U+10FFFF, and bytes cut at the end.
class UnicodeCheck {
 public:
  UnicodeCheck(int unitSize, bool bigEndian) : unitSize_(unitSize), bigEndian_(bigEndian) {}
  // The document's next `count` bytes; false once a fault was found.
  bool Take(const uint8_t *bytes, size_t count);
  // The document's end; false when it cuts a unit or a surrogate pair.
  bool End();
  int64_t taken() const { return taken_; }
  // The fault: its offset and length in bytes.
  int64_t faultOffset() const { return faultOffset_; }
  int32_t faultLength() const { return faultLength_; }

 private:
  bool Fault(int64_t offset, int32_t length);

  int unitSize_;
  bool bigEndian_;
  uint8_t unit_[4] = {};
  int have_ = 0;           // bytes of the unit being gathered
  int64_t taken_ = 0;      // bytes taken so far
  bool highHeld_ = false;  // the last unit was a high surrogate
  int64_t faultOffset_ = -1;
  int32_t faultLength_ = 0;
};

// The character a structure record stands for in the text stream, or 0
// for records that stand for none. In line: the walks over a fill call's
// records ask it for every record.
inline char StructureCharacter(uint8_t recordType) {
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

// The CharsetCode of the text in a fill call's records: 53 once a
// CharsetRecord (the Unicode header) has named it, otherwise `code`, the
// code the document is converted with.
int32_t TextCharset(CheckedStream records, int32_t code);

// A document rebuilt as plain UTF-8 text, from its records: the stream
// above, decoded in large pieces, with CR LF and lone CR as LF and U+001A
// (an end-of-file mark) left out, so that every path of the reader rebuilds
// a document the same way, whether it turned line ends into records or kept
// them in its text.
class DocumentText {
 public:
  // Null with a reason when the host cannot decode `code`.
  static std::unique_ptr<DocumentText> ForCharset(int32_t code, std::string *error);

  // Takes a fill call's records; appends text to *out once enough has
  // gathered (or always, with `now`).
  void Add(CheckedStream records, std::string *out, bool now = false);
  // The rest of the text, at the document's end.
  void Finish(std::string *out);
  uint64_t replaced() const { return decoder_->replaced(); }
  // Bytes that do not decode are left out (TextDecoder::DropInvalid).
  void DropInvalid() { decoder_->DropInvalid(); }
  // The text to come is the reader's or the host's own UTF-8
  // (TextDecoder::TrustWritten).
  void TrustWritten() { decoder_->TrustWritten(); }

 private:
  explicit DocumentText(std::unique_ptr<TextDecoder> decoder) : decoder_(std::move(decoder)) {}
  void Flush(std::string *out);
  void Normalise(std::string *text, size_t start);

  std::unique_ptr<TextDecoder> decoder_;
  std::vector<uint8_t> stream_;  // gathered, not yet decoded
  bool afterCr_ = false;
};

}  // namespace tqhost

#endif  // TQ_HOST_ENGINE_DECODING_TEXT_DECODER_H
