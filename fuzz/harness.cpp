// harness.cpp - the whole-sequence fuzz targets: one document, one set of
// host settings, the documented call sequence, and every promise of the
// fill contract checked on what came out.
#include "harness.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "checks.h"
#include "core/context.h"
#include "fuzz_input.h"
#include "recording_host.h"
#include "run_document.h"
#include "text_model.h"
#include "toolkit/charset_services.h"

namespace tqfuzz {

using tqtest::Record;
using tqtest::RecordingHost;
using tqtest::TextPath;

namespace {
std::string g_inputLabel;
}  // namespace

[[noreturn]] void Fail(const std::string &what) {
  if (!g_inputLabel.empty()) std::fprintf(stderr, "input %s\n", g_inputLabel.c_str());
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::fflush(stderr);
  if (!g_inputLabel.empty()) std::_Exit(1);
  std::abort();
}

void Check(bool ok, const std::string &what) {
  if (!ok) Fail(what);
}

namespace {

enum class Focus { kAny, kByteText, kUnicode, kUtf7 };

bool g_verbose = false;

// TQ_FUZZ_STEER names known findings (comma-separated) that a long run
// should steer around until the reader is mended, so that one known fault
// does not stop the search for others; "smaller-size-field" keeps streams
// from claiming less than they hold (fuzz/known/ has why). Replays never
// set it.
bool Steered(const char *finding) {
  static const std::string steer = [] {
    const char *value = std::getenv("TQ_FUZZ_STEER");
    return "," + std::string(value != nullptr ? value : "") + ",";
  }();
  return steer.find("," + std::string(finding) + ",") != std::string::npos;
}

struct Decoder {
  FuzzInput &input;
  template <typename T>
  void operator()(T &value) {
    value = input.TakeIntegral<T>();
  }
};

// FuzzInput takes an integer's bytes from the end of the input, most
// significant first; the encoder lays them out so that it does.
struct Encoder {
  std::vector<uint8_t> taken;  // in the order FuzzInput takes them
  template <typename T>
  void operator()(T &value) {
    for (size_t i = sizeof(T); i-- > 0;) taken.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
};

uint32_t BufferSize(uint8_t kind, uint16_t value) {
  switch (kind % 5) {
    case 0:
      return value % 201u;  // tiny, below every header included
    case 1:
      return 100u + value % 1100u;
    case 2:
      return 1200u + value % 7000u;
    case 3:
      return 65536u;
    default:
      return value;
  }
}

constexpr int32_t kCharLengthAnswers[9] = {INT32_MIN, -1, 0, 1, 2, 3, 4, 5, 6};
constexpr int32_t kPluginCodes[8] = {0, 53, 54, 55, 57, 94, 1, 1252};
constexpr int32_t kFirstByteHintUnset = 0x55AA;

struct PluginAnswer {
  int32_t code = 0;
  int32_t result = 0;
};
PluginAnswer g_plugin;

int32_t TQ_CALL PluginEntry(HostServices * /*host*/, const SampleSpan *sample, int32_t *code,
                            int32_t reserved) {
  Check(sample != nullptr && sample->data != nullptr && sample->length > 0,
        "the plug-in got no sample");
  Check(code != nullptr && *code == 0 && reserved == 0, "the plug-in's code was not cleared");
  *code = g_plugin.code;
  return g_plugin.result;
}

TextPath PathOf(int32_t charset) {
  switch (charset) {
    case TQ_CHARSET_UTF8:
      return TextPath::kUnicode;
    case TQ_CHARSET_UTF7:
      return TextPath::kUtf7;
    case 1:
    case 2:
    case 3:
    case 4:
    case TQ_CHARSET_GB18030:
      return TextPath::kLeadByte;
    default:
      return TextPath::kByteText;
  }
}

constexpr uint32_t kUtf7Chunk = TQ_UTF7_CHUNK_SIZE;

// The longest UTF-7 shift sequence of the document ('+', its base64, a '-'
// right after, or a 1A that the walk may write as that '-'), at most a
// chunk. Every sequence the walk meets lies inside one of these, however
// chunks, carries and give-backs cut the text.
uint32_t LongestShift(const std::vector<uint8_t> &doc) {
  const auto base64 = [](uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '+' ||
           b == '/';
  };
  size_t longest = 0;
  for (size_t i = 0; i < doc.size();) {
    if (doc[i] != '+') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < doc.size() && base64(doc[j])) ++j;
    if (j < doc.size() && (doc[j] == '-' || doc[j] == 0x1A)) ++j;
    longest = std::max(longest, j - i);
    i = j;
  }
  return static_cast<uint32_t>(std::min<size_t>(longest, kUtf7Chunk));
}

// The smallest buffer with which a call never has to answer "too small":
// the header on the first call; afterwards the largest record the path may
// have to write whole into an empty buffer (a Unicode run grows up to the
// 90 % budget plus a character of at most 6 bytes; a UTF-7 shift sequence is
// never cut, before the 100-byte reserve; byte text and UTF-7 plain runs are
// cut to a room of one byte).
uint32_t NeverTooSmall(TextPath path, bool firstCall, uint32_t longestShift = kUtf7Chunk) {
  constexpr uint32_t kReserve = TQ_OUTPUT_RESERVE, kOverhead = TQ_TEXT_RECORD_OVERHEAD;
  constexpr uint32_t kByteTextHeader = TQ_BYTE_TEXT_HEADER_SIZE;
  constexpr uint32_t kUnicodeHeader = TQ_UNICODE_HEADER_SIZE;
  constexpr uint32_t kUnicodeServes = TQ_UNICODE_BUFFER_THAT_SERVES;
  switch (path) {
    case TextPath::kUnicode:
      return firstCall ? kUnicodeHeader : kUnicodeServes;
    case TextPath::kUtf7:
      if (firstCall) return kByteTextHeader;
      return std::max(kReserve + 1, kReserve + kOverhead + longestShift);
    default:
      return firstCall ? kByteTextHeader : kReserve + 1;
  }
}

const char *PathName(TextPath path) {
  switch (path) {
    case TextPath::kByteText:
      return "byte text";
    case TextPath::kLeadByte:
      return "lead-byte text";
    case TextPath::kUnicode:
      return "Unicode";
    default:
      return "UTF-7";
  }
}

// One whole-sequence run's host and what the checks need to know of it.
struct Sequence {
  RecordingHost host;
  int32_t charset = 0;  // the host's default
  bool detect = false;
  bool noDocumentInfo = false;
  bool filter = false;  // what the DocumentInfo answer asks for
  int32_t docInfoFlag = 0;
  int32_t sourceCharset = 0;
  std::vector<uint32_t> sizes;  // handed out in turn, one per fill call
  int32_t lengths[256] = {};    // CharLength's answers by lead byte
  bool leadFlipped[256] = {};   // IsLeadByte's answers turned round
  bool retry = false;           // a "too small" call is followed by the next size
  int tells = 0;
};

// Sets up the host from the knobs (the meaning of each is given here).
// Half the inputs: the host answers CharLength by the documented UTF-8 rule
// (the odd answers are left out) and declares it with
// TQ_HOSTFLAG_UTF8_LENGTHS.
bool UsesUtf8Lengths(const SequenceKnobs &k) { return (k.lengthCount & 0x80u) != 0; }

// How many odd CharLength answers the host gives.
int OddLengths(const SequenceKnobs &k) { return UsesUtf8Lengths(k) ? 0 : k.lengthCount % 7; }

void Configure(Sequence &q, const SequenceKnobs &k, Focus focus) {
  RecordingHost &host = q.host;
  HostServices *services = host.services();
  const size_t n = host.document.size();
  host.logReads = false;

  q.charset = kFuzzCharsets[k.charset % 16];
  q.detect = (k.flags & kKnobDetect) != 0;
  switch (focus) {
    case Focus::kAny:
      break;
    case Focus::kByteText:
      if (q.charset == TQ_CHARSET_UTF8 || q.charset == TQ_CHARSET_UTF7) q.charset = 0;
      q.detect = false;
      break;
    case Focus::kUnicode:
      q.charset = TQ_CHARSET_UTF8;
      break;
    case Focus::kUtf7:
      q.charset = TQ_CHARSET_UTF7;
      q.detect = false;
      break;
  }
  services->defaultCharset = q.charset;
  services->firstByteHint = kFirstByteHintUnset;
  services->sourceCharset = q.sourceCharset = k.sourceCharset;

  q.noDocumentInfo = (k.flags & kKnobNoDocumentInfo) != 0;
  host.infoWrites = (k.flags & kKnobInfoSilent) == 0;
  host.infoAt152 = k.info & 1u;
  constexpr uint32_t kFilterValues[4] = {0, 1, 7, 0x80000000u};
  host.infoAt164 = kFilterValues[(k.info >> 1) & 3u];
  host.infoAt160 = (k.info >> 3) & 1u;
  const bool askedInfo = !q.noDocumentInfo && host.infoWrites;
  q.filter = askedInfo && host.infoAt160 == 0 && host.infoAt164 != 0;
  q.docInfoFlag = askedInfo ? static_cast<int32_t>(host.infoAt152) : 0;

  if ((k.flags & kKnobLanguageDetect) != 0) services->hostFlags = TQ_HOSTFLAG_LANG_DETECT;
  host.loadModuleSucceeds = (k.flags & kKnobPluginLoads) != 0;
  host.symbol = (k.flags & kKnobPluginHasEntry) != 0 ? PluginEntry : nullptr;
  g_plugin.code = kPluginCodes[k.plugin & 7u];
  g_plugin.result = (k.plugin >> 3) & 1;
  host.streamHasClose = (k.flags & kKnobNoClose) == 0;
  host.streamHasRelease = (k.flags & kKnobNoRelease) == 0;

  // Short reads: now and then a few bytes at a time (which makes a run with
  // tiny buffers slow), more often a part of a chunk.
  switch (k.reads % 8) {
    case 1:
      host.shortReadMax = 1 + k.readValue % 8;
      break;
    case 2:
    case 3:
      host.shortReadMax = 1 + k.readValue % 4097;
      break;
    default:
      break;
  }

  // The stream's size field: right, unknown (so the reader measures it), a
  // lie in either direction, or unknown to a stream that cannot measure it
  // either (its first Tell, the measurement when the document is opened,
  // gives 0 or a negative value; later ones tell the truth).
  switch (k.sizeLie % 10) {
    case 4:
      host.useDeclaredSize = true;
      host.declaredSize = 0;
      break;
    case 5:
      host.useDeclaredSize = true;
      host.declaredSize = -1 - static_cast<int64_t>(k.sizeLieValue);
      break;
    case 6:
      host.useDeclaredSize = true;
      host.declaredSize = static_cast<int64_t>(n) + 1 + k.sizeLieValue;
      break;
    case 7:
      if (n > 1 && !Steered("smaller-size-field")) {
        host.useDeclaredSize = true;
        host.declaredSize = 1 + static_cast<int64_t>(k.sizeLieValue % (n - 1));
      }
      break;
    case 8:
    case 9: {
      host.useDeclaredSize = true;
      host.declaredSize = 0;
      const int64_t measured = k.sizeLie % 10 == 8 ? 0 : -1 - static_cast<int64_t>(k.sizeLieValue);
      host.tellOverride = [&q, measured](int64_t position) {
        return ++q.tells > 1 ? position : measured;
      };
      break;
    }
    default:
      break;
  }

  // CharLength answers, some of them 0 or negative; lead bytes, some flipped.
  for (int b = 0; b < 256; ++b) q.lengths[b] = tqhost::Utf8CharLength(static_cast<uint8_t>(b));
  for (int i = 0; i < OddLengths(k); ++i)
    q.lengths[k.lengthByte[i]] = kCharLengthAnswers[k.lengthAnswer[i] % 9];
  for (int i = 0; i < k.leadCount % 5; ++i)
    q.leadFlipped[k.leadByte[i]] = !q.leadFlipped[k.leadByte[i]];
  host.charLength = [&q](const uint8_t *text, int32_t) { return q.lengths[*text]; };
  // A host whose answers are the documented UTF-8 lengths may say so, and
  // the Unicode path then measures characters itself: both walks are driven.
  if (UsesUtf8Lengths(k)) {
    services->hostFlags |= TQ_HOSTFLAG_UTF8_LENGTHS;
  }
  host.isLeadByte = [&q](uint32_t byte, int32_t code) -> int32_t {
    const bool lead = tqhost::IsDoubleByteLead(static_cast<uint8_t>(byte), code);
    return lead != q.leadFlipped[byte & 0xFFu] ? 1 : 0;
  };

  for (int i = 0; i <= k.sizeCount % 4; ++i)
    q.sizes.push_back(BufferSize(k.sizeKind[i], k.sizeValue[i]));
  // A host that answers "too small" with its next, larger buffer, when it
  // has one that serves every path.
  q.retry = (k.sizeCount & 4) != 0 && *std::max_element(q.sizes.begin(), q.sizes.end()) >=
                                          NeverTooSmall(TextPath::kUtf7, false);
}

std::string Describe(const Sequence &q, const SequenceKnobs &k) {
  const RecordingHost &host = q.host;
  std::string text = "document " + std::to_string(host.document.size()) + " bytes, buffers";
  for (uint32_t size : q.sizes) text += " " + std::to_string(size);
  text += std::string(q.retry ? " (the next after a too-small answer)" : "") +
          ", default charset " + std::to_string(q.charset) + (q.detect ? ", detect" : "") +
          (q.filter ? ", filter" : "") + ", docInfoFlag " + std::to_string(q.docInfoFlag) +
          ", short reads " + std::to_string(host.shortReadMax) + ", size field " +
          (host.useDeclaredSize ? std::to_string(host.declaredSize) : "right") +
          (host.tellOverride ? " and not measurable" : "");
  if (UsesUtf8Lengths(k)) text += ", UTF-8 lengths";
  for (int i = 0; i < OddLengths(k); ++i)
    text += ", CharLength(" + std::to_string(k.lengthByte[i]) +
            ") = " + std::to_string(q.lengths[k.lengthByte[i]]);
  for (int i = 0; i < k.leadCount % 5; ++i)
    text += ", lead byte " + std::to_string(k.leadByte[i]) + " flipped";
  if (q.host.loadModuleSucceeds || q.host.symbol != nullptr)
    text += ", plug-in loads " + std::to_string(host.loadModuleSucceeds) + " entry " +
            std::to_string(host.symbol != nullptr) + " code " + std::to_string(g_plugin.code) +
            " result " + std::to_string(g_plugin.result);
  return text;
}

// UTF-16 as the Unicode path must give it back, written unit by unit
// without the path's own code: pairs combined, a surrogate without its
// partner '?', a trailing odd byte dropped.
std::vector<uint8_t> Utf16Text(const std::vector<uint8_t> &doc, bool bigEndian) {
  const auto unit = [&doc, bigEndian](size_t i) -> uint32_t {
    return bigEndian ? doc[i] << 8 | doc[i + 1] : doc[i + 1] << 8 | doc[i];
  };
  std::vector<uint8_t> out(doc.size() * 2);
  uint32_t written = 0;
  for (size_t i = 0; i + 2 <= doc.size(); i += 2) {
    uint32_t code = unit(i);
    if (code >= 0xD800 && code < 0xE000) {
      const bool paired =
          code < 0xDC00 && i + 4 <= doc.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000;
      code = paired ? 0x10000 + ((code - 0xD800) << 10) + (unit(i + 2) - 0xDC00) : '?';
      if (paired) i += 2;
    }
    // The host's UTF-32 conversion writes the same UTF-8 for a scalar value.
    const uint8_t units[4] = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8),
                              static_cast<uint8_t>(code >> 16), 0};
    written += tqhost::Utf32ToUtf8(units, 4, false, out.data() + written, 4, '?');
  }
  out.resize(written);
  return out;
}

