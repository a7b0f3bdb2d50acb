// decision.h - which step of the reader's detection decided a document's
// CharsetCode, as far as the host can tell.
//
// The reader returns only the code. The host knows more: whether it ran
// detection at all, what the language-detection plug-in noted through the
// host extension, and whether the reader asked it to convert four-byte
// Unicode (which happens only when the byte-order test decided). From these
// it names the step:
//
//   not run, or code 0        the host's default (and why: not run, an
//                             empty document, a sample the stream cut
//                             short, the plug-in's note, no test answered)
//   the code the plug-in noted the plug-in
//   55                        the ISO-2022-JP escape test
//   53 with conversions       the byte-order test (UTF-32BE or UTF-32LE)
//   53 without                the UTF-8 test
//   54                        the UTF-7 test
//   57                        the ISO-2022-KR test
//   any other code            the plug-in (it noted nothing)
#ifndef TQ_HOST_DECISION_H
#define TQ_HOST_DECISION_H

#include <cstdint>
#include <string>

#include "host.h"

namespace tqhost {

struct Decision {
  int32_t code = 0;         // the CharsetCode the document was converted with
  const char *step = "";    // for programs: "utf8-test", "plugin", "host-default", ...
  std::string description;  // for people: "the UTF-8 test", ...
};

struct DecisionFacts {
  bool detectRan = false;
  int32_t detected = 0;  // what DetectCharset returned
  int32_t defaultCharset = 0;
  int64_t documentSize = 0;  // 0: empty, or not known
  bool sizeKnown = true;
  // How far detection read into the document: a sample shorter than the
  // one it asks for (32768 bytes, 65536 for documents above 64 KB) that is
  // not the whole document is one it does not test.
  int64_t sampleBytes = 0;
  const DocumentObservations *observed = nullptr;
};

Decision Decide(const DecisionFacts &facts);

}  // namespace tqhost

#endif  // TQ_HOST_DECISION_H
