#pragma once
// Between the network's pace and the audio clock's: 16-bit samples collected
// as they arrive, playback held back until 40 ms have built up, 32-bit floats
// handed out on demand, silence when dry, and the oldest samples thrown away
// when more than 200 ms pile up. One channel at 48 kHz. No lock of its own;
// `pull` never allocates (it runs on the audio device's real-time thread).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvane {

class MicJitterBuffer {
 public:
  static constexpr int64_t primeFrames = 1920;
  static constexpr int64_t ceilingFrames = 9600;
  static constexpr int64_t capacityFrames = 48000;

  MicJitterBuffer() : storage_(static_cast<std::size_t>(capacityFrames), 0.0f) {}

  // Signed 16-bit little-endian samples; a trailing odd byte is ignored.
  void push(const std::vector<uint8_t>& pcm16) { push(pcm16.data(), pcm16.size()); }
  void push(const uint8_t* bytes, std::size_t count);
  // Fills every slot, from the buffer or with silence.
  void pull(std::span<float> out);
  // Empties the buffer; the counters keep their values.
  void reset();

  int64_t count() const { return count_; }
  bool isPrimed() const { return isPrimed_; }
  int64_t underruns() const { return underruns_; }
  int64_t droppedFrames() const { return droppedFrames_; }

 private:
  std::vector<float> storage_;
  int64_t head_ = 0;
  int64_t count_ = 0;
  bool isPrimed_ = false;
  int64_t underruns_ = 0;
  int64_t droppedFrames_ = 0;
};

}  // namespace corvane