// What detection settled, read from the context before the first fill.
struct Settled {
  int32_t detected = 0;
  int32_t byteOrderMode = 0;
};

// Status, size and percent of every call.
void CheckCalls(const tqtest::RunResult &result, TextPath path, const std::vector<uint8_t> &doc,
                const std::string &where) {
  Check(!result.calls.empty(), where + ": no fill call was made");
  const uint32_t longestShift = path == TextPath::kUtf7 ? LongestShift(doc) : kUtf7Chunk;
  bool wroteHeader = false;
  for (size_t i = 0; i < result.calls.size(); ++i) {
    const tqtest::FillCall &call = result.calls[i];
    const std::string at = where + ", fill call " + std::to_string(i) + " with a " +
                           std::to_string(call.bufferSize) + "-byte buffer: ";
    Check(call.status == 0 || call.status == TQ_STATUS_BUFFER_TOO_SMALL,
          at + "status " + std::to_string(call.status));
    if (call.status == TQ_STATUS_BUFFER_TOO_SMALL) {
      Check(call.bytes.empty() && call.percent == 100, at + "too small, yet wrote or went on");
      Check(call.bufferSize < NeverTooSmall(path, !wroteHeader, longestShift),
            at + "answered too small where the buffer can serve the document");
    }
    wroteHeader = wroteHeader || call.status == 0;
  }
  const tqtest::FillCall &last = result.calls.back();
  Check(last.percent == 100, where + ": the last call reported " + std::to_string(last.percent));
}

