// output.cpp - writing to streams, and drawing the progress bar.
#include "output.h"

namespace tqdump {
namespace {

constexpr int kBarWidth = 30;
constexpr auto kShowAfter = std::chrono::milliseconds(500);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

}  // namespace

void FileSink::Write(const char *data, size_t size) {
  if (progress_ == nullptr) {
    std::fwrite(data, 1, size, stream_);
    return;
  }
  // The bar shares the terminal: the text must be out before it returns.
  progress_->Hide();
  std::fwrite(data, 1, size, stream_);
  std::fflush(stream_);
}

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
