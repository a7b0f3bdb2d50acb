// The detection driver and the language-detection step against the
// recording host: what is read and allocated, in which order, when
// detection settles, and how the plug-in is found, cached and believed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/context.h"
#include "detect/lang_detect.h"
#include "entry/entries.h"
#include "record_pictures.h"
#include "recording_host.h"

namespace {

using tqtest::Bytes;
using tqtest::FaultPlan;
using tqtest::Hex;
using tqtest::RecordingHost;

// What the test plug-in answers, and what it saw. The entry is a plain
// function whose only way back to the test is the HostServices record, which
// leads to the recording host but not to a test's expectations; so the
// script is one file-scope record, reset by the fixture before each test.
struct PluginScript {
  int32_t result = 0;
  int32_t code = 0;
  int calls = 0;
  int32_t codeOnEntry = -1;
  int32_t reserved = -1;
  std::vector<uint8_t> sample;
  // Answers (result 1, `code`) only for a sample with a byte 80-FF, and
  // passes (0, no code) on 7-bit ones, as a detector of 8-bit text does.
  bool eightBitOnly = false;
};
// Shared by every RecordingHost in a test, so `calls` adds up over several hosts, while each
// host's own log counts only its own calls.
PluginScript plugin;

int32_t TQ_CALL PluginEntry(HostServices *host, const SampleSpan *sample, int32_t *code,
                            int32_t reserved) {
  plugin.calls++;
  plugin.codeOnEntry = *code;
  plugin.reserved = reserved;
  plugin.sample.assign(sample->data, sample->data + sample->length);
  // The recording host keeps itself in the pool member.
  static_cast<RecordingHost *>(host->memoryPool)
      ->log.push_back("plugin(n=" + std::to_string(sample->length) + ")");
  if (plugin.eightBitOnly) {
    const bool eightBit = std::any_of(sample->data, sample->data + sample->length,
                                      [](uint8_t byte) { return byte >= 0x80; });
    if (!eightBit) return 0;
    *code = plugin.code;
    return 1;
  }
  if (plugin.code != 0) *code = plugin.code;
  return plugin.result;
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// "A", "B" and a newline as four-byte little-endian units. All bytes are below 80, so the UTF-8
// test finds no sequence and the decision falls to the plug-in or the byte-order test, which gives
// mode 2.
const std::vector<uint8_t> kLittleEndianText = Hex("41 00 00 00 42 00 00 00 0A 00 00 00");
// 18 bytes that no built-in test recognises, so without a plug-in answer detection settles on 0.
const std::vector<uint8_t> kPlainText = Bytes("plain 7-bit text\r\n");

// Contexts made by Open are kept in contexts_ and freed in TearDown. A test that opens one on a
// local RecordingHost must free it and remove it from contexts_ before that host goes out of
// scope, or TearDown would free it again after its host is gone.
class Detect : public ::testing::Test {
 protected:
  void SetUp() override { plugin = PluginScript{}; }

  // A context with its document open and the log cleared, so that the log
  // holds what detection does.
  ReaderContext *Open(RecordingHost &host) {
    int32_t reserved = 0;
    ReaderContext *context = TQAllocateContext(
        host.callbackData(), RecordingHost::InfoCallbackEntry, &reserved, host.services(), 0);
    EXPECT_NE(context, nullptr);
    contexts_.push_back(context);
    // The result is not checked here, since some tests open the document with stream faults
    // already planned.
    TQInitDoc(context, 0, 0, nullptr);
    host.clearLog();
    return context;
  }
  ReaderContext *Open(const std::vector<uint8_t> &document) {
    // The document has to be in place before the stream is opened on it.
    host_.document = document;
    return Open(host_);
  }
  // Sets the host flag and scripts the two steps of the search: `loads` decides whether the
  // library loads, `hasEntry` whether the symbol lookup finds PluginEntry or null.
  void AllowPlugin(RecordingHost &host, bool loads = true, bool hasEntry = true) {
    host.services()->hostFlags |= TQ_HOSTFLAG_LANG_DETECT;
    host.loadModuleSucceeds = loads;
    host.symbol = hasEntry ? PluginEntry : nullptr;
  }

  // Frees the contexts before counting blocks, so anything still live in host_ is a leak.
  void TearDown() override {
    for (ReaderContext *context : contexts_) TQFreeContext(context);
    EXPECT_EQ(host_.liveBlocks(), 0u);
  }

  RecordingHost host_;
  std::vector<ReaderContext *> contexts_;
};

// One two-byte UTF-8 sequence, C3 A9, followed by 7-bit text. It stands at the very start, so a
// sample that covers only part of a large document still contains it. `size` must be at least 2.
std::vector<uint8_t> Utf8Document(size_t size) {
  std::vector<uint8_t> document(size, 'a');
  document[0] = 0xC3;
  document[1] = 0xA9;
  return document;
}

TEST_F(Detect, NothingIsTouchedWithoutAnOpenStream) {
  EXPECT_EQ(DetectCharset(nullptr, 0), 0);

  struct Case {
    const char *name;
    void (*fault)(RecordingHost &);
  } cases[] = {
      {"no stream", [](RecordingHost &h) { h.Plan({.operations = FaultPlan::kOpenStream}); }},
      {"no Open entry", [](RecordingHost &h) { h.streamHasOpen = false; }},
      {"Open gave 0", [](RecordingHost &h) { h.Plan({.operations = FaultPlan::kOpen}); }},
  };
  // Each case gets a fresh host with the fault set before Open, so the context exists but has no
  // usable stream by the time detection runs.
  for (const Case &c : cases) {
    RecordingHost host;
    host.document = Utf8Document(100);
    c.fault(host);
    ReaderContext *context = Open(host);
    EXPECT_EQ(DetectCharset(context, 0), 0) << c.name;
    EXPECT_EQ(host.logText(), "") << c.name;
    // The 0 returned here is no verdict: detection stays pending rather than settled.
    EXPECT_EQ(context->detectionDone, 0) << c.name;
    TQFreeContext(context);
    contexts_.pop_back();
  }

  // A context without its host record.
  ReaderContext *context = Open(Utf8Document(100));
  // Only the host pointer is taken away; the stream stays open. It is put back below, before
  // TearDown frees the context.
  context->host = nullptr;
  EXPECT_EQ(DetectCharset(context, 0), 0);
  context->host = host_.services();
  EXPECT_EQ(host_.logText(), "");
}

TEST_F(Detect, CallOrderDownToThePlugin) {
  AllowPlugin(host_);
  ReaderContext *context = Open(kPlainText);
  EXPECT_EQ(DetectCharset(context, 0), 0);
  // The driver allocates the sample as the third block, after the two that opening took, and reads
  // until a read gives 0: 32768 - 18 leaves 32750 to ask for. The ISO-2022-KR test then reads its
  // own 1024-byte window from the stream the same way, 1024 - 18 = 1006. Each reader rewinds when
  // done, and the sample is freed only after the plug-in has used it.
  EXPECT_EQ(host_.logText(),
            "pool.allocate(32768) -> #3\n"
            "stream.read(n=32768) -> 18\n"
            "stream.read(n=32750) -> 0\n"
            "stream.seek(0, origin=0)\n"
            "stream.read(n=1024) -> 18\n"
            "stream.read(n=1006) -> 0\n"
            "stream.seek(0, origin=0)\n"
            "host.loadModule(zplangdetect.dll) -> 1\n"
            "host.findSymbol(ZPLangDetectFunc, handle ok=1) -> entry\n"
            "plugin(n=18)\n"
            "pool.free(#3)\n");
  // Settled although the code is 0: "nothing recognised" is a final answer too.
  EXPECT_EQ(context->detectionDone, 1);
  // The plug-in gets the 18 bytes that were read, not the 32768 that were allocated.
  EXPECT_EQ(plugin.sample, kPlainText);
  EXPECT_EQ(plugin.codeOnEntry, 0);
  EXPECT_EQ(plugin.reserved, 0);
}

TEST_F(Detect, SampleSizeFollowsTheDocumentSize) {
  // The step lies between 65536 and 65537: a document of up to 65536 bytes gets a 32768-byte
  // sample, a larger one 65536. The size does not shrink for small documents, so 2 bytes still
  // take a 32768-byte buffer.
  const struct {
    size_t documentSize;
    uint32_t sampleSize;
  } cases[] = {{2, 32768},     {100, 32768},   {32768, 32768}, {32769, 32768},
               {65536, 32768}, {65537, 65536}, {200000, 65536}};
  for (const auto &c : cases) {
    RecordingHost host;
    host.document = Utf8Document(c.documentSize);
    ReaderContext *context = Open(host);
    EXPECT_EQ(DetectCharset(context, 0), TQ_CHARSET_UTF8) << c.documentSize;
    EXPECT_EQ(host.allocationSizes.back(), c.sampleSize) << c.documentSize;
    EXPECT_EQ(host.calls("stream.read").front(),
              "stream.read(n=" + std::to_string(c.sampleSize) + ") -> " +
                  std::to_string(std::min<size_t>(c.sampleSize, c.documentSize)))
        << c.documentSize;
    EXPECT_EQ(context->detectionDone, 1) << c.documentSize;
    EXPECT_EQ(host.position(), 0) << c.documentSize;
    // The two blocks left are those that opening the document took.
    EXPECT_EQ(host.liveBlocks(), 2u) << "the sample outlived the call";
    TQFreeContext(context);
    contexts_.pop_back();
  }
}

TEST_F(Detect, MeasuresAnUnknownSizeForThisCallOnly) {
  // Zero and negative sizes both count as unknown. The driver then seeks to the end, asks for the
  // position and rewinds; the measured 70000 is above 65536 and so selects the larger sample.
  for (int64_t unknown : {int64_t{0}, int64_t{-5}}) {
    RecordingHost host;
    host.document = Utf8Document(70000);
    ReaderContext *context = Open(host);
    context->stream->size = unknown;
    EXPECT_EQ(DetectCharset(context, 0), TQ_CHARSET_UTF8);
    const std::vector<std::string> expected = {"stream.seek(0, origin=2)",
                                               "stream.tell -> 70000",
                                               "stream.seek(0, origin=0)",
                                               "pool.allocate(65536) -> #3",
                                               "stream.read(n=65536) -> 65536",
                                               "stream.seek(0, origin=0)",
                                               "pool.free(#3)"};
    EXPECT_EQ(host.log, expected);
    // The measured size is not written back to the stream, so a later caller still sees it as
    // unknown.
    EXPECT_EQ(context->stream->size, unknown);
    TQFreeContext(context);
    contexts_.pop_back();
  }
}

// Samples that are not usable leave detection pending, free the sample and
// leave the stream at its start; the next call starts again.
TEST_F(Detect, PendingUntilAUsableSample) {
  // `first` and `retry` are the codes of two calls in a row. In the 99-byte case the declared size
  // is 100, so the sample falls short each time and the retry gives 0 as well. The 40000-byte case
  // needs 32768 bytes but gets two reads of 10000 before the stream ends; its retry succeeds once
  // the fault is lifted.
  const struct {
    const char *name;
    std::vector<uint8_t> document;
    int64_t declaredSize;  // 0: the document's own
    bool failAllocate;
    int32_t shortReadMax;
    int readsBeforeTheEnd;  // 0: no early end
    int32_t first, retry;
  } cases[] = {
      {"allocation fails", Utf8Document(100), 0, true, 0, 0, 0, TQ_CHARSET_UTF8},
      {"empty document", {}, 0, false, 0, 0, 0, 0},
      {"99 of 100 bytes", Utf8Document(99), 100, false, 0, 0, 0, 0},
      {"stream ends at 20000 of 40000", Utf8Document(40000), 0, false, 10000, 2, 0,
       TQ_CHARSET_UTF8},
      {"short reads", Utf8Document(100), 0, false, 7, 0, TQ_CHARSET_UTF8, TQ_CHARSET_UTF8},
  };
  for (const auto &c : cases) {
    RecordingHost host;
    host.document = c.document;
    host.useDeclaredSize = c.declaredSize != 0;
    host.declaredSize = c.declaredSize;
    ReaderContext *context = Open(host);
    // Planned after Open, so that the fault hits the sample's allocation and not those of the
    // context and its stream.
    if (c.failAllocate) host.Plan({.operations = FaultPlan::kAllocate});
    host.shortReadMax = c.shortReadMax;
    if (c.readsBeforeTheEnd != 0) {
      // With 2 good reads the countdown is 3: the third read fails, and being persistent the fault
      // also holds for the reads after it.
      host.Plan({.operations = FaultPlan::kRead,
                 .countdown = c.readsBeforeTheEnd + 1,
                 .persistent = true});
    }
    EXPECT_EQ(DetectCharset(context, 0), c.first) << c.name;
    const bool settled = c.first != 0;
    EXPECT_EQ(context->detectionDone, settled ? 1 : 0) << c.name;
    EXPECT_EQ(host.liveBlocks(), 2u) << c.name;
    EXPECT_EQ(host.position(), 0) << c.name;
    if (c.failAllocate) {
      // Without a buffer the driver stops at once, with no read, no seek and nothing to free.
      EXPECT_EQ(host.logText(), "pool.allocate(32768) -> null\n");
    }

    // Lifts the planned fault but not shortReadMax, so the retry still collects its sample in
    // pieces.
    host.Plan({});
    host.clearLog();
    EXPECT_EQ(DetectCharset(context, 0), c.retry) << c.name;
    // A settled context answers from what it stored and a pending one must read again, so reads
    // are absent exactly when the first call settled.
    EXPECT_EQ(host.calls("stream.read").empty(), settled) << c.name << "\n" << host.logText();
    TQFreeContext(context);
    contexts_.pop_back();
    EXPECT_EQ(host.liveBlocks(), 0u) << c.name;
  }
}

TEST_F(Detect, ASettledContextIsNotReadAgain) {
  // Settled on 0: nothing recognised, no plug-in.
  ReaderContext *context = Open(kPlainText);
  EXPECT_EQ(DetectCharset(context, 0), 0);
  EXPECT_EQ(context->detectionDone, 1);
  host_.clearLog();
  EXPECT_EQ(DetectCharset(context, 0), 0);
  EXPECT_EQ(host_.logText(), "");

  // Settled by a code that someone else stored, as the first fill does.
  ReaderContext *filled = Open(Utf8Document(100));
  // A nonzero stored code is enough by itself: it is returned without touching the stream, and
  // detectionDone stays 0.
  filled->detectedCharset = 1252;
  EXPECT_EQ(DetectCharset(filled, 0), 1252);
  EXPECT_EQ(host_.logText(), "");
  EXPECT_EQ(filled->detectionDone, 0);
}

TEST_F(Detect, TheFirstTestThatAnswersDecides) {
  const struct {
    const char *name;
    std::vector<uint8_t> document;
    int32_t code;
    int32_t byteOrderMode;
  } cases[] = {
      // UTF-8 answers before the byte-order test, which would give mode 2.
      {"UTF-8 before byte order", Join(Hex("C3 A9 00 00"), Bytes(" and 7-bit text")),
       TQ_CHARSET_UTF8, 0},
      // The ISO-2022-JP test rejects the second escape; the ISO-2022-KR
      // test skips the first.
      {"ISO-2022-KR after a JP escape", Join(Bytes("ab\x1b(Bcd "), Hex("1B 24 29 43 0E 41 0F")),
       TQ_CHARSET_ISO2022_KR, 0},
      {"ISO-2022-JP", Bytes("ab\x1b$B0!\x1b(Bcd"), TQ_CHARSET_ISO2022_JP, 0},
      {"UTF-7", Bytes("Hi Mom -+Jjo-- and bye"), TQ_CHARSET_UTF7, 0},
      {"big-endian four-byte text", Hex("00 00 00 41 00 00 00 42"), TQ_CHARSET_UTF8, 1},
      {"little-endian four-byte text", kLittleEndianText, TQ_CHARSET_UTF8, 2},
      {"nothing", kPlainText, 0, 0},
  };
  for (const auto &c : cases) {
    RecordingHost host;
    host.document = c.document;
    ReaderContext *context = Open(host);
    EXPECT_EQ(DetectCharset(context, 0), c.code) << c.name;
    EXPECT_EQ(context->detectedCharset, c.code) << c.name;
    // Four-byte text reports the same code as UTF-8, so only the mode tells the two apart: 0 for
    // UTF-8 itself, 1 for big-endian and 2 for little-endian.
    EXPECT_EQ(context->unicode->byteOrderMode, c.byteOrderMode) << c.name;
    EXPECT_EQ(context->detectionDone, 1) << c.name;
    TQFreeContext(context);
    contexts_.pop_back();
  }
}

TEST_F(Detect, PluginIsNeverLoadedWithoutTheHostFlag) {
  AllowPlugin(host_);
  // Sets every other flag and clears this one. AllowPlugin has already made loading succeed, so
  // the missing flag alone keeps the plug-in out.
  host_.services()->hostFlags = ~TQ_HOSTFLAG_LANG_DETECT;
  ReaderContext *context = Open(kLittleEndianText);
  EXPECT_EQ(DetectCharset(context, 0), TQ_CHARSET_UTF8);
  EXPECT_EQ(context->unicode->byteOrderMode, 2);
  EXPECT_TRUE(host_.calls("host.").empty()) << host_.logText();
  EXPECT_EQ(plugin.calls, 0);
}

TEST_F(Detect, PluginIsNotSoughtWhenASignatureTestAnswers) {
  AllowPlugin(host_);
  ReaderContext *context = Open(Utf8Document(100));
  EXPECT_EQ(DetectCharset(context, 0), TQ_CHARSET_UTF8);
  EXPECT_TRUE(host_.calls("host.").empty()) << host_.logText();
  // Neither found nor failed: the search has not been made, and a later document on this host
  // record can still make it.
  EXPECT_EQ(host_.services()->langDetectFunc, nullptr);
  EXPECT_EQ(host_.services()->langDetectFailed, 0);
}

// A nonzero result decides, with the code the plug-in wrote or none; a zero
// result leaves the decision to the byte-order test, whatever was written.
TEST_F(Detect, PluginAnswers) {
  // The row {1, 0} gives 0 even for four-byte text: a nonzero result ends detection without a
  // code, and the byte-order test does not run. In the row {0, 1252} the written 1252 is dropped
  // in favour of the byte-order answer, or of 0 for plain text.
  const struct {
    int32_t result, code;
    int32_t onFourByteText, modeOnFourByteText, onPlainText;
  } cases[] = {
      {1, 1252, 1252, 0, 1252},         {7, 1252, 1252, 0, 1252},      {1, 0, 0, 0, 0},
      {0, 1252, TQ_CHARSET_UTF8, 2, 0}, {0, 0, TQ_CHARSET_UTF8, 2, 0},
  };
  for (const auto &c : cases) {
    // SetUp runs once per test, not once per case, so the script is reset here to make the count
    // of 2 below hold.
    plugin = PluginScript{};
    plugin.result = c.result;
    plugin.code = c.code;
    RecordingHost host;
    AllowPlugin(host);
    // The recording host serves one document at a time, so the two run one
    // after the other on the same host record.
    host.document = kLittleEndianText;
    ReaderContext *fourByte = Open(host);
    EXPECT_EQ(DetectCharset(fourByte, 0), c.onFourByteText) << c.result << "/" << c.code;
    EXPECT_EQ(fourByte->unicode->byteOrderMode, c.modeOnFourByteText) << c.result << "/" << c.code;
    host.document = kPlainText;
    ReaderContext *plain = Open(host);
    EXPECT_EQ(DetectCharset(plain, 0), c.onPlainText) << c.result << "/" << c.code;
    EXPECT_EQ(plugin.calls, 2);
    // The second Open cleared the log, so this looks at the second document alone; it uses the
    // entry cached on the host record.
    EXPECT_TRUE(host.calls("host.loadModule").empty()) << "the second document loaded again";
    for (ReaderContext *context : {fourByte, plain}) TQFreeContext(context);
    contexts_.resize(contexts_.size() - 2);
  }
}

TEST_F(Detect, PluginIsSoughtOncePerHostRecord) {
  AllowPlugin(host_);
  // Two documents alive at once on one HostServices record.
  ReaderContext *first = Open(kPlainText);
  // Both are opened before any detection, because Open clears the log and the counts below must
  // cover both calls.
  ReaderContext *second = Open(kPlainText);
  EXPECT_EQ(DetectCharset(first, 0), 0);
  EXPECT_EQ(host_.services()->langDetectFunc, &PluginEntry);
  EXPECT_EQ(DetectCharset(second, 0), 0);
  EXPECT_EQ(host_.calls("host.loadModule").size(), 1u);
  EXPECT_EQ(host_.calls("host.findSymbol").size(), 1u);
  EXPECT_EQ(plugin.calls, 2);

  // A host record of its own starts untried.
  RecordingHost other;
  AllowPlugin(other);
  other.document = kPlainText;
  EXPECT_EQ(DetectCharset(Open(other), 0), 0);
  EXPECT_EQ(other.calls("host.loadModule").size(), 1u);
  // Two calls through host_ and one through `other`, all counted by the one script.
  EXPECT_EQ(plugin.calls, 3);
  TQFreeContext(contexts_.back());
  contexts_.pop_back();
}

TEST_F(Detect, AFailedSearchIsNotRetried) {
  // When the library does not load there is no handle to search, hence no findSymbol call; when
  // only the entry is missing, one lookup is made.
  const struct {
    const char *name;
    bool loads, hasEntry;
    size_t findSymbolCalls;
  } cases[] = {{"library missing", false, true, 0}, {"entry missing", true, false, 1}};
  for (const auto &c : cases) {
    RecordingHost host;
    AllowPlugin(host, c.loads, c.hasEntry);
    host.document = kLittleEndianText;
    ReaderContext *first = Open(host);
    ReaderContext *second = Open(host);
    // A failed search does not end detection: the byte-order test still gets its turn and answers.
    EXPECT_EQ(DetectCharset(first, 0), TQ_CHARSET_UTF8) << c.name;
    EXPECT_EQ(host.services()->langDetectFailed, 1) << c.name;
    EXPECT_EQ(host.services()->langDetectFunc, nullptr) << c.name;
    EXPECT_EQ(DetectCharset(second, 0), TQ_CHARSET_UTF8) << c.name;
    EXPECT_EQ(second->unicode->byteOrderMode, 2) << c.name;
    // One load over both documents: the failure mark on the host record stops the second from
    // trying.
    EXPECT_EQ(host.calls("host.loadModule").size(), 1u) << c.name;
    EXPECT_EQ(host.calls("host.findSymbol").size(), c.findSymbolCalls) << c.name;
    EXPECT_EQ(plugin.calls, 0) << c.name;
    for (ReaderContext *context : {first, second}) TQFreeContext(context);
    contexts_.resize(contexts_.size() - 2);
  }

  // A host without the loading operations counts as one whose load failed.
  AllowPlugin(host_);
  host_.services()->LoadModule = nullptr;
  ReaderContext *context = Open(kPlainText);
  EXPECT_EQ(DetectCharset(context, 0), 0);
  EXPECT_EQ(host_.services()->langDetectFailed, 1);
}

TEST_F(Detect, LanguageStepNeedsContextSampleAndHost) {
  AllowPlugin(host_);
  ReaderContext *context = Open(kPlainText);
  const SampleSpan sample{kPlainText.data(), static_cast<int32_t>(kPlainText.size())};
  const SampleSpan noData{nullptr, 4};
  // Calls the language step directly, without the driver. Each of these four calls lacks one thing
  // the step needs.
  EXPECT_EQ(tq::DetectLanguageCharset(nullptr, &sample), 0);
  EXPECT_EQ(tq::DetectLanguageCharset(context, nullptr), 0);
  EXPECT_EQ(tq::DetectLanguageCharset(context, &noData), 0);
  context->host = nullptr;
  EXPECT_EQ(tq::DetectLanguageCharset(context, &sample), 0);
  context->host = host_.services();
  EXPECT_EQ(host_.logText(), "");
  // Missing input is not a failed search, so the plug-in can still be found by the valid calls
  // below.
  EXPECT_EQ(host_.services()->langDetectFailed, 0);

  plugin.result = 3;
  plugin.code = 1251;
  // The step returns the plug-in's result, 3, and not the code; the code goes to the context.
  EXPECT_EQ(tq::DetectLanguageCharset(context, &sample), 3);
  EXPECT_EQ(context->detectedCharset, 1251);
  // The code is stored whatever the entry returns; the driver overwrites it
  // when the result is 0.
  plugin.result = 0;
  plugin.code = 1250;
  EXPECT_EQ(tq::DetectLanguageCharset(context, &sample), 0);
  EXPECT_EQ(context->detectedCharset, 1250);
  plugin.code = 0;
  EXPECT_EQ(tq::DetectLanguageCharset(context, &sample), 0);
  // The plug-in wrote no code this time, so the 1250 of the call before stays.
  EXPECT_EQ(context->detectedCharset, 1250);
}

}  // namespace

#ifdef TQ_TEST_DATA_DIR
std::vector<uint8_t> ProjectText(const std::string &name) {
  std::vector<uint8_t> bytes;
  if (FILE *file =
          std::fopen((std::string(TQ_TEST_DATA_DIR) + "/langdetect/" + name).c_str(), "rb")) {
    uint8_t chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
      bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
  }
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

// The project's English prose, repeated to `size` bytes of 7-bit text.
std::vector<uint8_t> SevenBitProse(size_t size) {
  const std::vector<uint8_t> prose = ProjectText("ascii/prose.txt");
  std::vector<uint8_t> out;
  while (out.size() < size) out.insert(out.end(), prose.begin(), prose.end());
  out.resize(size);
  return out;
}

// A document 7-bit for longer than its sample: the first byte 80-FF further
// in is judged in a window around it, as far as a megabyte past the sample.
TEST_F(Detect, LooksPastASevenBitSample) {
  const std::vector<uint8_t> russian = ProjectText("text/ru-a.txt");   // UTF-8
  const std::vector<uint8_t> japanese = ProjectText("text/ja-a.txt");  // UTF-8
  const std::vector<uint8_t> latin = ProjectText("cp1252/long.txt");
  const struct {
    const char *name;
    std::vector<uint8_t> document;
    bool plugin;
    int32_t code;
    int pluginCalls;
    bool streamed = false;  // the stream knows no size and cannot measure one
  } cases[] = {
      {"UTF-8 past a 32 KB sample", Join(SevenBitProse(40000), russian), false, TQ_CHARSET_UTF8, 0},
      {"UTF-8 past a 64 KB sample", Join(SevenBitProse(70000), japanese), false, TQ_CHARSET_UTF8,
       0},
      {"UTF-8 a megabyte on", Join(SevenBitProse(65536 + (1 << 20) - 40), russian), false,
       TQ_CHARSET_UTF8, 0},
      {"past the limit", Join(SevenBitProse(65536 + (1 << 20) + 10), russian), false, 0, 0},
      {"one byte at the very end", Join(SevenBitProse(100000), Hex("C3 A9")), false,
       TQ_CHARSET_UTF8, 0},
      {"a cut sequence at the end decides nothing", Join(SevenBitProse(100000), Hex("C3")), false,
       0, 0},
      {"7-bit to the end", SevenBitProse(300000), false, 0, 0},
      {"7-bit to the end, the plug-in asked once", SevenBitProse(300000), true, 0, 1},
      // The plug-in passes on the 7-bit sample and names the window.
      {"windows-1252 for the plug-in", Join(SevenBitProse(70000), latin), true, 1252, 2},
      {"windows-1252 without it", Join(SevenBitProse(70000), latin), false, 0, 0},
      {"UTF-8 before the plug-in", Join(SevenBitProse(70000), russian), true, TQ_CHARSET_UTF8, 1},
      {"a streamed document keeps its sample", Join(SevenBitProse(40000), russian), false, 0, 0,
       true},
  };
  for (const auto &c : cases) {
    plugin = PluginScript{};
    RecordingHost host;
    if (c.plugin) {
      AllowPlugin(host);
      plugin.code = 1252;
      plugin.eightBitOnly = true;
    }
    host.document = c.document;
    if (c.streamed) {
      host.useDeclaredSize = true;
      host.declaredSize = 0;
      host.tellOverride = [](int64_t) { return int64_t{0}; };
    }
    ReaderContext *context = Open(host);
    EXPECT_EQ(DetectCharset(context, 0), c.code) << c.name;
    EXPECT_EQ(context->detectionDone, 1) << c.name;
    EXPECT_EQ(plugin.calls, c.pluginCalls) << c.name;
    EXPECT_EQ(host.position(), 0) << c.name;
    EXPECT_EQ(host.liveBlocks(), 2u) << c.name << ": a block outlived the call";
    for (uint32_t size : host.allocationSizes) EXPECT_LE(size, 65536u) << c.name;
    if (c.pluginCalls == 2) {
      // The window starts a sixteenth of the sample before the first byte
      // 80-FF and runs to the document's end.
      ASSERT_GT(plugin.sample.size(), 4096u) << c.name;
      EXPECT_GE(plugin.sample[4096], 0x80) << c.name;
      EXPECT_TRUE(std::all_of(plugin.sample.begin(), plugin.sample.begin() + 4096,
                              [](uint8_t byte) { return byte < 0x80; }))
          << c.name;
      EXPECT_TRUE(std::equal(plugin.sample.rbegin(), plugin.sample.rend(), c.document.rbegin()))
          << c.name;
    }
    TQFreeContext(context);
    contexts_.pop_back();
  }
}
#endif