// The header once at the front, then the text whole.
void CheckText(const Sequence &q, const tqtest::RunResult &result, TextPath path, int32_t effective,
               const Settled &settled, const std::string &where) {
  const std::vector<uint8_t> &doc = q.host.document;
  const size_t n = doc.size();
  std::vector<Record> records;
  std::string error;
  Check(tqtest::RecordsAfterHeader(result, tqtest::HeaderOf(path, q.docInfoFlag), &records, &error),
        where + ": " + error);

  tqtest::TextModel model;
  model.path = path;
  model.filter = q.filter && (path == TextPath::kByteText || path == TextPath::kLeadByte);
  model.charset = effective;
  model.lineEndPairsMaySplit = q.host.useDeclaredSize && q.host.declaredSize > 0 &&
                               q.host.declaredSize < static_cast<int64_t>(n);
  if (path == TextPath::kUnicode && tq::IsUtf16Mode(settled.byteOrderMode)) {
    model.text = Utf16Text(doc, settled.byteOrderMode == tq::kByteOrderUtf16BigEndian);
  } else if (path == TextPath::kUnicode && settled.byteOrderMode != 0) {
    model.text.resize(n);
    model.text.resize(tqhost::Utf32ToUtf8(doc.data(), static_cast<uint32_t>(n),
                                          settled.byteOrderMode == 1, model.text.data(),
                                          static_cast<uint32_t>(n), '?'));
  } else {
    model.text = doc;
  }
  model.unicodeCharLength = [&q](const uint8_t *at) { return q.lengths[*at]; };
  model.leadCharLength = [&q, effective](const uint8_t *at, size_t left) -> int32_t {
    if (effective == TQ_CHARSET_GB18030) return tqtest::Gb18030CharLength(at, left);
    return q.host.isLeadByte(*at, effective) != 0 ? 2 : 1;
  };
  const bool complete = result.calls.back().status == 0;
  const std::string lost = tqtest::CheckTextRecords(model, records, complete);
  Check(lost.empty(), where + ": " + lost);
}

