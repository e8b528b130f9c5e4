#include "TethraKit/Tabs/ReturningTab.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

namespace tethra {

std::optional<ReturningTab> ReturningTab::starting(int64_t tab, corvane::SleepCountingClock::time_point now) {
  if (tab == MirrorTab::noActiveTab) return std::nullopt;
  return ReturningTab{tab, now + holdFor};
}

ReturningTab::Step ReturningTab::step(const std::optional<ReturningTab>& hold, int64_t active,
                                      const std::vector<MirrorTab>& tabs, corvane::SleepCountingClock::time_point now) {
  if (hold && now < hold->until && hold->tab != active &&
      std::any_of(tabs.begin(), tabs.end(), [&](const MirrorTab& t) { return t.id == hold->tab; })) {
    return Step{hold->tab, hold};
  }
  return Step{active, std::nullopt};
}

namespace {

struct PendingWindowKey {
  std::string mac;
  int64_t windowId = 0;
  friend bool operator==(const PendingWindowKey&, const PendingWindowKey&) = default;
};

struct PendingWindowKeyHash {
  size_t operator()(const PendingWindowKey& k) const noexcept {
    size_t h = std::hash<std::string>{}(k.mac);
    return h ^ (std::hash<int64_t>{}(k.windowId) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

std::unordered_set<PendingWindowKey, PendingWindowKeyHash>& pendingWindowRequested() {
  static std::unordered_set<PendingWindowKey, PendingWindowKeyHash> requested;
  return requested;
}

}  // namespace

namespace PendingWindowTargets {
void registerTarget(const std::string& mac, int64_t windowId) { pendingWindowRequested().insert({mac, windowId}); }
bool isRequested(const std::string& mac, int64_t windowId) {
  return pendingWindowRequested().contains({mac, windowId});
}
void unregisterTarget(const std::string& mac, int64_t windowId) { pendingWindowRequested().erase({mac, windowId}); }
void reset() { pendingWindowRequested().clear(); }
}  // namespace PendingWindowTargets

ViewportTransition ViewportTransition::settled(std::optional<int64_t> by) const {
  if (!awaitingViewport) return {};
  if (!by) return *this;
  if (*by >= *awaitingViewport) return {};
  return *this;
}

ViewportTransition ViewportTransition::timedOut(int64_t from) const {
  if (!awaitingViewport || *awaitingViewport == from) return {};
  return *this;
}

}  // namespace tethra
