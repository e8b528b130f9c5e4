#pragma once
// The last 30 seconds of microphone audio sent to the realtime service, so
// that the owner gate can cut a turn out of it by the service's own
// milliseconds. Written from the capture thread, read on the main one.
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace tethra {

class SentAudio {
 public:
  static constexpr int64_t sampleRate = 24'000;
  static constexpr int64_t samplesPerMs = 24;
  static constexpr int64_t liveCapacity = 720'000;  // 30 s

  explicit SentAudio(int64_t capacity = liveCapacity) : capacity_(capacity) {}

  // 16-bit little-endian samples; an odd last byte is ignored. Trims to
  // `capacity` once a whole second beyond it has gathered.
  void append(std::span<const uint8_t> pcm16);
  // The samples from `fromMs` to `toMs` of the session's sent audio; none
  // when the range is empty, negative or already dropped.
  std::optional<std::vector<int16_t>> slice(int64_t fromMs, int64_t toMs) const;
  // Everything sent so far, in milliseconds (samples * 1000 / 24,000).
  int64_t endMs() const;
  // Empties the record and starts counting from sample 0 again.
  void reset();

  int64_t capacity() const { return capacity_; }
  int64_t firstSample() const;
  int64_t count() const;

 private:
  const int64_t capacity_;
  mutable std::mutex mutex_;
  std::vector<int16_t> samples_;
  int64_t firstSample_ = 0;
};

}  // namespace tethra