// The host's record afterwards: pool, conversion state, first-byte hint.
void CheckHostRecord(Sequence &q, const tqtest::RunResult &result, TextPath path, int32_t effective,
                     const std::string &where) {
  const RecordingHost &host = q.host;
  HostServices *services = q.host.services();
  Check(host.allocateCalls == 2 || (q.detect && host.allocateCalls == 3),
        where + ": " + std::to_string(host.allocateCalls) + " allocations");
  Check(services->sourceCharset == q.sourceCharset, where + ": sourceCharset not restored");
  const bool headerCall =
      std::any_of(result.calls.begin(), result.calls.end(),
                  [](const tqtest::FillCall &call) { return call.status == 0; });
  const bool byteTextPath = path == TextPath::kByteText || path == TextPath::kLeadByte;
  int32_t hint = kFirstByteHintUnset;
  if (q.charset == TQ_CHARSET_FIRST_BYTE_HINT && byteTextPath && headerCall &&
      !host.document.empty())
    hint = host.document[0] < 0x20 ? host.document[0] : 1;
  Check(services->firstByteHint == hint, where + ": firstByteHint " +
                                             std::to_string(services->firstByteHint) +
                                             ", expected " + std::to_string(hint));
  const size_t converts = host.calls("host.convertText").size();
  Check(converts == (effective == TQ_CHARSET_ISO2022_KR && headerCall ? 1u : 0u),
        where + ": ConvertText called " + std::to_string(converts) + " times");
}

