// plugin_host.cpp - the test host's lookup (the reference host's charset
// table) and its detection note.
#include "plugin_host.h"

#include "charset_table.h"
#include "tq/tqtext.h"

namespace zplangtest {
namespace {

int32_t TQ_CALL CodeByName(HostServices * /*host*/, const char *name) {
  const tqhost::CharsetEntry *entry = tqhost::FindCharsetByName(name);
  return entry != nullptr ? entry->code : -1;
}

void TQ_CALL NoteDetection(HostServices *services, const char *answer, int32_t code,
                           const char *reason) {
  auto *host = reinterpret_cast<PluginHost *>(services);
  ++host->notes;
  host->noteAnswer = answer != nullptr ? answer : "(null)";
  host->noteCode = code;
  host->noteReason = reason != nullptr ? reason : "(null)";
}

}  // namespace

PluginHost::PluginHost(bool withExtension) {
  record.services.defaultCharset = tqhost::kDefaultCharset;
  record.services.hostFlags = TQ_HOSTFLAG_LANG_DETECT;
  if (withExtension) {
    record.extension.magic = TQHOST_EXTENSION_MAGIC;
    record.extension.size = sizeof(TqHostExtension);
    record.extension.CharsetCodeByName = CodeByName;
    record.extension.NoteDetection = NoteDetection;
  }
}

EntryCall CallEntry(PluginHost &host, const std::vector<uint8_t> &bytes) {
  const SampleSpan sample{bytes.data(), static_cast<int32_t>(bytes.size())};
  int32_t code = 0;
  const int32_t result = ZPLangDetectFunc(host.services(), &sample, &code, 0);
  return {code, result};
}

}  // namespace zplangtest
