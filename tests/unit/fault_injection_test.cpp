// Host faults through the whole call sequence: every pool allocation
// failing in turn, no stream or a stream that will not open, reads that
// fail (0 or negative) at every point of every path. Each must end with the
// documented status, nothing left allocated, and whatever text came out
// before the fault intact.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "core/context.h"
#include "recording_host.h"
#include "run_document.h"
#include "text_model.h"
#include "toolkit/charset_services.h"

namespace {

using tqtest::FaultPlan;
using tqtest::Record;
using tqtest::RecordingHost;
using tqtest::RunOptions;
using tqtest::RunResult;
using tqtest::TextModel;
using tqtest::TextPath;

std::vector<uint8_t> Utf8Document() {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "gr\xC3\xBC\xC3\x9F dich\t\xE2\x82\xAC\r\n";
  return {text.begin(), text.end()};
}

std::vector<uint8_t> Utf32Document(bool bigEndian) {
  std::vector<uint8_t> out;
  const uint32_t text[] = {0xFEFF, 'H', 'i', 0x09, 0xE9, 0x20AC, 0x1F600, 0x0D, 0x0A};
  for (int i = 0; i < 300; ++i) {
    for (uint32_t c : text) {
      for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<uint8_t>(c >> (bigEndian ? 24 - 8 * k : 8 * k)));
    }
  }
  return out;
}

std::vector<uint8_t> Repeat(const std::string &piece, size_t total) {
  std::vector<uint8_t> out;
  while (out.size() < total) out.insert(out.end(), piece.begin(), piece.end());
  out.resize(total);
  return out;
}

// The model of what a run through `path` must give back.
TextModel ModelOf(TextPath path, const std::vector<uint8_t> &document, int32_t byteOrderMode) {
  TextModel model;
  model.path = path;
  model.text = document;
  if (byteOrderMode != 0) {
    model.text.resize(document.size());
    model.text.resize(tqhost::Utf32ToUtf8(document.data(), static_cast<uint32_t>(document.size()),
                                          byteOrderMode == 1, model.text.data(),
                                          static_cast<uint32_t>(model.text.size()), '?'));
  }
  model.leadCharLength = tqtest::Gb18030CharLength;
  model.unicodeCharLength = [](const uint8_t *at) { return tqhost::Utf8CharLength(*at); };
  return model;
}

// Checks that what a run wrote is the header and then a faithful (with
// `complete`, the whole) rendering of the document.
void ExpectTextIntact(const RunResult &run, const TextModel &model, bool complete,
                      const std::string &label) {
  std::vector<Record> records;
  std::string error;
  ASSERT_TRUE(tqtest::RecordsAfterHeader(run, tqtest::HeaderOf(model.path, 0), &records, &error))
      << label << ": " << error;
  EXPECT_EQ(tqtest::CheckTextRecords(model, records, complete), "") << label;
}

TEST(FaultInjection, EveryAllocationFailingInTurnLeavesNothingAllocated) {
  // With detection on, a document costs three blocks: the two contexts and
  // the detection sample. The sample failing leaves detection pending, and
  // the fill goes on in the host's default character set.
  const std::vector<uint8_t> document = Utf8Document();
  for (int failAt = 1; failAt <= 4; ++failAt) {
    SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
    RecordingHost host;
    host.document = document;
    host.Plan({.operations = FaultPlan::kAllocate, .countdown = failAt});
    int32_t reserved = 77;
    ReaderContext *context = TQAllocateContext(
        host.callbackData(), RecordingHost::InfoCallbackEntry, &reserved, host.services(), 0);
    if (failAt <= 2) {
      EXPECT_EQ(context, nullptr);
      EXPECT_EQ(reserved, failAt == 1 ? 77 : 0);
      EXPECT_EQ(host.liveBlocks(), 0u);
      continue;
    }
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(TQInitDoc(context, 0, 0, nullptr), TQ_STATUS_OK);
    ReaderInterface table{};
    tqGetReaderInterface(&table);
    EXPECT_EQ(table.detectCharset(context, 0), failAt == 3 ? 0 : TQ_CHARSET_UTF8);
    EXPECT_EQ(context->detectionDone, failAt == 3 ? 0 : 1);
    EXPECT_EQ(host.liveBlocks(), 2u) << "the sample block outlived detection";
    EXPECT_EQ(TQFreeContext(context), TQ_STATUS_OK);
    EXPECT_EQ(host.liveBlocks(), 0u);
  }
}