void RunSequence(const uint8_t *data, size_t size, Focus focus) {
  FuzzInput input(data, size);
  SequenceKnobs k;
  VisitKnobs(k, Decoder{input});
  Sequence q;
  q.host.document = input.TakeRest();
  Configure(q, k, focus);
  if (g_verbose) std::fprintf(stderr, "%s\n", Describe(q, k).c_str());

  tqtest::RunOptions options;
  options.bufferSizeFor = [&q](int call) {
    return q.sizes[static_cast<size_t>(call) % q.sizes.size()];
  };
  options.detect = q.detect;
  options.optionFlags = q.noDocumentInfo ? TQ_OPTION_NO_DOCUMENT_INFO : 0;
  // Every call converts at least one byte, or ends the document, or writes
  // the header; a few calls more cover the header and the final read. A
  // host that retries may meet every too-small size once in between.
  options.stopOnStatus = !q.retry;
  options.maxCalls = (static_cast<int>(q.host.document.size()) + 8) *
                     (q.retry ? static_cast<int>(q.sizes.size()) : 1);
  Settled settled;
  options.prepare = [&q, &settled](ReaderContext *context) {
    settled.detected = context->detectedCharset;
    settled.byteOrderMode = context->unicode->byteOrderMode;
    Check(q.host.position() == 0, "the stream is not at its start after detection");
    Check(q.host.liveBlocks() == 2, "detection left a block allocated");
  };

  const tqtest::RunResult result = RunDocument(q.host, options);
  Check(result.initStatus == 0, "TQInitDoc failed on a good stream");
  Check(!q.detect || result.detected == settled.detected,
        "DetectCharset's result is not what it recorded");

  const int32_t effective = settled.detected != 0 ? settled.detected : q.charset;
  const TextPath path = PathOf(effective);
  const std::string where = std::string(PathName(path)) + " path (CharsetCode " +
                            std::to_string(effective) + ", mode " +
                            std::to_string(settled.byteOrderMode) + ")";
  CheckCalls(result, path, q.host.document, where);
  CheckText(q, result, path, effective, settled, where);
  CheckHostRecord(q, result, path, effective, where);

  // The same host without the flag: a CharLength call per character must
  // give the same calls, byte for byte.
  if (UsesUtf8Lengths(k) && path == TextPath::kUnicode) {
    Sequence twin;
    twin.host.document = q.host.document;
    Configure(twin, k, focus);
    twin.host.services()->hostFlags &= ~TQ_HOSTFLAG_UTF8_LENGTHS;
    tqtest::RunOptions twinOptions = options;
    twinOptions.bufferSizeFor = [&twin](int call) {
      return twin.sizes[static_cast<size_t>(call) % twin.sizes.size()];
    };
    twinOptions.prepare = nullptr;
    const tqtest::RunResult plain = RunDocument(twin.host, twinOptions);
    Check(plain.calls.size() == result.calls.size(),
          where + ": another number of calls without the UTF-8 lengths flag");
    for (size_t i = 0; i < result.calls.size() && i < plain.calls.size(); ++i) {
      const tqtest::FillCall &a = result.calls[i];
      const tqtest::FillCall &b = plain.calls[i];
      Check(a.status == b.status && a.percent == b.percent && a.bytes == b.bytes,
            where + ": call " + std::to_string(i) + " differs without the UTF-8 lengths flag");
    }
  }
}

