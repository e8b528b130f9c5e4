#include "CorvaneCore/Measure/IdleMeasurePacing.h"

#include <algorithm>

#include "CorvaneCore/Format.h"

namespace corvane {

IdleMeasurePacing::Paced IdleMeasurePacing::pacing(const std::vector<TabMeasure>& measures, int64_t flowTab,
                                                   HostClock::time_point now) const {
  Paced out;
  for (const auto& m : measures) {
    const bool idle = m.tab != flowTab && m.capture.delivered == 0 && m.encoded.frames == 0;
    if (!idle) {
      out.kept.push_back(m);
      continue;
    }
    auto it = idleLoggedAt.find(m.tab);
    const bool due = it == idleLoggedAt.end() || HostClock::seconds(now - it->second) >= heartbeat;
    if (due) {
      out.next.idleLoggedAt[m.tab] = now;
      out.kept.push_back(m);
    } else {
      out.next.idleLoggedAt[m.tab] = it->second;
    }
  }
  return out;
}

bool IdleLadderTick::isRttCalm() const {
  // In milliseconds, where the limits are exact: at most the baseline plus the larger of
  // half the baseline and 80 ms, and at most 250 ms unless the baseline itself is that slow.
  const double rtt = static_cast<double>(rttMs);
  const double base = static_cast<double>(baselineMs);
  return rtt <= base + std::max(0.5 * base, 80.0) && (rtt <= 250.0 || base >= 250.0);
}

bool IdleLadderTick::observesClean() const {
  return activeTabs == soleActiveTab && decisions == 0 && inFlight == 0 && unacked == 0 && !rttPressured &&
         rttMs > 0 && isRttCalm() && !hasStalledViewer;
}

std::string IdleLadderTick::line(int64_t bitrateKbps, double factor, bool restored, int64_t rttMs) {
  return "bitrate → " + std::to_string(bitrateKbps) + " kbps (" + (restored ? "restaurado ao degrau" : "degrau") +
         " " + std::to_string(Format::rounded(factor * 100.0)) + " % · sem quadro · rtt " + std::to_string(rttMs) +
         " ms)";
}

}  // namespace corvane
