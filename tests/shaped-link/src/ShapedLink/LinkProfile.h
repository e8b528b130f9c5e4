#pragma once
// The links the harness shapes: rate, round trip, loss and bottleneck buffer.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shaped {

struct LinkProfile {
  std::string name;
  int64_t rateBitsPerSecond = 0;
  std::chrono::milliseconds roundTrip{0};
  double loss = 0;  // probability that a packet is dropped, each direction
  std::chrono::milliseconds buffer{0};  // the bottleneck's queue, in time at the rate

  // wifi, far, cellular.
  static const std::vector<LinkProfile>& all();
  static std::optional<LinkProfile> named(const std::string& name);
  // The queue at the rate, in bytes.
  int64_t bufferBytes() const { return rateBitsPerSecond / 8 * buffer.count() / 1000; }
};

}  // namespace shaped
