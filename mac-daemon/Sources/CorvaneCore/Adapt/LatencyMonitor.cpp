#include "CorvaneCore/Adapt/LatencyMonitor.h"

#include <algorithm>

namespace corvane {

void LatencyMonitor::record(double rtt, HostClock::time_point at) {
  samples.push_back({rtt, at});
  auto young = std::count_if(samples.begin(), samples.end(),
                             [&](const Sample& s) { return HostClock::seconds(at - s.at) < baselineWindow; });
  if (static_cast<std::size_t>(young) >= minimumSamples) {
    std::erase_if(samples, [&](const Sample& s) { return HostClock::seconds(at - s.at) >= baselineWindow; });
  } else if (samples.size() > minimumSamples) {
    samples.erase(samples.begin(), samples.end() - minimumSamples);
  }
}

std::optional<double> LatencyMonitor::baseline() const {
  if (samples.empty()) return std::nullopt;
  double low = samples.front().rtt;
  for (const Sample& s : samples) low = std::min(low, s.rtt);
  return low;
}

std::optional<double> LatencyMonitor::recent() const {
  if (samples.empty()) return std::nullopt;
  std::size_t n = std::min(samples.size(), smoothing);
  double sum = 0;
  for (std::size_t i = samples.size() - n; i < samples.size(); ++i) sum += samples[i].rtt;
  return sum / static_cast<double>(n);
}

double LatencyMonitor::bloat() const {
  auto b = baseline();
  return b ? std::max(*b * bloatFraction, bloatFloor) : bloatFloor;
}

std::string_view LatencyMonitor::reason(std::optional<double> b, double rtt) {
  if (!b) return rtt > absoluteThreshold ? reasonAbsolute : reasonNone;
  if (rtt > *b + std::max(*b * bloatFraction, bloatFloor)) return reasonBloat;
  if (rtt > absoluteThreshold && *b < absoluteThreshold) return reasonAbsolute;
  return reasonNone;
}

bool LatencyMonitor::isPressured() const {
  auto r = recent();
  return r && reason(*r) != reasonNone;
}

std::string_view LatencyMonitor::pressureReason() const {
  auto r = recent();
  return r ? reason(*r) : reasonNone;
}

}  // namespace corvane
