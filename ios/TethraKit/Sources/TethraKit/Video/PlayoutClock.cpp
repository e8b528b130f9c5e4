#include "TethraKit/Video/PlayoutClock.h"

#include <algorithm>
#include <cmath>

namespace tethra {

std::optional<int64_t> PlayoutClock::baseline() const {
  if (slacks.empty()) return std::nullopt;
  return *std::min_element(slacks.begin(), slacks.end());
}

int64_t PlayoutClock::delayMs() const {
  if (latenesses.size() < 5) return 0;
  auto sorted = latenesses;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  const auto index = std::min<std::size_t>(n - 1, std::size_t(std::llround(double(n - 1) * percentile)));
  const int64_t p = sorted[index];
  if (p < minimumDelayMs) return 0;
  return std::clamp<int64_t>(p, 0, maximumDelayMs);
}

PlayoutClock::Recorded PlayoutClock::recording(int64_t slackMs) const {
  PlayoutClock next = *this;
  next.slacks.push_back(slackMs);
  if (next.slacks.size() > baselineWindow) next.slacks.erase(next.slacks.begin(), next.slacks.end() - baselineWindow);
  const int64_t lateness = std::max<int64_t>(0, slackMs - *next.baseline());
  next.latenesses.push_back(lateness);
  if (next.latenesses.size() > window) next.latenesses.erase(next.latenesses.begin(), next.latenesses.end() - window);
  const int64_t wait = std::max<int64_t>(0, next.delayMs() - lateness);
  return Recorded{std::move(next), wait};
}

ResizeFlushRule::Decision ResizeFlushRule::decide(bool hadFormat, bool smoothResize, bool sizeChanged,
                                                  bool codecChanged) {
  if (!hadFormat) return {sizeChanged || codecChanged, false};
  if (smoothResize) return {codecChanged, sizeChanged};
  return {sizeChanged || codecChanged, sizeChanged};
}

std::string ResizeFlushRule::logLine(VideoPixelSize from, VideoPixelSize to, bool flushes) {
  auto whole = [](double v) { return std::to_string(int64_t(std::trunc(v))); };
  return "vídeo · troca de tamanho " + whole(from.width) + "x" + whole(from.height) + " → " + whole(to.width) + "x" +
         whole(to.height) + " · " + (flushes ? "com flush" : "sem flush");
}

}  // namespace tethra
