// output.h - where tqdump writes: straight to a stream, or into memory
// while a worker converts a file ahead of its turn; and the progress bar.
#ifndef TQ_HOST_TQDUMP_OUTPUT_H
#define TQ_HOST_TQDUMP_OUTPUT_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tqdump {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Write(const char *data, size_t size) = 0;
  void Write(const std::string &text) { Write(text.data(), text.size()); }
};

class StringSink final : public Sink {
 public:
  void Write(const char *data, size_t size) override { text.append(data, size); }
  using Sink::Write;
  std::string text;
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
  // the bar, which is hidden before each write.
  FileSink(std::FILE *stream, ProgressBar *progress) : stream_(stream), progress_(progress) {}
  void Write(const char *data, size_t size) override;
  using Sink::Write;

 private:
  std::FILE *stream_;
  ProgressBar *progress_;
};

}  // namespace tqdump

#endif  // TQ_HOST_TQDUMP_OUTPUT_H
