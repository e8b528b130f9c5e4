#pragma once
// A tab's place on the seven-step resolution ladder of automatic quality, and
// what it learned: steps down after two tight seconds (three after an unlocked
// opening), at most every 2 s; steps up after enough healthy moving seconds; a
// step up that falls back within 20 s is remembered as failed, doubles the wait
// and is not retried behind a locked peak until the capacity grew by a quarter.
// A pure value: every operation returns the next ladder. The rvalue overloads of
// `observing` work in place, so `l = std::move(l).observing(...)` keeps the
// lists' storage and allocates nothing once warm.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "CorvaneCore/Auto/AutoLadderSecond.h"
#include "CorvaneCore/HostClock.h"

namespace corvane {

struct AutoResolutionLadder {
  using time_point = HostClock::time_point;
  using seconds = std::chrono::seconds;
  using ms = std::chrono::milliseconds;

  struct FailedStep {
    int64_t index = 0;
    std::optional<double> estimate;  // best capacity seen when it failed
    bool operator==(const FailedStep&) const = default;
  };

  struct Climb {
    int64_t index = 0;
    time_point at{};
    std::optional<double> estimate;
    // The climb's step as failed, with the better of its estimate and `rate`.
    FailedStep failing(std::optional<double> rate) const;
    bool operator==(const Climb&) const = default;
  };

  static constexpr std::array<double, 7> steps{1.0, 0.75, 0.5, 0.35, 0.25, 0.18, 0.125};
  static constexpr int64_t stillBelow = 30;
  static constexpr double stuckQueueAge = 0.75;
  static constexpr double noDataShare = 0.1;
  static constexpr double cadenceFloor = 0.9;
  static constexpr double networkLossShare = 0.6;
  static constexpr double healthyNoDataShare = 0.02;
  static constexpr double healthyCadence = 0.95;
  static constexpr double retryProof = 1.25;
  static constexpr seconds stepDownAfter{2};
  static constexpr seconds stepDownAfterUnlocked{3};
  static constexpr seconds downSpacing{2};
  static constexpr double stepUpAfter = 10;
  static constexpr double stepUpLookback = 60;
  static constexpr double stepUpMaxWait = 80;
  static constexpr double waitGrowth = 2;
  static constexpr seconds fellBackWithin{20};
  static constexpr seconds sampleSpan{1};
  static constexpr ms maxSampleGap{1500};

  int64_t index = 0;
  double stepUpWait = stepUpAfter;
  std::vector<FailedStep> failedSteps;
  std::optional<Climb> climb;
  std::optional<time_point> tightSince;
  std::optional<time_point> lastStepDown;
  std::vector<time_point> healthyMotion;  // oldest first
  std::optional<time_point> lastSeen;
  bool wasUnlocked = false;
  bool opensUnlocked = false;

  AutoResolutionLadder() = default;
  // Clamps the index to the steps and the wait to 10 … 80, appends `failedStep`
  // to `failedSteps`, and drops `opensUnlocked` without a tight run.
  AutoResolutionLadder(int64_t index, double stepUpWait, std::optional<FailedStep> failedStep,
                       std::optional<Climb> climb, std::optional<time_point> tightSince,
                       std::optional<time_point> lastStepDown, std::vector<time_point> healthyMotion,
                       std::optional<time_point> lastSeen, std::vector<FailedStep> failedSteps, bool wasUnlocked,
                       bool opensUnlocked);

  double scale() const { return steps[static_cast<size_t>(index)]; }
  // The nearest failed step above the current one (a larger picture).
  std::optional<FailedStep> failedStep() const;

  AutoResolutionLadder resetting() const { return AutoResolutionLadder(); }
  AutoResolutionLadder changingPath() const;

  // Once a second: the closed second and the capture width of every step.
  AutoResolutionLadder observing(const AutoLadderSecond& second, std::span<const int64_t> widths) const& {
    AutoResolutionLadder next = *this;
    next.observe(second, widths);
    return next;
  }
  AutoResolutionLadder observing(const AutoLadderSecond& second, std::span<const int64_t> widths) && {
    observe(second, widths);
    return std::move(*this);
  }

  using Sizes = std::array<int64_t, steps.size()>;
  // The widths when there are exactly seven; else seven distinct ones.
  static Sizes usableWidths(std::span<const int64_t> widths);
  // The step a climb from `index` goes to: the nearest larger width, at its lowest index.
  static std::optional<int64_t> upperIndex(int64_t index, const Sizes& sizes);
  // The step a step down from `index` goes to: the nearest smaller width.
  static std::optional<int64_t> lowerIndex(int64_t index, const Sizes& sizes);

  bool operator==(const AutoResolutionLadder&) const = default;

 private:
  void observe(const AutoLadderSecond& second, std::span<const int64_t> widths);
  void confirmingClimb(time_point at);
  void deciding(const AutoLadderSecond& second, const Sizes& sizes);
  void tightening(const AutoLadderSecond& second, const Sizes& sizes);
  void countingHealthy(const AutoLadderSecond& second, const Sizes& sizes);
  void steppingDown(int64_t target, const AutoLadderSecond& second);
  void seen(time_point at, bool isUnlocked);
  void clearTightRun();
  void normalise();
};

}  // namespace corvane
