#include "TethraKit/Video/PlaybackMeters.h"

#include <algorithm>
#include <cmath>

namespace tethra {

std::optional<KeyframeThrottle> KeyframeThrottle::requesting(corvane::HostClock::time_point now) const {
  if (lastRequest && (now < *lastRequest || now - *lastRequest < minimumInterval)) return std::nullopt;
  return KeyframeThrottle{now};
}

std::string CadenceSummary::text(const std::optional<CadenceSummary>& s) {
  if (!s) return "intervalo de apresentação sem amostras";
  return "intervalo de apresentação p50 " + std::to_string(s->p50Ms) + " · p95 " + std::to_string(s->p95Ms) +
         " · máx " + std::to_string(s->maxMs) + " ms em " + std::to_string(s->count);
}

void FrameCadence::present(double t) {
  if (!lastPresentedMs) {
    lastPresentedMs = t;
    return;
  }
  const double a = *lastPresentedMs;
  const double interval = std::max(0.0, t - a);
  lastPresentedMs = std::max(t, a);
  ++count;
  maxMs = std::max(maxMs, interval);
  if (intervalsMs.size() < sampleLimit) intervalsMs.push_back(interval);
}

FrameCadence FrameCadence::restarted() const {
  FrameCadence c;
  c.lastPresentedMs = lastPresentedMs;
  return c;
}

FrameCadence FrameCadence::forgettingLast() const {
  FrameCadence c = *this;
  c.lastPresentedMs.reset();
  return c;
}

std::optional<CadenceSummary> FrameCadence::summary() const {
  if (count == 0) return std::nullopt;
  auto r = [&](double q) { return int64_t(std::llround(rankOf(intervalsMs, q).value_or(0))); };
  return CadenceSummary{count, r(0.5), r(0.95), int64_t(std::llround(maxMs))};
}

int64_t ArrivalDelay::arrived(uint32_t sentMs, corvane::HostClock::time_point at) {
  ++frames;
  if (!last) {
    last = Last{sentMs, at};
    return 0;
  }
  const auto arrivalGap =
      int64_t(std::llround(std::chrono::duration<double, std::milli>(at - last->arrivedAt).count()));
  const int64_t sendGap = int64_t(uint32_t(sentMs - last->sentMs));  // wraps like the counter
  const int64_t extra = std::max<int64_t>(0, arrivalGap - sendGap);
  if (extra > 250) ++over250;
  if (extra > 1000) ++over1s;
  worstMs = std::max(worstMs, extra);
  last = Last{sentMs, at};
  return extra;
}

std::string ArrivalDelay::line() const {
  return "vídeo: " + std::to_string(frames) + " quadros · atraso > 250 ms " + std::to_string(over250) + " · > 1 s " +
         std::to_string(over1s) + " · maior " + std::to_string(worstMs) + " ms";
}

std::optional<double> rankOf(std::vector<double> samples, double q) {
  if (samples.empty()) return std::nullopt;
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  const auto index = std::min<std::size_t>(n - 1, std::size_t(std::llround(q * double(n - 1))));
  return samples[index];
}

}  // namespace tethra
