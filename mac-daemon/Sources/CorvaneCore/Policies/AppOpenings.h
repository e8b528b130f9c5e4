#pragma once
// Apps on their way because of a touch (so devices can show that an app is coming and hear when the
// attempt ends), and the launches viewers asked for per bundle (so a requested app is not announced a
// second time).
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "CorvaneCore/Policies/WindowFollow.h"

namespace corvane {

struct AppOpening {
  int64_t pid = 0;
  std::optional<std::string> bundleId;
  std::string name;
  friend bool operator==(const AppOpening&, const AppOpening&) = default;
};

struct AppOpenings {
  struct Entry {
    AppOpening opening;
    // One of the app's windows became a tab.
    bool adopted = false;
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  struct Began;
  struct Ended;

  std::map<int64_t, Entry> pending;
  // Launches asked for and not answered yet, per bundle; never 0.
  std::map<std::string, int64_t> requested;

  // Worth announcing: the app is awaited after a touch and has no tab yet.
  static bool announces(const WindowFollow::Verdict& verdict, bool hasTab);

  AppOpenings requesting(const std::string& bundleId) const;
  AppOpenings answered(const std::string& bundleId) const;
  // Records an opening unless its process is already pending or a viewer asked for its bundle.
  Began beginning(const AppOpening& opening) const;
  AppOpenings adopting(int64_t pid) const;
  // Removes the process's entry; `gaveUp` is its opening when none of its windows became a tab.
  Ended ending(int64_t pid) const;

  friend bool operator==(const AppOpenings&, const AppOpenings&) = default;
};

struct AppOpenings::Began {
  AppOpenings openings;
  bool began = false;
};

struct AppOpenings::Ended {
  AppOpenings openings;
  std::optional<AppOpening> gaveUp;
};

}  // namespace corvane
