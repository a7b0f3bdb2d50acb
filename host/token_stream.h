// token_stream.h - reading the TokenStream that the reader writes into a
// host's output buffer: stepping from record to record by the length
// fields and checking each record's length against its type.
#ifndef TQ_HOST_TOKEN_STREAM_H
#define TQ_HOST_TOKEN_STREAM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wire.h"

namespace tqhost {

struct TokenRecord {
  uint8_t type;
  size_t offset;  // of the record's type byte in the walked bytes
  uint32_t length;
  // The payload after the type and length: for a TextRecord the text bytes
  // alone (after the byte count), otherwise everything after the prefix.
  const uint8_t *payload;
  size_t payloadLength;
};

// The record kind's name ("Text", "LineEnd", ...), or null for a type byte
// that no record has.
const char *RecordName(uint8_t type);

// Walks `size` bytes at `data`. Fails with a one-line reason when a record
// has an unknown type, a length that its type does not have, or runs past
// the end; the records before it are kept in *records either way.
bool WalkTokenStream(const uint8_t *data, size_t size, std::vector<TokenRecord> *records,
                     std::string *error);

}  // namespace tqhost

#endif  // TQ_HOST_TOKEN_STREAM_H
