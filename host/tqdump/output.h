// output.h - where tqdump writes: straight to a stream, or, while a worker
// converts a file ahead of its turn, into a held output that is printed
// when the file's turn comes; and the progress bar.
//
// Every write to standard output is checked. The first that fails (a full
// disk, a closed pipe) marks the output failed: conversions stop, and
// tqdump says why and exits 1.
#ifndef TQ_HOST_TQDUMP_OUTPUT_H
#define TQ_HOST_TQDUMP_OUTPUT_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tqdump {

// The state of standard output, shared by everything that writes to it.
class OutputState {
 public:
  // Writes to `stream`, noting the first failure when `checked`.
  bool Write(std::FILE *stream, const char *data, size_t size, bool checked);
  // Flushes `stream`, noting a failure when `checked`.
  bool Flush(std::FILE *stream, bool checked);
  // Marks the output failed, for a reason of the caller's.
  void Fail(const std::string &message);
  bool failed() const { return failed_.load(std::memory_order_relaxed); }
  // "write error: No space left on device"
  std::string failure() const;

 private:
  void Note(int error);
  std::atomic<bool> failed_{false};
  mutable std::mutex mutex_;
  std::string failure_;
};

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Write(const char *data, size_t size) = 0;
  void Write(const std::string &text) { Write(text.data(), text.size()); }
  // Whether writing has failed; the conversion stops then.
  virtual bool failed() const { return false; }
};

// A progress bar on stderr, driven by percentDone. It shows only for
// documents that take a while (half a second), redraws at most ten times a
// second, and is taken off the line before anything else is written to
// the terminal.
class ProgressBar {
 public:
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  void Start(const std::string &name);
  void Update(int32_t percent);
  // Takes the bar off the terminal line; the next Update draws it again.
  void Hide();

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  bool shown_ = false;
  std::string name_;
  Clock::time_point started_{};
  Clock::time_point drawn_{};
};

class FileSink final : public Sink {
 public:
  // `progress` may be null. When given, the stream shares the terminal with
  // the bar, which is hidden before each write. Writes to a `checked`
  // stream note their failures in `state`.
  FileSink(std::FILE *stream, OutputState *state, bool checked, ProgressBar *progress)
      : stream_(stream), state_(state), checked_(checked), progress_(progress) {}
  void Write(const char *data, size_t size) override;
  using Sink::Write;
  bool failed() const override { return state_->failed(); }

 private:
  std::FILE *stream_;
  OutputState *state_;
  bool checked_;
  ProgressBar *progress_;
};

// The output of files converted by several workers, printed in file
// order. The file at the head of the order writes straight through; every
// other file's output is held, in memory up to kHoldInMemory bytes per
// stream and in a temporary file beyond that, and printed when its turn
// comes. Workers take the files in batches and run at most `ahead` files
// beyond the head, so that what is held stays bounded however many files
// there are. The worker that
// finishes the head file prints the files after it that are done, so
// nobody is woken for each document.
class OrderedOutput {
 public:
  static constexpr size_t kHoldInMemory = size_t{256} * 1024;

  OrderedOutput(size_t files, size_t ahead, OutputState *state);
  ~OrderedOutput();
  OrderedOutput(const OrderedOutput &) = delete;
  OrderedOutput &operator=(const OrderedOutput &) = delete;

  // Waits until files up to `last` may be converted. False when the output
  // has failed and nothing more should be done.
  bool WaitForTurn(size_t last);
  Sink *out(size_t index);
  Sink *err(size_t index);
  // Files `first` to `end` (not included) are done; prints what is due.
  // One lock round for the whole batch.
  void Finish(size_t first, size_t end);

 private:
  struct Held;
  struct Slot;
  class SlotSink;

  void Advance();  // with mutex_ held

  OutputState *state_;
  size_t ahead_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::mutex mutex_;
  std::condition_variable turn_;
  size_t head_ = 0;
  int waiting_ = 0;
};

}  // namespace tqdump

#endif  // TQ_HOST_TQDUMP_OUTPUT_H
