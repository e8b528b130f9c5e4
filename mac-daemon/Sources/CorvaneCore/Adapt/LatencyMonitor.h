#pragma once
// One viewer's recent round trips: its baseline (lowest lately), its smoothed recent round trip,
// and whether a round trip shows a bloated queue ("bloat"), an absolutely slow link ("abs") or
// nothing ("—"). A plain value; `monitor = std::move(monitor).recording(...)` reuses storage.
#include <optional>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct LatencyMonitor {
  struct Sample {
    double rtt = 0;  // seconds
    HostClock::time_point at{};
    bool operator==(const Sample&) const = default;
  };

  std::vector<Sample> samples;  // oldest first

  static constexpr std::size_t smoothing = 3;
  static constexpr std::size_t minimumSamples = 20;
  static constexpr double baselineWindow = 10;
  static constexpr double bloatFloor = 0.08;
  static constexpr double bloatFraction = 0.5;
  static constexpr double absoluteThreshold = 0.25;

  static constexpr std::string_view reasonBloat = "bloat";
  static constexpr std::string_view reasonAbsolute = "abs";
  static constexpr std::string_view reasonNone = "—";

  LatencyMonitor recording(double rtt, HostClock::time_point at) const& {
    LatencyMonitor m = *this; m.record(rtt, at); return m;
  }
  LatencyMonitor recording(double rtt, HostClock::time_point at) && { record(rtt, at); return std::move(*this); }

  std::optional<double> baseline() const;
  std::optional<double> recent() const;
  double bloat() const;
  bool isDelayed(double rtt) const { return reason(rtt) != reasonNone; }
  // The lateness rule for a round trip against a baseline (nothing: no samples yet).
  static std::string_view reason(std::optional<double> baseline, double rtt);
  static bool isDelayed(std::optional<double> baseline, double rtt) { return reason(baseline, rtt) != reasonNone; }
  bool isPressured() const;
  std::string_view pressureReason() const;

  bool operator==(const LatencyMonitor&) const = default;

 private:
  void record(double rtt, HostClock::time_point at);
  std::string_view reason(double rtt) const { return reason(baseline(), rtt); }
};

}  // namespace corvane
