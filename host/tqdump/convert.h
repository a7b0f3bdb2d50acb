// convert.h - one document through the reader, in the documented order:
// TQAllocateContext, TQInitDoc, DetectCharset, TQFillBuffer until 100
// percent, TQFreeContext; every call through the interface table.
#ifndef TQ_HOST_TQDUMP_CONVERT_H
#define TQ_HOST_TQDUMP_CONVERT_H

#include <string>

#include "reference/host.h"
#include "tq/tqtext.h"
#include "tqdump/options.h"
#include "tqdump/output.h"

namespace tqdump {

// Converts `file` ("-": standard input) with `host`, writing the chosen
// format to `out` and the trace and error lines ("tqdump: FILE: ...") to
// `err`. `progress` may be null. True when the document was converted
// without an error.
bool ConvertFile(const std::string &file, const Options &options, const ReaderInterface &table,
                 tqhost::Host *host, Sink *out, Sink *err, ProgressBar *progress);

}  // namespace tqdump

#endif  // TQ_HOST_TQDUMP_CONVERT_H
