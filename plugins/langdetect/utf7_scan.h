// utf7_scan.h - recognises UTF-7 as the common encoders write it, with shift
// sequences closed implicitly by the next direct character.
//
// The reader's own UTF-7 test accepts only shifts closed by '-', but RFC 2152
// lets an encoder omit the '-' before any character that is not a base64
// letter, and common encoders (glibc's iconv, Python) do so before spaces and
// punctuation. Such text is 7-bit, so the charset detector calls it ASCII.
// Plain text and source code hold '+' often enough ("++i", "+1", "a+b",
// "C++"), so one decodable shift proves nothing; the scan asks for more, and
// any shift that an encoder could not have written rules UTF-7 out.
#ifndef ZPLANGDETECT_UTF7_SCAN_H
#define ZPLANGDETECT_UTF7_SCAN_H

#include <cstddef>
#include <cstdint>

namespace zplang {

// Shift sequences that must decode to text with non-ASCII characters: two,
// and one more for each further kUtf7BytesPerShift bytes of sample, so that
// a short note with two accented words is named and a long text needs
// evidence in proportion.
inline constexpr size_t kMinUtf7Shifts = 2;
inline constexpr size_t kUtf7BytesPerShift = 16384;
size_t Utf7ShiftsNeeded(size_t length);

// True when the bytes are 7-bit, hold at least Utf7ShiftsNeeded(length)
// shift sequences that decode to well-formed UTF-16 with a non-ASCII character,
// and hold no shift sequence that a UTF-7 encoder could not have written.
// A shift that runs into the end of the bytes may have been cut there and
// counts neither way.
bool IsUtf7WithImplicitClosing(const uint8_t *data, size_t length);

}  // namespace zplang

#endif  // ZPLANGDETECT_UTF7_SCAN_H
