#pragma once
// One fit of a mirrored window to a viewer's area (the area and the scale in force), with the rules that
// tell whether a new fit only repeats the tab's last one.
#include <chrono>
#include <cstdint>
#include <optional>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct FitTarget {
  // Largest aspect difference (inclusive) at which two targets still match.
  static constexpr double aspectTolerance = 0.001;
  // A matching fit this soon after the last one only confirms it.
  static constexpr std::chrono::seconds confirmWindow{5};

  int64_t areaWidth = 0;
  // Height divided by width, as the viewer sent it.
  double aspect = 0;
  int64_t scale = 0;
  // The pixel width scale steps are computed from; absent when the viewer has none.
  std::optional<int64_t> base;

  // Only a positive width and a positive, finite aspect make a target.
  static std::optional<FitTarget> make(int64_t areaWidth, std::optional<double> aspect, int64_t scale,
                                       std::optional<int64_t> base);
  bool matches(const std::optional<FitTarget>& other) const;
  // The new target matches the last fit made less than confirmWindow before `at`.
  static bool confirmsOnly(const std::optional<FitTarget>& last, std::optional<HostClock::time_point> lastAt,
                           const std::optional<FitTarget>& now, HostClock::time_point at);
  // An adapted window needs refitting to `now` unless it matches `last`.
  static bool needsFit(bool adapted, const std::optional<FitTarget>& last, const std::optional<FitTarget>& now);

  friend bool operator==(const FitTarget&, const FitTarget&) = default;
};

}  // namespace corvane
