// zplangdetect.cpp - the exported entry of the language-detection plug-in.
//
// The reader calls ZPLangDetectFunc when its own signature tests found
// nothing. The entry reads the sample during the call only, keeps nothing
// afterwards and uses no global state, so one loaded plug-in serves any
// number of HostServices records, also at the same time on different
// threads.
//
// It reads nothing of the host's beyond the interface: not even the
// HostServices record, whose end no bit or magic value inside it could
// prove, is looked past. The CharsetCodes come from the table source that
// host and plug-in share at build time (charset_table.h), by the CharsetCode
// convention: the fixed codes and the Windows code-page numbers.
#include <cstddef>

#include "judge.h"
#include "tq/host.h"

#if defined(_WIN32)
#define ZPLANG_EXPORT __declspec(dllexport)
#else
#define ZPLANG_EXPORT __attribute__((visibility("default")))
#endif

extern "C" ZPLANG_EXPORT int32_t TQ_CALL ZPLangDetectFunc(HostServices *host,
                                                          const SampleSpan *sample, int32_t *code,
                                                          int32_t /*reserved*/) {
  if (host == nullptr || sample == nullptr || sample->data == nullptr || sample->length <= 0 ||
      code == nullptr) {
    return 0;
  }
  // Nothing may unwind into the reader: a detector that runs out of memory
  // leaves the decision to the host's default.
  try {
    const zplang::Verdict verdict =
        zplang::Judge(sample->data, static_cast<size_t>(sample->length));
    if (verdict.code == 0) return 0;
    *code = verdict.code;
    return 1;
  } catch (...) {
    return 0;
  }
}
