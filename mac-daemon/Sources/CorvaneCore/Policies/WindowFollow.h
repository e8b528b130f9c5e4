#pragma once
// Whether the host follows a new window or an app coming to the front into a tab for the viewers of the
// active tab: only what a recent touch most likely caused, never the desktop, the system's own
// surfaces or the product's own apps.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct WindowFollow {
  // A touch counts as recent this long after it was sent.
  static constexpr std::chrono::seconds inputWindow{6};
  static constexpr std::string_view loginWindow = "loginwindow";

  struct WindowCreated {
    int64_t pid = 0;
    friend bool operator==(const WindowCreated&, const WindowCreated&) = default;
  };
  struct AppActivated {
    int64_t pid = 0;
    friend bool operator==(const AppActivated&, const AppActivated&) = default;
  };
  using Trigger = std::variant<WindowCreated, AppActivated>;

  enum class Reason : uint8_t { desktopActive, excludedApp, sameApp, noRecentInput };

  // Watch the app for a new window until `until`.
  struct AwaitWindow {
    HostClock::time_point until;
    friend bool operator==(const AwaitWindow&, const AwaitWindow&) = default;
  };
  struct Ignore {
    Reason reason;
    friend bool operator==(const Ignore&, const Ignore&) = default;
  };
  // Make the new window a tab now.
  struct Adopt {
    friend bool operator==(const Adopt&, const Adopt&) = default;
  };
  using Verdict = std::variant<AwaitWindow, Ignore, Adopt>;

  // `activeTabPid` is absent when there is no active tab, the active tab is the desktop, or it has no
  // window record.
  static Verdict verdict(const Trigger& trigger, std::optional<int64_t> activeTabPid, bool excluded,
                         std::optional<HostClock::time_point> lastInputAt, HostClock::time_point now);

  // The system's own surfaces: system bundles, the login window and the system prompts' owners
  // (`promptOwners`: any range of texts). Names compare exactly.
  template <class Owners>
  static bool isSystemSurface(std::string_view name, bool systemBundle, const Owners& promptOwners) {
    return systemBundle || name == loginWindow || namedIn(name, promptOwners);
  }
  // Apps never followed: the product's own, the owners never shown to devices, and every system
  // surface, tested in that order.
  template <class Hidden, class Owners>
  static bool excludes(std::string_view name, bool ownApp, bool systemBundle, const Hidden& hiddenOwners,
                       const Owners& promptOwners) {
    return ownApp || namedIn(name, hiddenOwners) || systemBundle || name == loginWindow ||
           namedIn(name, promptOwners);
  }

  // Each listed window marked at `at`; a newer mark replaces an older one.
  static std::map<int64_t, HostClock::time_point> marking(std::map<int64_t, HostClock::time_point> marks,
                                                          std::span<const int64_t> windows, HostClock::time_point at);
  // Whether a window was handed back less than inputWindow ago.
  static bool returnedRecently(std::optional<HostClock::time_point> at, HostClock::time_point now);

 private:
  template <class Names>
  static bool namedIn(std::string_view name, const Names& names) {
    return std::any_of(std::begin(names), std::end(names), [&](const auto& n) { return std::string_view(n) == name; });
  }
};

}  // namespace corvane
