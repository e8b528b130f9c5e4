#include "CorvaneCore/Mic/MicJitterBuffer.h"

#include <algorithm>

namespace corvane {

void MicJitterBuffer::push(const uint8_t* bytes, std::size_t size) {
  if (!bytes || size < 2) return;
  const int64_t samples = static_cast<int64_t>(size / 2);
  const int64_t skipped = std::max<int64_t>(0, samples - capacityFrames);
  float* ring = storage_.data();
  for (int64_t i = skipped; i < samples; ++i) {
    const auto lo = static_cast<uint16_t>(bytes[2 * i]);
    const auto hi = static_cast<uint16_t>(bytes[2 * i + 1]);
    const auto value = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
    if (count_ == capacityFrames) {
      head_ = (head_ + 1) % capacityFrames;
      ++droppedFrames_;
      --count_;
    }
    ring[(head_ + count_) % capacityFrames] = static_cast<float>(value / 32767.0);
    ++count_;
  }
  droppedFrames_ += skipped;
  if (count_ > ceilingFrames) {
    const int64_t excess = count_ - primeFrames;
    head_ = (head_ + excess) % capacityFrames;
    count_ = primeFrames;
    droppedFrames_ += excess;
  }
}

void MicJitterBuffer::pull(std::span<float> out) {
  const auto m = static_cast<int64_t>(out.size());
  if (m == 0) return;
  if (!isPrimed_ && count_ < primeFrames) {
    std::fill(out.begin(), out.end(), 0.0f);
    return;
  }
  isPrimed_ = true;
  const int64_t k = std::min(m, count_);
  const float* ring = storage_.data();
  // At most two runs: to the ring's end, then from its start.
  const int64_t first = std::min(k, capacityFrames - head_);
  std::copy(ring + head_, ring + head_ + first, out.data());
  std::copy(ring, ring + (k - first), out.data() + first);
  std::fill(out.data() + k, out.data() + m, 0.0f);
  head_ = (head_ + k) % capacityFrames;
  count_ -= k;
  if (k < m) {
    isPrimed_ = false;
    ++underruns_;
  }
}

void MicJitterBuffer::reset() {
  head_ = 0;
  count_ = 0;
  isPrimed_ = false;
}

}  // namespace corvane
