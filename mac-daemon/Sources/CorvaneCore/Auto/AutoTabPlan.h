#pragma once
// The per-tab automatic quality planner: from one snapshot of a tab and the
// state of its previous decision, the budget to apply (in steps, with a dead
// band and least intervals), whether the quantiser ceiling is lifted, whether
// the next frame goes out and what to reserve for it, whether audio may flow,
// and how far the encoder overshoots. Also the send window of one viewer link.
// Pure: the caller keeps each tab's state and decides when to ask.
#include <chrono>
#include <cstdint>
#include <optional>

#include "CorvaneCore/Adapt/RateReading.h"
#include "CorvaneCore/Auto/AutoTabInputs.h"
#include "CorvaneCore/Auto/AutoTabState.h"
#include "CorvaneCore/HostClock.h"

namespace corvane {

struct AutoAdmission {
  enum Kind : uint8_t { admits, holds };
  Kind kind = holds;
  int64_t reservation = 0;  // bytes to reserve for the next frame; only for `admits`

  static AutoAdmission admitting(int64_t reservation) { return {admits, reservation}; }
  static AutoAdmission holding() { return {holds, 0}; }
  bool operator==(const AutoAdmission&) const = default;
};

struct AutoTabDecision {
  int64_t budget = 0;  // bits per second
  bool changesBudget = false;
  std::optional<int64_t> maxQP;  // none: lifted
  bool appliesMaxQP = false;
  bool isQpFree = false;
  AutoAdmission admission;
  bool audioAllowed = true;
  std::optional<AutoAudioEdge> audioEdge;
  double obedience = 1.0;
  bool operator==(const AutoTabDecision&) const = default;
};

struct AutoTabPlan {
  using time_point = HostClock::time_point;
  using ms = std::chrono::milliseconds;

  static constexpr double budgetStep = 0.1;
  static constexpr ms budgetRiseInterval{340};
  static constexpr ms budgetDropInterval{340};
  static constexpr double deepDropShare = 0.7;
  static constexpr ms presetQpAfter{2000};
  static constexpr int64_t minimumWindow = 32'000;  // bytes
  static constexpr double minimumWindowSpan = 0.5;  // seconds
  static constexpr double marginFloor = 0.1;
  static constexpr double marginCeiling = 0.35;
  static constexpr double baselineCeiling = 0.4;
  static constexpr double reserveGain = 1.45;
  static constexpr double startBurstGain = 2.1;
  static constexpr ms stillBeforeReserve{2000};
  static constexpr ms startBurstFor{500};
  static constexpr double firstSecondGain = 1.4;
  static constexpr ms firstSecondFor{1000};
  static constexpr int64_t audioSuspendBelow = 2'536'000;
  static constexpr int64_t audioResumeAbove = 5'072'000;
  static constexpr ms audioMinDwell{10'000};
  static constexpr ms obedienceWindow{2000};
  struct Range {
    double lower;
    double upper;
  };
  static constexpr Range obedienceRange{1.0, 1.5};  // closed
  static constexpr double obedienceSmoothing = 0.5;
  static constexpr double obedienceCadence = 30;  // frames per second, nominal and least
  static constexpr int64_t boundFloor = 250'000;  // least target while a link is the bottleneck
  static constexpr int64_t defaultFrameRate = 120;
  static constexpr int64_t unknownKeyframeBytes = 150'000;

  struct Decided {
    AutoTabDecision decision;
    AutoTabState state;
  };

  static Decided decide(const AutoTabInputs& inputs, const AutoTabState& state);
  // The budget the slowest bottleneck link carries, divided by the encoder's
  // overshoot, never above nominal and never below 250,000 behind a bottleneck.
  static int64_t target(const AutoTabInputs& inputs, double obedience);
  // 2.1 in the first half second of motion, 1.4 to the end of its first second, else 1.
  static double burstGain(std::optional<time_point> since, time_point at);

  // Send windows, in bytes: the link's estimate over the acknowledgement margin
  // and its queue baseline, at least half a second of it up to 32,000.
  static int64_t window(const RateReading& reading, std::optional<double> ackDelayP90);
  static int64_t window(const AutoTabInputs::Viewer& viewer) { return window(viewer.reading, viewer.ackDelayP90); }
  static bool admits(const AutoTabInputs& inputs, int64_t budget);
  static int64_t reservation(const AutoTabInputs& inputs, int64_t budget, std::optional<time_point> motionStartedAt);
  static int64_t frameReservation(const AutoTabInputs& inputs, int64_t budget,
                                  std::optional<time_point> motionStartedAt);
};

}  // namespace corvane
