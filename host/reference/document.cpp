// document.cpp - files, streamed input and memory as documents.
#include "reference/document.h"

#include <cstring>

namespace tqhost {
namespace {

// Reads into `buffer` until `count` bytes are there, the input ends or a
// read fails: the bytes read, or -1 on a failure.
int64_t ReadFull(sys::InputFile &file, int64_t offset, uint8_t *buffer, size_t count) {
  // A single ReadAt may return fewer bytes than asked, as pipes do, so a short total here means
  // the end of input. Callers rely on that. A failure after some bytes still gives -1.
  size_t total = 0;
  while (total < count) {
    const int64_t got =
        file.ReadAt(offset + static_cast<int64_t>(total), buffer + total, count - total);
    if (got < 0) return -1;
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(total);
}

}  // namespace

Document::~Document() = default;

std::unique_ptr<Document> Document::OpenFile(const std::string &path, std::string *error) {
  std::unique_ptr<sys::InputFile> file = sys::InputFile::Open(path, error);
  if (file == nullptr) return nullptr;
  return FromInput(path, std::move(file), error);
}

std::unique_ptr<Document> Document::FromStandardInput(std::string *error) {
  return Streamed("-", sys::InputFile::StandardInput(), error);
}

std::unique_ptr<Document> Document::FromInput(std::string name,
                                              std::unique_ptr<sys::InputFile> input,
                                              std::string *error) {
  // An empty file also lands here. Its head comes back with 0 bytes, so it ends as a document of
  // known size 0.
  if (!input->seekable() || input->size() <= 0)
    return Streamed(std::move(name), std::move(input), error);
  std::unique_ptr<Document> document(new Document);
  document->name_ = std::move(name);
  document->size_ = input->size();
  document->file_ = std::move(input);
  return document;
}

std::unique_ptr<Document> Document::Streamed(std::string name,
                                             std::unique_ptr<sys::InputFile> input,
                                             std::string *error) {
  std::unique_ptr<Document> document(new Document);
  document->name_ = std::move(name);
  document->file_ = std::move(input);
  document->streamed_ = true;
  // The head is read before anyone sees the document, so size() and sizeKnown() are settled from
  // the start.
  if (!document->ReadHead()) {
    *error = document->error_;
    return nullptr;
  }
  return document;
}

std::unique_ptr<Document> Document::FromMemory(std::string name, std::vector<uint8_t> bytes) {
  std::unique_ptr<Document> document(new Document);
  document->name_ = std::move(name);
  document->bytes_ = std::move(bytes);
  document->size_ = static_cast<int64_t>(document->bytes_.size());
  return document;
}

bool Document::Fail(const std::string &message) {
  // The first message stays, and it is final: ReadAt, HasBytesAt and Pull all refuse once error_
  // is set.
  if (error_.empty()) error_ = message;
  return false;
}

bool Document::ReadHead() {
  bytes_.resize(kHeadSize);
  const int64_t got = ReadFull(*file_, 0, bytes_.data(), kHeadSize);
  if (got < 0) return Fail("read failed: " + file_->lastError());
  bytes_.resize(static_cast<size_t>(got));
  bytes_.shrink_to_fit();
  pulled_ = got;
  // Input of exactly kHeadSize bytes counts as unknown in size, since its end shows only when the
  // next Pull gets nothing.
  if (static_cast<size_t>(got) < kHeadSize) {
    ended_ = true;
    size_ = got;
  } else {
    sizeKnown_ = false;
  }
  return true;
}

bool Document::Pull() {
  if (ended_ || !error_.empty()) return false;
  // The older block is overwritten, so the newest one survives for a short seek back. If the read
  // fails, its stale start and length do no harm, because error_ stops further reads.
  Block &block = blocks_[1 - newer_];
  if (block.data == nullptr) block.data.reset(new uint8_t[kBlockSize]);
  const int64_t got = ReadFull(*file_, pulled_, block.data.get(), kBlockSize);
  if (got < 0) return Fail("read failed: " + file_->lastError());
  // Set before the test for 0, so that input ending exactly on a block boundary is marked as ended
  // too.
  if (static_cast<size_t>(got) < kBlockSize) ended_ = true;
  if (got == 0) return false;
  block.start = pulled_;
  block.length = static_cast<size_t>(got);
  pulled_ += got;
  newer_ = 1 - newer_;
  return true;
}

bool Document::FillAt(int64_t offset) {
  if (streamed_) {
    // A jump ahead reads everything between. With a head of 1048576 bytes, offset 1600000 takes
    // three pulls, leaving blocks at 1310720 and 1572864; offset 1100000 is then lost.
    while (offset >= pulled_) {
      if (!Pull()) return false;
    }
    const Block &newest = blocks_[newer_];
    // The newest block ends at pulled_, and offset is below that here, so comparing starts is
    // enough.
    if (offset >= newest.start) return true;
    const Block &older = blocks_[1 - newer_];
    if (older.data != nullptr && offset >= older.start) return true;
    return Fail("the reader went back to byte " + std::to_string(offset) +
                " of streamed input, which is no longer kept (kept: the first " +
                std::to_string(bytes_.size()) + " bytes and the last " +
                std::to_string(kBlockSize * 2) + " read)");
  }
  Block &block = blocks_[1 - newer_];
  if (block.data == nullptr) block.data.reset(new uint8_t[kBlockSize]);
  const int64_t left = size_ - offset;
  // ReadAt calls only with offset below size_, so left is positive. Near the end the block
  // shrinks: size 300000 and offset 262144 give 37856 bytes.
  const size_t want =
      left < static_cast<int64_t>(kBlockSize) ? static_cast<size_t>(left) : kBlockSize;
  const int64_t got = ReadFull(*file_, offset, block.data.get(), want);
  if (got < 0) return Fail("read failed: " + file_->lastError());
  if (got == 0) {
    return Fail("the file ended at byte " + std::to_string(offset) + ", before its size of " +
                std::to_string(size_) + " bytes: it was cut while being read");
  }
  block.start = offset;
  block.length = static_cast<size_t>(got);
  newer_ = 1 - newer_;
  return true;
}

int64_t Document::ReadAt(int64_t offset, void *buffer, size_t count) {
  // An error left by an earlier call that returned partial bytes is reported here.
  if (!error_.empty()) return -1;
  if (offset < 0 || count == 0) return 0;
  if (sizeKnown_ && offset >= size_) return 0;
  auto *out = static_cast<uint8_t *>(buffer);
  size_t done = 0;
  while (done < count) {
    const int64_t at = offset + static_cast<int64_t>(done);
    if (sizeKnown_ && at >= size_) break;
    const uint8_t *from = nullptr;
    size_t available = 0;
    if (at < static_cast<int64_t>(bytes_.size())) {
      from = bytes_.data() + at;
      available = bytes_.size() - static_cast<size_t>(at);
    } else if (file_ == nullptr) {
      break;
    } else {
      // The first pass searches the blocks and fills one on a miss; the second finds the new
      // bytes. Plain end of a stream leaves `from` null without an error.
      for (int attempt = 0; attempt < 2 && from == nullptr; ++attempt) {
        for (const Block &block : blocks_) {
          if (block.data != nullptr && at >= block.start &&
              at < block.start + static_cast<int64_t>(block.length)) {
            from = block.data.get() + (at - block.start);
            available = block.length - static_cast<size_t>(at - block.start);
          }
        }
        if (from == nullptr && (attempt > 0 || !FillAt(at))) break;
      }
      if (from == nullptr) {
        // Bytes already copied are returned first; the next call gives the -1.
        if (!error_.empty() && done == 0) return -1;
        break;
      }
    }
    // One request may cross from the head into a block or between blocks, one piece per turn.
    const size_t n = available < count - done ? available : count - done;
    std::memcpy(out + done, from, n);
    done += n;
  }
  return static_cast<int64_t>(done);
}

bool Document::HasBytesAt(int64_t offset) {
  if (!error_.empty()) return false;
  if (sizeKnown_) return offset < size_;
  // Looking ahead replaces kept blocks, so a far offset can put earlier bytes beyond ReadAt's
  // reach.
  while (offset >= pulled_) {
    if (!Pull()) return false;
  }
  return true;
}

}  // namespace tqhost
