// text_format.h - tqdump's text format: the document read through the text
// API (tq/tqtext_text.h), so that the command and the library write the
// same text by construction.
#ifndef TQ_HOST_TQDUMP_TEXT_FORMAT_H
#define TQ_HOST_TQDUMP_TEXT_FORMAT_H

#include <string>

#include "tqdump/options.h"
#include "tqdump/output.h"

namespace tqdump {

// Writes the text of `file` ("-": standard input) to `out`, the trace and
// the error line ("tqdump: FILE: ...") to `err`. options.library and
// options.pluginDir must name the reader and its plug-in directory.
// `progress` may be null. True when the document was converted.
bool ConvertText(const std::string &file, const Options &options, Sink *out, Sink *err,
                 ProgressBar *progress);

}  // namespace tqdump

#endif  // TQ_HOST_TQDUMP_TEXT_FORMAT_H
