// decision.h - which step of the reader's detection decided a document's
// CharsetCode, as far as the host can tell.
//
// The reader returns only the code. The host knows more, and nothing of it
// comes from the plug-in past the interface: whether it ran detection at
// all; whether the reader called the language-detection entry and what that
// call returned and wrote (the host hands the reader its own entry, which
// calls the plug-in's: host.h); whether the reader asked it to convert
// four-byte Unicode (which happens only when the byte-order test decided);
// and the document's first bytes, which show a UTF-16 document (a mark, or
// the zero bytes of Latin-script text) as the reader's UTF-16 test, the
// last step, sees them. From these it names the step, in one word:
//
//   not run, or code 0                    default      the host's default (and
//                                                       why: not run, an empty
//                                                       document, a sample cut
//                                                       short, no test answered)
//   the code the plug-in's call wrote     plugin       (also 53, 54, 55, 57)
//   55                                    iso-2022-jp  the ISO-2022-JP escape test
//   53 with conversions                   byte-order   UTF-32BE or UTF-32LE
//   53, first bytes that read as UTF-16   utf-16       UTF-16LE or UTF-16BE
//   53 otherwise                          utf-8        the UTF-8 test (on the
//                                                       sample, or on a window
//                                                       past a 7-bit sample)
//   54                                    utf-7        the UTF-7 test
//   57                                    iso-2022-kr  the ISO-2022-KR test
//   any other code                        plugin
#ifndef TQ_HOST_ENGINE_DECISION_H
#define TQ_HOST_ENGINE_DECISION_H

#include <cstdint>
#include <string>

#include "reference/document.h"
#include "reference/host.h"
#include "toolkit/charset_services.h"

namespace tqhost {

// The step words, the same in every format that reports the step.
inline constexpr const char *kStepPlugin = "plugin";
inline constexpr const char *kStepIso2022Jp = "iso-2022-jp";
inline constexpr const char *kStepUtf8 = "utf-8";
inline constexpr const char *kStepUtf7 = "utf-7";
inline constexpr const char *kStepIso2022Kr = "iso-2022-kr";
inline constexpr const char *kStepByteOrder = "byte-order";
inline constexpr const char *kStepUtf16 = "utf-16";
inline constexpr const char *kStepDefault = "default";

struct Decision {
  int32_t code = 0;         // the CharsetCode the document was converted with
  int32_t detected = 0;     // what DetectCharset returned (0: no answer, or not run)
  const char *step = "";    // one of the step words above
  std::string description;  // for people: "the UTF-8 test", ...
  // When the reader converts the document from UTF-16 or UTF-32 itself
  // (its text then comes out as UTF-8, code 53), or the code names one of
  // them: the unit size, 2 or 4, and the byte order; 0 otherwise.
  int unitSize = 0;
  bool bigEndian = false;
  // IANA's name of the document's encoding: of the code, or of the UTF-16
  // or UTF-32 form the reader converts from; null where IANA has none.
  const char *iana = nullptr;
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
  // How the document's first bytes read as UTF-16 (Utf16OrderOf).
  Utf16Order utf16 = Utf16Order::kNone;
  const DocumentObservations *observed = nullptr;
};

// How the first bytes of `document`, as many as the reader samples, read as
// UTF-16 (Utf16OrderOf).
Utf16Order Utf16OrderOfHead(Document *document);

// True when the observations so far cannot tell the UTF-8 test from the
// byte-order test: a 53 that the plug-in did not name and whose first bytes
// do not read as UTF-16, before the reader's first refill shows whether it
// converts four-byte units (whatever the plug-in's call returned).
bool NeedsFirstRefill(const DecisionFacts &facts);

// Whether the decision is known after a fill call that passed: when no
// refill is needed, once the reader has read again since detection
// (`readsSinceDetection` > 0), or once it reported 100.
bool DecisionKnown(const DecisionFacts &facts, uint64_t readsSinceDetection, int32_t percent);

Decision Decide(const DecisionFacts &facts);

// What kind of content a document holds, as far as its first bytes show:
// the detection sample (DetectionSampleSize), which the host reads itself,
// so the answer does not depend on how the reader's stream was served.
//
//   empty   the document has no bytes
//   binary  more than one byte in 64 of the sample (and at least two) are
//           NUL or controls that text does not use (00-07, 0E-19, 1C-1F:
//           not BS, TAB, LF, VT, FF, CR, SUB or ESC), and no reading of the
//           sample as UTF-16 or UTF-32, in either byte order (a mark
//           skipped), explains them: a reading explains them when at most
//           one unit in 256 is such a control, a surrogate without its
//           partner, above U+10FFFF, private use or U+FFFE/U+FFFF
//   ascii   not binary, detection read the whole document (the sample
//           holds it, or it ends within the look-ahead past a 7-bit sample),
//           no byte of it is above 7F, and the document is not read as
//           UTF-16, UTF-32, UTF-7, ISO-2022-JP or ISO-2022-KR (7-bit forms of
//           other text)
//   text    everything else (a 7-bit document longer than detection reads
//           too)
inline constexpr const char *kContentText = "text";
inline constexpr const char *kContentAscii = "ascii";
inline constexpr const char *kContentEmpty = "empty";
inline constexpr const char *kContentBinary = "binary";

// The content word for the first `count` bytes of a document, `whole` when
// they are all of it, converted with `decision`.
const char *ContentOf(const uint8_t *sample, size_t count, bool whole, const Decision &decision);

// The content word for `document` (its first bytes are read again).
const char *DocumentContent(Document *document, const Decision &decision);

}  // namespace tqhost

#endif  // TQ_HOST_ENGINE_DECISION_H
