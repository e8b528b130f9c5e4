#include "TethraKit/Voice/SentAudio.h"

namespace tethra {

void SentAudio::append(std::span<const uint8_t> pcm16) {
  const std::size_t n = pcm16.size() / 2;
  if (n == 0) return;
  std::vector<int16_t> incoming(n);
  for (std::size_t i = 0; i < n; ++i)
    incoming[i] = int16_t(uint16_t(pcm16[2 * i]) | uint16_t(uint16_t(pcm16[2 * i + 1]) << 8));
  std::lock_guard lock(mutex_);
  samples_.insert(samples_.end(), incoming.begin(), incoming.end());
  const int64_t count = int64_t(samples_.size());
  if (count > capacity_ + sampleRate) {
    const int64_t drop = count - capacity_;
    samples_.erase(samples_.begin(), samples_.begin() + drop);
    firstSample_ += drop;
  }
}

std::optional<std::vector<int16_t>> SentAudio::slice(int64_t fromMs, int64_t toMs) const {
  if (fromMs < 0 || fromMs >= toMs) return std::nullopt;
  std::lock_guard lock(mutex_);
  const int64_t count = int64_t(samples_.size());
  const int64_t start = fromMs * samplesPerMs - firstSample_;
  const int64_t end = std::min(toMs * samplesPerMs, firstSample_ + count) - firstSample_;
  if (start < 0 || start >= end) return std::nullopt;
  return std::vector<int16_t>(samples_.begin() + start, samples_.begin() + end);
}

int64_t SentAudio::endMs() const {
  std::lock_guard lock(mutex_);
  return (firstSample_ + int64_t(samples_.size())) * 1000 / sampleRate;
}

void SentAudio::reset() {
  std::lock_guard lock(mutex_);
  samples_.clear();
  firstSample_ = 0;
}

int64_t SentAudio::firstSample() const {
  std::lock_guard lock(mutex_);
  return firstSample_;
}

int64_t SentAudio::count() const {
  std::lock_guard lock(mutex_);
  return int64_t(samples_.size());
}

}  // namespace tethra
