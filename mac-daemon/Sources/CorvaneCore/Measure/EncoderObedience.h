#pragma once
// How far an encoder overshoots the bitrate it is asked for, and the correction
// factor (0.5 … 1) that makes its real output land on a tab's budget.
#include <cstdint>
#include <optional>
#include <string>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Measure/TrailingList.h"

namespace corvane {

struct EncoderObedience {
  struct Sample {
    HostClock::time_point at{};
    int64_t bits = 0;
    int64_t requestedBps = 0;
    bool operator==(const Sample&) const = default;
  };

  TrailingList<Sample> samples;  // delta frames of the last 2 s, oldest first
  double factor = 1.0;
  std::optional<HostClock::time_point> steppedAt;

  static constexpr double window = 2.0;
  static constexpr double minimumCover = 1.0;
  static constexpr double floor = 0.5;
  static constexpr double ceiling = 1.0;
  static constexpr double deadband = 0.05;
  static constexpr double riseStep = 0.05;
  static constexpr double step = 0.5;
  static constexpr double logSpacing = 1.0;

  EncoderObedience noting(int64_t bytes, bool keyframe, int64_t requestedBps, HostClock::time_point at) const& {
    EncoderObedience o = *this;
    o.note(bytes, keyframe, requestedBps, at);
    return o;
  }
  EncoderObedience noting(int64_t bytes, bool keyframe, int64_t requestedBps, HostClock::time_point at) && {
    note(bytes, keyframe, requestedBps, at);
    return std::move(*this);
  }

  // The bitrate to ask of the encoder for `target`, never below `minimum` unless the target is.
  int64_t bitrate(int64_t target, int64_t minimum) const;
  // "auto: aba 3 · obediência 0.80 · pedido 3200 kbps"
  static std::string line(int64_t tab, double factor, int64_t askedBps);

  bool operator==(const EncoderObedience&) const = default;

 private:
  void note(int64_t bytes, bool keyframe, int64_t requestedBps, HostClock::time_point at);
  std::optional<double> measurement(HostClock::time_point at) const;
};

}  // namespace corvane
