// text_rebuild.cpp - records to UTF-8 text.
#include "text_rebuild.h"

#include "charset_table.h"
#include "tq/tokens.h"

namespace tqtextapi {

// Turns token records into UTF-8 text. TextCharset picks the code from which Start creates the
// decoder, Add then takes each call's records in order, and Finish comes last to flush the
// decoder. The decoder and the CR flag carry over from call to call, so the records of one
// document must not be reordered.
int32_t TextCharset(const std::vector<tqhost::TokenRecord> &records, int32_t code) {
  for (const tqhost::TokenRecord &record : records) {
    if (record.type == TQ_RECORD_CHARSET) return static_cast<int32_t>(tqhost::Le32(record.payload));
  }
  return code;
}

bool TextRebuilder::Start(int32_t textCharset, bool emptyDocument, std::string *error) {
  const tqhost::CharsetEntry *entry = tqhost::FindCharsetByCode(textCharset);
  if (entry == nullptr) {
    *error = "CharsetCode " + std::to_string(textCharset) + " is not in the host's table";
  } else {
    decoder_ = tqdump::TextDecoder::Create(entry->iconvName, error);
  }
  // Without a decoder an empty document still passes: Add and Finish then return at once, and
  // *error may hold a reason although the result is true.
  if (decoder_ == nullptr && !emptyDocument) {
    *error = "cannot rebuild the text: " + *error;
    return false;
  }
  return true;
}

void TextRebuilder::Add(const std::vector<tqhost::TokenRecord> &records, std::string *text) {
  if (decoder_ == nullptr) return;
  for (const tqhost::TokenRecord &record : records) {
    switch (record.type) {
      case TQ_RECORD_TEXT:
        decoded_.clear();
        decoder_->Decode(record.payload, record.payloadLength, &decoded_);
        Normalise(decoded_, text);
        break;
      case TQ_RECORD_TAB:
        Structure('\t', text);
        break;
      case TQ_RECORD_LINE_END:
      case TQ_RECORD_PARAGRAPH_END:
        Structure('\n', text);
        break;
      case TQ_RECORD_PAGE_BREAK:
        Structure('\f', text);
        break;
      default:
        break;
    }
  }
}

void TextRebuilder::Finish(std::string *text) {
  if (decoder_ == nullptr) return;
  decoded_.clear();
  decoder_->Finish(&decoded_);
  Normalise(decoded_, text);
}

// CR LF and lone CR become LF, also when a record boundary falls between
// the CR and the LF; U+001A is left out.
void TextRebuilder::Normalise(const std::string &decoded, std::string *text) {
  for (const char c : decoded) {
    if (c == '\r') {
      *text += '\n';
      afterCr_ = true;
      continue;
    }
    // The CR has already written the line feed for the pair. Just the very next character counts:
    // CR, U+001A, LF gives two line feeds.
    const bool swallow = afterCr_ && c == '\n';
    afterCr_ = false;
    if (swallow || c == '\x1A') continue;
    *text += c;
  }
}

void TextRebuilder::Structure(char c, std::string *text) {
  decoded_.clear();
  // Text that the decoder gives up here goes ahead of the mark.
  decoder_->Break(&decoded_);
  Normalise(decoded_, text);
  // A mark ends a pending CR LF pair: CR, a line end record, then text starting with LF gives
  // three line feeds.
  afterCr_ = false;
  *text += c;
}

}  // namespace tqtextapi
