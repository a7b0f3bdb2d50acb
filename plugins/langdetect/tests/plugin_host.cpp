// plugin_host.cpp - the exact-size test host.
#include "plugin_host.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "charsets/charset_table.h"
#include "tq/tqtext.h"

namespace zplangtest {

// Sets up a zeroed host record that carries only a default charset and the language-detection
// flag, then runs byte vectors either through the plug-in's C entry or straight through Judge.
PluginHost::PluginHost() : record_(static_cast<HostServices *>(std::malloc(sizeof(HostServices)))) {
  if (record_ == nullptr) throw std::bad_alloc();
  std::memset(record_, 0, sizeof(HostServices));
  record_->defaultCharset = tqhost::kDefaultCharset;
  record_->hostFlags = TQ_HOSTFLAG_LANG_DETECT;
}

PluginHost::~PluginHost() { std::free(record_); }

EntryCall CallEntry(PluginHost &host, const std::vector<uint8_t> &bytes) {
  // The span borrows the vector's storage, and code starts at 0 so a refusal reads as no code.
  const SampleSpan sample{bytes.data(), static_cast<int32_t>(bytes.size())};
  int32_t code = 0;
  const int32_t result = ZPLangDetectFunc(host.services(), &sample, &code, 0);
  return {code, result};
}

zplang::Verdict Explain(const std::vector<uint8_t> &bytes) {
  return zplang::Judge(bytes.data(), bytes.size());
}

}  // namespace zplangtest
