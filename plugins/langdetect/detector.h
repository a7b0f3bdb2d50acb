// detector.h - one run of the charset detector (libuchardet) over a span of
// bytes, with its answer copied out so that nothing of the detector outlives
// the run.
#ifndef ZPLANGDETECT_DETECTOR_H
#define ZPLANGDETECT_DETECTOR_H

#include <cstddef>
#include <cstdint>

namespace zplang {

// The detector's name for a charset ("SHIFT_JIS", "WINDOWS-1251", "ASCII",
// ...), empty when it found none. Longer names than the buffer holds do not
// occur; one would be cut and then match nothing.
struct DetectorAnswer {
  char name[48] = {};
  bool empty() const { return name[0] == '\0'; }
};

// Runs a fresh detector over the bytes and deletes it before returning, so
// that calls share nothing and may run at the same time.
DetectorAnswer RunDetector(const uint8_t *data, size_t length);

// Charset names compare ignoring case: the detector writes them in capitals,
// tables and hosts may not.
bool SameCharsetName(const char *a, const char *b);

}  // namespace zplang

#endif  // ZPLANGDETECT_DETECTOR_H
