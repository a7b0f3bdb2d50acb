// zplangdetect.cpp - the exported entry of the language-detection plug-in.
//
// The reader calls ZPLangDetectFunc when its own signature tests found
// nothing. The entry reads the sample during the call only, keeps nothing
// afterwards and uses no global state, so one loaded plug-in serves any
// number of HostServices records, also at the same time on different
// threads.
//
// The CharsetCode numbering is the host's. The reference host places a
// TqHostExtension right after its HostServices record (host_extension.h);
// the entry turns the detector's answer into a code through the extension's
// CharsetCodeByName and tells the host what it decided through
// NoteDetection. A host without the extension cannot be asked for codes, so
// the entry then names only UTF-7, whose code the reader itself fixes, and
// otherwise answers 0: undecided, the reader goes on and the host's default
// charset applies.
#include <cstddef>

#include "host_extension.h"
#include "judge.h"
#include "tq/host.h"

#if defined(_WIN32)
#define ZPLANG_EXPORT __declspec(dllexport)
#else
#define ZPLANG_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// The extension when the record carries a valid one that reaches at least
// to NoteDetection. A foreign host's record ends at langDetectFailed; the
// magic number and the size guard against taking what follows it for an
// extension.
const TqHostExtension *FindExtension(HostServices *host) {
  const auto *record = reinterpret_cast<const TqHostRecord *>(host);
  const TqHostExtension *extension = &record->extension;
  if (extension->magic != TQHOST_EXTENSION_MAGIC) return nullptr;
  if (extension->size <
      offsetof(TqHostExtension, NoteDetection) + sizeof extension->NoteDetection) {
    return nullptr;
  }
  return extension;
}

}  // namespace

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
    const TqHostExtension *extension = FindExtension(host);
    zplang::CharsetLookup lookup{host,
                                 extension != nullptr ? extension->CharsetCodeByName : nullptr};
    const zplang::Verdict verdict =
        zplang::Judge(sample->data, static_cast<size_t>(sample->length), &lookup);
    if (extension != nullptr && extension->NoteDetection != nullptr) {
      extension->NoteDetection(host, verdict.answer.empty() ? nullptr : verdict.answer.name,
                               verdict.code, verdict.reason);
    }
    if (verdict.code == 0) return 0;
    *code = verdict.code;
    return 1;
  } catch (...) {
    return 0;
  }
}
