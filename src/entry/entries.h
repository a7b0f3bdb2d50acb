// entries.h - what the entries share among themselves: the state check that
// each runs first, and the slot-9 entry. Internal: not part of the ABI.
#ifndef TQ_SRC_ENTRY_ENTRIES_H
#define TQ_SRC_ENTRY_ENTRIES_H

#include <cstdint>

#include "core/context.h"
#include "tq/tqtext.h"

namespace tq {

// Where a context stands, as far as an entry may use it.
enum class ContextState {
  kMissing,  // no context, or one without a host record: nothing may be touched
  kNotOpen,  // TQInitDoc has not opened a stream: nothing may be read
  kOpen,     // a document is open: detection and fills may run
};

// The one check every entry makes before it uses a context.
inline ContextState CheckState(const ReaderContext *context) {
  if (context == nullptr || context->host == nullptr) return ContextState::kMissing;
  if (context->streamOpen == 0 || context->stream == nullptr) return ContextState::kNotOpen;
  return ContextState::kOpen;
}

}  // namespace tq

// Slot 9 of the ReaderInterface: settles the document's CharsetCode from a
// sample of its start and returns it; 0 for a context without an open
// document. Not exported: hosts reach it through the table only.
extern "C" int32_t TQ_CALL DetectCharset(ReaderContext *context, int32_t unused);

#endif  // TQ_SRC_ENTRY_ENTRIES_H
