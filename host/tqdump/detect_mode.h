// detect_mode.h - tqdump --detect: detection only, as `uchardet FILE` or
// `file -i` do it.
//
// Per file: TQAllocateContext, TQInitDoc, DetectCharset, then TQFreeContext,
// and no conversion. One line per file,
//
//   FILE<TAB><code><TAB><charset name><TAB><step><TAB><content>
//
// or with --format json one object per file and line, {"file", "detect",
// "charset": {"code", "name", "decidedBy"}, "content"}; the step and content
// words are those of decision.h. With --strict a file whose charset fell to
// the default or whose content is binary counts as failed (its line is
// still written). The reader returns 53 for the UTF-8 test and for the
// byte-order test alike; only when that leaves the step open (decision.h's
// NeedsFirstRefill) is the first TQFillBuffer call made, into a buffer whose
// output is discarded, to see whether the reader converts four-byte units.
//
// RunDetection is the mode without tqdump's output, for other front ends of
// the same host code.
#ifndef TQ_HOST_TQDUMP_DETECT_MODE_H
#define TQ_HOST_TQDUMP_DETECT_MODE_H

#include <string>
#include <vector>

#include "engine/decision.h"
#include "reference/document.h"
#include "reference/host.h"
#include "tq/tqtext.h"
#include "tqdump/options.h"
#include "tqdump/output.h"

namespace tqdump {

using tqhost::Decide;
using tqhost::Decision;
using tqhost::DecisionFacts;
using tqhost::NeedsFirstRefill;

struct DetectionRun {
  bool detected = false;  // detection ran to a decision
  int32_t returned = 0;   // what DetectCharset returned
  Decision decision;
  const char *content = "";         // decision.h's content word, once detected
  std::vector<std::string> errors;  // reader statuses, leaks, read errors
};

// Detects the charset of an opened document with `host`, which the caller
// has not yet begun a document on.
DetectionRun RunDetection(tqhost::Document *document, const Options &options,
                          const ReaderInterface &table, tqhost::Host *host);

// The --detect job for one file ("-": standard input), with ConvertFile's
// signature and exit rule: true when the file was read and detection ran
// without an error. `progress` is not used.
bool DetectFile(const std::string &file, const Options &options, const ReaderInterface &table,
                tqhost::Host *host, Sink *out, Sink *err, ProgressBar *progress);

}  // namespace tqdump

#endif  // TQ_HOST_TQDUMP_DETECT_MODE_H
