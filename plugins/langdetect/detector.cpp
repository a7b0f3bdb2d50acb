// detector.cpp - the libuchardet calls, and nothing else, live here.
#include "detector.h"

#include <uchardet.h>

#include <memory>

namespace zplang {
namespace {

struct DetectorDeleter {
  void operator()(uchardet *detector) const { uchardet_delete(detector); }
};

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

DetectorAnswer RunDetector(const uint8_t *data, size_t length) {
  DetectorAnswer answer{};
  // The detector is deleted on every way out, an exception from inside the
  // library included.
  std::unique_ptr<uchardet, DetectorDeleter> detector(uchardet_new());
  if (!detector) return answer;
  if (uchardet_handle_data(detector.get(), reinterpret_cast<const char *>(data), length) != 0) {
    return answer;
  }
  uchardet_data_end(detector.get());
  const char *name = uchardet_get_charset(detector.get());
  if (name == nullptr) return answer;
  for (size_t i = 0; i + 1 < sizeof answer.name && name[i] != '\0'; ++i) answer.name[i] = name[i];
  return answer;
}

bool SameCharsetName(const char *a, const char *b) {
  for (;; ++a, ++b) {
    if (UpperAscii(*a) != UpperAscii(*b)) return false;
    if (*a == '\0') return true;
  }
}

}  // namespace zplang
