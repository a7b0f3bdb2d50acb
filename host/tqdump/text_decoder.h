// text_decoder.h - turning the text bytes of a document's records into
// UTF-8, one record after the other.
//
// A decoder is made for one document and fed its TextRecords in order. It
// keeps the converter's shift state (ISO-2022, UTF-7) from record to record,
// and keeps the bytes of a character that the end of a record cut, so that
// they are decoded with the start of the next record. Bytes that do not
// form a character of the charset come out as U+FFFD.
#ifndef TQ_HOST_TQDUMP_TEXT_DECODER_H
#define TQ_HOST_TQDUMP_TEXT_DECODER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tqdump {

class TextDecoder {
 public:
  // A decoder from the charset that iconv knows as `iconvName`. Null with
  // a reason when there is none.
  static std::unique_ptr<TextDecoder> Create(const char *iconvName, std::string *error);
  virtual ~TextDecoder() = default;

  // Appends the UTF-8 of `bytes` to *out; a character cut at their end
  // waits for the next call.
  virtual void Decode(const uint8_t *bytes, size_t count, std::string *out) = 0;
  // The text is interrupted (by a tab, line-end or page-break record): a
  // character still waiting can no longer be completed and becomes U+FFFD.
  // The shift state is kept, except in UTF-7, where the byte behind the
  // record ended any shift sequence.
  virtual void Break(std::string *out) = 0;
  // The end of the document: like Break, and the shift state is reset.
  virtual void Finish(std::string *out) = 0;
};

}  // namespace tqdump

#endif  // TQ_HOST_TQDUMP_TEXT_DECODER_H
