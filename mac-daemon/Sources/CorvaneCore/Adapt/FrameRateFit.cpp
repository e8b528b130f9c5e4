#include "CorvaneCore/Adapt/FrameRateFit.h"

#include <algorithm>
#include <cmath>

namespace corvane {

FrameRateFit FrameRateFit::noting(int64_t bytes, bool keyframe, int64_t budgetBps, int64_t fpsNow, int64_t fullFps,
                                  time_point at) const& {
  FrameRateFit next = *this;
  next.note(bytes, keyframe, budgetBps, fpsNow, fullFps, at);
  return next;
}

FrameRateFit FrameRateFit::noting(int64_t bytes, bool keyframe, int64_t budgetBps, int64_t fpsNow, int64_t fullFps,
                                  time_point at) && {
  note(bytes, keyframe, budgetBps, fpsNow, fullFps, at);
  return std::move(*this);
}

void FrameRateFit::note(int64_t bytes, bool keyframe, int64_t budgetBps, int64_t fpsNow, int64_t fullFps,
                        time_point at) {
  // The stream's own rate fell to the cap or below it by other means: nothing left to hold.
  if (cap && *cap >= fullFps) cap.reset(), leastBits.reset();
  if (keyframe || fpsNow <= 0 || budgetBps <= 0) return;
  if (fpsNow != fps) {
    // Frames at another rate are another measurement.
    samples = {};
    fps = fpsNow;
  }
  // An encoder follows a budget that moved over some frames (x264's buffer lets it): only
  // frames under a budget that has held for a while tell frames that cannot be smaller.
  if (lastBudget && (static_cast<double>(budgetBps) > static_cast<double>(*lastBudget) * steadyBudget ||
                     static_cast<double>(*lastBudget) > static_cast<double>(budgetBps) * steadyBudget)) {
    samples = {};
    settlesAt = at + HostClock::fromSeconds(settle);
  }
  if (!lastBudget || samples.empty()) lastBudget = budgetBps;
  if (settlesAt && at < *settlesAt) return;
  const auto span = HostClock::fromSeconds(window);
  samples.keepIf([&](const Sample& s) { return at - s.at < span; });
  samples.push_back({at, bytes, budgetBps});
  const auto count = static_cast<int64_t>(samples.size());
  const double covered = HostClock::seconds(at - samples.begin()->at);
  // Pictures the admission gate held back are not encoded: the frames that were make the measure.
  if (count < minimumFrames || covered < minimumCover * window) return;
  double spent = 0, budgets = 0;
  for (const auto& s : samples) {
    spent += static_cast<double>(s.bytes) * 8.0;
    budgets += static_cast<double>(s.budgetBps);
  }
  const double bitsPerFrame = spent / static_cast<double>(count);
  const double allowed = budgets / static_cast<double>(fpsNow);
  if (spent > allowed * overBudget) {
    const double budget = budgets / static_cast<double>(count);
    const auto fits = static_cast<int64_t>(std::floor(budget / bitsPerFrame));
    const int64_t next = std::clamp<int64_t>(fits, minimumFps, std::max<int64_t>(minimumFps, fpsNow - 1));
    if (next < fpsNow && (!cap || next < *cap)) {
      cap = next;
      leastBits = bitsPerFrame;
      samples = {};
    }
    return;
  }
  if (!cap || !leastBits || fpsNow < *cap) return;
  const auto roomy = static_cast<int64_t>(std::floor(static_cast<double>(budgetBps) * riseRoom / *leastBits));
  if (roomy <= *cap) return;
  if (roomy >= fullFps) {
    cap.reset();
    leastBits.reset();
  } else {
    cap = roomy;
  }
  samples = {};
}

}  // namespace corvane
