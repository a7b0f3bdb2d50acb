// output.cpp - checked writes, held output in file order, and the progress
// bar.
#include "tqdump/output.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tqdump {
namespace {

constexpr int kBarWidth = 30;
constexpr auto kShowAfter = std::chrono::milliseconds(500);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// A temporary file, open for writing and reading back, that goes away when
// it is closed (or the process ends): in TMPDIR, else /tmp, as other tools
// put theirs; on Windows in the directory GetTempPath names (TMP, TEMP).
// Null with a reason that names the directory.
std::FILE *OpenTemporaryFile(std::string *error) {
#if defined(_WIN32)
  wchar_t directory[MAX_PATH + 1];
  wchar_t path[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, directory);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(directory, L"tqd", 0, path) == 0) {
    *error =
        "cannot create a temporary file (Windows error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  // "D": deleted when closed.
  std::FILE *file = _wfopen(path, L"w+bD");
  if (file == nullptr) {
    *error = std::string("cannot open a temporary file: ") + std::strerror(errno);
    DeleteFileW(path);
  }
  return file;
#else
  const char *tmpdir = std::getenv("TMPDIR");
  std::string directory = tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  std::string path = directory + "/tqdump-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    *error = "cannot create a temporary file in " + directory + ": " + std::strerror(errno);
    return nullptr;
  }
  unlink(path.c_str());
  std::FILE *file = fdopen(fd, "w+b");
  if (file == nullptr) {
    *error = "cannot open a temporary file in " + directory + ": " + std::strerror(errno);
    close(fd);
  }
  return file;
#endif
}

}  // namespace

// --- OutputState -----------------------------------------------------------

void OutputState::Note(int error) {
  Fail(std::string("write error: ") + std::strerror(error != 0 ? error : EIO));
}

void OutputState::Fail(const std::string &message) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed_.load()) return;
  failure_ = message;
  failed_.store(true);
}

std::string OutputState::failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

bool OutputState::Write(std::FILE *stream, const char *data, size_t size, bool checked) {
  if (checked && failed()) return false;
  errno = 0;
  if (std::fwrite(data, 1, size, stream) == size) return true;
  if (checked) Note(errno);
  return false;
}

bool OutputState::Flush(std::FILE *stream, bool checked) {
  errno = 0;
  if (std::fflush(stream) == 0 && !std::ferror(stream)) return true;
  if (checked) Note(errno);
  return false;
}

// --- FileSink --------------------------------------------------------------

void FileSink::Write(const char *data, size_t size) {
  if (progress_ == nullptr) {
    state_->Write(stream_, data, size, checked_);
    return;
  }
  // The bar shares the terminal: the text must be out before it returns.
  progress_->Hide();
  if (state_->Write(stream_, data, size, checked_)) state_->Flush(stream_, checked_);
}

// --- OrderedOutput ---------------------------------------------------------

// One stream's output of a file that is not yet printed.
struct OrderedOutput::Held {
  std::string memory;
  std::FILE *spill = nullptr;  // everything beyond kHoldInMemory, once needed

  ~Held() {
    if (spill != nullptr) std::fclose(spill);
  }

  // False when a temporary file is needed and cannot be had.
  bool Append(const char *data, size_t size, std::string *error) {
    if (spill == nullptr && memory.size() + size <= kHoldInMemory) {
      memory.append(data, size);
      return true;
    }
    if (spill == nullptr) {
      spill = OpenTemporaryFile(error);
      if (spill == nullptr) return false;
      if (std::fwrite(memory.data(), 1, memory.size(), spill) != memory.size()) {
        *error = std::string("cannot write a temporary file: ") + std::strerror(errno);
        return false;
      }
      std::string().swap(memory);
    }
    if (std::fwrite(data, 1, size, spill) != size) {
      *error = std::string("cannot write a temporary file: ") + std::strerror(errno);
      return false;
    }
    return true;
  }

  // Prints what is held to `stream` and lets it go.
  void Print(std::FILE *stream, OutputState *state, bool checked) {
    if (spill != nullptr) {
      std::rewind(spill);
      char block[65536];
      for (size_t got; (got = std::fread(block, 1, sizeof block, spill)) > 0;) {
        if (!state->Write(stream, block, got, checked)) break;
      }
      std::fclose(spill);
      spill = nullptr;
    }
    if (!memory.empty()) state->Write(stream, memory.data(), memory.size(), checked);
    std::string().swap(memory);
  }
};

