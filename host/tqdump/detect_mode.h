// detect_mode.h - tqdump --detect: detection only, as `uchardet FILE` or
// `file -i` do it.
//
// Per file, the engine's detection run (Conversion::Detect: TQAllocateContext,
// TQInitDoc, DetectCharset, the one TQFillBuffer call the decision may
// need, its output discarded, TQFreeContext, the host's checks). One line
// per file,
//
//   FILE<TAB><code><TAB><charset name><TAB><step><TAB><content><TAB><IANA name>
//
// or with --format json one object per file and line, {"file", "detect",
// "charset": {"code", "name", "iana", "decidedBy"}, "content"}; the step
// and content words are those of decision.h, the IANA name the document's
// encoding's (UTF-16LE for a document the reader converts from it). A file
// that cannot be read, or whose read failed on the way, gets no line (in
// JSON an object with "error") and its error messages. With --strict a
// file whose charset fell to the default or whose content is binary counts
// as failed (its line is still written).
#ifndef TQ_HOST_TQDUMP_DETECT_MODE_H
#define TQ_HOST_TQDUMP_DETECT_MODE_H

#include <string>

#include "reference/host.h"
#include "tq/tqtext.h"
#include "tqdump/options.h"
#include "tqdump/output.h"

namespace tqdump {

// The --detect job for one file ("-": standard input), with ConvertFile's
// signature and exit rule: true when the file was read and detection ran
// without an error. `progress` is not used.
bool DetectFile(const std::string &file, const Options &options, const ReaderInterface &table,
                tqhost::Host *host, Sink *out, Sink *err, ProgressBar *progress);

}  // namespace tqdump

#endif  // TQ_HOST_TQDUMP_DETECT_MODE_H
