// reader_library.cpp - loading the reader and filling its table.
#include "reference/reader_library.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "reference/system.h"

// The build passes the reader's file name and where an installation puts
// libraries relative to programs; the defaults match a Linux build tree.
#ifndef TQDUMP_READER_FILE
#define TQDUMP_READER_FILE "libtqtext.so.1"
#endif
#ifndef TQDUMP_LIBDIR_FROM_BINDIR
#define TQDUMP_LIBDIR_FROM_BINDIR "../lib"
#endif

namespace tqdump {
namespace {

std::string DirectoryOf(const std::string &path) {
  size_t cut = path.size();
  while (cut > 0 && !tqhost::sys::IsPathSeparator(path[cut - 1])) --cut;
  if (cut == 0) return ".";
  if (cut == 1) return path.substr(0, 1);
  return path.substr(0, cut - 1);
}

std::string Join(const std::string &directory, const std::string &name) {
  return directory + tqhost::sys::kPathSeparator + name;
}

// `path` with "." and ".." taken out. The conversions go through UTF-8
// explicitly: a plain std::string would be read in the ANSI code page on
// Windows, where the host's paths are UTF-8.
std::string Normal(const std::string &path) {
  const std::u8string normal =
      std::filesystem::path(std::u8string(path.begin(), path.end())).lexically_normal().u8string();
  return std::string(normal.begin(), normal.end());
}

}  // namespace

std::unique_ptr<ReaderLibrary> ReaderLibrary::Load(const std::string &path, std::string *error) {
  std::string reason;
  void *library = tqhost::sys::LoadLibraryFile(path, &reason);
  if (library == nullptr) {
    *error = "cannot load the reader library " + path + ": " + reason;
    return nullptr;
  }
  std::unique_ptr<ReaderLibrary> reader(new ReaderLibrary);
  reader->library_ = library;
  reader->path_ = path;

  // The five exports and their ordinals. Where libraries number their
  // exports, the entry is taken by ordinal, as a host engine does, and must
  // be the one that its name leads to: a module definition that moved a
  // name would otherwise go unnoticed until a host called the wrong entry.
  struct Export {
    const char *name;
    unsigned ordinal;
  };
  static const Export kExports[] = {{"tqGetReaderInterface", 26},
                                    {"TQAllocateContext", 27},
                                    {"TQFillBuffer", 28},
                                    {"TQFreeContext", 29},
                                    {"TQInitDoc", 30}};
  void *getInterface = nullptr;
  for (const Export &entry : kExports) {
    void *byName = tqhost::sys::LibrarySymbol(library, entry.name);
    if (byName == nullptr) {
      *error = "the reader library " + path + " has no export " + entry.name;
      return nullptr;
    }
    void *chosen = byName;
    if (tqhost::sys::kLibraryOrdinals) {
      const std::string ordinal = std::to_string(entry.ordinal);
      chosen = tqhost::sys::LibraryOrdinal(library, entry.ordinal);
      if (chosen == nullptr) {
        *error = "the reader library " + path + " has no export at ordinal " + ordinal + " (" +
                 entry.name + ")";
        return nullptr;
      }
      if (chosen != byName) {
        *error = "the reader library " + path + " has at ordinal " + ordinal +
                 " an export other than " + entry.name;
        return nullptr;
      }
    }
    if (entry.ordinal == 26) getInterface = chosen;
  }
  using GetInterface = ReaderInterface *(TQ_CALL *)(ReaderInterface *);
  const auto get = reinterpret_cast<GetInterface>(getInterface);
  std::memset(&reader->table_, 0, sizeof reader->table_);
  get(&reader->table_);
  const ReaderInterface &t = reader->table_;
  const char *empty = t.allocateContext == nullptr ? "0 (TQAllocateContext)"
                      : t.freeContext == nullptr   ? "1 (TQFreeContext)"
                      : t.initDoc == nullptr       ? "2 (TQInitDoc)"
                      : t.fillBuffer == nullptr    ? "3 (TQFillBuffer)"
                      : t.detectCharset == nullptr ? "9 (DetectCharset)"
                                                   : nullptr;
  if (empty != nullptr) {
    *error = "the reader library " + path + " left slot " + empty + " of its table empty";
    return nullptr;
  }
  return reader;
}

std::shared_ptr<const ReaderLibrary> ReaderLibrary::Shared(const std::string &path,
                                                           std::string *error) {
  static std::mutex mutex;
  // Never destroyed: documents may still be closed while the process exits.
  static auto *loaded = new std::map<std::string, std::shared_ptr<const ReaderLibrary>>;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = loaded->find(path);
  if (it == loaded->end()) {
    std::shared_ptr<const ReaderLibrary> library = Load(path, error);
    if (library == nullptr) return nullptr;
    it = loaded->emplace(path, std::move(library)).first;
  }
  return it->second;
}

ReaderLibrary::~ReaderLibrary() {
  if (library_ != nullptr) tqhost::sys::UnloadLibrary(library_);
}

std::vector<std::string> DefaultLibraryCandidates() {
  std::vector<std::string> candidates;
  const std::string program = tqhost::sys::ExecutablePath();
  if (program.empty()) return candidates;
  const std::string bin = DirectoryOf(program);
  const std::string relative = TQDUMP_LIBDIR_FROM_BINDIR;
  for (const std::string &directory :
       {relative.empty() || relative == "." ? bin : Join(bin, relative),
        Join(bin, std::string("..") + tqhost::sys::kPathSeparator + "lib"), bin}) {
    const std::string candidate = Normal(Join(directory, TQDUMP_READER_FILE));
    bool seen = false;
    for (const std::string &earlier : candidates) seen = seen || earlier == candidate;
    if (!seen) candidates.push_back(candidate);
  }
  return candidates;
}

std::string FindDefaultLibrary() {
  for (const std::string &candidate : DefaultLibraryCandidates()) {
    if (tqhost::sys::Exists(candidate)) return candidate;
  }
  return "";
}

std::string PluginDirBeside(const std::string &libraryPath) {
  return Join(DirectoryOf(libraryPath), "plugins");
}

}  // namespace tqdump
