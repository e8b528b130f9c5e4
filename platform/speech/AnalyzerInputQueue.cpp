#include "platform/SpeechTranscription.h"

namespace platform {

bool AnalyzerInputQueue::yield(AudioBuffer buffer) {
  std::shared_ptr<std::function<void()>> ready;
  {
    std::lock_guard g(lock_);
    if (finished_) return false;
    buffers_.push_back(std::move(buffer));
    ready = ready_;
  }
  if (ready && *ready) (*ready)();
  return true;
}

void AnalyzerInputQueue::finish() {
  std::shared_ptr<std::function<void()>> ready;
  {
    std::lock_guard g(lock_);
    if (finished_) return;
    finished_ = true;
    ready = ready_;
  }
  if (ready && *ready) (*ready)();
}

std::optional<AudioBuffer> AnalyzerInputQueue::next() {
  std::lock_guard g(lock_);
  if (buffers_.empty()) return std::nullopt;
  auto b = std::move(buffers_.front());
  buffers_.pop_front();
  return b;
}

bool AnalyzerInputQueue::drained() const {
  std::lock_guard g(lock_);
  return finished_ && buffers_.empty();
}

void AnalyzerInputQueue::onReady(std::function<void()> ready) {
  std::lock_guard g(lock_);
  ready_ = std::make_shared<std::function<void()>>(std::move(ready));
}

}  // namespace platform
