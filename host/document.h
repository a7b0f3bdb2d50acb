// document.h - a document as the reference host serves it to the reader:
// a file read at arbitrary offsets, or bytes held in memory.
//
// Files are opened when the Document is made, so that a caller learns of a
// missing or unreadable file before the reader is involved. Input that
// cannot be read at arbitrary offsets (standard input, pipes) or that does
// not know its size (files of pseudo file systems such as /proc) is read
// into memory first; the reader then sees an ordinary seekable stream.
#ifndef TQ_HOST_DOCUMENT_H
#define TQ_HOST_DOCUMENT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "system.h"

namespace tqhost {

class Document {
 public:
  // Null with a one-line reason in *error ("No such file or directory",
  // "is a directory", "read failed: ...").
  static std::unique_ptr<Document> OpenFile(const std::string &path, std::string *error);
  static std::unique_ptr<Document> FromStandardInput(std::string *error);
  static std::unique_ptr<Document> FromMemory(std::string name, std::vector<uint8_t> bytes);

  const std::string &name() const { return name_; }
  int64_t size() const { return size_; }

  // Up to `count` bytes at `offset`: the bytes stored, 0 at or beyond the
  // end, -1 on a read error (described by lastError()).
  int64_t ReadAt(int64_t offset, void *buffer, size_t count);
  std::string lastError() const;

 private:
  Document() = default;

  std::string name_;
  std::unique_ptr<sys::InputFile> file_;  // null: the bytes are in memory
  std::vector<uint8_t> bytes_;
  int64_t size_ = 0;
};

}  // namespace tqhost

#endif  // TQ_HOST_DOCUMENT_H
