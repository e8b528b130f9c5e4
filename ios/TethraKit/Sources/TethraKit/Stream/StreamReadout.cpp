#include "TethraKit/Stream/StreamReadout.h"

#include <cmath>
#include <cstdio>

#include <fmt/format.h>

namespace tethra {

namespace {
bool throughputYoung(const ThroughputMeter::Sample& s, corvane::HostClock::time_point now) {
  return now - s.at < ThroughputMeter::window;
}
}  // namespace

ThroughputMeter ThroughputMeter::recording(int64_t bytes, corvane::HostClock::time_point now) const {
  ThroughputMeter next;
  next.samples_.reserve(samples_.size() + 1);
  for (const auto& s : samples_)
    if (throughputYoung(s, now)) next.samples_.push_back(s);
  next.samples_.push_back(Sample{now, bytes});
  return next;
}

int64_t ThroughputMeter::kbps(corvane::HostClock::time_point now) const {
  double sum = 0;
  bool any = false;
  for (const auto& s : samples_) {
    if (!throughputYoung(s, now)) continue;
    sum += static_cast<double>(s.bytes);
    any = true;
  }
  if (!any) return 0;
  return static_cast<int64_t>(sum * 8 * 0.5 / 1000);
}

std::optional<int64_t> StreamReadout::resolutionPercent() const {
  if (nominalWidth < 1 || !(decoded.width > 0) || !std::isfinite(decoded.width)) return std::nullopt;
  return static_cast<int64_t>(std::round(decoded.width / static_cast<double>(nominalWidth) * 100));
}

std::string StreamReadout::text() const {
  if (!(decoded.width > 0)) return "No video yet";
  auto whole = [](double v) { return std::to_string(std::isfinite(v) ? static_cast<int64_t>(v) : 0); };
  std::string out = whole(decoded.width) + "×" + whole(decoded.height);
  if (auto percent = resolutionPercent()) out += " (" + std::to_string(*percent) + "%)";
  out += " · " + std::to_string(fps) + " fps";
  if (kbps < 1000) {
    out += " · " + std::to_string(kbps) + " kbps";
  } else {
    // fmt, unlike printf, keeps the point whatever the process's locale.
    out += " · " + fmt::format("{:.1f} Mbps", static_cast<double>(kbps) / 1000);
  }
  if (rttMs) out += " · " + std::to_string(*rttMs) + " ms";
  return out;
}

}  // namespace tethra
