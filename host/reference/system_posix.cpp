// system_posix.cpp - the operating-system services of system.h on Linux and
// other POSIX systems: pread on file descriptors, dlopen, /proc/self/exe.
//
// Files are opened with 64-bit offsets also in 32-bit builds, so documents
// beyond 2 GB read the same everywhere.
#if !defined(_FILE_OFFSET_BITS)
#define _FILE_OFFSET_BITS 64  // NOLINT(bugprone-reserved-identifier): the C library's own switch
#endif

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "reference/system.h"

namespace tqhost::sys {

// Backs the host's portable code with POSIX calls. An input file is opened and classified once,
// and its size and seekability are then fixed for the object's life and decide how each read is
// done. The library functions pass raw dlopen handles through, so the caller must unload what it
// loaded. Failures come back as null, -1, false or an unchanged or empty string, with a reason
// only where the interface has room for one.
const char kPathSeparator = '/';
const char kLibraryPrefix[] = "lib";
#if defined(__APPLE__)
const char kLibrarySuffix[] = ".dylib";
#else
const char kLibrarySuffix[] = ".so";
#endif

bool IsPathSeparator(char c) { return c == '/'; }

namespace {

// Owns the descriptor it is given and closes it when destroyed; copying is disabled because two
// owners would close it twice.
class PosixInputFile final : public InputFile {
 public:
  PosixInputFile(int fd, int64_t size, bool seekable) : fd_(fd), size_(size), seekable_(seekable) {}
  ~PosixInputFile() override { close(fd_); }
  PosixInputFile(const PosixInputFile &) = delete;
  PosixInputFile &operator=(const PosixInputFile &) = delete;

  int64_t size() const override { return size_; }
  bool seekable() const override { return seekable_; }

  // With pread the descriptor's own position does not matter. When not seekable, `offset` is
  // ignored and bytes come from where the last read stopped, so the caller must read in sequence.
  // Either way fewer than `count` bytes may arrive before the end.
  int64_t ReadAt(int64_t offset, void *buffer, size_t count) override {
    for (;;) {
      const ssize_t got = seekable_ ? pread(fd_, buffer, count, static_cast<off_t>(offset))
                                    : read(fd_, buffer, count);
      if (got >= 0) return got;
      // A signal that interrupts the call before any data arrives is no read error, so the same
      // read is repeated.
      if (errno == EINTR) continue;
      error_ = std::strerror(errno);
      return -1;
    }
  }

  std::string lastError() const override { return error_; }

 private:
  int fd_;
  int64_t size_;
  bool seekable_;
  std::string error_;
};

}  // namespace

std::unique_ptr<InputFile> InputFile::Open(const std::string &path, std::string *error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  struct stat status;
  if (fstat(fd, &status) != 0) {
    *error = std::strerror(errno);
    // No object owns the descriptor yet, so each failing path closes it, after errno has been read
    // because close may change it.
    close(fd);
    return nullptr;
  }
  if (S_ISDIR(status.st_mode)) {
    *error = "is a directory";
    close(fd);
    return nullptr;
  }
  // Block devices accept pread but stat gives no length for them, so they are seekable with size
  // 0.
  const bool regular = S_ISREG(status.st_mode) || S_ISBLK(status.st_mode);
  const int64_t size = S_ISREG(status.st_mode) ? static_cast<int64_t>(status.st_size) : 0;
  return std::make_unique<PosixInputFile>(fd, size, regular);
}

std::unique_ptr<InputFile> InputFile::StandardInput() {
  // The duplicate lets the destructor close its own descriptor while the process keeps standard
  // input open.
  return std::make_unique<PosixInputFile>(dup(STDIN_FILENO), 0, false);
}

void *LoadLibraryFile(const std::string &path, std::string *error) {
  // dlopen searches the library path only for names without a slash; the
  // callers pass paths, and a bare name is made relative on purpose.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW makes unresolved functions fail here instead of at their first call.
  void *library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char *reason = dlerror();
    *error = reason != nullptr ? reason : "cannot be loaded";
  }
  return library;
}

void *LibrarySymbol(void *library, const char *name) { return dlsym(library, name); }

const bool kLibraryOrdinals = false;

void *LibraryOrdinal(void * /*library*/, unsigned /*ordinal*/) { return nullptr; }

void UnloadLibrary(void *library) { dlclose(library); }

std::string ExecutablePath() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  return std::string(path, static_cast<size_t>(length));
}

bool IsDirectory(const std::string &path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool Exists(const std::string &path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

std::string AbsolutePath(const std::string &path) {
  if (path.empty() || path[0] == '/') return path;
  char directory[PATH_MAX];
  if (getcwd(directory, sizeof directory) == nullptr) return path;
  std::string absolute = directory;
  std::string rest = path;
  while (rest.compare(0, 2, "./") == 0) rest.erase(0, 2);
  if (rest == ".") return absolute;
  // In "/work", "././a/b" becomes "/work/a/b"; ".." components stay as they are.
  return absolute + "/" + rest;
}

std::vector<std::string> Arguments(int argc, char **argv) {
  return std::vector<std::string>(argv, argv + argc);
}

bool IsTerminal(std::FILE *stream) { return isatty(fileno(stream)) != 0; }

void SetBinaryMode(std::FILE * /*stream*/) {}

}  // namespace tqhost::sys
