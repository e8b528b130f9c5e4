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
#include "TethraKit/Settings/AppViewSettings.h"
#include "TethraKit/Tabs/MirrorTab.h"
#include "TethraKit/Tabs/NativeAppGate.h"

namespace tethra {

struct BouncingApp {
  std::string key;
  std::string name;
  corvane::SleepCountingClock::time_point since{};
  bool superseded = false;  // another request came after it
  bool fromMac = false;     // the Mac has said it is opening this app
  friend bool operator==(const BouncingApp&, const BouncingApp&) = default;
};

struct BouncingApps {
  // Bounces end 20 s after they began, a sleep of the device included.
  using Time = corvane::SleepCountingClock::time_point;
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
  // Some app bounces because the Mac itself said it is opening.
  bool macOpening() const;
  // A tap on an app's icon does nothing while it bounces without a window.
  static bool answersTap(bool bouncing, int64_t windows);
  // An icon shows its number of windows from two on, unless the app is opening or bouncing.
  static bool showsWindowCount(int64_t count, bool opening, bool bouncing);

  friend bool operator==(const BouncingApps&, const BouncingApps&) = default;
};

// The icon's hop while its app opens, as the Mac's Dock draws it.
namespace DockBounce {
inline constexpr double period = 0.55;  // seconds of one hop
inline constexpr double height = 0.2625;  // the highest lift, as a share of the icon's side
// How far the icon is raised `elapsed` seconds into the bounce: a parabola per
// period, 0 at its ends and side × height at its middle.
double lift(double elapsed, double side);
}  // namespace DockBounce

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
// Closing a floating tab: the list without it and, when it was active, its
// base tab when that lands, else no active tab. The desktop tab may land here.
TabClosure::Result closing(int64_t tab, int64_t base, const std::vector<MirrorTab>& tabs, int64_t active);
// Where the client goes when a floating tab leaves: nothing while no tab or
// the desktop is active or the active tab is listed and lands; otherwise the
// first of base and front that lands, else -1 (no tab left to go to).
std::optional<int64_t> target(int64_t active, std::optional<int64_t> base, std::optional<int64_t> front,
                              const std::vector<MirrorTab>& tabs);
}  // namespace FloatingExit

// A Mac window's tab or one of the device's own screens, as a full-screen choice.
struct FullScreenTarget {
  enum class Kind { tab, native };
  Kind kind = Kind::tab;
  int64_t tabId = 0;                      // for `tab`
  NativeApp app = NativeApp::find;        // for `native`
  static FullScreenTarget tab(int64_t id) { return {Kind::tab, id, NativeApp::find}; }
  static FullScreenTarget native(NativeApp a) { return {Kind::native, 0, a}; }
  friend bool operator==(const FullScreenTarget& a, const FullScreenTarget& b) {
    return a.kind == b.kind && (a.kind == Kind::tab ? a.tabId == b.tabId : a.app == b.app);
  }
  friend auto operator<=>(const FullScreenTarget& a, const FullScreenTarget& b) {
    if (a.kind != b.kind) return a.kind <=> b.kind;
    return a.kind == Kind::tab ? a.tabId <=> b.tabId : a.app <=> b.app;
  }
};

// The targets the user put into or out of full screen against the global
// preference; only those that differ from it are kept.
struct TabFullScreen {
  std::map<FullScreenTarget, bool> choices;

  bool isOn(std::optional<int64_t> tab, bool global) const;
  TabFullScreen toggled(int64_t tab, bool global) const { return toggled(FullScreenTarget::tab(tab), global); }
  TabFullScreen toggled(const FullScreenTarget& target, bool global) const;
  // Forgets the choices of tabs no longer listed; the device's own screens stay.
  TabFullScreen keeping(const std::set<int64_t>& tabs) const;
  friend bool operator==(const TabFullScreen&, const TabFullScreen&) = default;
};

}  // namespace tethra
