// utf7_scan.h - recognises UTF-7 as the common encoders write it, with shift
// sequences closed implicitly by the next direct character.
//
// The reader's own UTF-7 test accepts only shifts closed by '-', but RFC 2152
// lets an encoder omit the '-' before any character that is not a base64
// letter, and common encoders (glibc's iconv, Python) do so before spaces and
// punctuation. Such text is 7-bit, so the charset detector calls it ASCII.
// Plain text and source code hold '+' often enough ("++i", "+1", "a+b",
// "C++"), so one decodable shift proves nothing; the scan asks for several.
#ifndef ZPLANGDETECT_UTF7_SCAN_H
#define ZPLANGDETECT_UTF7_SCAN_H

#include <cstddef>
#include <cstdint>

namespace zplang {

// Shift sequences that must decode to text with non-ASCII characters.
inline constexpr int kMinUtf7Shifts = 3;

// True when the bytes are 7-bit, hold at least kMinUtf7Shifts shift
// sequences that decode to well-formed UTF-16 with a non-ASCII character,
// and hold no shift sequence that a UTF-7 encoder could not have written.
// A shift that runs into the end of the bytes may have been cut there and
// counts neither way.
bool IsUtf7WithImplicitClosing(const uint8_t *data, size_t length);

}  // namespace zplang

#endif  // ZPLANGDETECT_UTF7_SCAN_H
