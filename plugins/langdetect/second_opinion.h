// second_opinion.h - a second charset detector (ICU's), asked only where
// the first one leaves the sample open.
#ifndef ZPLANGDETECT_SECOND_OPINION_H
#define ZPLANGDETECT_SECOND_OPINION_H

#include <cstddef>
#include <cstdint>

#include "detector.h"

namespace zplang {

// ICU's confidences run from 0 to 100. Below half its first candidate is a
// guess: Russian in Mac Cyrillic, which ICU does not know, gets windows-1251
// at 45, and windows-1251 reads its capitals as punctuation.
inline constexpr int32_t kSecondOpinionConfidence = 50;

// The second detector's first candidate when its confidence is at least
// `minConfidence`, else empty (also where the build has no ICU). A caller
// that has ruled out the first detector's answer (UTF-8 for bytes that are
// not) passes 0: any candidate is then better than that answer, and the
// reading rules still judge it.
DetectorAnswer RunSecondOpinion(const uint8_t *data, size_t length, int32_t minConfidence);

}  // namespace zplang

#endif  // ZPLANGDETECT_SECOND_OPINION_H
