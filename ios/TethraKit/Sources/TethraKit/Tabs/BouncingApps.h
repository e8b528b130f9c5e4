#pragma once
// The apps shown bouncing while the Mac opens them, and the small pure rules
// over the tab list that the client applies when tabs close or a floating
// prompt gives way. Every operation returns a new value.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Tabs/AppSummary.h"
#include "TethraKit/Tabs/MirrorTab.h"

namespace tethra {

struct BouncingApp {
  std::string key;
  std::string name;
  corvane::HostClock::time_point since{};
  bool superseded = false;  // another request came after it
  bool fromMac = false;     // the Mac has said it is opening this app
  friend bool operator==(const BouncingApp&, const BouncingApp&) = default;
};

struct BouncingApps {
  using Time = corvane::HostClock::time_point;
  using Keys = std::set<std::string>;
  static constexpr corvane::HostClock::duration patience = std::chrono::seconds(20);
  static constexpr std::string_view namePrefix = "name:";
  static constexpr std::string_view deskPrefix = "desk:";

  std::vector<BouncingApp> apps;

  // The bundle id when given and not empty, else "name:" and the name.
  static std::string key(const std::optional<std::string>& bundleId, std::string_view name);
  BouncingApps requesting(const std::optional<std::string>& bundleId, std::string_view name, Time at,
                          const Keys& open) const;
  BouncingApps starting(const std::optional<std::string>& bundleId, std::string_view name, Time at,
                        const Keys& open) const;
  BouncingApps stopping(const std::optional<std::string>& bundleId, std::string_view name) const;
  BouncingApps showing(const std::optional<std::string>& key) const;
  BouncingApps superseding() const;
  // Drops the apps whose key belongs to an arrived tab other than the front one.
  BouncingApps arriving(const std::map<int64_t, std::string>& keysByTab, int64_t front) const;
  BouncingApps settled(Time now) const;
  std::optional<Time> nextCheck() const;
  bool yieldsFront(int64_t tab, const std::optional<std::string>& key, const std::set<int64_t>& known,
                   const std::set<int64_t>& yielded) const;
  bool empty() const { return apps.empty(); }

  friend bool operator==(const BouncingApps&, const BouncingApps&) = default;
};

namespace AppViewSettings {
// The key of a tab's app, the same that names bouncing apps: "desktop" for
// the desktop tab, the tab's bundle id, the bundle id of the running app
// owning its window or of the running (else installed) app of its name, else
// "name:" and the tab's app name.
std::string appKey(const MirrorTab& tab, const std::vector<AppSummary>& apps,
                   const std::vector<AppSummary>& installed);
}  // namespace AppViewSettings

struct TabClosure {
  struct Result {
    std::vector<MirrorTab> tabs;
    int64_t active = MirrorTab::noActiveTab;
    friend bool operator==(const Result&, const Result&) = default;
  };
  // The list without the closed tab and the tab active afterwards: unchanged
  // unless the closed one was active, else the nearest plain tab before it,
  // else after it (never the desktop or a floating prompt), else none.
  static Result applying(int64_t closing, const std::vector<MirrorTab>& tabs, int64_t active);
};

namespace FloatingExit {
// The list has the tab and it is not a floating prompt.
bool lands(int64_t tab, const std::vector<MirrorTab>& tabs);
// Where an active floating prompt gives way to: the first of base and front
// that lands; nothing unless the active tab is a listed floating prompt.
std::optional<int64_t> target(int64_t active, std::optional<int64_t> base, std::optional<int64_t> front,
                              const std::vector<MirrorTab>& tabs);
}  // namespace FloatingExit

}  // namespace tethra
