// The interface table, the life of a context and document opening, against
// the recording host's call log.
#include <gtest/gtest.h>

#include <cstring>

#include "core/context.h"
#include "entry/entries.h"
#include "entry/init_doc.h"
#include "recording_host.h"

namespace {

using tqtest::RecordingHost;

// Turns a small number into a distinct non-null pointer, so Marker(4) is 0x1004 and can't be
// mistaken for another slot's value. The results are for comparing alone; calling one would jump
// to a meaningless address.
TQProc Marker(int n) { return reinterpret_cast<TQProc>(static_cast<uintptr_t>(0x1000 + n)); }

TEST(ReaderInterface, FillsItsSlotsAndKeepsTheHostsOwn) {
  ReaderInterface table;
  // The slots start out non-null and different, so both outcomes can be seen afterwards: an
  // unchanged marker means the call left the slot to the host, and null means it wrote there.
  // Slots 4, 5 and 8 are kept, 6 and 7 are cleared.
  table.slot4 = Marker(4);
  table.slot5 = Marker(5);
  table.slot6 = Marker(6);
  table.slot7 = Marker(7);
  table.slot8 = Marker(8);
  EXPECT_EQ(tqGetReaderInterface(&table), &table);
  EXPECT_EQ(table.allocateContext, &TQAllocateContext);
  EXPECT_EQ(table.freeContext, &TQFreeContext);
  EXPECT_EQ(table.initDoc, &TQInitDoc);
  EXPECT_EQ(table.fillBuffer, &TQFillBuffer);
  EXPECT_EQ(table.detectCharset, &DetectCharset);
  EXPECT_EQ(table.slot4, Marker(4));
  EXPECT_EQ(table.slot5, Marker(5));
  EXPECT_EQ(table.slot6, nullptr);
  EXPECT_EQ(table.slot7, nullptr);
  EXPECT_EQ(table.slot8, Marker(8));
}

// Tests that don't look at `reserved` may pass an uninitialised variable, because the call stores
// into it and does not need a value there.
ReaderContext *Allocate(RecordingHost &host, int32_t *reserved, uint32_t options = 0) {
  return TQAllocateContext(host.callbackData(), RecordingHost::InfoCallbackEntry, reserved,
                           host.services(), options);
}

TEST(AllocateContext, NewContextIsZeroButTheFieldsItSets) {
  RecordingHost host;
  int32_t reserved = 77;
  ReaderContext *context = Allocate(host, &reserved, 0x30);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(reserved, 0);
  // The order of the two sizes fixes the block numbers used elsewhere: the reader context is #1
  // and its Unicode context is #2.
  EXPECT_EQ(host.allocationSizes,
            (std::vector<uint32_t>{sizeof(ReaderContext), sizeof(UnicodeContext)}));

  // memcmp also compares padding, so the expected record is cleared with memset before its fields
  // are set. The address of the Unicode context can't be predicted and is copied from the result;
  // its contents are checked separately below.
  ReaderContext expected;
  std::memset(&expected, 0, sizeof expected);
  expected.callbackData = host.callbackData();
  expected.infoCallback = RecordingHost::InfoCallbackEntry;
  expected.optionFlags = 0x30;
  expected.host = host.services();
  expected.unicode = context->unicode;
  EXPECT_EQ(std::memcmp(context, &expected, sizeof expected), 0);

  UnicodeContext expectedUnicode;
  std::memset(&expectedUnicode, 0, sizeof expectedUnicode);
  expectedUnicode.host = host.services();
  EXPECT_EQ(std::memcmp(context->unicode, &expectedUnicode, sizeof expectedUnicode), 0);
  EXPECT_EQ(TQFreeContext(context), 0);
  EXPECT_EQ(host.liveBlocks(), 0u);
}

// The two rows pin down the order inside the call. With the first allocation failing, `reserved`
// still holds 77, so it is cleared after that block is obtained; with the second failing it is
// already 0, and the first block has to be given back, which makes one free.
TEST(AllocateContext, PoolFailuresLeaveNothingAllocated) {
  struct Case {
    int failAt;
    int32_t reservedAfter;
    int allocates, frees;
  } cases[] = {{1, 77, 1, 0}, {2, 0, 2, 1}};
  for (const auto &c : cases) {
    RecordingHost host;
    host.Plan({.operations = tqtest::FaultPlan::kAllocate, .countdown = c.failAt});
    int32_t reserved = 77;
    EXPECT_EQ(Allocate(host, &reserved), nullptr) << "fail at " << c.failAt;
    EXPECT_EQ(reserved, c.reservedAfter) << "fail at " << c.failAt;
    EXPECT_EQ(host.allocateCalls, c.allocates) << "fail at " << c.failAt;
    EXPECT_EQ(host.freeCalls, c.frees) << "fail at " << c.failAt;
    EXPECT_EQ(host.liveBlocks(), 0u) << "fail at " << c.failAt;
    if (c.failAt == 2) {
      EXPECT_EQ(host.calls("pool.free"), (std::vector<std::string>{"pool.free(#1)"}));
    }
  }
}

// There is no host in this test at all: without a context the call has no services to reach, so it
// can only return its status.
TEST(FreeContext, NullContextCallsNothing) {
  EXPECT_EQ(TQFreeContext(nullptr), TQ_STATUS_NO_CONTEXT);
}

// The expected logs set the order of teardown: close, then release, then the Unicode context (#2),
// then the reader context (#1), which holds the pointers to the others and so has to go last. A
// missing Close or Release entry is skipped without dropping the steps after it.
TEST(FreeContext, ClosesAndReleasesWhatTheStreamHas) {
  struct Case {
    const char *name;
    bool nullStream, hasClose, hasRelease;
    std::vector<std::string> log;
  } cases[] = {
      {"no stream", true, true, true, {"pool.free(#2)", "pool.free(#1)"}},
      {"both",
       false,
       true,
       true,
       {"stream.close", "stream.release", "pool.free(#2)", "pool.free(#1)"}},
      {"release only", false, false, true, {"stream.release", "pool.free(#2)", "pool.free(#1)"}},
      {"neither", false, false, false, {"pool.free(#2)", "pool.free(#1)"}},
  };
  for (const auto &c : cases) {
    RecordingHost host;
    if (c.nullStream) host.Plan({.operations = tqtest::FaultPlan::kOpenStream});
    host.streamHasClose = c.hasClose;
    host.streamHasRelease = c.hasRelease;
    int32_t reserved;
    ReaderContext *context = Allocate(host, &reserved);
    // The status is not checked because it differs between rows: the row without a stream fails to
    // open, and freeing must still work after that.
    TQInitDoc(context, 0, 0, nullptr);
    host.clearLog();
    EXPECT_EQ(TQFreeContext(context), 0) << c.name;
    EXPECT_EQ(host.log, c.log) << c.name;
    EXPECT_EQ(host.liveBlocks(), 0u) << c.name;
  }
}

TEST(InitDoc, SettlesTheSizeAndReadsDocumentInfo) {
  struct Case {
    const char *name;
    // A declared size above 0 is taken as it is; 0 and -5 both count as unknown. Measuring seeks
    // to the end, asks for the position (1000) and seeks back to the start, so that later reads
    // begin at the first byte.
    int64_t declared;
    uint32_t options;
    std::vector<std::string> log;
    int64_t size;
  } cases[] = {
      {"known size",
       1000,
       0,
       {"host.openStream -> stream", "stream.open -> 1", "info(request=4)"},
       1000},
      {"unknown size is measured",
       0,
       0,
       {"host.openStream -> stream", "stream.open -> 1", "stream.seek(0, origin=2)",
        "stream.tell -> 1000", "stream.seek(0, origin=0)", "info(request=4)"},
       1000},
      {"negative size is measured",
       -5,
       0,
       {"host.openStream -> stream", "stream.open -> 1", "stream.seek(0, origin=2)",
        "stream.tell -> 1000", "stream.seek(0, origin=0)", "info(request=4)"},
       1000},
      {"a size past 4 GB keeps its high half",
       0x1000003E8,
       0,
       {"host.openStream -> stream", "stream.open -> 1", "info(request=4)"},
       0x1000003E8},
      {"option bit 1 skips DocumentInfo",
       1000,
       TQ_OPTION_NO_DOCUMENT_INFO,
       {"host.openStream -> stream", "stream.open -> 1"},
       1000},
  };
  for (const auto &c : cases) {
    RecordingHost host;
    host.document.assign(1000, 'x');
    // The stream reports `declaredSize` in place of the real 1000 bytes. In the 4 GB row the low
    // half, 0x3E8, is 1000 as well, so a size cut to 32 bits would look plausible and is caught by
    // comparing all 64 bits.
    host.useDeclaredSize = true;
    host.declaredSize = c.declared;
    int32_t reserved;
    ReaderContext *context = Allocate(host, &reserved, c.options);
    host.clearLog();
    ASSERT_EQ(TQInitDoc(context, 0, 0, nullptr), 0) << c.name;
    EXPECT_EQ(host.log, c.log) << c.name;
    // The settled size is held in three places, the two contexts and the stream record, and they
    // have to agree even where the stream first reported 0 or -5.
    EXPECT_EQ(context->documentSize, c.size) << c.name;
    EXPECT_EQ(context->unicode->documentSize, c.size) << c.name;
    EXPECT_EQ(context->stream->size, c.size) << c.name;
    EXPECT_EQ(context->unicode->stream, context->stream) << c.name;
    EXPECT_EQ(context->headerPending, 1) << c.name;
    TQFreeContext(context);
  }
}

// A measured size of 0 can't be told from an unknown one. UnicodeInitDoc measures again when it is
// given 0, which accounts for the second tell; a document of 1000 bytes is measured once.
TEST(InitDoc, EmptyStreamIsMeasuredTwice) {
  RecordingHost host;
  int32_t reserved;
  ReaderContext *context = Allocate(host, &reserved);
  ASSERT_EQ(TQInitDoc(context, 0, 0, nullptr), 0);
  EXPECT_EQ(host.calls("stream.tell").size(), 2u);
  EXPECT_EQ(context->documentSize, 0);
  EXPECT_EQ(host.position(), 0);
  TQFreeContext(context);
}

TEST(InitDoc, DocumentInfoFields) {
  struct Case {
    // Three 32-bit fields of the DocumentInfo block, named by offset. The one at 152 becomes
    // docInfoFlag unchanged. The one at 164 becomes filterControls if the one at 160 is 0;
    // otherwise the filter is 0, so {0, 0, 7} gives 7 and {0, 1, 1} gives 0.
    uint32_t at152, at160, at164;
    bool writes;
    int32_t flag, filter;
  } cases[] = {
      {0, 0, 7, true, 0, 7},
      {0, 1, 1, true, 0, 0},
      {3, 0, 0, true, 3, 0},
      {9, 9, 9, false, 0, 0},  // a callback that writes nothing
      // Every byte of a field counts.
      {0x04030201, 0, 0x80000000, true, 0x04030201, INT32_MIN},
      {0, 0x00010000, 5, true, 0, 0},
      {0, 0x80000000, 5, true, 0, 0},
  };
  for (const auto &c : cases) {
    RecordingHost host;
    host.infoAt152 = c.at152;
    host.infoAt160 = c.at160;
    host.infoAt164 = c.at164;
    host.infoWrites = c.writes;
    int32_t reserved;
    ReaderContext *context = Allocate(host, &reserved);
    ASSERT_EQ(TQInitDoc(context, 0, 0, nullptr), 0);
    EXPECT_EQ(context->docInfoFlag, c.flag) << c.at152 << "/" << c.at160 << "/" << c.at164;
    EXPECT_EQ(context->filterControls, c.filter) << c.at152 << "/" << c.at160 << "/" << c.at164;
    TQFreeContext(context);
  }
}

TEST(InitDoc, FailuresReturn22AndCallNothingFurther) {
  struct Case {
    const char *name;
    bool nullStream, hasOpen;
    int32_t openResult;
    std::vector<std::string> log;
  } cases[] = {
      {"no stream", true, true, 1, {"host.openStream -> null"}},
      {"no Open entry", false, false, 1, {"host.openStream -> stream"}},
      {"Open gives 0", false, true, 0, {"host.openStream -> stream", "stream.open -> 0"}},
  };
  for (const auto &c : cases) {
    RecordingHost host;
    if (c.nullStream) host.Plan({.operations = tqtest::FaultPlan::kOpenStream});
    host.streamHasOpen = c.hasOpen;
    // No row asks for both a null stream and a failing Open, so at most one fault is planned for a
    // host.
    if (c.openResult == 0) host.Plan({.operations = tqtest::FaultPlan::kOpen});
    int32_t reserved;
    ReaderContext *context = Allocate(host, &reserved);
    host.clearLog();
    EXPECT_EQ(TQInitDoc(context, 0, 0, nullptr), TQ_STATUS_NO_STREAM) << c.name;
    EXPECT_EQ(host.log, c.log) << c.name;
    EXPECT_EQ(context->headerPending, 1) << c.name;
    EXPECT_EQ(context->unicode->stream, nullptr) << c.name;

    // Nothing reads the unopened stream: fills say 22 and detection 0.
    uint8_t buffer[256];
    // Starting from -1 shows that the failing fill stores both outputs. The 100 matters to a
    // caller that loops until the percentage is complete: it ends the loop.
    int32_t written = -1, percent = -1;
    host.clearLog();
    EXPECT_EQ(TQFillBuffer(context, buffer, &written, &percent, sizeof buffer), TQ_STATUS_NO_STREAM)
        << c.name;
    EXPECT_EQ(written, 0) << c.name;
    EXPECT_EQ(percent, 100) << c.name;
    ReaderInterface table;
    tqGetReaderInterface(&table);
    EXPECT_EQ(table.detectCharset(context, 0), 0) << c.name;
    EXPECT_TRUE(host.log.empty()) << c.name << ": " << host.logText();

    EXPECT_EQ(TQFreeContext(context), 0) << c.name;
    EXPECT_EQ(host.liveBlocks(), 0u) << c.name;
  }
}

TEST(InitDoc, NullContextGives6) {
  EXPECT_EQ(TQInitDoc(nullptr, 0, 0, nullptr), TQ_STATUS_NO_CONTEXT);
}

TEST(InitDoc, HandsTheDocumentNameToOpenStream) {
  RecordingHost host;
  int32_t reserved;
  ReaderContext *context = Allocate(host, &reserved);
  // The variable has no value on purpose: the name is passed through as an opaque pointer and just
  // its address is compared.
  int name;
  ASSERT_EQ(TQInitDoc(context, 0, 0, &name), 0);
  EXPECT_EQ(host.lastDocument, &name);
  TQFreeContext(context);
}

// The size arrives in two halves and is joined as high * 2^32 + low, so 0xFFFFFFFB with -1 is -5.
// Unlike TQInitDoc, this function measures for 0 alone and keeps a negative size.
TEST(UnicodeInitDoc, StoresOrMeasuresTheSize) {
  EXPECT_EQ(tq::UnicodeInitDoc(nullptr, 0, 5, 0, nullptr), TQ_STATUS_NO_CONTEXT);
  struct Case {
    uint32_t low;
    int32_t high;
    int64_t size;
    size_t streamCalls;
  } cases[] = {
      {0, 0, 1000, 3},           // measured: seek, tell, seek
      {1000, 0, 1000, 0},        // stored as given
      {0xFFFFFFFBu, -1, -5, 0},  // negative: stored unchanged
      {0, 1, int64_t{1} << 32, 0},
  };
  for (const auto &c : cases) {
    RecordingHost host;
    host.document.assign(1000, 'x');
    int32_t reserved;
    ReaderContext *context = Allocate(host, &reserved);
    // The stream is taken straight from the host without TQInitDoc, so after the log is cleared it
    // holds nothing but the calls UnicodeInitDoc makes.
    HostStream *stream = host.services()->OpenStream(host.services(), nullptr);
    host.clearLog();
    EXPECT_EQ(tq::UnicodeInitDoc(context->unicode, 0, c.low, c.high, stream), 0);
    EXPECT_EQ(context->unicode->documentSize, c.size);
    EXPECT_EQ(context->unicode->stream, stream);
    EXPECT_EQ(host.log.size(), c.streamCalls) << host.logText();
    EXPECT_EQ(host.position(), 0);
    TQFreeContext(context);
  }
}

}  // namespace
