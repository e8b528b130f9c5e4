#pragma once
// Small state values that keep the client's view of the Mac's tabs steady
// while the host catches up: a short hold on a tab the client moved to, the
// process-wide set of requested window targets, and a wait for a viewport change.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Tabs/MirrorTab.h"

namespace tethra {

struct ReturningTabStep;

struct ReturningTab {
  // How long the client keeps a tab it moved to, whatever the Mac's lists say.
  static constexpr corvane::HostClock::duration holdFor = std::chrono::milliseconds(2500);

  int64_t tab = 0;
  // On the clock that counts the device's sleep: a hold begun before a
  // suspend is over after it, whatever the Mac's lists say.
  corvane::SleepCountingClock::time_point until{};

  // The outcome of one received list: the tab taken as active, and the hold
  // still in force after it.
  using Step = ReturningTabStep;

  // A hold for `tab` from `now`; none for `MirrorTab::noActiveTab`.
  static std::optional<ReturningTab> starting(int64_t tab, corvane::SleepCountingClock::time_point now);
  // Applies one received list (its active id, −1 when it names none, and the
  // records the client keeps) under the current hold.
  static Step step(const std::optional<ReturningTab>& hold, int64_t active, const std::vector<MirrorTab>& tabs,
                   corvane::SleepCountingClock::time_point now);

  friend bool operator==(const ReturningTab&, const ReturningTab&) = default;
};

struct ReturningTabStep {
  int64_t active = MirrorTab::noActiveTab;
  std::optional<ReturningTab> hold;
  friend bool operator==(const ReturningTabStep&, const ReturningTabStep&) = default;
};

// Requested window targets, one set for the whole process. Main thread only:
// like the rest of the client's tab state it takes no lock.
namespace PendingWindowTargets {
void registerTarget(const std::string& mac, int64_t windowId);
bool isRequested(const std::string& mac, int64_t windowId);
void unregisterTarget(const std::string& mac, int64_t windowId);
void reset();
}  // namespace PendingWindowTargets

struct ViewportTransition {
  static constexpr double fallbackSeconds = 12;
  static constexpr corvane::HostClock::duration fallback = std::chrono::seconds(12);

  std::optional<int64_t> awaitingViewport;

  bool isActive() const { return awaitingViewport.has_value(); }
  ViewportTransition beginning(int64_t viewport) const { return ViewportTransition{viewport}; }
  // A settled number at least the awaited one ends the wait (numbers only grow).
  ViewportTransition settled(std::optional<int64_t> by) const;
  // The fallback for `from` ran out: ends the wait unless a newer one began.
  ViewportTransition timedOut(int64_t from) const;
  ViewportTransition cleared() const { return ViewportTransition{}; }

  friend bool operator==(const ViewportTransition&, const ViewportTransition&) = default;
};

}  // namespace tethra
