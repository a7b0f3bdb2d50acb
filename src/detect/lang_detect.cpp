// lang_detect.cpp - loading the language-detection plug-in once per host
// record and asking it about a sample.
#include "detect/lang_detect.h"

#include <cstdio>

namespace tq {
namespace {

// Room for the composed file name, as the host's loader expects it.
constexpr int kModuleNameSize = 260;

// Finds the plug-in's entry through the host and caches it, or marks the
// record as failed so that no later document tries again. A host without
// the loading operations counts as one whose load failed.
LangDetectEntry FindLangDetectEntry(HostServices *host) {
  if (host->LoadModule != nullptr && host->FindSymbol != nullptr) {
    char fileName[kModuleNameSize];
    std::snprintf(fileName, sizeof fileName, "%s%s", TQ_LANG_DETECT_MODULE,
                  TQ_LANG_DETECT_EXTENSION);
    void *handle = nullptr;
    if (host->LoadModule(host, fileName, &handle) != 0) {
      // FindSymbol hands back a generic entry address; the plug-in's entry
      // has the LangDetectEntry signature by contract.
      TQProc entry = host->FindSymbol(host, handle, TQ_LANG_DETECT_SYMBOL);
      if (entry != nullptr) {
        host->langDetectFunc = reinterpret_cast<LangDetectEntry>(entry);
        return host->langDetectFunc;
      }
    }
  }
  host->langDetectFailed = 1;
  return nullptr;
}

}  // namespace

int32_t DetectLanguageCharset(ReaderContext *context, const SampleSpan *sample) {
  if (context == nullptr || sample == nullptr || sample->data == nullptr) return 0;
  HostServices *host = context->host;
  if (host == nullptr || host->langDetectFailed != 0) return 0;
  LangDetectEntry entry = host->langDetectFunc;
  if (entry == nullptr) {
    entry = FindLangDetectEntry(host);
    if (entry == nullptr) return 0;
  }
  int32_t code = 0;
  const int32_t result = entry(host, sample, &code, 0);
  if (code != 0) context->detectedCharset = code;
  return result;
}

}  // namespace tq
