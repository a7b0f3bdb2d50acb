// unicode_patterns.h - what the plug-in leaves to the reader, or refuses to
// name, by the shape of the bytes alone.
#ifndef ZPLANGDETECT_UNICODE_PATTERNS_H
#define ZPLANGDETECT_UNICODE_PATTERNS_H

#include <cstddef>
#include <cstdint>

namespace zplang {

// NUL bytes at least this many, three in four of them at even or at odd
// offsets, are the UTF-16 pattern; text in the charsets the plug-in names
// holds no NULs.
inline constexpr size_t kUtf16NulFloor = 4;

// True when the sample is UTF-16 or UTF-32 by its shape: it begins with a
// UTF-16 byte-order mark (FF FE or FE FF); or every fourth byte, from offset
// 0 or from offset 3, is NUL over the sample's whole four-byte units (the
// UTF-32 pattern, either order); or it holds at least kUtf16NulFloor NUL
// bytes, three in four on the same parity of offset (the UTF-16 pattern,
// either order).
bool HasUnicodePattern(const uint8_t *data, size_t length);

// True when the bytes are well-formed UTF-8 (RFC 3629: no overlong form, no
// surrogate, nothing above U+10FFFF), where a sequence cut by the end of the
// bytes counts as well-formed.
bool IsWellFormedUtf8(const uint8_t *data, size_t length);

}  // namespace zplang

#endif  // ZPLANGDETECT_UNICODE_PATTERNS_H
