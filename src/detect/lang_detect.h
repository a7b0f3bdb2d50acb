// lang_detect.h - the language-detection step: hands the detection sample to
// the host's optional plug-in library. Internal: not part of the ABI.
#ifndef TQ_SRC_DETECT_LANG_DETECT_H
#define TQ_SRC_DETECT_LANG_DETECT_H

#include <cstdint>

#include "core/context.h"

namespace tq {

// Asks the plug-in's entry about `sample`, loading the library through the
// host the first time any document of this HostServices record gets here.
// The entry (or the failure to find it) is cached in the record, so the
// library is sought at most once per record and never unloaded.
//
// Returns the entry's result, nonzero when the plug-in has decided, or 0
// when the entry was not called. A nonzero code that the entry writes goes
// into context->detectedCharset whatever it returns.
int32_t DetectLanguageCharset(ReaderContext *context, const SampleSpan *sample);

}  // namespace tq

#endif  // TQ_SRC_DETECT_LANG_DETECT_H
