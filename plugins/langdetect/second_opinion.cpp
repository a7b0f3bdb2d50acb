// second_opinion.cpp - the ICU calls, and nothing else, live here.
#include "second_opinion.h"

#if defined(ZPLANG_HAVE_ICU)
#include <unicode/ucsdet.h>

#include <climits>
#include <memory>
#endif

namespace zplang {

#if defined(ZPLANG_HAVE_ICU)
namespace {

struct IcuDeleter {
  void operator()(UCharsetDetector *detector) const { ucsdet_close(detector); }
};

}  // namespace

DetectorAnswer RunSecondOpinion(const uint8_t *data, size_t length) {
  DetectorAnswer answer{};
  if (length > INT32_MAX) return answer;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCharsetDetector, IcuDeleter> detector(ucsdet_open(&status));
  if (U_FAILURE(status) || !detector) return answer;
  ucsdet_setText(detector.get(), reinterpret_cast<const char *>(data), static_cast<int32_t>(length),
                 &status);
  const UCharsetMatch *match = ucsdet_detect(detector.get(), &status);
  if (U_FAILURE(status) || match == nullptr) return answer;
  const int32_t confidence = ucsdet_getConfidence(match, &status);
  const char *name = ucsdet_getName(match, &status);
  if (U_FAILURE(status) || name == nullptr || confidence < kSecondOpinionConfidence) return answer;
  for (size_t i = 0; i + 1 < sizeof answer.name && name[i] != '\0'; ++i) answer.name[i] = name[i];
  return answer;
}

#else

DetectorAnswer RunSecondOpinion(const uint8_t * /*data*/, size_t /*length*/) { return {}; }

#endif

}  // namespace zplang
