// second_opinion.cpp - the ICU calls, and nothing else, live here.
//
// ICU is loaded on the first sample that needs it, not with the plug-in:
// most samples are decided by the first detector, and loading ICU's
// libraries costs a host about a millisecond per process, more than
// detection itself. Once loaded, ICU stays (it keeps caches for the life of
// the process); where it cannot be loaded, there is no second opinion, as
// in a build without ICU.
#include "second_opinion.h"

#if defined(ZPLANG_HAVE_ICU)
#include <dlfcn.h>
#include <unicode/ucsdet.h>
#include <unicode/uvernum.h>

#include <climits>
#include <memory>
#endif

namespace zplang {

#if defined(ZPLANG_HAVE_ICU)
namespace {

// ICU's C names carry its version ("ucsdet_open_72"), and so does the
// library's file name: both as the headers that the build used spell them.
#define ZPLANG_NAME_OF(name) ZPLANG_NAME_OF_EXPANDED(name)
#define ZPLANG_NAME_OF_EXPANDED(name) #name
constexpr const char *kIcuLibrary = "libicui18n.so." ZPLANG_NAME_OF(U_ICU_VERSION_MAJOR_NUM);

struct Icu {
  decltype(&ucsdet_open) open = nullptr;
  decltype(&ucsdet_close) close = nullptr;
  decltype(&ucsdet_setText) setText = nullptr;
  decltype(&ucsdet_detect) detect = nullptr;
  decltype(&ucsdet_getConfidence) getConfidence = nullptr;
  decltype(&ucsdet_getName) getName = nullptr;
  bool loaded = false;
};

template <typename Entry>
bool Find(void *library, const char *name, Entry *entry) {
  *entry = reinterpret_cast<Entry>(dlsym(library, name));
  return *entry != nullptr;
}

Icu LoadIcu() {
  Icu icu;
  void *library = dlopen(kIcuLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) return icu;
  icu.loaded = Find(library, ZPLANG_NAME_OF(ucsdet_open), &icu.open) &&
               Find(library, ZPLANG_NAME_OF(ucsdet_close), &icu.close) &&
               Find(library, ZPLANG_NAME_OF(ucsdet_setText), &icu.setText) &&
               Find(library, ZPLANG_NAME_OF(ucsdet_detect), &icu.detect) &&
               Find(library, ZPLANG_NAME_OF(ucsdet_getConfidence), &icu.getConfidence) &&
               Find(library, ZPLANG_NAME_OF(ucsdet_getName), &icu.getName);
  return icu;
}

// Loaded once per process, by whichever thread asks first.
const Icu &TheIcu() {
  static const Icu icu = LoadIcu();
  return icu;
}

}  // namespace

DetectorAnswer RunSecondOpinion(const uint8_t *data, size_t length, int32_t minConfidence) {
  DetectorAnswer answer{};
  if (length > INT32_MAX) return answer;
  const Icu &icu = TheIcu();
  if (!icu.loaded) return answer;
  const auto close = [&icu](UCharsetDetector *detector) { icu.close(detector); };
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCharsetDetector, decltype(close)> detector(icu.open(&status), close);
  if (U_FAILURE(status) || !detector) return answer;
  icu.setText(detector.get(), reinterpret_cast<const char *>(data), static_cast<int32_t>(length),
              &status);
  const UCharsetMatch *match = icu.detect(detector.get(), &status);
  if (U_FAILURE(status) || match == nullptr) return answer;
  const int32_t confidence = icu.getConfidence(match, &status);
  const char *name = icu.getName(match, &status);
  if (U_FAILURE(status) || name == nullptr || confidence < minConfidence) return answer;
  for (size_t i = 0; i + 1 < sizeof answer.name && name[i] != '\0'; ++i) answer.name[i] = name[i];
  return answer;
}

#else

DetectorAnswer RunSecondOpinion(const uint8_t * /*data*/, size_t /*length*/,
                                int32_t /*minConfidence*/) {
  return {};
}

#endif

}  // namespace zplang
