// plugin_host.h - a host record for calling the plug-in's entry directly: a
// HostServices and nothing after it, in a heap block of exactly its size,
// so that AddressSanitizer (the sanitize preset) catches any read past it.
#ifndef ZPLANGDETECT_TESTS_PLUGIN_HOST_H
#define ZPLANGDETECT_TESTS_PLUGIN_HOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "judge.h"
#include "tq/host.h"

// The plug-in's entry, linked into the tests from its objects.
extern "C" int32_t TQ_CALL ZPLangDetectFunc(HostServices *host, const SampleSpan *sample,
                                            int32_t *code, int32_t reserved);

namespace zplangtest {

class PluginHost {
 public:
  PluginHost();
  ~PluginHost();
  PluginHost(const PluginHost &) = delete;
  PluginHost &operator=(const PluginHost &) = delete;
  HostServices *services() { return record_; }

 private:
  HostServices *record_;  // malloc(sizeof(HostServices))
};

// What ZPLangDetectFunc gave for `bytes`: the code it wrote (0 when none)
// and its result.
struct EntryCall {
  int32_t code;
  int32_t result;
};
EntryCall CallEntry(PluginHost &host, const std::vector<uint8_t> &bytes);

// The plug-in's verdict with the detector's answer and the reason, for
// messages.
zplang::Verdict Explain(const std::vector<uint8_t> &bytes);

}  // namespace zplangtest

#endif  // ZPLANGDETECT_TESTS_PLUGIN_HOST_H
