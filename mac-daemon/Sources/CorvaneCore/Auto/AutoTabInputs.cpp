#include "CorvaneCore/Auto/AutoTabInputs.h"

#include <algorithm>
#include <cmath>

#include "CorvaneCore/Format.h"

namespace corvane {

std::optional<int64_t> AutoTabInputs::Pressure::gateReferenceMs() const {
  if (queue.gate.kind != QueueGate::age) return std::nullopt;
  const double ms = queue.gate.reference * 1000.0;
  if (!std::isfinite(ms) || std::fabs(ms) >= 9.2233720368547758e18) return std::nullopt;
  return Format::rounded(ms);
}

int64_t AutoTabInputs::Counters::interFrameBytes() const {
  int64_t out = 0;
  if (__builtin_sub_overflow(encodedBytes, keyframeBytes, &out)) return encodedBytes < 0 ? INT64_MIN : INT64_MAX;
  return out;
}

AutoTabInputs::HoldingTest AutoTabInputs::HoldingTest::over(std::span<const Viewer> viewers, bool watchingOnly) {
  HoldingTest t;
  t.watchingOnly = watchingOnly;
  size_t count = 0;
  for (const auto& v : viewers) {
    if (watchingOnly && !v.isWatching()) continue;
    ++count;
    if (v.oldestUnackedAge <= currentWithin && !v.isReturning) t.skipsReturning = true;
  }
  t.keepsAll = count < 2;
  return t;
}

bool AutoTabInputs::HoldingTest::operator()(const Viewer& v) const {
  if (watchingOnly && !v.isWatching()) return false;
  if (keepsAll) return true;
  if (!(v.oldestUnackedAge <= currentWithin)) return false;
  return !(skipsReturning && v.isReturning);
}

std::vector<AutoTabInputs::Viewer> AutoTabInputs::holding(std::span<const Viewer> viewers) {
  const auto test = HoldingTest::over(viewers, false);
  std::vector<Viewer> out;
  for (const auto& v : viewers)
    if (test(v)) out.push_back(v);
  return out;
}

std::vector<AutoTabInputs::Viewer> AutoTabInputs::watching() const {
  std::vector<Viewer> out;
  for (const auto& v : viewers)
    if (v.isWatching()) out.push_back(v);
  return out;
}

std::vector<RateReading> AutoTabInputs::readings() const {
  std::vector<RateReading> out;
  for (const auto& v : viewers)
    if (v.isWatching()) out.push_back(v.reading);
  return out;
}

std::vector<RateReading> AutoTabInputs::linkBound() const {
  std::vector<RateReading> out;
  for (const auto& v : viewers)
    if (v.isWatching() && v.reading.isLinkBound) out.push_back(v.reading);
  return out;
}

QueueState AutoTabInputs::gateQueue() const {
  QueueState q = pressure.queue;
  const auto test = HoldingTest::over(viewers, true);
  size_t watchingCount = 0;
  size_t holdingCount = 0;
  int64_t bytes = 0;
  double age = 0;
  for (const auto& v : viewers) {
    if (!v.isWatching()) continue;
    ++watchingCount;
    if (!test(v)) continue;
    if (holdingCount == 0 || v.unackedBytes > bytes) bytes = v.unackedBytes;
    if (holdingCount == 0 || v.oldestUnackedAge > age) age = v.oldestUnackedAge;
    ++holdingCount;
  }
  if (holdingCount > 0 && holdingCount < watchingCount) {
    q.unackedBytes = bytes;
    q.oldestAge = age;
  }
  return q;
}

bool AutoTabInputs::isStill() const {
  return !counters.previousFrameAt || at - *counters.previousFrameAt >= stillAfter;
}

}  // namespace corvane
