// accuracy_test.cpp - the plug-in against the bare detector on the labelled
// set. The bare detector's answer is turned into a code through the same host
// table and nothing else; the plug-in adds its rules. The table goes to
// standard output (ctest -V -R langdetect_accuracy).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "charsets/charset_table.h"
#include "detector.h"
#include "labelled_set.h"
#include "plugin_host.h"

namespace zplangtest {
namespace {

struct Tally {
  int files = 0;
  int outcomes[3] = {};  // by Outcome
  int readRightWithDefault = 0;
};

int32_t BareDetectorCode(const std::vector<uint8_t> &bytes) {
  const zplang::DetectorAnswer answer = zplang::RunDetector(bytes.data(), bytes.size());
  const tqhost::CharsetEntry *entry = tqhost::FindCharsetByTableName(answer.name);
  return entry != nullptr ? entry->code : 0;
}

void Count(Tally &tally, const LabelledFile &file, int32_t code) {
  const Outcome outcome = Assess(file, code);
  ++tally.outcomes[static_cast<int>(outcome)];
  // What the reader's user sees: undecided files are read with the host's
  // default charset.
  const int32_t read = code != 0 ? code : tqhost::kDefaultCharset;
  std::string text;
  tally.readRightWithDefault +=
      (ReadWith(file.bytes, read, &text) && text == file.text) || outcome == Outcome::kRight;
}

std::string Cells(const Tally &tally) {
  char cells[64];
  std::snprintf(cells, sizeof cells, "%5d %5d %5d %7d", tally.outcomes[0], tally.outcomes[1],
                tally.outcomes[2], tally.readRightWithDefault);
  return cells;
}

TEST(Accuracy, PluginAgainstTheBareDetector) {
  std::vector<std::string> order;
  std::map<std::string, Tally> plugin, bare;
  Tally pluginAll, bareAll;
  for (const auto &file : LoadLabelledSet()) {
    if (plugin.find(file.family) == plugin.end()) order.push_back(file.family);
    PluginHost host;
    const int32_t pluginCode = CallEntry(host, file.bytes).code;
    const int32_t bareCode = BareDetectorCode(file.bytes);
    for (Tally *tally : {&plugin[file.family], &pluginAll}) {
      ++tally->files;
      Count(*tally, file, pluginCode);
    }
    for (Tally *tally : {&bare[file.family], &bareAll}) {
      ++tally->files;
      Count(*tally, file, bareCode);
    }
  }

  std::printf(
      "\nCharset detection on the labelled set: files named right, left undecided,\n"
      "named wrong, and read right once undecided files get the default (%d).\n\n",
      tqhost::kDefaultCharset);
  std::printf("%-8s %5s | %-29s | %-29s\n", "family", "files", "plug-in", "bare detector");
  std::printf("%-8s %5s | %5s %5s %5s %7s    | %5s %5s %5s %7s\n", "", "", "right", "undec",
              "wrong", "read", "right", "undec", "wrong", "read");
  for (const auto &family : order) {
    std::printf("%-8s %5d | %s    | %s\n", family.c_str(), plugin[family].files,
                Cells(plugin[family]).c_str(), Cells(bare[family]).c_str());
  }
  std::printf("%-8s %5d | %s    | %s\n\n", "all", pluginAll.files, Cells(pluginAll).c_str(),
              Cells(bareAll).c_str());

  // The plug-in exists to be better than the detector alone: it names no
  // charset wrong that the detector named right, so it is wrong less often,
  // and its users read at least as many files right.
  EXPECT_LE(pluginAll.outcomes[static_cast<int>(Outcome::kWrong)],
            bareAll.outcomes[static_cast<int>(Outcome::kWrong)]);
  EXPECT_GE(pluginAll.readRightWithDefault, bareAll.readRightWithDefault);
  // Ahead overall, and in no family wrong more often.
  EXPECT_GT(pluginAll.outcomes[static_cast<int>(Outcome::kRight)],
            bareAll.outcomes[static_cast<int>(Outcome::kRight)]);
  for (const auto &family : order) {
    EXPECT_LE(plugin[family].outcomes[static_cast<int>(Outcome::kWrong)],
              bare[family].outcomes[static_cast<int>(Outcome::kWrong)])
        << family;
  }
}

}  // namespace
}  // namespace zplangtest
