// decision.cpp - naming the step that decided the CharsetCode.
#include "decision.h"

namespace tqdump {
namespace {

// Shared by the default branch and the plug-in branch of Decide, so both word the detector's
// answer alike: answer X with reason Y gives: detector answered "X": Y. An empty reason drops the
// colon too.
std::string PluginNote(const tqhost::DocumentObservations &observed) {
  std::string note = "detector answered \"" + observed.detectorAnswer + "\"";
  if (!observed.noteReason.empty()) note += ": " + observed.noteReason;
  return note;
}

}  // namespace

// The first rule that fits wins. `facts.observed` is dereferenced without a check, so the caller
// must set it.
Decision Decide(const DecisionFacts &facts) {
  const tqhost::DocumentObservations &observed = *facts.observed;
  Decision decision;
  decision.code = facts.detected;
  // Code 0 counts as no answer even when detection ran. This has to come before the plug-in
  // comparison, where a noted 0 would equal a detected 0 and credit the plug-in.
  if (!facts.detectRan || facts.detected == 0) {
    decision.code = facts.defaultCharset;
    decision.step = "host-default";
    std::string why;
    if (!facts.detectRan) {
      why = "detection not run";
    } else if (observed.noted) {
      why = "the plug-in gave no code; " + PluginNote(observed);
    } else if (facts.documentSize == 0) {
      why = "empty document";
    } else {
      why = "no test answered";
    }
    decision.description = "the host's default (" + why + ")";
    return decision;
  }
  // A note counts only if the reader returned that same code; otherwise the switch below picks the
  // step from the code. A plug-in that noted the UTF-8 code is credited here, ahead of the UTF-8
  // tests.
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
      // Conversions are checked before `utf16` because the UTF-32LE mark FF FE 00 00 begins with
      // the UTF-16LE mark FF FE.
      if (observed.unicodeConversions > 0) {
        decision.step = "byte-order-test";
        decision.description = observed.swapBytes == 1 ? "the byte-order test (UTF-32BE)"
                                                       : "the byte-order test (UTF-32LE)";
      } else if (facts.utf16 != tqhost::Utf16Order::kNone) {
        // The UTF-8 test answers before the UTF-16 test, so on a document
        // that both would take this names the wrong one; no real text is
        // both well-formed UTF-8 and mostly zero bytes beside Latin-1.
        decision.step = "utf16-test";
        decision.description = facts.utf16 == tqhost::Utf16Order::kBigEndian
                                   ? "the UTF-16 test (UTF-16BE)"
                                   : "the UTF-16 test (UTF-16LE)";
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

}  // namespace tqdump
