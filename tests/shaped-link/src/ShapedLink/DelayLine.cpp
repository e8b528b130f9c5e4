#include "ShapedLink/DelayLine.h"

#include <algorithm>
#include <cmath>

namespace shaped {

bool LossDraw::drops() {
  if (probability_ <= 0) return false;
  // splitmix64: small, seedable, and the same on every machine.
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return double(z >> 11) * 0x1.0p-53 < probability_;
}

bool DelayLine::push(Bytes packet, Clock::time_point now) {
  if (loss_.drops()) {
    ++dropped_;
    return false;
  }
  // One delay for all keeps the order: each packet is due no earlier than the one before.
  auto dueAt = now + delay_;
  if (!queue_.empty()) dueAt = std::max(dueAt, queue_.back().dueAt);
  queue_.push_back({dueAt, std::move(packet)});
  return true;
}

std::vector<Bytes> DelayLine::due(Clock::time_point now) {
  std::vector<Bytes> out;
  while (!queue_.empty() && queue_.front().dueAt <= now) {
    out.push_back(std::move(queue_.front().packet));
    queue_.pop_front();
  }
  return out;
}

std::optional<Clock::time_point> DelayLine::nextDue() const {
  if (queue_.empty()) return std::nullopt;
  return queue_.front().dueAt;
}

int64_t ByteBucket::admit(int64_t n) {
  const int64_t taken = std::clamp<int64_t>(n, 0, room());
  queued_ += taken;
  return taken;
}

void ByteBucket::refill(Clock::time_point now) {
  if (now <= at_) return;
  const double seconds = std::chrono::duration<double>(now - at_).count();
  tokens_ = std::min(double(burst_), tokens_ + seconds * double(rate_));
  at_ = now;
}

int64_t ByteBucket::release(Clock::time_point now) {
  refill(now);
  const int64_t out = std::min<int64_t>(queued_, int64_t(std::floor(tokens_)));
  tokens_ -= double(out);
  queued_ -= out;
  return out;
}

std::optional<Clock::time_point> ByteBucket::nextRelease(Clock::time_point now) const {
  if (queued_ == 0) return std::nullopt;
  const double have = std::min(double(burst_), tokens_ + std::max(0.0, std::chrono::duration<double>(now - at_).count()) * double(rate_));
  if (have >= 1) return now;
  const auto wait = std::chrono::duration<double>((1 - have) / double(rate_));
  return now + std::chrono::ceil<Clock::duration>(wait);
}

void ByteBucket::setRate(int64_t bytesPerSecond, Clock::time_point now) {
  refill(now);
  rate_ = bytesPerSecond;
}

}  // namespace shaped
