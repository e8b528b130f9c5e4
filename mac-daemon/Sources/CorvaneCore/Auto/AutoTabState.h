#pragma once
// The automatic planner's memory of one tab between two decisions: the budget
// last applied, whether the quantiser ceiling is lifted, how far the encoder
// overshoots its budget, when the current motion began, and whether the tab's
// audio is suspended. Plain values; each decision returns the next one.
#include <cstdint>
#include <optional>

#include "CorvaneCore/Auto/AutoTabInputs.h"
#include "CorvaneCore/HostClock.h"

namespace corvane {

struct AutoBudgetState {
  std::optional<int64_t> applied;  // bits per second; none before the first decision
  std::optional<HostClock::time_point> changedAt;
  bool operator==(const AutoBudgetState&) const = default;
};

struct AutoQpState {
  bool isFree = false;  // the ceiling is lifted: the encoder may use any QP
  std::optional<HostClock::time_point> cleanSince;

  // Lifted at once when a watching link backs off or overuses, the target falls
  // below nominal or a bottleneck link is estimated below nominal; put back after
  // 2 s of decisions without any of that and without a queue over 16,000 bytes
  // behind a bottleneck link.
  AutoQpState deciding(const AutoTabInputs& inputs, int64_t target) const;
  static bool mustFree(const AutoTabInputs& inputs, int64_t target);

  bool operator==(const AutoQpState&) const = default;
};

struct AutoObedience {
  double value = 1.0;  // bits produced per bit budgeted, within 1.0 … 1.5
  bool isMeasured = false;
  std::optional<HostClock::time_point> startedAt;
  std::optional<HostClock::time_point> lastAt;
  int64_t startBytes = 0;
  int64_t startFresh = 0;
  int64_t lastFresh = 0;
  double budgetBits = 0;
  bool operator==(const AutoObedience&) const = default;
};

enum class AutoAudioEdge : uint8_t { suspended, resumed };

struct AutoAudioState {
  std::optional<HostClock::time_point> suspendedSince;  // none while audio flows

  struct Decided;
  // Cut when a watching link with a locked peak is estimated below 2,536,000 bits
  // per second; back no sooner than 10 s later, once the links carry it again.
  Decided deciding(const AutoTabInputs& inputs) const;
  // Every bottleneck link is estimated above 5,072,000 (false with nobody watching).
  static bool linkCarriesAudio(const AutoTabInputs& inputs);

  bool operator==(const AutoAudioState&) const = default;
};

struct AutoAudioState::Decided {
  AutoAudioState state;
  std::optional<AutoAudioEdge> edge;
};

struct AutoTabState {
  AutoBudgetState budget;
  AutoQpState qp;
  AutoObedience obedience;
  std::optional<HostClock::time_point> motionStartedAt;
  AutoAudioState audio;

  static const AutoTabState initial;
  bool operator==(const AutoTabState&) const = default;
};

inline const AutoTabState AutoTabState::initial{};

}  // namespace corvane
