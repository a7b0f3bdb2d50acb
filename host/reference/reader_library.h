// reader_library.h - the reader library as tqdump loads it: by path, at run
// time, with its interface table filled once.
//
// tqdump does not link against the reader. It finds the library beside
// itself (the layout of both the build tree and an installation: programs
// in bin/, libraries in lib/), or where --library says, and reaches every
// operation through the table that tqGetReaderInterface fills, as a host
// engine does.
#ifndef TQ_HOST_REFERENCE_READER_LIBRARY_H
#define TQ_HOST_REFERENCE_READER_LIBRARY_H

#include <memory>
#include <string>
#include <vector>

#include "tq/tqtext.h"

namespace tqdump {

class ReaderLibrary {
 public:
  // Loads the library at `path` and fills its table. Null with a one-line
  // reason when it cannot be loaded, lacks one of the five exports, or
  // leaves a slot that tqdump calls empty.
  static std::unique_ptr<ReaderLibrary> Load(const std::string &path, std::string *error);
  // The same, loaded once per path and process and kept loaded: tqdump and
  // the text API in one process share the library (a path that failed is
  // tried again on the next call).
  static std::shared_ptr<const ReaderLibrary> Shared(const std::string &path, std::string *error);
  ~ReaderLibrary();
  ReaderLibrary(const ReaderLibrary &) = delete;
  ReaderLibrary &operator=(const ReaderLibrary &) = delete;

  const ReaderInterface &table() const { return table_; }
  const std::string &path() const { return path_; }

 private:
  ReaderLibrary() = default;
  void *library_ = nullptr;
  std::string path_;
  ReaderInterface table_{};
};

// Where tqdump looks for the reader when --library is not given, in order.
std::vector<std::string> DefaultLibraryCandidates();
// The first candidate that exists, or "" when none does.
std::string FindDefaultLibrary();
// The plug-in directory that belongs to a reader library: the folder
// "plugins" beside it.
std::string PluginDirBeside(const std::string &libraryPath);

}  // namespace tqdump

#endif  // TQ_HOST_REFERENCE_READER_LIBRARY_H
