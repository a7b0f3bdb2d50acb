// library_path.cpp - the text API's own location.
#include "library_path.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include "system.h"

// The build passes the reader's file name.
#ifndef TQDUMP_READER_FILE
#define TQDUMP_READER_FILE "libtqtext.so.1"
#endif

namespace tqtextapi {

// Finds the reader beside the binary holding this code, by asking the dynamic loader which file
// this function's own address came from, and names descriptors as paths.
std::string DefaultReaderLibrary() {
#if defined(_WIN32)
  return "";
#else
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(&DefaultReaderLibrary), &info) == 0 ||
      info.dli_fname == nullptr) {
    return "";
  }
  std::string directory = tqhost::sys::AbsolutePath(info.dli_fname);
  // The separator stays, so /a/b.so leaves /a/ and the file name follows directly.
  while (!directory.empty() && !tqhost::sys::IsPathSeparator(directory.back()))
    directory.pop_back();
  const std::string candidate = directory + TQDUMP_READER_FILE;
  return tqhost::sys::Exists(candidate) ? candidate : "";
#endif
}

std::string DescriptorPath(int fd) { return "/dev/fd/" + std::to_string(fd); }

}  // namespace tqtextapi
