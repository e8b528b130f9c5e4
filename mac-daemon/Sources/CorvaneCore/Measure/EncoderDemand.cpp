#include "CorvaneCore/Measure/EncoderDemand.h"

#include <algorithm>

#include "CorvaneCore/Format.h"
#include "CorvaneCore/Limits/StreamLimits.h"

namespace corvane {

namespace {

double age(HostClock::time_point at, HostClock::time_point stamp) { return HostClock::seconds(at - stamp); }

// The rate of the frames for which `recent` holds: bytes × 8 over the age of the
// first of them (at most 2 s); nothing when that age is under 1 s.
template <class Pred>
std::optional<int64_t> rateOf(const TrailingList<EncoderDemand::Frame>& frames, HostClock::time_point at,
                              Pred recent) {
  std::optional<double> span;
  int64_t bytes = 0;
  for (const auto& f : frames) {
    if (!recent(f)) continue;
    if (!span) span = age(at, f.at);
    bytes += f.bytes;
  }
  if (!span || *span < EncoderDemand::minimumCover) return std::nullopt;
  return Format::rounded(static_cast<double>(bytes) * 8.0 / std::min(*span, EncoderDemand::window));
}

}  // namespace

void EncoderDemand::note(int64_t bytes, bool keyframe, HostClock::time_point at, double scale) {
  if (keyframe) return;
  frames.keepIf([&](const Frame& f) { return age(at, f.at) < window; });
  frames.push_back(Frame{at, bytes});
  if (!(scale > 0)) return;
  if (auto rate = rateOf(frames, at, [](const Frame&) { return true; })) {
    remember(Peak{at, static_cast<double>(*rate) / (scale * scale)}, at);
  }
}

void EncoderDemand::remember(const Peak& p, HostClock::time_point at) {
  // In place: called for every encoded frame, it must not allocate once the
  // list has reached its working size.
  std::erase_if(peaks, [&](const Peak& q) { return !(age(at, q.at) < riseMemory); });
  std::size_t run = 0;
  while (run < peaks.size() && peaks[run].fullScaleBps > p.fullScaleBps) ++run;
  peaks.resize(run);
  if (peaks.empty() || age(at, peaks.back().at) >= peakSpacing) peaks.push_back(p);
}

std::optional<int64_t> EncoderDemand::bitsPerSecond(HostClock::time_point at) const {
  return rateOf(frames, at, [&](const Frame& f) { return age(at, f.at) < window; });
}

std::optional<double> EncoderDemand::fullScalePeak(HostClock::time_point at) const {
  for (const auto& p : peaks)
    if (age(at, p.at) < riseMemory) return p.fullScaleBps;
  return std::nullopt;
}

ResolutionDemand ResolutionDemand::reading(std::optional<int64_t> encodedBps, int64_t budget, int64_t nominal,
                                           const ResolutionLadder& ladder, std::optional<double> fullScalePeak) {
  ResolutionDemand d;
  d.budgetRatio = static_cast<double>(budget) / static_cast<double>(std::max<int64_t>(nominal, 1));
  d.encodedBps = encodedBps;
  if (!encodedBps) {
    d.ratio = d.budgetRatio;
    d.mayRise = true;
    return d;
  }
  const double binding = static_cast<double>(budget) * bindingShare;
  const double encoded = static_cast<double>(*encodedBps);
  const auto& steps = StreamLimits::resolutions;
  const auto i = static_cast<std::size_t>(std::clamp<int64_t>(ladder.index(), 0, steps.size() - 1));
  if (i == 0) {
    d.mayRise = true;
  } else {
    const double up = steps[i - 1];
    const double cur = steps[i];
    d.mayRise = (up / cur) * (up / cur) * encoded <= binding && up * up * fullScalePeak.value_or(0) <= binding;
  }
  d.ratio = binding > encoded ? 1.0 : d.budgetRatio;
  return d;
}

std::string ResolutionDemand::text() const {
  return "bitrate efetivo a " + std::to_string(Format::rounded(budgetRatio * 100.0)) + " % do orçamento · encoder " +
         (encodedBps ? std::to_string(*encodedBps / 1000) + " kbps" : std::string("—"));
}

}  // namespace corvane
