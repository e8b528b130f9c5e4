#pragma once
// The capture scale of a tab: four steps, walked down when the budget has covered too little of
// the nominal bitrate for long enough and back up one step at a time when a margin has held for
// 10 s. `RestRise` is the automatic mode's exception: full scale while the screen rests, back to
// the previous step on the first frame with motion.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct ResolutionLadder {
  using time_point = HostClock::time_point;

  struct Pace {
    double stepDownAfter = 2;
    std::optional<int64_t> maxStepsDown;
    static Pace smooth() { return {2, std::nullopt}; }
    static Pace automatic() { return {0.5, std::nullopt}; }
    bool operator==(const Pace&) const = default;
  };

  static constexpr std::array<double, 4> steps{1.0, 0.75, 0.5, 0.35};
  static constexpr std::array<double, 3> downBelow{0.5, 0.3, 0.15};
  static constexpr double upMargin = 1.3;
  static constexpr double stepDownAfter = 2;
  static constexpr double stepUpAfter = 10;
  static constexpr int64_t lastIndex = 3;

  ResolutionLadder() = default;
  ResolutionLadder(int64_t index, std::optional<time_point> lowSince, std::optional<time_point> highSince);

  int64_t index() const { return index_; }
  std::optional<time_point> lowSince() const { return lowSince_; }
  std::optional<time_point> highSince() const { return highSince_; }
  double scale() const { return steps[static_cast<std::size_t>(index_)]; }
  std::optional<double> higherScale() const {
    return index_ >= 1 ? std::optional<double>(steps[static_cast<std::size_t>(index_ - 1)]) : std::nullopt;
  }
  bool isShrunk() const { return index_ > 0; }

  // The step a ratio of budget to nominal bitrate asks for (0 for 0.5 and more, 3 below 0.15).
  static int64_t targetIndex(double ratio);
  ResolutionLadder observing(double ratio, bool mayRise, time_point at, const Pace& pace) const;
  ResolutionLadder observing(double ratio, bool mayRise, time_point at) const {
    return observing(ratio, mayRise, at, Pace::smooth());
  }
  ResolutionLadder observing(double ratio, time_point at) const { return observing(ratio, true, at, Pace::smooth()); }

  bool operator==(const ResolutionLadder&) const = default;

 private:
  int64_t index_ = 0;
  std::optional<time_point> lowSince_;
  std::optional<time_point> highSince_;
};

struct RestRise {
  std::optional<int64_t> motionIndex;  // the step the tab had when it was raised

  static constexpr double motionWindow = 0.1;

  bool isRaised() const { return motionIndex.has_value(); }
  // A rise from a shrunk ladder when none is in force.
  std::optional<RestRise> raising(const ResolutionLadder& ladder) const;
  // The ladder to land on when a delta frame shows motion.
  std::optional<ResolutionLadder> landing(int64_t bytes, bool keyframe, int64_t budgetBps) const;
  // One frame carries more bits than a tenth of a second of the budget.
  static bool isMotion(int64_t bytes, int64_t budgetBps);
  // "auto: aba 3 · resolução → 100 % · tela parada" / "… · movimento · quadro de 30000 B"
  static std::string line(int64_t tab, double scale, std::optional<int64_t> bytes);

  bool operator==(const RestRise&) const = default;
};

}  // namespace corvane
