// Real documents through the detection driver: one sample file per code
// that detection records (tests/data/detect/README.md says how each was
// made).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/context.h"
#include "entry/entries.h"
#include "recording_host.h"

namespace {

using tqtest::RecordingHost;

// Appends the whole file to `bytes`, in binary mode so that no byte is translated. False means
// that the file could not be opened.
bool ReadFile(const std::string &path, std::vector<uint8_t> *bytes) {
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  uint8_t chunk[4096];
  size_t got;
  // fread may return less than a full chunk, so just the `got` bytes are appended; 0 ends the
  // loop.
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes->insert(bytes->end(), chunk, chunk + got);
  }
  std::fclose(file);
  return true;
}

TEST(DetectSamples, EachSampleDocumentGetsItsCode) {
  // Six samples share TQ_CHARSET_UTF8 and differ in byteOrderMode: 0 for UTF-8 itself, 1 and 2 for
  // UTF-32 big- and little-endian, 3 and 4 for UTF-16 big- and little-endian.
  const struct {
    const char *file;
    int32_t code;
    int32_t byteOrderMode;
  } samples[] = {
      {"iso-2022-jp.txt", TQ_CHARSET_ISO2022_JP, 0},
      {"utf-8.txt", TQ_CHARSET_UTF8, 0},
      {"utf-7.txt", TQ_CHARSET_UTF7, 0},
      {"iso-2022-kr.txt", TQ_CHARSET_ISO2022_KR, 0},
      {"utf-32be.txt", TQ_CHARSET_UTF8, 1},
      {"utf-32le-bom.txt", TQ_CHARSET_UTF8, 2},
      {"utf-16le-bom.txt", TQ_CHARSET_UTF8, 4},
      {"utf-16be.txt", TQ_CHARSET_UTF8, 3},
      {"ascii.txt", TQ_CHARSET_NONE, 0},
      {"latin-1.txt", TQ_CHARSET_NONE, 0},
  };
  for (const auto &sample : samples) {
    // With the plug-in allowed but absent, detection ends as without it.
    for (const bool pluginAllowed : {false, true}) {
      // A new host for each pass, because the outcome of a plug-in search is kept on the host
      // record and would carry over.
      RecordingHost host;
      const std::string path = std::string(TQ_TEST_DATA_DIR) + "/detect/" + sample.file;
      ASSERT_TRUE(ReadFile(path, &host.document)) << "cannot open " << path;
      // An empty document never gives a usable sample, so detection would stay pending and the
      // checks below would fail for the wrong reason.
      ASSERT_FALSE(host.document.empty()) << path;
      if (pluginAllowed) host.services()->hostFlags = TQ_HOSTFLAG_LANG_DETECT;

      int32_t reserved = 0;
      ReaderContext *context = TQAllocateContext(
          host.callbackData(), RecordingHost::InfoCallbackEntry, &reserved, host.services(), 0);
      ASSERT_NE(context, nullptr);
      ASSERT_EQ(TQInitDoc(context, 0, 0, nullptr), 0);
      EXPECT_EQ(DetectCharset(context, 0), sample.code) << sample.file;
      EXPECT_EQ(context->unicode->byteOrderMode, sample.byteOrderMode) << sample.file;
      // Holds for the samples without a code too: finding nothing also settles detection.
      EXPECT_EQ(context->detectionDone, 1) << sample.file;
      EXPECT_EQ(host.position(), 0) << sample.file;
      EXPECT_EQ(TQFreeContext(context), 0);
      // Counted after the context is freed, so the context, its stream and the sample must all
      // have been returned.
      EXPECT_EQ(host.liveBlocks(), 0u);
    }
  }
}

}  // namespace
