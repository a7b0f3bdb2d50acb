// init_doc.h - document opening helpers shared inside the reader. Internal:
// not part of the ABI.
#ifndef TQ_SRC_ENTRY_INIT_DOC_H
#define TQ_SRC_ENTRY_INIT_DOC_H

#include <cstdint>

#include "core/context.h"

namespace tq {

// Records the document's size (measured again when both halves are 0) and
// stream in the Unicode record: 6 for a null record, else 0.
int32_t UnicodeInitDoc(UnicodeContext *unicode, int32_t unused, uint32_t sizeLow, int32_t sizeHigh,
                       HostStream *stream);

}  // namespace tq

#endif  // TQ_SRC_ENTRY_INIT_DOC_H
