#pragma once
// Compares two readings of a window's accessibility tree: which elements
// appeared, which went away, which changed state or place, and whether the
// marks the assistant was using still label the same elements.
#include <functional>
#include <string>
#include <vector>

#include "CorvaneCore/Access/AXElementInfo.h"

namespace corvane::AXDiff {

struct Outcome {
  std::vector<AXElementInfo> added;    // current elements without a previous counterpart
  std::vector<std::string> removed;    // previous ids without a current counterpart
  std::vector<AXElementInfo> changed;  // current versions, in the previous list's order
  bool marksStable = true;
  bool renumbered = false;
  bool operator==(const Outcome&) const = default;
};

// Whether a previous id and a current id denote the same live element.
using Same = std::function<bool(const std::string& previousId, const std::string& currentId)>;

// Pairs by identity first, then by fingerprint, each in list order with the
// earliest unpaired current element winning. Every element pairs at most once:
// two current elements sharing an id are two elements, each paired or added on
// its own. A frame value that is not a number never counts as a difference.
Outcome compute(const std::vector<AXElementInfo>& previous, const std::vector<AXElementInfo>& current,
                const Same& same);

// "role|subrole|title|round(x*200)|round(y*200)", halves rounded away from
// zero. A position that is not finite is written as "nan", "inf" or "-inf".
std::string fingerprint(const AXElementInfo& element);

// Frames closer than this in each value count as the same place.
inline constexpr double frameTolerance = 0.005;

}  // namespace corvane::AXDiff
