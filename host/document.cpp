// document.cpp - files and memory as documents.
#include "document.h"

#include <cstring>

namespace tqhost {
namespace {

// Reads `file` from its start to its end.
bool ReadWhole(sys::InputFile &file, std::vector<uint8_t> *bytes, std::string *error) {
  uint8_t block[65536];
  int64_t offset = 0;
  for (;;) {
    // A read may return less than a full block, so the offset advances by what arrived and only 0
    // counts as the end.
    const int64_t got = file.ReadAt(offset, block, sizeof block);
    if (got == 0) return true;
    if (got < 0) {
      *error = "read failed: " + file.lastError();
      return false;
    }
    bytes->insert(bytes->end(), block, block + got);
    offset += got;
  }
}

}  // namespace

std::unique_ptr<Document> Document::OpenFile(const std::string &path, std::string *error) {
  std::unique_ptr<sys::InputFile> file = sys::InputFile::Open(path, error);
  if (file == nullptr) return nullptr;
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<Document> document(new Document);
  document->name_ = path;
  // A file reporting size 0 is read through rather than believed. A truly empty one ends up in
  // memory with size 0.
  if (file->seekable() && file->size() > 0) {
    document->size_ = file->size();
    document->file_ = std::move(file);
    return document;
  }
  // From here the bytes are held in memory and file_ stays null, which is how ReadAt and lastError
  // tell the two kinds apart. The opened file is released on return.
  if (!ReadWhole(*file, &document->bytes_, error)) return nullptr;
  document->size_ = static_cast<int64_t>(document->bytes_.size());
  return document;
}

std::unique_ptr<Document> Document::FromStandardInput(std::string *error) {
  std::vector<uint8_t> bytes;
  if (!sys::ReadStandardInput(&bytes, error)) return nullptr;
  return FromMemory("-", std::move(bytes));
}

std::unique_ptr<Document> Document::FromMemory(std::string name, std::vector<uint8_t> bytes) {
  std::unique_ptr<Document> document(new Document);
  document->name_ = std::move(name);
  document->bytes_ = std::move(bytes);
  document->size_ = static_cast<int64_t>(document->bytes_.size());
  return document;
}

int64_t Document::ReadAt(int64_t offset, void *buffer, size_t count) {
  if (offset < 0 || offset >= size_ || count == 0) return 0;
  // The check above guarantees a positive difference. With size 10, offset 8 and count 4, left is
  // 2 and only 2 bytes are asked for.
  const auto left = static_cast<uint64_t>(size_ - offset);
  const size_t n = left < count ? static_cast<size_t>(left) : count;
  // A short count or an error from the file goes to the caller unchanged.
  if (file_ != nullptr) return file_->ReadAt(offset, buffer, n);
  std::memcpy(buffer, bytes_.data() + offset, n);
  return static_cast<int64_t>(n);
}

std::string Document::lastError() const { return file_ != nullptr ? file_->lastError() : ""; }

}  // namespace tqhost
