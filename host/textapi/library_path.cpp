// library_path.cpp - the text API's own location.
#include "textapi/library_path.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <iterator>

#include "reference/system.h"

// The build passes the reader's file name.
#ifndef TQDUMP_READER_FILE
#define TQDUMP_READER_FILE "libtqtext.so.1"
#endif

namespace tqtextapi {
namespace {

// The path of the module this code is in (the text library, or a program
// it is linked into), as UTF-8; "" when unknown.
std::string OwnModulePath() {
#if defined(_WIN32)
  HMODULE module = nullptr;
  if (GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&OwnModulePath), &module) == 0) {
    return "";
  }
  wchar_t wide[32768];
  const DWORD length = GetModuleFileNameW(module, wide, static_cast<DWORD>(std::size(wide)));
  if (length == 0 || length >= std::size(wide)) return "";
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return "";
  std::string path(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), path.data(), bytes, nullptr,
                      nullptr);
  return path;
#else
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(&OwnModulePath), &info) == 0 || info.dli_fname == nullptr) {
    return "";
  }
  return tqhost::sys::AbsolutePath(info.dli_fname);
#endif
}

}  // namespace

std::string DefaultReaderLibrary() {
  std::string directory = OwnModulePath();
  while (!directory.empty() && !tqhost::sys::IsPathSeparator(directory.back()))
    directory.pop_back();
  if (directory.empty()) return "";
  const std::string candidate = directory + TQDUMP_READER_FILE;
  return tqhost::sys::Exists(candidate) ? candidate : "";
}

std::string DescriptorPath(int fd) { return "/dev/fd/" + std::to_string(fd); }

}  // namespace tqtextapi
