#include "ShapedLink/Figures.h"

#include <algorithm>
#include <cmath>

namespace shaped {

double Figures::utilisation(const std::vector<FrameSeen>& frames, double from, double to, int64_t bitsPerSecond) {
  if (to <= from || bitsPerSecond <= 0) return 0;
  int64_t bytes = 0;
  for (const auto& f : frames)
    if (f.at >= from && f.at < to) bytes += f.bytes;
  return double(bytes) * 8 / (double(bitsPerSecond) * (to - from));
}

std::vector<double> Figures::addedDelays(const std::vector<FrameSeen>& frames) {
  std::vector<double> out;
  if (frames.empty()) return out;
  double least = frames.front().oneWayMs;
  for (const auto& f : frames) least = std::min(least, f.oneWayMs);
  for (const auto& f : frames) out.push_back(f.oneWayMs - least);
  return out;
}

std::optional<double> Figures::addedPercentile(const std::vector<FrameSeen>& frames, double from, double to,
                                               double p) {
  const auto added = addedDelays(frames);
  std::vector<double> in;
  for (std::size_t i = 0; i < frames.size(); ++i)
    if (frames[i].at >= from && frames[i].at < to) in.push_back(added[i]);
  if (in.empty()) return std::nullopt;
  std::sort(in.begin(), in.end());
  const auto rank = std::size_t(std::max(1.0, std::ceil(p * double(in.size()))));
  return in[std::min(rank, in.size()) - 1];
}

std::optional<double> Figures::addedPeak(const std::vector<FrameSeen>& frames, double from, double to) {
  return addedPercentile(frames, from, to, 1.0);
}

std::optional<double> Figures::recovery(const std::vector<FrameSeen>& frames, double from, double boundMs,
                                        double hold) {
  const auto added = addedDelays(frames);
  // Calm after `start`: frames keep arriving in the next `hold` seconds, all under the bound.
  const auto calmAfter = [&](double start) {
    bool any = false;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (frames[i].at <= start || frames[i].at > start + hold) continue;
      if (added[i] >= boundMs) return false;
      any = true;
    }
    return any;
  };
  double last = from;
  for (const auto& f : frames) last = std::max(last, f.at);
  // The moment itself, then just after each arrival that follows it.
  if (from + hold <= last && calmAfter(from)) return 0.0;
  for (const auto& f : frames)
    if (f.at >= from && f.at + hold <= last && calmAfter(f.at)) return f.at - from;
  return std::nullopt;
}

int64_t Figures::count(const std::vector<FrameSeen>& frames, double from, double to, bool keyframesOnly) {
  int64_t n = 0;
  for (const auto& f : frames)
    if (f.at >= from && f.at < to && (!keyframesOnly || f.keyframe)) ++n;
  return n;
}

}  // namespace shaped
