#include "CorvaneCore/Adapt/ResolutionLadder.h"

#include <algorithm>
#include <cmath>

#include "CorvaneCore/Format.h"

namespace corvane {

namespace {
int64_t clampIndex(int64_t i) { return std::clamp<int64_t>(i, 0, ResolutionLadder::lastIndex); }
}  // namespace

ResolutionLadder::ResolutionLadder(int64_t index, std::optional<time_point> lowSince,
                                   std::optional<time_point> highSince)
    : index_(clampIndex(index)), lowSince_(lowSince), highSince_(highSince) {}

int64_t ResolutionLadder::targetIndex(double ratio) {
  if (std::isnan(ratio)) return 0;
  int64_t n = 0;
  for (double d : downBelow) {
    if (d > ratio) ++n;
  }
  return n;
}

ResolutionLadder ResolutionLadder::observing(double ratio, bool mayRise, time_point at, const Pace& pace) const {
  int64_t target = targetIndex(ratio);
  if (index_ < target) {
    time_point start = lowSince_.value_or(at);
    if (HostClock::seconds(at - start) >= pace.stepDownAfter) {
      int64_t next = target;
      if (pace.maxStepsDown && index_ + *pace.maxStepsDown < next) next = index_ + *pace.maxStepsDown;
      return ResolutionLadder(next, std::nullopt, std::nullopt);
    }
    return ResolutionLadder(index_, start, std::nullopt);
  }
  if (mayRise && index_ >= 1 && ratio > downBelow[static_cast<std::size_t>(index_ - 1)] * upMargin) {
    time_point start = highSince_.value_or(at);
    if (HostClock::seconds(at - start) >= stepUpAfter) return ResolutionLadder(index_ - 1, std::nullopt, std::nullopt);
    return ResolutionLadder(index_, std::nullopt, start);
  }
  return ResolutionLadder(index_, std::nullopt, std::nullopt);
}

std::optional<RestRise> RestRise::raising(const ResolutionLadder& ladder) const {
  if (motionIndex || ladder.index() <= 0) return std::nullopt;
  return RestRise{ladder.index()};
}

bool RestRise::isMotion(int64_t bytes, int64_t budgetBps) {
  return static_cast<double>(budgetBps) * motionWindow < static_cast<double>(bytes) * 8.0;
}

std::optional<ResolutionLadder> RestRise::landing(int64_t bytes, bool keyframe, int64_t budgetBps) const {
  if (!motionIndex || keyframe || !isMotion(bytes, budgetBps)) return std::nullopt;
  return ResolutionLadder(*motionIndex, std::nullopt, std::nullopt);
}

std::string RestRise::line(int64_t tab, double scale, std::optional<int64_t> bytes) {
  std::string out = "auto: aba " + std::to_string(tab) + " · resolução → " + std::to_string(Format::rounded(scale * 100)) + " %";
  if (bytes) return out + " · movimento · quadro de " + std::to_string(*bytes) + " B";
  return out + " · tela parada";
}

}  // namespace corvane
