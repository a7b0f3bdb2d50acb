// decision.cpp - naming the step that decided the CharsetCode.
#include "engine/decision.h"

#include <string>
#include <vector>

#include "charsets/charset_table.h"
#include "rules/look_ahead.h"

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

// Bytes, and UTF-16 or UTF-32 units, that text does not hold: NUL and the
// controls other than BS, TAB, LF, VT, FF, CR, SUB (an end-of-file mark)
// and ESC (terminal colours, ISO-2022 escapes).
bool IsBinaryControl(uint32_t value) {
  constexpr uint32_t kTextControls = (1u << 0x08) | (1u << 0x09) | (1u << 0x0A) | (1u << 0x0B) |
                                     (1u << 0x0C) | (1u << 0x0D) | (1u << 0x1A) | (1u << 0x1B);
  return value < 0x20 && (kTextControls & (1u << value)) == 0;
}

// A unit of a UTF-16 or UTF-32 reading that text does not hold.
bool IsBadUnit(uint32_t value) {
  return IsBinaryControl(value) || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ||
         (value >= 0xE000 && value <= 0xF8FF) || value >= 0xF0000 || value == 0xFFFE ||
         value == 0xFFFF;
}

// At most one unit in 256 is bad.
bool FewBad(size_t bad, size_t units) { return units > 0 && bad * 256 <= units; }

uint32_t Unit16(const uint8_t *at, bool bigEndian) {
  return bigEndian ? static_cast<uint32_t>(at[0] << 8 | at[1])
                   : static_cast<uint32_t>(at[1] << 8 | at[0]);
}

uint32_t Unit32(const uint8_t *at, bool bigEndian) {
  const uint32_t b0 = at[0];
  const uint32_t b1 = at[1];
  const uint32_t b2 = at[2];
  const uint32_t b3 = at[3];
  return bigEndian ? b0 << 24 | b1 << 16 | b2 << 8 | b3 : b3 << 24 | b2 << 16 | b1 << 8 | b0;
}

// Whether the sample reads as UTF-16 in that byte order, surrogate pairs
// joined; a high surrogate cut by the sample's end is not held against it.
bool ReadsAsUtf16(const uint8_t *sample, size_t count, bool bigEndian) {
  size_t at = count >= 2 && Unit16(sample, bigEndian) == 0xFEFF ? 2 : 0;
  size_t units = 0;
  size_t bad = 0;
  for (; at + 2 <= count; at += 2) {
    const uint32_t unit = Unit16(sample + at, bigEndian);
    ++units;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (at + 4 > count) break;
      const uint32_t low = Unit16(sample + at + 2, bigEndian);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        const uint32_t joined = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        bad += IsBadUnit(joined) ? 1 : 0;
        at += 2;
        continue;
      }
    }
    bad += IsBadUnit(unit) ? 1 : 0;
  }
  return FewBad(bad, units);
}

bool ReadsAsUtf32(const uint8_t *sample, size_t count, bool bigEndian) {
  size_t at = count >= 4 && Unit32(sample, bigEndian) == 0xFEFF ? 4 : 0;
  size_t units = 0;
  size_t bad = 0;
  for (; at + 4 <= count; at += 4) {
    ++units;
    bad += IsBadUnit(Unit32(sample + at, bigEndian)) ? 1 : 0;
  }
  return FewBad(bad, units);
}

// Whether the document is read in a form whose bytes are all 7-bit while
// its text is not ASCII.
bool SevenBitForm(const Decision &decision) {
  const std::string step = decision.step;
  if (step == kStepUtf16 || step == kStepByteOrder) return true;
  switch (decision.code) {
    case TQ_CHARSET_UTF7:
    case TQ_CHARSET_ISO2022_JP:
    case TQ_CHARSET_ISO2022_KR:
    case 1200:  // UTF-16LE, UTF-16BE, UTF-32LE, UTF-32BE when forced
    case 1201:
    case 12000:
    case 12001:
      return true;
    default:
      return false;
  }
}

}  // namespace

