// detect_mode.cpp - tqdump --detect.
#include "tqdump/detect_mode.h"

#include <vector>

#include "charsets/charset_table.h"
#include "engine/conversion.h"
#include "tqdump/formats.h"

namespace tqdump {

bool DetectFile(const std::string &file, const Options &options, const ReaderInterface &table,
                tqhost::Host *host, Sink *out, Sink *err, ProgressBar * /*progress*/) {
  const std::string shownName = QuoteFileName(file);
  // Every file argument gets its object in JSON, a failed one with "error".
  const auto fail = [&](const std::vector<std::string> &errors) {
    for (const std::string &message : errors)
      err->Write("tqdump: " + shownName + ": " + message + "\n");
    if (options.format == Format::kJson) {
      out->Write("{" + JsonFileFields(file) + ",\"error\":" + JsonString(errors.front()) + "}\n");
    }
    return false;
  };
  tqhost::ConversionOptions conversionOptions;
  conversionOptions.detect = options.detect;
  conversionOptions.bufferSize = options.bufferSize;
  conversionOptions.optionFlags = options.optionFlags;
  conversionOptions.keepRecords = false;
  // The messages come after the line, in the order they were found.
  tqhost::Conversion conversion(table, host, conversionOptions, nullptr);
  if (!conversion.Open(file)) return fail(conversion.errors());
  conversion.Detect();
  if (options.trace && conversion.decisionKnown() && options.detect) {
    err->Write("detect " + std::to_string(conversion.detected()) + "\n");
  }
  const std::vector<std::string> &errors = conversion.errors();
  if (!conversion.decisionKnown() || conversion.readFailed()) {
    // What detection saw of a document whose read failed is not the
    // document: no line for it.
    return fail(errors.empty() ? std::vector<std::string>{"not detected"} : errors);
  }
  const tqhost::Decision &d = conversion.decision();
  const char *content = conversion.content();
  const tqhost::CharsetEntry *entry = tqhost::FindCharsetByCode(d.code);
  if (options.format == Format::kJson) {
    out->Write("{" + JsonFileFields(file) +
               ",\"detect\":" + (options.detect ? std::to_string(d.detected) : "null") +
               ",\"charset\":{\"code\":" + std::to_string(d.code) +
               ",\"name\":" + (entry != nullptr ? JsonString(entry->iconvName) : "null") +
               ",\"iana\":" + (d.iana != nullptr ? JsonString(d.iana) : "null") +
               ",\"decidedBy\":" + JsonString(d.step) + "},\"content\":" + JsonString(content) +
               "}\n");
  } else {
    // IANA's name is the last column.
    out->Write(shownName + "\t" + std::to_string(d.code) + "\t" +
               (entry != nullptr ? entry->iconvName : "-") + "\t" + d.step + "\t" + content + "\t" +
               (d.iana != nullptr ? d.iana : "-") + "\n");
  }
  for (const std::string &message : errors)
    err->Write("tqdump: " + shownName + ": " + message + "\n");
  // --strict: undecided and binary files fail, without a message of their
  // own (the line says why).
  const bool undecided =
      std::string(d.step) == tqhost::kStepDefault || std::string(content) == tqhost::kContentBinary;
  return errors.empty() && !(options.strict && undecided);
}

}  // namespace tqdump
