#include "CorvaneCore/Access/AXDiff.h"
#include "CorvaneCore/Format.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <optional>

namespace corvane::AXDiff {

namespace {

std::string axDiffPosition(double fraction) {
  const double r = std::round(fraction * 200.0);  // halves away from zero
  if (std::isnan(r)) return "nan";
  if (std::isinf(r)) return r > 0 ? "inf" : "-inf";
  // Whole doubles beyond 64 bits stay exact in their own decimal form.
  if (r >= -9223372036854775808.0 && r < 9223372036854775808.0) return std::to_string(static_cast<int64_t>(r));
  return Format::printfC("%.0f", r);
}

// A difference above the tolerance; a comparison with NaN is none.
bool axDiffMoved(double a, double b) { return std::fabs(a - b) > frameTolerance; }

bool axDiffFrameMoved(const AXFrame& a, const AXFrame& b) {
  return axDiffMoved(a.x, b.x) || axDiffMoved(a.y, b.y) || axDiffMoved(a.width, b.width) ||
         axDiffMoved(a.height, b.height);
}

}  // namespace

std::string fingerprint(const AXElementInfo& e) {
  std::string out = e.role;
  out += '|';
  if (e.subrole) out += *e.subrole;
  out += '|';
  if (e.title) out += *e.title;
  out += '|';
  out += axDiffPosition(e.frame.x);
  out += '|';
  out += axDiffPosition(e.frame.y);
  return out;
}

Outcome compute(const std::vector<AXElementInfo>& previous, const std::vector<AXElementInfo>& current,
                const Same& same) {
  // Pairs by position in the lists, so that a repeated id cannot pair twice.
  std::vector<std::optional<std::size_t>> pairOf(previous.size());
  std::vector<bool> taken(current.size(), false);

  if (same) {
    for (std::size_t p = 0; p < previous.size(); ++p) {
      for (std::size_t c = 0; c < current.size(); ++c) {
        if (taken[c] || !same(previous[p].id, current[c].id)) continue;
        pairOf[p] = c;
        taken[c] = true;
        break;
      }
    }
  }
  if (!current.empty()) {
    std::vector<std::string> currentPrints;
    currentPrints.reserve(current.size());
    for (const auto& c : current) currentPrints.push_back(fingerprint(c));
    for (std::size_t p = 0; p < previous.size(); ++p) {
      if (pairOf[p]) continue;
      const std::string print = fingerprint(previous[p]);
      for (std::size_t c = 0; c < current.size(); ++c) {
        if (taken[c] || currentPrints[c] != print) continue;
        pairOf[p] = c;
        taken[c] = true;
        break;
      }
    }
  }

  Outcome out;
  for (std::size_t c = 0; c < current.size(); ++c)
    if (!taken[c]) out.added.push_back(current[c]);
  for (std::size_t p = 0; p < previous.size(); ++p)
    if (!pairOf[p]) out.removed.push_back(previous[p].id);

  for (std::size_t p = 0; p < previous.size(); ++p) {
    const AXElementInfo& was = previous[p];
    if (!pairOf[p]) {
      if (was.mark) {
        out.marksStable = false;
        out.renumbered = true;
      }
      continue;
    }
    const AXElementInfo& now = current[*pairOf[p]];
    const bool moved = axDiffFrameMoved(was.frame, now.frame);
    if (was.title != now.title || was.value != now.value || was.enabled != now.enabled ||
        was.focused != now.focused || was.selected != now.selected || moved)
      out.changed.push_back(now);
    if (was.mark) {
      if (now.mark != was.mark) {
        out.marksStable = false;
        out.renumbered = true;
      } else if (moved) {
        out.marksStable = false;
      }
    }
  }
  for (const auto& a : out.added)
    if (a.mark) out.marksStable = false;
  return out;
}

}  // namespace corvane::AXDiff
