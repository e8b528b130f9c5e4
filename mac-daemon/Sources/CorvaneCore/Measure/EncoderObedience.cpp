#include "CorvaneCore/Measure/EncoderObedience.h"

#include <algorithm>
#include <cmath>

#include "CorvaneCore/Format.h"

namespace corvane {

namespace {
double twoDecimals(double x) { return std::round(x * 100.0) / 100.0; }
}  // namespace

std::optional<double> EncoderObedience::measurement(HostClock::time_point at) const {
  if (samples.size() < 2) return std::nullopt;
  const double span = HostClock::seconds(at - samples.front().at);
  if (span < minimumCover) return std::nullopt;
  double bits = 0;
  double asked = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    bits += static_cast<double>(samples[i].bits);
    asked += static_cast<double>(samples[i].requestedBps);
  }
  const double produced = bits / span;
  if (!(produced > 0)) return std::nullopt;
  const double ratio = (asked / static_cast<double>(samples.size() - 1)) / produced;
  if (ratio < floor) return floor;
  return twoDecimals(std::min(ratio, ceiling));
}

void EncoderObedience::note(int64_t bytes, bool keyframe, int64_t requestedBps, HostClock::time_point at) {
  if (keyframe || bytes < 1 || requestedBps < 1) return;
  const auto windowLength = HostClock::fromSeconds(window);
  samples.keepIf([&](const Sample& s) { return at - s.at < windowLength; });
  samples.push_back(Sample{at, bytes * 8, requestedBps});
  const bool due = !steppedAt || HostClock::seconds(at - *steppedAt) >= step || at < *steppedAt;
  if (!due) return;
  const auto m = measurement(at);
  if (!m) return;
  const double f = factor;
  if (*m < f - deadband) {
    factor = *m;
  } else if (f + riseStep < *m) {
    factor = twoDecimals(f + riseStep);
  } else if (*m >= 1) {
    factor = twoDecimals(*m);
  }
  steppedAt = at;
}

int64_t EncoderObedience::bitrate(int64_t target, int64_t minimum) const {
  const int64_t asked = Format::rounded(factor * static_cast<double>(target));
  return std::max(asked, std::min(minimum, target));
}

std::string EncoderObedience::line(int64_t tab, double factor, int64_t askedBps) {
  return "auto: aba " + std::to_string(tab) + " · obediência " + Format::fixed(factor, 2) + " · pedido " +
         std::to_string(askedBps / 1000) + " kbps";
}

}  // namespace corvane