struct OrderedOutput::Slot {
  std::mutex mutex;
  bool direct = false;  // the head of the order: writes go straight out
  bool done = false;    // guarded by OrderedOutput::mutex_
  Held held[2];         // standard output, standard error
  std::unique_ptr<SlotSink> sinks[2];
};

class OrderedOutput::SlotSink final : public Sink {
 public:
  SlotSink(OrderedOutput *owner, Slot *slot, int channel)
      : owner_(owner), slot_(slot), channel_(channel) {}

  void Write(const char *data, size_t size) override {
    std::FILE *stream = channel_ == 0 ? stdout : stderr;
    std::unique_lock<std::mutex> lock(slot_->mutex);
    if (slot_->direct) {
      lock.unlock();
      owner_->state_->Write(stream, data, size, channel_ == 0);
      return;
    }
    std::string error;
    // Without a place to hold it the output cannot stay in order: that is
    // a failure of the output like any other.
    if (!slot_->held[channel_].Append(data, size, &error)) owner_->state_->Fail(error);
  }
  using Sink::Write;
  bool failed() const override { return owner_->state_->failed(); }

 private:
  OrderedOutput *owner_;
  Slot *slot_;
  int channel_;
};

OrderedOutput::OrderedOutput(size_t files, size_t ahead, OutputState *state)
    : state_(state), ahead_(ahead < 1 ? 1 : ahead) {
  slots_.reserve(files);
  for (size_t i = 0; i < files; ++i) {
    slots_.push_back(std::make_unique<Slot>());
    for (int channel = 0; channel < 2; ++channel) {
      slots_[i]->sinks[channel] = std::make_unique<SlotSink>(this, slots_[i].get(), channel);
    }
  }
  if (files > 0) slots_[0]->direct = true;
}

OrderedOutput::~OrderedOutput() = default;

Sink *OrderedOutput::out(size_t index) { return slots_[index]->sinks[0].get(); }
Sink *OrderedOutput::err(size_t index) { return slots_[index]->sinks[1].get(); }

bool OrderedOutput::WaitForTurn(size_t last) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (last >= head_ + ahead_) {
    ++waiting_;
    turn_.wait(lock, [&] { return last < head_ + ahead_ || state_->failed(); });
    --waiting_;
  }
  return !state_->failed();
}

void OrderedOutput::Finish(size_t first, size_t end) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t index = first; index < end; ++index) slots_[index]->done = true;
  if (first <= head_ && head_ < end) Advance();
}

void OrderedOutput::Advance() {
  const size_t before = head_;
  while (head_ < slots_.size() && slots_[head_]->done) {
    // The head is done and printed; the next file's turn comes.
    slots_[head_].reset();
    if (++head_ == slots_.size()) break;
    Slot &next = *slots_[head_];
    std::lock_guard<std::mutex> lock(next.mutex);
    next.held[0].Print(stdout, state_, true);
    next.held[1].Print(stderr, state_, false);
    next.direct = true;
  }
  // Only workers that ran too far ahead wait; nobody else is woken.
  if (waiting_ > 0 && (head_ != before || state_->failed())) turn_.notify_all();
}

// --- ProgressBar -----------------------------------------------------------

void ProgressBar::Start(const std::string &name) {
  Hide();
  name_ = name;
  started_ = Clock::now();
  drawn_ = started_;
}

void ProgressBar::Update(int32_t percent) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  if (now - started_ < kShowAfter || (shown_ && now - drawn_ < kRedrawEvery)) return;
  const int32_t shown = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  const int filled = static_cast<int>(shown * kBarWidth / 100);
  std::string bar = "\r[";
  bar.append(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), ' ');
  bar += "] " + std::to_string(shown) + "% " + name_;
  if (bar.size() > 79) bar.resize(79);
  std::fputs(bar.c_str(), stderr);
  std::fflush(stderr);
  shown_ = true;
  drawn_ = now;
}

void ProgressBar::Hide() {
  if (!shown_) return;
  std::fputs("\r", stderr);
  std::fputs(std::string(79, ' ').c_str(), stderr);
  std::fputs("\r", stderr);
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace tqdump
