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

int64_t FrameRateFit::allowance(int64_t budgetBps, time_point at) {
  if (budgets.empty() || budgets.back().budgetBps != budgetBps) budgets.push_back({at, budgetBps});
  // Keep the budget in force `settle` seconds ago and every one since.
  const auto since = at - HostClock::fromSeconds(settle);
  std::size_t stale = 0;
  while (stale + 1 < budgets.size() && budgets[stale + 1].at <= since) ++stale;
  budgets.dropFront(stale);
  int64_t most = 0;
  for (const auto& m : budgets) most = std::max(most, m.budgetBps);
  return most;
}

void FrameRateFit::note(int64_t bytes, bool keyframe, int64_t budgetBps, int64_t fpsNow, int64_t fullFps,
                        time_point at) {
  // The stream's own rate fell to the cap or below it by other means: nothing left to hold.
  if (cap && *cap >= fullFps) cap.reset(), leastBits.reset(), leastAllowed.reset();
  if (budgetBps <= 0) return;
  // Keyframes do not count, but the budget they were encoded under does.
  const int64_t allowed = allowance(budgetBps, at);
  if (keyframe || fpsNow <= 0) return;
  // Frames measured not to go under `leastBits` when allowed `leastAllowed` cannot meet a budget
  // that fell further at the capped rate either, as long as it still allows each frame that much:
  // the cap follows it at once, without a new second of evidence. Frames allowed less were never
  // measured, and a size made for a budget far above this one is no floor.
  if (cap && leastBits && leastAllowed && static_cast<double>(budgetBps) / static_cast<double>(*cap) >= *leastAllowed &&
      static_cast<double>(*cap) * *leastBits > static_cast<double>(budgetBps) * overBudget) {
    const auto fits = static_cast<int64_t>(std::floor(static_cast<double>(budgetBps) / *leastBits));
    cap = std::clamp<int64_t>(fits, minimumFps, std::max<int64_t>(minimumFps, *cap - 1));
    samples = {};
    return;
  }
  if (fpsNow != fps) {
    // Frames at another rate are another measurement.
    samples = {};
    fps = fpsNow;
  }
  const auto span = HostClock::fromSeconds(window);
  samples.keepIf([&](const Sample& s) { return at - s.at < span; });
  samples.push_back({at, bytes, allowed});
  const auto count = static_cast<int64_t>(samples.size());
  const double covered = HostClock::seconds(at - samples.begin()->at);
  // Pictures the admission gate held back are not encoded: the frames that were make the measure.
  if (count < minimumFrames || covered < minimumCover * window) return;
  double spent = 0, allowances = 0;
  for (const auto& s : samples) {
    spent += static_cast<double>(s.bytes) * 8.0;
    allowances += static_cast<double>(s.budgetBps);
  }
  const double bitsPerFrame = spent / static_cast<double>(count);
  // Each frame is allowed its share of a second at the rate the frames came at: the capture lets
  // a picture through once 0.9 of the period asked has passed, so they may come up to a ninth
  // faster than the rate told the encoder, which plans each frame for the rate told. Frames that
  // came slower (pictures the admission gate held) keep the share of the rate told.
  const double told = 1.0 / static_cast<double>(fpsNow);
  const double interval = std::min(told, covered / static_cast<double>(count - 1));
  if (spent > allowances * interval * overBudget) {
    // What frames of that size fit is asked of the budget in force now, for the rate told that
    // brings them at the rate they came at.
    const auto fits =
        static_cast<int64_t>(std::floor(static_cast<double>(budgetBps) / bitsPerFrame * interval / told));
    const int64_t next = std::clamp<int64_t>(fits, minimumFps, std::max<int64_t>(minimumFps, fpsNow - 1));
    if (next < fpsNow && (!cap || next < *cap)) {
      cap = next;
      leastBits = bitsPerFrame;
      leastAllowed = allowances * interval / static_cast<double>(count);
      samples = {};
    }
    return;
  }
  if (!cap || !leastBits || fpsNow < *cap) return;
  // Frames at the capped rate that came smaller than the least the encoder had made show it can.
  leastBits = std::min(*leastBits, bitsPerFrame);
  const auto roomy = static_cast<int64_t>(std::floor(static_cast<double>(budgetBps) * riseRoom / *leastBits));
  if (roomy <= *cap) return;
  if (roomy >= fullFps) {
    cap.reset();
    leastBits.reset();
    leastAllowed.reset();
  } else {
    cap = roomy;
  }
  samples = {};
}

}  // namespace corvane
