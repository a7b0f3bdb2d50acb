// detector_pass.cpp - the detectors' own price on many small files: one
// process that reads each file named on standard input (one a line) and
// runs uchardet on its bytes (a new detector per sample, as tqdump's
// plug-in does), and with --icu also ICU's charset detector on each, as
// the plug-in's second opinion would be on every sample. Prints the
// answers, one a line, so that the work cannot be left out.
//
//   g++ -O2 -o detector_pass bench/detect/detector_pass.cpp \
//       $(pkg-config --cflags --libs uchardet icu-i18n icu-uc)
//   ./detector_pass [--icu] < list.txt > /dev/null
#include <uchardet/uchardet.h>
#include <unicode/ucsdet.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char **argv) {
  const bool icu = argc > 1 && std::strcmp(argv[1], "--icu") == 0;
  UErrorCode status = U_ZERO_ERROR;
  UCharsetDetector *second = icu ? ucsdet_open(&status) : nullptr;
  std::string path;
  while (std::getline(std::cin, path)) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> data((std::istreambuf_iterator<char>(file)),
                                 std::istreambuf_iterator<char>());
    uchardet_t detector = uchardet_new();
    uchardet_handle_data(detector, data.data(), data.size());
    uchardet_data_end(detector);
    std::printf("%s", uchardet_get_charset(detector));
    uchardet_delete(detector);
    if (second != nullptr) {
      status = U_ZERO_ERROR;
      ucsdet_setText(second, data.data(), static_cast<int32_t>(data.size()), &status);
      const UCharsetMatch *match = ucsdet_detect(second, &status);
      std::printf(" %s",
                  U_SUCCESS(status) && match != nullptr ? ucsdet_getName(match, &status) : "-");
    }
    std::printf("\n");
  }
  if (second != nullptr) ucsdet_close(second);
  return 0;
}
