// internal.h - what tqdump, built from the same objects as the text
// library, may ask of a document beyond the C entries.
#ifndef TQ_HOST_TEXTAPI_INTERNAL_H
#define TQ_HOST_TEXTAPI_INTERNAL_H

#include <string>
#include <vector>

#include "tq/tqtext_text.h"

namespace tqtextapi {

// Ends the conversion as tqtext_close does, without freeing the document,
// so that the failures of its last checks are known.
void End(tqtext_doc *doc);

// Every failure of the document, in order (tqtext_message gives the first);
// tqdump prints each on a line of its own.
const std::vector<std::string> &Failures(const tqtext_doc *doc);

}  // namespace tqtextapi

#endif  // TQ_HOST_TEXTAPI_INTERNAL_H
