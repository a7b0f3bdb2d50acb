// signatures.h - the signature tests that encoding detection puts to a
// document. Internal: not part of the ABI.
//
// Each test is a pure function of the sample (LooksLikeIso2022Kr reads the
// first 1024 bytes of the stream itself): one forward pass that stops at the
// first decisive byte, no allocation, no change to the sample. A sample with
// a length of 0 or below is a no (0 for DetectByteOrder), and no test reads
// at or beyond data + length.
#ifndef TQ_SRC_DETECT_SIGNATURES_H
#define TQ_SRC_DETECT_SIGNATURES_H

#include <cstdint>

#include "core/context.h"
#include "rules/utf16_parity.h"
#include "tq/host.h"

namespace tq {

// The ISO-2022-KR test reads this many bytes from the stream's start.
inline constexpr int32_t kIso2022KrWindow = 1024;

// 7-bit text with at least one recognised escape ESC ( or ESC $ followed by
// B, J or @, up to the first byte that decides (a seventh escape is never
// examined: six give yes at once).
bool LooksLikeIso2022Jp(const SampleSpan &sample);

// Well-formed UTF-8 with at least one two-, three- or four-byte sequence;
// a sequence cut by the end of the sample decides nothing.
bool LooksLikeUtf8(const SampleSpan &sample);

// UTF-7: only UTF-7's plain and base64 characters, a run of at least three
// shifted characters, and at least one shift closed by '-'.
bool LooksLikeUtf7(const SampleSpan &sample);

// The ISO-2022-KR designator ESC $ ) C within the first 1024 bytes of 7-bit
// text. Reads from the stream's current position (its start) into a buffer
// of its own and leaves the stream at offset 0.
bool LooksLikeIso2022Kr(HostStream *stream);

// kByteOrderBigEndian for 00 00 ?? nonzero, kByteOrderLittleEndian for
// nonzero ?? 00 00 in the first four bytes of a sample of at least five;
// otherwise kByteOrderNone.
int32_t DetectByteOrder(const SampleSpan &sample);

// UTF-16, which the driver asks after the byte-order test:
// kByteOrderUtf16LittleEndian for a sample that begins FF FE (but not the
// four-byte mark FF FE 00 00), kByteOrderUtf16BigEndian for FE FF. Without
// a mark, the parity of the zero bytes decides, in any script
// (rules/utf16_parity.h: at least kUtf16MinUnits whole units, enough zero
// bytes nearly all on one side of the units, each beside a text byte, no
// unpaired surrogate, and not the look of binary data, four-byte text or
// 7-bit text with NULs). Otherwise kByteOrderNone.
inline constexpr int32_t kUtf16MinUnits = static_cast<int32_t>(tqrules::kUtf16MinUnits);
int32_t DetectUtf16(const SampleSpan &sample);

// Byte-at-a-time twins of the two tests whose 7-bit stretches run a word at
// a time. They give the same verdicts on every input; the tests and the
// benchmarks hold the fast versions against them.
bool LooksLikeIso2022JpScalar(const SampleSpan &sample);
bool LooksLikeUtf8Scalar(const SampleSpan &sample);

}  // namespace tq

#endif  // TQ_SRC_DETECT_SIGNATURES_H
