// plugin_host.h - a host record for calling the plug-in's entry directly, as
// the reference host lays it out: HostServices followed by the extension,
// with the charset lookup of the host's table and a NoteDetection that
// keeps what the plug-in told it.
#ifndef ZPLANGDETECT_TESTS_PLUGIN_HOST_H
#define ZPLANGDETECT_TESTS_PLUGIN_HOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "host_extension.h"

// The plug-in's entry, linked into the tests from its objects.
extern "C" int32_t TQ_CALL ZPLangDetectFunc(HostServices *host, const SampleSpan *sample,
                                            int32_t *code, int32_t reserved);

namespace zplangtest {

struct PluginHost {
  TqHostRecord record{};  // first member: the HostServices* the entry gets is ours
  int notes = 0;
  std::string noteAnswer;  // "(null)" when the plug-in passed none
  int32_t noteCode = -1;
  std::string noteReason;

  // `withExtension` false gives a host that has only HostServices, with the
  // bytes after it zeroed.
  explicit PluginHost(bool withExtension = true);
  HostServices *services() { return &record.services; }
};

// What ZPLangDetectFunc gave for `bytes`: the code it wrote (0 when none)
// and its result.
struct EntryCall {
  int32_t code;
  int32_t result;
};
EntryCall CallEntry(PluginHost &host, const std::vector<uint8_t> &bytes);

}  // namespace zplangtest

#endif  // ZPLANGDETECT_TESTS_PLUGIN_HOST_H
