#pragma once
// Which tabs are in automatic quality right now, and the moment one enters or
// leaves it, so the host logs a tab's reason once per flip rather than on every
// budget it sizes.
#include <cstdint>
#include <optional>
#include <set>

namespace corvane {

enum class AutoModeEdge : uint8_t { entered, left };

struct AutoModeEdges {
  std::set<int64_t> autoTabs;  // tabs whose last noted `acts` was true

  struct Noted;
  bool isAuto(int64_t tab) const { return autoTabs.contains(tab); }
  // The book after the tab's latest `acts`, and the edge when the tab flipped.
  Noted noting(int64_t tab, bool acts) const;
  // The book without the tab (it closed), so a reopened tab with its id enters again.
  AutoModeEdges forget(int64_t tab) const;

  bool operator==(const AutoModeEdges&) const = default;
};

struct AutoModeEdges::Noted {
  AutoModeEdges book;
  std::optional<AutoModeEdge> edge;
};

}  // namespace corvane