const std::vector<Target> &SequenceTargets() {
  static const std::vector<Target> targets = {
      {"fill_any", [](const uint8_t *d, size_t s) { RunSequence(d, s, Focus::kAny); }},
      {"fill_bytetext", [](const uint8_t *d, size_t s) { RunSequence(d, s, Focus::kByteText); }},
      {"fill_unicode", [](const uint8_t *d, size_t s) { RunSequence(d, s, Focus::kUnicode); }},
      {"fill_utf7", [](const uint8_t *d, size_t s) { RunSequence(d, s, Focus::kUtf7); }},
  };
  return targets;
}

}  // namespace

std::vector<uint8_t> EncodeSequenceInput(SequenceKnobs knobs,
                                         const std::vector<uint8_t> &document) {
  Encoder encoder;
  VisitKnobs(knobs, encoder);
  std::vector<uint8_t> input = document;
  input.insert(input.end(), encoder.taken.rbegin(), encoder.taken.rend());
  return input;
}

void SetVerbose(bool on) { g_verbose = on; }

void SetInputLabel(const std::string &label) { g_inputLabel = label; }

bool RunTarget(const std::string &name, const uint8_t *data, size_t size) {
  // What the recording host or its run loop finds wrong is a finding too,
  // and stops the run where it happened.
  static const bool kFailuresAreFindings = [] {
    tqtest::SetDefaultFailure([](const std::string &what) { Fail(what); });
    return true;
  }();
  (void)kFailuresAreFindings;
  for (const auto *targets : {&SequenceTargets(), &SignatureTargets()}) {
    for (const Target &t : *targets) {
      if (name == t.name) {
        t.run(data, size);
        return true;
      }
    }
  }
  return false;
}

const std::vector<std::string> &TargetNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const auto *targets : {&SequenceTargets(), &SignatureTargets()}) {
      for (const Target &t : *targets) all.push_back(t.name);
    }
    return all;
  }();
  return names;
}

}  // namespace tqfuzz
