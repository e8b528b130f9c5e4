#pragma once
// What changed in a tab since an earlier look: how much of its picture changed
// and, when asked, how its accessibility tree changed (AXDiff), with an
// optional picture of the effect.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Access/AXElementInfo.h"
#include "CorvaneCore/Access/AXFrame.h"
#include "CorvaneCore/Access/EffectImage.h"

namespace corvane {

struct AXChangesInfo {
  int64_t tab = 0;
  int64_t seq = 0;      // the tab's picture-change sequence number now
  int64_t quietMs = 0;  // since the tab's picture last changed
  double coverage = 0;  // summed changed area as a share of the window, at most 1
  std::vector<AXFrame> changedRects;
  bool tree = false;  // whether the fields below carry a tree comparison
  bool marksStable = true;
  bool renumbered = false;
  std::vector<AXElementInfo> added;
  std::vector<std::string> removed;
  std::vector<AXElementInfo> changed;
  std::vector<AXElementInfo> items;  // the whole new reading
  bool truncated = false;
  std::optional<AXEffect> effect;

  // The complete changes answer: "ok", "action", "tab", "seq", "quietMs",
  // "coverage", "changedRects", "tree" always; the seven tree keys only with
  // `tree` (even when empty or false); "effect" whenever one is set.
  boost::json::object json() const;

  bool operator==(const AXChangesInfo&) const = default;
};

}  // namespace corvane
