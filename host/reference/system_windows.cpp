// system_windows.cpp - the operating-system services of system.h on
// Windows: Win32 file handles with 64-bit offsets, LoadLibraryExW from full
// paths, GetModuleFileNameW, and the wide command line.
//
// The rest of the host keeps paths in UTF-8 strings, as on Linux; this file
// turns them into UTF-16 for the wide Win32 functions, so that every file
// name works whatever the ANSI code page of the machine is. The program's
// arguments come from the wide command line for the same reason.
//
// Libraries are loaded from full paths only, with
// LOAD_WITH_ALTERED_SEARCH_PATH, so that a library's own dependencies come
// from its directory and neither the library nor its dependencies are ever
// looked up in the working directory or the system's search path.

// windows.h comes first: the other Win32 headers build on its types.
#include <windows.h>
//
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cerrno>
#include <cstring>
#include <cwchar>

#include "reference/system.h"

namespace tqhost::sys {

const char kPathSeparator = '\\';
const char kLibraryPrefix[] = "";
const char kLibrarySuffix[] = ".dll";
const bool kLibraryOrdinals = true;

bool IsPathSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

namespace {

std::wstring Wide(const std::string &text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string Utf8(const wchar_t *text, size_t count) {
  if (count == 0) return std::string();
  const int size = static_cast<int>(count);
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

std::string Utf8(const std::wstring &text) { return Utf8(text.data(), text.size()); }

// The reason for a failed call. The common file errors read as they do on
// Linux, so that tqdump's messages (and the tests that read them) are the
// same on both; the others come from the system in its own words.
std::string ErrorText(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return "Permission denied";
    default:
      break;
  }
  wchar_t *text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t *>(&text),
      0, nullptr);
  std::string message = text != nullptr ? Utf8(text, length) : std::string();
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '.' || message.back() == ' ')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(code) : message;
}

std::string LastErrorText() { return ErrorText(GetLastError()); }

// The full path of `path` (made absolute against the working directory,
// "." and ".." resolved), or "" when the system cannot make one.
std::wstring FullPath(const std::wstring &path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return std::wstring();
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);
  }
}

DWORD Attributes(const std::string &path) { return GetFileAttributesW(Wide(path).c_str()); }

class WindowsInputFile final : public InputFile {
 public:
  WindowsInputFile(HANDLE handle, int64_t size, bool seekable)
      : handle_(handle), size_(size), seekable_(seekable) {}
  ~WindowsInputFile() override { CloseHandle(handle_); }
  WindowsInputFile(const WindowsInputFile &) = delete;
  WindowsInputFile &operator=(const WindowsInputFile &) = delete;

  int64_t size() const override { return size_; }
  bool seekable() const override { return seekable_; }

  int64_t ReadAt(int64_t offset, void *buffer, size_t count) override {
    // A read of a disk file names its offset in the OVERLAPPED record, the
    // Windows counterpart of pread: no separate seek, no shared position.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    const DWORD ask = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, ask, &got, seekable_ ? &at : nullptr)) {
      const DWORD code = GetLastError();
      if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;
      error_ = ErrorText(code);
      return -1;
    }
    return got;
  }

  std::string lastError() const override { return error_; }

 private:
  HANDLE handle_;
  int64_t size_;
  bool seekable_;
  std::string error_;
};

}  // namespace

std::unique_ptr<InputFile> InputFile::Open(const std::string &path, std::string *error) {
  const DWORD attributes = Attributes(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *error = "is a directory";
    return nullptr;
  }
  HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = LastErrorText();
    return nullptr;
  }
  const bool regular = GetFileType(handle) == FILE_TYPE_DISK;
  LARGE_INTEGER size;
  size.QuadPart = 0;
  if (regular && !GetFileSizeEx(handle, &size)) size.QuadPart = 0;
  return std::make_unique<WindowsInputFile>(handle, size.QuadPart, regular);
}

std::unique_ptr<InputFile> InputFile::StandardInput() {
  _setmode(_fileno(stdin), _O_BINARY);
  // A handle of its own, closed with the InputFile like any other.
  HANDLE handle = INVALID_HANDLE_VALUE;
  DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_INPUT_HANDLE), GetCurrentProcess(), &handle,
                  0, FALSE, DUPLICATE_SAME_ACCESS);
  return std::make_unique<WindowsInputFile>(handle, 0, false);
}

void *LoadLibraryFile(const std::string &path, std::string *error) {
  // LOAD_WITH_ALTERED_SEARCH_PATH is defined for full paths only; given a
  // bare name, LoadLibraryExW would search the system's path instead.
  const std::wstring full = FullPath(Wide(path));
  if (full.empty()) {
    *error = LastErrorText();
    return nullptr;
  }
  HMODULE library = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) *error = LastErrorText();
  return reinterpret_cast<void *>(library);
}

void *LibrarySymbol(void *library, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void *LibraryOrdinal(void *library, unsigned ordinal) {
  return reinterpret_cast<void *>(
      GetProcAddress(static_cast<HMODULE>(library), MAKEINTRESOURCEA(static_cast<WORD>(ordinal))));
}

void UnloadLibrary(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }

std::string ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return "";
    if (length < path.size()) return Utf8(path.data(), length);
    if (path.size() >= 32768) return "";
    path.resize(path.size() * 2);
  }
}

bool IsDirectory(const std::string &path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Exists(const std::string &path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

std::string AbsolutePath(const std::string &path) {
  const std::wstring full = FullPath(Wide(path));
  return full.empty() ? path : Utf8(full);
}

std::vector<std::string> Arguments(int argc, char **argv) {
  int count = 0;
  wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8(wide[i], std::wcslen(wide[i])));
  LocalFree(wide);
  return arguments;
}

bool IsTerminal(std::FILE *stream) { return _isatty(_fileno(stream)) != 0; }

void SetBinaryMode(std::FILE *stream) {
  std::fflush(stream);
  _setmode(_fileno(stream), _O_BINARY);
}

}  // namespace tqhost::sys
