// document.h - a document as the reference host serves it to the reader:
// a file read at arbitrary offsets, a pipe or standard input read once from
// its start, or bytes held in memory.
//
// Reads are served from read-ahead blocks (kBlockSize bytes each, two of
// them), so that the reader's many small reads cost few system calls.
// Input that cannot be read at arbitrary offsets (pipes, terminals,
// standard input) or that does not know its size (files of pseudo file
// systems such as /proc) is streamed, never read whole: the host keeps its
// first kHeadSize bytes, which serve detection's sample and every seek back
// to the start, and the two blocks last read, which serve a seek back by
// up to a block. A read outside what is kept is an error with a message,
// never a read of wrong bytes. Such input that ends within its first
// kHeadSize bytes has its exact size, as a file has; longer input has
// size 0 (unknown), and a seek to its end stays where it is.
//
// A Document is used by one thread at a time.
#ifndef TQ_HOST_REFERENCE_DOCUMENT_H
#define TQ_HOST_REFERENCE_DOCUMENT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "reference/system.h"

namespace tqhost {

class Document {
 public:
  static constexpr size_t kBlockSize = size_t{256} * 1024;
  static constexpr size_t kHeadSize = size_t{1024} * 1024;

  // Null with a one-line reason in *error ("No such file or directory",
  // "is a directory", "read failed: ...").
  static std::unique_ptr<Document> OpenFile(const std::string &path, std::string *error);
  static std::unique_ptr<Document> FromStandardInput(std::string *error);
  static std::unique_ptr<Document> FromMemory(std::string name, std::vector<uint8_t> bytes);
  // A document over any input: read at offsets when it is seekable and
  // knows its size, streamed otherwise.
  static std::unique_ptr<Document> FromInput(std::string name,
                                             std::unique_ptr<sys::InputFile> input,
                                             std::string *error);
  ~Document();

  const std::string &name() const { return name_; }
  // The size in bytes; 0 when it is not known (streamed input longer than
  // kHeadSize).
  int64_t size() const { return size_; }
  bool sizeKnown() const { return sizeKnown_; }

  // Up to `count` bytes at `offset`: the bytes stored, 0 at or beyond the
  // end, -1 on an error (described by lastError()): a failed read, a file
  // that ends before its size (it was cut while read), or an offset of
  // streamed input that is no longer kept.
  int64_t ReadAt(int64_t offset, void *buffer, size_t count);
  const std::string &lastError() const { return error_; }

  // Whether the document has bytes at or after `offset` (streamed input is
  // read on to tell). False after an error.
  bool HasBytesAt(int64_t offset);

 private:
  struct Block {
    int64_t start = 0;
    size_t length = 0;
    std::unique_ptr<uint8_t[]> data;
  };

  Document() = default;
  static std::unique_ptr<Document> Streamed(std::string name, std::unique_ptr<sys::InputFile> input,
                                            std::string *error);
  bool Fail(const std::string &message);
  // Fills the older block with the bytes at `offset` (files) or with the
  // next bytes of the stream (streamed input). False at the end or on an
  // error.
  bool FillAt(int64_t offset);
  bool Pull();
  bool ReadHead();

  std::string name_;
  std::unique_ptr<sys::InputFile> file_;  // null: the bytes are in memory
  bool streamed_ = false;
  std::vector<uint8_t> bytes_;  // memory documents, or the head of streamed input
  int64_t size_ = 0;
  bool sizeKnown_ = true;
  int64_t pulled_ = 0;  // streamed input: bytes read from it so far
  bool ended_ = false;  // streamed input: its end was reached
  Block blocks_[2];
  int newer_ = 0;  // the block filled last
  std::string error_;
};

}  // namespace tqhost

#endif  // TQ_HOST_REFERENCE_DOCUMENT_H
