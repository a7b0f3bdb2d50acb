// decision.h - which step of the reader's detection decided a document's
// CharsetCode, as far as the host can tell.
//
// The reader returns only the code. The host knows more: whether it ran
// detection at all, what the language-detection plug-in noted through the
// host extension, and whether the reader asked it to convert four-byte
// Unicode (which happens only when the byte-order test decided), and the
// document's first bytes, which show a UTF-16 document (a mark, or the zero
// bytes of Latin-script text) as the reader's UTF-16 test sees them. From
// these it names the step:
//
//   not run, or code 0        the host's default
//   the code the plug-in noted the plug-in
//   55                        the ISO-2022-JP escape test
//   53 with conversions       the byte-order test (UTF-32BE or UTF-32LE)
//   53, UTF-16 first bytes    the UTF-16 test (UTF-16LE or UTF-16BE)
//   53 otherwise              the UTF-8 test
//   54                        the UTF-7 test
//   57                        the ISO-2022-KR test
//   any other code            the plug-in (it noted nothing)
#ifndef TQ_HOST_TQDUMP_DECISION_H
#define TQ_HOST_TQDUMP_DECISION_H

#include <cstdint>
#include <string>

#include "charset_services.h"
#include "host.h"

namespace tqdump {

struct Decision {
  int32_t code = 0;         // the CharsetCode the document was converted with
  const char *step = "";    // for programs: "utf8-test", "plugin", "host-default", ...
  std::string description;  // for people: "the UTF-8 test", ...
};

struct DecisionFacts {
  bool detectRan = false;
  int32_t detected = 0;  // what DetectCharset returned
  int32_t defaultCharset = 0;
  int64_t documentSize = 0;
  // How the document's first bytes read as UTF-16 (Utf16OrderOf).
  tqhost::Utf16Order utf16 = tqhost::Utf16Order::kNone;
  const tqhost::DocumentObservations *observed = nullptr;
};

Decision Decide(const DecisionFacts &facts);

}  // namespace tqdump

#endif  // TQ_HOST_TQDUMP_DECISION_H
