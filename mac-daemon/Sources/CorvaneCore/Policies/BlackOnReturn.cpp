#include "CorvaneCore/Policies/BlackOnReturn.h"

#include <cmath>

namespace corvane {

BlackOnReturn BlackOnReturn::idled() const { return BlackOnReturn{Idle{}, {}, episode}; }

BlackOnReturn BlackOnReturn::arming(HostClock::time_point at, bool hasGoodFrame,
                                    std::set<int64_t> ignoringWidths) const {
  if (isRecovering()) return *this;
  if (!hasGoodFrame) return idled();
  return BlackOnReturn{Armed{at}, std::move(ignoringWidths), episode};
}

BlackOnReturn BlackOnReturn::renewing(HostClock::time_point at) const {
  if (!std::holds_alternative<Armed>(phase)) return *this;
  BlackOnReturn next = *this;
  next.phase = Armed{at};
  return next;
}

BlackOnReturn::Judged BlackOnReturn::judging(int64_t width, bool isBlack, bool hasFallback,
                                             HostClock::time_point at) const {
  const bool idle = std::holds_alternative<Idle>(phase);
  if (ignoredWidths.contains(width)) return {*this, idle ? FrameVerdict::pass : FrameVerdict::drop, false};
  if (idle) return {*this, FrameVerdict::pass, false};
  if (isRecovering()) {
    if (isBlack) return {*this, FrameVerdict::drop, false};
    return {idled(), FrameVerdict::cameBack, false};
  }
  const auto since = std::get<Armed>(phase).at;
  if (isBlack && at - since <= window) {
    BlackOnReturn next{Recovering{0}, ignoredWidths, episode + 1};
    return {std::move(next), hasFallback ? FrameVerdict::substitute : FrameVerdict::pass, true};
  }
  return {idled(), FrameVerdict::pass, false};
}

BlackOnReturn::Noted BlackOnReturn::noting(bool shotIsBlack, int64_t ofEpisode) const {
  const auto* recovering = std::get_if<Recovering>(&phase);
  if (!recovering || ofEpisode != episode) return {*this, Settled{}};
  const int64_t tries = recovering->tries + 1;
  if (shotIsBlack && tries < attempts) {
    BlackOnReturn next = *this;
    next.phase = Recovering{tries};
    return {std::move(next), Retry{retryInterval}};
  }
  if (shotIsBlack) return {idled(), GaveUp{tries}};
  return {idled(), Recovered{tries}};
}

BlackOnReturn BlackOnReturn::abandoning(int64_t ofEpisode) const {
  if (!isRecovering() || ofEpisode != episode) return *this;
  return idled();
}

bool BlackOnReturn::fits(int64_t fallbackWidth, int64_t fallbackHeight, int64_t width, int64_t height) {
  if (fallbackWidth <= 0 || fallbackHeight <= 0 || width <= 0 || height <= 0) return false;
  const double fallbackAspect = static_cast<double>(fallbackHeight) / static_cast<double>(fallbackWidth);
  const double aspect = static_cast<double>(height) / static_cast<double>(width);
  return std::abs(fallbackAspect - aspect) <= aspect * aspectTolerance;
}

}  // namespace corvane
