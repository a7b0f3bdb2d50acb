// decision.cpp - naming the step that decided the CharsetCode.
#include "decision.h"

#include <vector>

namespace tqhost {
namespace {

// The plug-in's call named the detected code.
bool PluginNamed(const DocumentObservations &observed, int32_t detected) {
  return observed.pluginCalls > 0 && observed.pluginResult != 0 && observed.pluginCode != 0 &&
         observed.pluginCode == detected;
}

// The sample detection asks for and tests only when it has it whole.
int64_t SampleWanted(const DecisionFacts &facts) {
  const int64_t sample = facts.documentSize > 65536 ? 65536 : 32768;
  return facts.sizeKnown && facts.documentSize < sample ? facts.documentSize : sample;
}

}  // namespace

Utf16Order Utf16OrderOfHead(Document *document) {
  std::vector<uint8_t> head(DetectionSampleSize(document->size()));
  size_t stored = 0;
  while (stored < head.size()) {
    const int64_t got =
        document->ReadAt(static_cast<int64_t>(stored), head.data() + stored, head.size() - stored);
    if (got <= 0) break;
    stored += static_cast<size_t>(got);
  }
  return Utf16OrderOf(head.data(), stored);
}

bool NeedsFirstRefill(const DecisionFacts &facts) {
  return facts.detectRan && facts.detected == TQ_CHARSET_UTF8 && facts.utf16 == Utf16Order::kNone &&
         !PluginNamed(*facts.observed, facts.detected);
}

Decision Decide(const DecisionFacts &facts) {
  const DocumentObservations &observed = *facts.observed;
  Decision decision;
  decision.code = facts.detected;
  if (!facts.detectRan || facts.detected == 0) {
    decision.code = facts.defaultCharset;
    decision.step = kStepDefault;
    std::string why;
    if (!facts.detectRan) {
      why = "detection not run";
    } else if (observed.pluginCalls > 0 && observed.pluginResult != 0) {
      why = "the plug-in decided without a code";
    } else if (facts.documentSize == 0 && facts.sizeKnown) {
      why = "empty document";
    } else if (const int64_t wanted = SampleWanted(facts); facts.sampleBytes < wanted) {
      why = "no test ran: the stream gave " + std::to_string(facts.sampleBytes) + " of the " +
            std::to_string(wanted) + " sample bytes";
    } else {
      why = "no test answered";
    }
    decision.description = "the host's default (" + why + ")";
    return decision;
  }
  if (PluginNamed(observed, facts.detected)) {
    decision.step = kStepPlugin;
    decision.description = "the plug-in";
    return decision;
  }
  switch (facts.detected) {
    case TQ_CHARSET_ISO2022_JP:
      decision.step = kStepIso2022Jp;
      decision.description = "the ISO-2022-JP escape test";
      break;
    case TQ_CHARSET_UTF8:
      if (observed.unicodeConversions > 0) {
        decision.step = kStepByteOrder;
        decision.description = observed.swapBytes == 1 ? "the byte-order test (UTF-32BE)"
                                                       : "the byte-order test (UTF-32LE)";
      } else if (facts.utf16 != Utf16Order::kNone) {
        // The UTF-8 test answers before the UTF-16 test, so on a document
        // that both would take this names the wrong one; no real text is
        // both well-formed UTF-8 and mostly zero bytes beside Latin-1.
        decision.step = kStepUtf16;
        decision.description = facts.utf16 == Utf16Order::kBigEndian ? "the UTF-16 test (UTF-16BE)"
                                                                     : "the UTF-16 test (UTF-16LE)";
      } else {
        // A plug-in call that returned 0 says nothing here: after one on a
        // 7-bit sample, the UTF-8 test may decide on a window further in.
        decision.step = kStepUtf8;
        decision.description = "the UTF-8 test";
      }
      break;
    case TQ_CHARSET_UTF7:
      decision.step = kStepUtf7;
      decision.description = "the UTF-7 test";
      break;
    case TQ_CHARSET_ISO2022_KR:
      decision.step = kStepIso2022Kr;
      decision.description = "the ISO-2022-KR test";
      break;
    default:
      decision.step = kStepPlugin;
      decision.description = "the plug-in";
      break;
  }
  return decision;
}

}  // namespace tqhost
