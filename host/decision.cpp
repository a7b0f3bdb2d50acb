// decision.cpp - naming the step that decided the CharsetCode.
#include "decision.h"

namespace tqhost {
namespace {

std::string PluginNote(const DocumentObservations &observed) {
  std::string note = "detector answered \"" + observed.detectorAnswer + "\"";
  if (!observed.noteReason.empty()) note += ": " + observed.noteReason;
  return note;
}

// The sample detection asks for and tests only when it has it whole.
int64_t SampleWanted(const DecisionFacts &facts) {
  const int64_t sample = facts.documentSize > 65536 ? 65536 : 32768;
  return facts.sizeKnown && facts.documentSize < sample ? facts.documentSize : sample;
}

}  // namespace

Decision Decide(const DecisionFacts &facts) {
  const DocumentObservations &observed = *facts.observed;
  Decision decision;
  decision.code = facts.detected;
  if (!facts.detectRan || facts.detected == 0) {
    decision.code = facts.defaultCharset;
    decision.step = "host-default";
    std::string why;
    if (!facts.detectRan) {
      why = "detection not run";
    } else if (observed.noted) {
      why = "the plug-in gave no code; " + PluginNote(observed);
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
  if (observed.noted && observed.notedCode == facts.detected) {
    decision.step = "plugin";
    decision.description = "the plug-in (" + PluginNote(observed) + ")";
    return decision;
  }
  switch (facts.detected) {
    case TQ_CHARSET_ISO2022_JP:
      decision.step = "escape-test";
      decision.description = "the ISO-2022-JP escape test";
      break;
    case TQ_CHARSET_UTF8:
      if (observed.unicodeConversions > 0) {
        decision.step = "byte-order-test";
        decision.description = observed.swapBytes == 1 ? "the byte-order test (UTF-32BE)"
                                                       : "the byte-order test (UTF-32LE)";
      } else {
        decision.step = "utf8-test";
        decision.description = "the UTF-8 test";
      }
      break;
    case TQ_CHARSET_UTF7:
      decision.step = "utf7-test";
      decision.description = "the UTF-7 test";
      break;
    case TQ_CHARSET_ISO2022_KR:
      decision.step = "kr-test";
      decision.description = "the ISO-2022-KR test";
      break;
    default:
      decision.step = "plugin";
      decision.description = "the plug-in (it noted nothing)";
      break;
  }
  return decision;
}

}  // namespace tqhost