TEST(FaultInjection, FailedSampleAllocationFallsBackToTheDefaultCharset) {
  RecordingHost host;
  host.document = Utf8Document();
  host.Plan({.operations = FaultPlan::kAllocate, .countdown = 3});
  RunOptions options;
  options.bufferSize = 4096;
  const RunResult run = tqtest::RunDocument(host, options);
  EXPECT_EQ(run.detected, 0);
  ExpectTextIntact(run, ModelOf(TextPath::kByteText, host.document, 0), true, "default 1252");
}

TEST(FaultInjection, NoUsableStreamGivesNoStreamAndTouchesNothing) {
  struct Case {
    const char *name;
    bool openStreamGivesNull, streamHasOpen;
    int32_t openResult;
    bool hasClose, hasRelease;
    std::vector<std::string> freeLog;
  } cases[] = {
      {"OpenStream gives null", true, true, 1, true, true, {}},
      {"no Open entry", false, false, 1, true, true, {"stream.close", "stream.release"}},
      {"Open gives 0", false, true, 0, true, true, {"stream.close", "stream.release"}},
      {"Open gives 0, no Close", false, true, 0, false, true, {"stream.release"}},
      {"Open gives 0, no Release", false, true, 0, true, false, {"stream.close"}},
      {"Open gives 0, neither", false, true, 0, false, false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    host.document = Utf8Document();
    if (c.openStreamGivesNull) host.Plan({.operations = FaultPlan::kOpenStream});
    host.streamHasOpen = c.streamHasOpen;
    if (c.openResult == 0) host.Plan({.operations = FaultPlan::kOpen});
    host.streamHasClose = c.hasClose;
    host.streamHasRelease = c.hasRelease;
    ReaderInterface table{};
    tqGetReaderInterface(&table);
    int32_t reserved;
    ReaderContext *context = table.allocateContext(
        host.callbackData(), RecordingHost::InfoCallbackEntry, &reserved, host.services(), 0);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(table.initDoc(context, 0, 0, nullptr), TQ_STATUS_NO_STREAM);
    host.clearLog();
    EXPECT_EQ(table.detectCharset(context, 0), 0);
    uint8_t buffer[4096];
    int32_t written = -1, percent = -1;
    EXPECT_EQ(table.fillBuffer(context, buffer, &written, &percent, sizeof buffer),
              TQ_STATUS_NO_STREAM);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(percent, 100);
    EXPECT_EQ(host.log, std::vector<std::string>{}) << "a failed document touched the host";
    EXPECT_EQ(table.freeContext(context), TQ_STATUS_OK);
    EXPECT_EQ(host.calls("stream."), c.freeLog);
    EXPECT_EQ(host.liveBlocks(), 0u);
  }
}

// A document for each path, and the host's default character set it runs
// under. byteOrderMode -1: detection runs, and the path is what it settles (a
// failed sample read leaves the host's default, byte text).
struct PathCase {
  const char *name;
  int32_t charset;
  int32_t byteOrderMode;
  TextPath path;
  std::vector<uint8_t> document;
};

std::vector<PathCase> PathCases() {
  return {
      {"UTF-8 detected", 1252, -1, TextPath::kUnicode, Utf8Document()},
      {"byte text", 1252, 0, TextPath::kByteText, Repeat("line one\r\n\ttab\x0c page\x1a\n", 9000)},
      {"lead-byte text", 94, 0, TextPath::kLeadByte, Repeat("A\xB0\xA1\x81\x30\x81\x30\n", 9000)},
      {"UTF-8", 53, 0, TextPath::kUnicode, Utf8Document()},
      {"UTF-32BE", 53, 1, TextPath::kUnicode, Utf32Document(true)},
      {"UTF-7", 54, 0, TextPath::kUtf7, Repeat("Hi Mom -+Jjo--! +AGEAYgBj- x\r\n", 5000)},
  };
}

// Options for a run of `c` in 3000-byte buffers; *path becomes the path the
// run takes.
RunOptions OptionsFor(const PathCase &c, TextPath *path) {
  RunOptions options;
  options.bufferSize = 3000;
  options.detect = c.byteOrderMode < 0;
  *path = c.path;
  options.prepare = [&c, path](ReaderContext *context) {
    if (c.byteOrderMode >= 0) {
      context->unicode->byteOrderMode = c.byteOrderMode;
    } else if (context->detectedCharset != TQ_CHARSET_UTF8) {
      *path = TextPath::kByteText;
    }
  };
  return options;
}

TEST(FaultInjection, ReadsFailingAtEveryPointEndTheDocumentCleanly) {
  for (const PathCase &c : PathCases()) {
    // How many reads a clean run makes, so that the fault lands on each.
    RecordingHost clean;
    clean.document = c.document;
    clean.shortReadMax = 1500;
    clean.services()->defaultCharset = c.charset;
    TextPath path = c.path;
    const RunOptions options = OptionsFor(c, &path);
    tqtest::RunDocument(clean, options);
    ASSERT_GT(clean.readCalls, 3) << c.name;

    for (int failAt = 1; failAt <= clean.readCalls + 1; ++failAt) {
      for (int32_t value : {0, -1, INT32_MIN}) {
        const std::string label = std::string(c.name) + ", read " + std::to_string(failAt) +
                                  " and later give " + std::to_string(value);
        RecordingHost host;
        host.document = c.document;
        host.shortReadMax = 1500;
        host.services()->defaultCharset = c.charset;
        host.Plan({.operations = FaultPlan::kRead,
                   .countdown = failAt,
                   .persistent = true,
                   .readResult = value});
        path = c.path;
        const RunResult run = tqtest::RunDocument(host, options);
        ASSERT_FALSE(run.calls.empty()) << label;
        EXPECT_EQ(run.calls.back().status, TQ_STATUS_OK) << label;
        EXPECT_EQ(run.calls.back().percent, 100) << label;
        const TextModel model = ModelOf(path, c.document, std::max(c.byteOrderMode, 0));
        ExpectTextIntact(run, model, failAt > clean.readCalls, label);
      }
    }
  }
}

TEST(FaultInjection, ReadsClaimingMoreThanAskedCountOnlyWhatWasAsked) {
  // A Read that answers more than it was asked for (and stored) counts as
  // the count asked: the records, the percents, the reads the reader makes
  // and where it leaves the stream are those of an honest stream. Reads cut
  // at 1500 bytes make the over-claim land after a short read of the same
  // request.
  const auto asked = [](const RecordingHost &host) {
    std::vector<std::string> out;
    for (const std::string &line : host.calls("stream.read"))
      out.push_back(line.substr(0, line.find(" ->")));
    return out;
  };
  for (const PathCase &c : PathCases()) {
    for (const int32_t readSize : {0, 1500}) {
      RecordingHost honest;
      honest.document = c.document;
      honest.shortReadMax = readSize;
      honest.services()->defaultCharset = c.charset;
      TextPath path;
      const RunOptions options = OptionsFor(c, &path);
      const std::vector<std::string> expected =
          tqtest::DescribeCalls(tqtest::RunDocument(honest, options));
      for (const int32_t overclaim : {1, 1000, INT32_MAX}) {
        SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(readSize) + " claiming " +
                     std::to_string(overclaim) + " more");
        RecordingHost host;
        host.document = c.document;
        host.shortReadMax = readSize;
        host.readOverclaim = overclaim;
        host.services()->defaultCharset = c.charset;
        EXPECT_EQ(tqtest::DescribeCalls(tqtest::RunDocument(host, options)), expected);
        EXPECT_EQ(asked(host), asked(honest));
        EXPECT_EQ(host.position(), honest.position());
      }
    }
  }
}

}  // namespace
