// text_rebuild.h - a document rebuilt as UTF-8 text from its records:
// decoded text, a tab for each TabRecord, LF for line and paragraph ends,
// form feed for page breaks. Inside decoded text CR LF and lone CR become
// LF and U+001A (the end-of-file mark that the reader drops in byte text)
// is left out, so that every path rebuilds a document the same way, whether
// the reader turned its line ends into records or kept them in the text.
#ifndef TQ_HOST_TEXTAPI_TEXT_REBUILD_H
#define TQ_HOST_TEXTAPI_TEXT_REBUILD_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "text_decoder.h"
#include "token_stream.h"

namespace tqtextapi {

class TextRebuilder {
 public:
  // Chooses the decoder for the text's CharsetCode. False with a reason
  // when the charset is not in the host's table or cannot be decoded; an
  // empty document needs no decoder and always starts.
  bool Start(int32_t textCharset, bool emptyDocument, std::string *error);
  // Appends the text of one call's records to *text.
  void Add(const std::vector<tqhost::TokenRecord> &records, std::string *text);
  // Appends what the decoder still holds at the document's end.
  void Finish(std::string *text);

 private:
  void Normalise(const std::string &decoded, std::string *text);
  void Structure(char c, std::string *text);

  std::unique_ptr<tqdump::TextDecoder> decoder_;
  std::string decoded_;
  bool afterCr_ = false;
};

// The CharsetCode of the text in a call's records: the one a CharsetRecord
// (the Unicode header) names, otherwise `code`.
int32_t TextCharset(const std::vector<tqhost::TokenRecord> &records, int32_t code);

}  // namespace tqtextapi

#endif  // TQ_HOST_TEXTAPI_TEXT_REBUILD_H
