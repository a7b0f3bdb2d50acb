// terminal_escapes.h - the colour and style escapes of text printed for a
// terminal (man pages through a pager, coloured logs), which the detectors
// must not see: ESC [ 1 m and ESC [ 0 ; 31 m are ASCII, but they break the
// words around them apart and read as noise to a language model.
#ifndef ZPLANGDETECT_TERMINAL_ESCAPES_H
#define ZPLANGDETECT_TERMINAL_ESCAPES_H

#include <cstddef>
#include <cstdint>

namespace zplang {

// True when the bytes hold a select-graphic-rendition sequence: ESC, '[',
// any number of digits, ';' and ':', then 'm'.
bool HoldsSgrSequence(const uint8_t *data, size_t length);

// Copies the bytes to `out` (room for `length` bytes) without their SGR
// sequences and returns the number of bytes written. Anything else,
// including an ESC that starts no complete SGR sequence, is copied as it
// stands. One pass, no allocation.
size_t CopyWithoutSgr(const uint8_t *data, size_t length, uint8_t *out);

}  // namespace zplang

#endif  // ZPLANGDETECT_TERMINAL_ESCAPES_H
