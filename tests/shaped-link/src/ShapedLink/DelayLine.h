#pragma once
// The pure parts of the shaped link: a delay line that holds each packet (or
// chunk of a byte stream) for a fixed time and drops some with a seeded
// generator, and a token bucket with a bounded buffer for the loopback relay.
// Neither reads a clock: the caller hands in `now`.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace shaped {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// A seeded stream of drop decisions: the same seed drops the same packets.
class LossDraw {
 public:
  LossDraw(double probability, uint64_t seed) : probability_(probability), state_(seed) {}
  bool drops();

 private:
  double probability_;
  uint64_t state_;
};

class DelayLine {
 public:
  DelayLine(Clock::duration delay, double loss, uint64_t seed) : delay_(delay), loss_(loss, seed) {}

  // Takes a packet that came in at `now`; false when it was dropped.
  bool push(Bytes packet, Clock::time_point now);
  // The packets due at `now` (came in at `now - delay` or earlier), in the order they came.
  std::vector<Bytes> due(Clock::time_point now);
  // When the next packet falls due; nothing when none is held.
  std::optional<Clock::time_point> nextDue() const;
  std::size_t held() const { return queue_.size(); }
  int64_t dropped() const { return dropped_; }

 private:
  struct Held {
    Clock::time_point dueAt;
    Bytes packet;
  };
  Clock::duration delay_;
  LossDraw loss_;
  std::deque<Held> queue_;
  int64_t dropped_ = 0;
};

// A token bucket in front of a bounded buffer, for a byte stream: bytes enter
// while the buffer has room and leave no faster than the rate allows, in
// bursts of at most `burst` bytes.
class ByteBucket {
 public:
  ByteBucket(int64_t bytesPerSecond, int64_t burst, int64_t capacity, Clock::time_point start)
      : rate_(bytesPerSecond), burst_(burst), capacity_(capacity), tokens_(double(burst)), at_(start) {}

  int64_t room() const { return capacity_ - queued_; }
  // Puts up to `n` bytes in the buffer; how many went in.
  int64_t admit(int64_t n);
  // How many queued bytes may leave at `now`; they are taken out of the buffer.
  int64_t release(Clock::time_point now);
  // When the next queued byte may leave; nothing while the buffer is empty.
  std::optional<Clock::time_point> nextRelease(Clock::time_point now) const;
  int64_t queued() const { return queued_; }
  // Halves (or otherwise changes) the rate from `now` on.
  void setRate(int64_t bytesPerSecond, Clock::time_point now);

 private:
  void refill(Clock::time_point now);
  int64_t rate_, burst_, capacity_;
  double tokens_;
  Clock::time_point at_;
  int64_t queued_ = 0;
};

}  // namespace shaped
