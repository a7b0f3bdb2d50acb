// vector_kernels.h - the host's hot loops over text in the widest form the
// processor runs: how many bytes of a run are ASCII (the UTF-8 check's
// stride) and the ASCII units at the start of UTF-32 text written as
// bytes, and the units of one or two UTF-8 bytes at the start of UTF-32
// text converted (the UTF-32 conversion's stride). Each has a scalar form
// and SSE2, SSSE3 and AVX2 forms (a kernel that has no use for SSSE3 runs
// its SSE2 form there); the form is chosen once per process by what the
// processor has, and the tests run every form it has against the scalar.
#ifndef TQ_HOST_TOOLKIT_VECTOR_KERNELS_H
#define TQ_HOST_TOOLKIT_VECTOR_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace tqhost {

enum class KernelForm { kScalar, kSse2, kSsse3, kAvx2 };

// Whether this processor (and this build) runs `form`.
bool HasKernelForm(KernelForm form);
// The widest form this processor runs, found once per process.
KernelForm BestKernelForm();

// How many bytes at `text` are ASCII (below 0x80), in the best form or in
// `form` (which the processor must run).
size_t AsciiPrefix(const uint8_t *text, size_t count);
// AsciiPrefix's kernel itself, for a loop that calls it many times.
using AsciiPrefixKernel = size_t (*)(const uint8_t *, size_t);
AsciiPrefixKernel BestAsciiPrefix();
AsciiPrefixKernel AsciiPrefixKernelIn(KernelForm form);
size_t AsciiPrefixIn(KernelForm form, const uint8_t *text, size_t count);

// How many bytes at `text` are well-formed UTF-8 up to the first fault
// (WellFormedUtf8Prefix in utf8.h) in the AVX2 form: 32 bytes at a time
// checked by their nibbles against the tables of what may follow what,
// the rest from the last whole character by `scalar`. Null on a processor
// (or a build) without AVX2.
using WellFormedKernel = size_t (*)(const uint8_t *, size_t, AsciiPrefixKernel);
WellFormedKernel WellFormedUtf8Avx2();

// The ASCII units at the start of the `units` UTF-32 units at `source`
// (in the byte order given), each written as its one byte to
// `destination` (room for `units` bytes): how many there were. The vector
// forms may also write bytes after those, within the room, for the caller
// to write over. The scalar and SSE2 forms of ShortUtf32Prefix run on it.
size_t AsciiUtf32PrefixIn(KernelForm form, const uint8_t *source, size_t units, bool bigEndian,
                          uint8_t *destination);

// The units below 0x800 at the start of the `units` UTF-32 units at
// `source` (in the byte order given) as UTF-8 at `destination`, one or two
// bytes each and whole characters within `room` bytes: how many units it
// took and bytes it wrote. It stops at the first unit from 0x800 on (every
// unit that is no scalar value among them), at the end of the units, or
// before a character that does not fit. The SSSE3 and AVX2 forms convert
// eight or sixteen units a step, each unit's UTF-8 made in its lane and the
// bytes closed up by a shuffle that the set of two-byte units picks from a
// table; the scalar and SSE2 forms copy the ASCII by AsciiUtf32PrefixIn's
// kernel and the rest one unit at a time. Every form may also write bytes
// after those it reports, within the room, for the caller to write over;
// none writes at or past destination + room.
struct ShortUtf32Run {
  size_t units;
  size_t bytes;
};
ShortUtf32Run ShortUtf32Prefix(const uint8_t *source, size_t units, bool bigEndian,
                               uint8_t *destination, size_t room);
ShortUtf32Run ShortUtf32PrefixIn(KernelForm form, const uint8_t *source, size_t units,
                                 bool bigEndian, uint8_t *destination, size_t room);

}  // namespace tqhost

#endif  // TQ_HOST_TOOLKIT_VECTOR_KERNELS_H
