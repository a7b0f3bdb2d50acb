// system_windows.cpp - the operating-system services of system.h on
// Windows: Win32 file handles, LoadLibrary, GetModuleFileName.
//
// Libraries are loaded with LOAD_WITH_ALTERED_SEARCH_PATH from full paths,
// so that a library's own dependencies come from its directory and never
// from the working directory.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstring>

#include "system.h"

namespace tqhost::sys {

// Implements the host's file, library, path and console services on Win32 and the C runtime. A
// named file is opened once and wrapped in an object that owns its handle and serves reads by
// offset, while standard input is instead read whole into a byte vector. Win32 failures become
// text through one helper, which has to run before another system call replaces the thread's last
// error.
const char kPathSeparator = '\\';
const char kLibraryPrefix[] = "";
const char kLibrarySuffix[] = ".dll";

bool IsPathSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

namespace {

std::string LastErrorText() {
  const DWORD code = GetLastError();
  char text[256] = {0};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, text, sizeof text, nullptr);
  std::string message(text, length);
  // System messages end in punctuation and a line break, so "Access is denied.\r\n" becomes
  // "Access is denied" and fits inside a longer message. If no text was found, the message is
  // empty and the number is reported instead, as in "error 5".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '.' || message.back() == ' ')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(code) : message;
}

class WindowsInputFile final : public InputFile {
 public:
  WindowsInputFile(HANDLE handle, int64_t size, bool seekable)
      : handle_(handle), size_(size), seekable_(seekable) {}
  ~WindowsInputFile() override { CloseHandle(handle_); }
  // The destructor closes the handle, so a copy would close it a second time.
  WindowsInputFile(const WindowsInputFile &) = delete;
  WindowsInputFile &operator=(const WindowsInputFile &) = delete;

  int64_t size() const override { return size_; }
  bool seekable() const override { return seekable_; }

  // Returns the bytes read, which may be fewer than asked, 0 at the end, or -1 with the reason
  // kept for lastError(). The offset is ignored when the input is not seekable.
  int64_t ReadAt(int64_t offset, void *buffer, size_t count) override {
    if (seekable_) {
      LARGE_INTEGER position;
      position.QuadPart = offset;
      if (!SetFilePointerEx(handle_, position, nullptr, FILE_BEGIN)) {
        error_ = LastErrorText();
        return -1;
      }
    }
    // ReadFile takes a 32-bit count. Without the cap, a request of 0x100000000 bytes would be cut
    // to 0 and look like the end of the file.
    const DWORD ask = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, ask, &got, nullptr)) {
      // A pipe whose writer has closed it reports this error, which here means a normal end.
      if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
      error_ = LastErrorText();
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
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // Failed attributes have every bit set, so they are ruled out before the directory bit is
  // tested; CreateFileA then supplies the reason.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *error = "is a directory";
    return nullptr;
  }
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = LastErrorText();
    return nullptr;
  }
  // Pipes and devices get size 0 and are read in sequence.
  const bool regular = GetFileType(handle) == FILE_TYPE_DISK;
  LARGE_INTEGER size;
  size.QuadPart = 0;
  if (regular && !GetFileSizeEx(handle, &size)) size.QuadPart = 0;
  return std::make_unique<WindowsInputFile>(handle, size.QuadPart, regular);
}

bool ReadStandardInput(std::vector<uint8_t> *bytes, std::string *error) {
  // Text mode would turn CR LF into LF and stop at a Ctrl-Z byte.
  _setmode(_fileno(stdin), _O_BINARY);
  uint8_t block[65536];
  for (;;) {
    const size_t got = std::fread(block, 1, sizeof block, stdin);
    bytes->insert(bytes->end(), block, block + got);
    // A short block means end or error. Input of exactly 65536 bytes takes a second round, which
    // reads 0.
    if (got < sizeof block) {
      if (std::ferror(stdin)) {
        *error = std::strerror(errno);
        return false;
      }
      return true;
    }
  }
}

void *LoadLibraryFile(const std::string &path, std::string *error) {
  HMODULE library = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) *error = LastErrorText();
  return reinterpret_cast<void *>(library);
}

void *LibrarySymbol(void *library, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void UnloadLibrary(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }

std::string ExecutablePath() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) return "";
  return std::string(path, length);
}

bool IsDirectory(const std::string &path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Exists(const std::string &path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string AbsolutePath(const std::string &path) {
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  // When the buffer is too small, the call returns the size needed, so the path comes back
  // unchanged, as it does on failure.
  if (length == 0 || length >= sizeof full) return path;
  return std::string(full, length);
}

bool IsTerminal(std::FILE *stream) { return _isatty(_fileno(stream)) != 0; }

void SetBinaryMode(std::FILE *stream) { _setmode(_fileno(stream), _O_BINARY); }

}  // namespace tqhost::sys
