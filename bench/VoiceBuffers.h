#pragma once
// Microphone audio for the voice benchmarks: ten different 4,096-frame mono
// buffers at 48 kHz of a voice-like mix of tones, cycled through.
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "platform/AudioEngine.h"

namespace voicebench {

constexpr std::size_t kFrames = 4096;
constexpr double kRate = 48'000;

inline std::vector<platform::AudioBuffer> buffers() {
  std::vector<platform::AudioBuffer> out;
  std::size_t t = 0;
  for (int b = 0; b < 10; ++b) {
    platform::AudioBuffer buffer{{kRate, 1}, {std::vector<float>(kFrames)}};
    for (auto& s : buffer.channels[0]) {
      double x = double(t++) / kRate;
      s = float(0.3 * std::sin(2 * std::numbers::pi * 220 * x) + 0.1 * std::sin(2 * std::numbers::pi * 1870 * x));
    }
    out.push_back(std::move(buffer));
  }
  return out;
}

}  // namespace voicebench