const char *ContentOf(const uint8_t *sample, size_t count, bool whole, const Decision &decision) {
  if (count == 0) return whole ? kContentEmpty : kContentText;
  size_t controls = 0;
  bool sevenBit = true;
  for (size_t i = 0; i < count; ++i) {
    controls += IsBinaryControl(sample[i]) ? 1 : 0;
    sevenBit = sevenBit && sample[i] < 0x80;
  }
  if (controls >= 2 && controls * 64 > count) {
    for (const bool bigEndian : {false, true}) {
      if (ReadsAsUtf16(sample, count, bigEndian) || ReadsAsUtf32(sample, count, bigEndian)) {
        return kContentText;
      }
    }
    return kContentBinary;
  }
  return whole && sevenBit && !SevenBitForm(decision) ? kContentAscii : kContentText;
}

namespace {

// The document's first bytes, as many as detection samples (fewer when the
// document is shorter or a read fails).
std::vector<uint8_t> HeadOf(Document *document) {
  std::vector<uint8_t> head(DetectionSampleSize(document->size()));
  size_t stored = 0;
  while (stored < head.size()) {
    const int64_t got =
        document->ReadAt(static_cast<int64_t>(stored), head.data() + stored, head.size() - stored);
    if (got <= 0) break;
    stored += static_cast<size_t>(got);
  }
  head.resize(stored);
  return head;
}

// Whether detection read the whole document: the sample holds it, or the
// sample is 7-bit and the reader's look-ahead past it reached the end, which
// it does for a 7-bit document up to the sample and the look-ahead's bound
// (the bytes after the sample are read here to see that they are 7-bit).
bool DetectionReadAll(Document *document, const std::vector<uint8_t> &head) {
  if (!document->sizeKnown()) return false;
  const auto sampled = static_cast<int64_t>(head.size());
  if (sampled >= document->size()) return true;
  if (sampled < static_cast<int64_t>(DetectionSampleSize(document->size())) ||
      document->size() - sampled > tqrules::kLookAheadLimit) {
    return false;
  }
  for (const uint8_t byte : head) {
    if (byte >= 0x80) return false;
  }
  std::vector<uint8_t> piece(head.size());
  int64_t offset = sampled;
  while (offset < document->size()) {
    const int64_t got = document->ReadAt(offset, piece.data(), piece.size());
    if (got <= 0) return false;
    for (int64_t i = 0; i < got; ++i) {
      if (piece[static_cast<size_t>(i)] >= 0x80) return false;
    }
    offset += got;
  }
  return true;
}

}  // namespace

const char *DocumentContent(Document *document, const Decision &decision) {
  const std::vector<uint8_t> head = HeadOf(document);
  return ContentOf(head.data(), head.size(), DetectionReadAll(document, head), decision);
}

Utf16Order Utf16OrderOfHead(Document *document) {
  const std::vector<uint8_t> head = HeadOf(document);
  return Utf16OrderOf(head.data(), head.size());
}

bool NeedsFirstRefill(const DecisionFacts &facts) {
  return facts.detectRan && facts.detected == TQ_CHARSET_UTF8 && facts.utf16 == Utf16Order::kNone &&
         !PluginNamed(*facts.observed, facts.detected);
}

bool DecisionKnown(const DecisionFacts &facts, uint64_t readsSinceDetection, int32_t percent) {
  return !NeedsFirstRefill(facts) || readsSinceDetection > 0 || percent >= 100;
}

namespace {

// The step and its description.
Decision Step(const DecisionFacts &facts) {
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

}  // namespace

Decision Decide(const DecisionFacts &facts) {
  Decision decision = Step(facts);
  decision.detected = facts.detectRan ? facts.detected : 0;
  const std::string step = decision.step;
  int32_t form = decision.code;  // the code of the document's own encoding
  if (step == kStepUtf16) {
    decision.unitSize = 2;
    decision.bigEndian = facts.utf16 == Utf16Order::kBigEndian;
    form = decision.bigEndian ? 1201 : 1200;
  } else if (step == kStepByteOrder) {
    decision.unitSize = 4;
    decision.bigEndian = facts.observed->swapBytes == 1;
    form = decision.bigEndian ? 12001 : 12000;
  } else {
    // Forced UTF-16 and UTF-32, by their codes of the host's table.
    switch (decision.code) {
      case 1200:
      case 1201:
        decision.unitSize = 2;
        decision.bigEndian = decision.code == 1201;
        break;
      case 12000:
      case 12001:
        decision.unitSize = 4;
        decision.bigEndian = decision.code == 12001;
        break;
      default:
        break;
    }
  }
  decision.iana = IanaCharsetName(form);
  return decision;
}

}  // namespace tqhost
