#include "CorvaneCore/Adapt/LatencyMonitor.h"

#include <algorithm>

namespace corvane {

namespace {

double allowanceOver(double baseline) {
  return std::max(baseline * LatencyMonitor::bloatFraction, LatencyMonitor::bloatFloor);
}

}  // namespace

void LatencyMonitor::record(double rtt, HostClock::time_point at) {
  std::optional<Sample> low;
  for (const Sample& s : samples)
    if (!low || s.rtt < low->rtt) low = s;
  samples.push_back({rtt, at});
  auto young = std::count_if(samples.begin(), samples.end(),
                             [&](const Sample& s) { return HostClock::seconds(at - s.at) < baselineWindow; });
  if (static_cast<std::size_t>(young) >= minimumSamples) {
    std::erase_if(samples, [&](const Sample& s) { return HostClock::seconds(at - s.at) >= baselineWindow; });
  } else if (samples.size() > minimumSamples) {
    samples.erase(samples.begin(), samples.end() - minimumSamples);
  }
  if (!low || std::find(samples.begin(), samples.end(), *low) != samples.end()) return;
  // The lowest round trip just aged out. When every round trip since stood bloated over it and
  // the queue behind them has begun to drain (the recent round trip is a bloat allowance under
  // the highest of the window), that queue is ours and still there: letting it become the
  // baseline would call the rest of it settled and end the pressure that is draining it. A
  // queue that neither drains nor clears (a longer path, a flow beside ours) becomes the
  // baseline as the window says.
  const double allowance = allowanceOver(low->rtt);
  const bool allBloated = std::all_of(samples.begin(), samples.end(),
                                      [&](const Sample& s) { return s.rtt > low->rtt + allowance; });
  if (!allBloated) return;
  double highest = 0;
  for (const Sample& s : samples) highest = std::max(highest, s.rtt);
  if (*recent() < highest - allowance) samples.insert(samples.begin(), *low);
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
  return b ? allowanceOver(*b) : bloatFloor;
}

std::string_view LatencyMonitor::reason(std::optional<double> b, double rtt) {
  if (!b) return rtt > absoluteThreshold ? reasonAbsolute : reasonNone;
  if (rtt > *b + allowanceOver(*b)) return reasonBloat;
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
