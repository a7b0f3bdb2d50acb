// options.h - tqdump's command line.
#ifndef TQ_HOST_TQDUMP_OPTIONS_H
#define TQ_HOST_TQDUMP_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace tqdump {

enum class Format { kRecords, kRaw, kText, kJson };

struct Options {
  Format format = Format::kRecords;
  uint32_t bufferSize = 65536;
  int32_t defaultCharset = 0;  // set from the host's table by ParseOptions
  bool detect = true;
  bool detectOnly = false;  // --detect: detection only, no conversion (detect_mode.h)
  bool strict = false;      // --strict: with --detect, undecided and binary files fail
  int errors = 0;           // --errors, for --format text: TQTEXT_ERRORS_* (0: replace)
  bool langDetect = true;
  uint32_t docInfoFlag = 0;
  bool filterControls = false;
  uint32_t optionFlags = 0;
  bool unknownSize = false;
  int32_t shortReads = 0;  // 0: reads return all they can
  std::string library;     // empty: the one installed beside tqdump
  std::string pluginDir;   // empty: the plugins folder beside the library
  bool trace = false;
  int jobs = 1;
  bool listCharsets = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> files;  // "-" is standard input
};

// Parses argv[1..]. False with a one-line reason for a bad command line.
bool ParseOptions(int argc, char **argv, Options *options, std::string *error);

// The --help text.
std::string HelpText();

}  // namespace tqdump

#endif  // TQ_HOST_TQDUMP_OPTIONS_H
