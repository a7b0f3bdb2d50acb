// library_path.h - where the text API finds the reader by default, and
// how it names a file descriptor as a path.
#ifndef TQ_HOST_TEXTAPI_LIBRARY_PATH_H
#define TQ_HOST_TEXTAPI_LIBRARY_PATH_H

#include <string>

namespace tqtextapi {

// The reader library in the directory of the library (or program) that
// holds this code, or "" when that directory is unknown or holds none.
std::string DefaultReaderLibrary();

// A path that opens what descriptor `fd` has open.
std::string DescriptorPath(int fd);

}  // namespace tqtextapi

#endif  // TQ_HOST_TEXTAPI_LIBRARY_PATH_H
