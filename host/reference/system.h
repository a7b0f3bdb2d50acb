// system.h - the few operating-system services that the reference host and
// tqdump need, behind one small interface: reading input files, loading
// dynamic libraries, finding the running program, and the terminal.
//
// Everything else in host/ is portable C++. The POSIX implementation lives
// in system_posix.cpp and the Windows one in system_windows.cpp; porting the
// host means filling in that one file.
#ifndef TQ_HOST_REFERENCE_SYSTEM_H
#define TQ_HOST_REFERENCE_SYSTEM_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tqhost::sys {

// The separator of the platform's paths.
extern const char kPathSeparator;

// A dynamic library file is named kLibraryPrefix + base + kLibrarySuffix
// ("lib" + "zplangdetect" + ".so" on Linux, "" + ... + ".dll" on Windows).
extern const char kLibraryPrefix[];
extern const char kLibrarySuffix[];

// True for a character that separates path components on this platform
// (both slashes on Windows, where ':' also ends a drive name).
bool IsPathSeparator(char c);

// An input file opened for reading at arbitrary offsets.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Opens `path` for reading. Null with a reason ("No such file or
  // directory", "is a directory", ...) in *error when it cannot be read.
  static std::unique_ptr<InputFile> Open(const std::string &path, std::string *error);
  // Standard input, read from where it stands to its end, never seekable.
  static std::unique_ptr<InputFile> StandardInput();

  // The size the system reports; 0 for files that do not know theirs
  // (pipes, terminals, files of pseudo file systems).
  virtual int64_t size() const = 0;
  // Whether ReadAt works at any offset; false for pipes and terminals,
  // which can only be read from the start to the end once.
  virtual bool seekable() const = 0;
  // Reads up to `count` bytes at `offset`: the bytes read, 0 at the end,
  // -1 on an error (described by lastError()).
  virtual int64_t ReadAt(int64_t offset, void *buffer, size_t count) = 0;
  virtual std::string lastError() const = 0;
};

// Loads the library at `path`, which must name a file (it is never looked
// up in the system's search path). Null with a reason in *error.
void *LoadLibraryFile(const std::string &path, std::string *error);
// The named export of a loaded library, or null.
void *LibrarySymbol(void *library, const char *name);
// Whether the platform's libraries also number their exports (ordinals),
// as Windows DLLs do.
extern const bool kLibraryOrdinals;
// The export with the given ordinal of a loaded library, or null; always
// null where libraries have no ordinals.
void *LibraryOrdinal(void *library, unsigned ordinal);
void UnloadLibrary(void *library);

// The absolute path of the running program, or "" when unknown.
std::string ExecutablePath();

// True when the path exists and is a directory.
bool IsDirectory(const std::string &path);
// True when the path names an existing file of any kind.
bool Exists(const std::string &path);
// `path` made absolute against the working directory (no symlinks resolved).
std::string AbsolutePath(const std::string &path);

// The program's arguments, argv[0] first, in UTF-8 like every path the
// host handles. Windows passes main() its arguments in the ANSI code page,
// which cannot name every file, so they are taken from the wide command
// line there.
std::vector<std::string> Arguments(int argc, char **argv);

// Whether `stream` (stdout or stderr) is a terminal.
bool IsTerminal(std::FILE *stream);
// Puts `stream` into binary mode where the platform distinguishes one.
void SetBinaryMode(std::FILE *stream);

}  // namespace tqhost::sys

#endif  // TQ_HOST_REFERENCE_SYSTEM_H
