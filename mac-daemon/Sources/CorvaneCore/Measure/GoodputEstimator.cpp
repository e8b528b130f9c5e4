#include "CorvaneCore/Measure/GoodputEstimator.h"

#include <cmath>
#include <limits>

namespace corvane {

namespace {

double goodputSecondsBetween(GoodputEstimator::time_point later, GoodputEstimator::time_point earlier) {
  return HostClock::seconds(later - earlier);
}

// Bytes of the given acknowledgements as bits per second over the 2-s window.
int64_t rateOf(const GoodputEstimator::Ack* first, const GoodputEstimator::Ack* last) {
  int64_t sum = 0;
  for (auto* a = first; a != last; ++a) sum += a->bytes;
  return static_cast<int64_t>(static_cast<double>(sum) * 8.0 / GoodputEstimator::window);
}

}  // namespace

// ---- GoodputEstimator ----

GoodputEstimator GoodputEstimator::starting(time_point at) {
  GoodputEstimator e;
  e.cap = startCap;
  e.lastPressureAt = at - HostClock::fromSeconds(holdAfterPressure);
  e.warming = true;
  return e;
}

std::optional<int64_t> GoodputEstimator::measuredGoodput(time_point at) const {
  const auto windowLength = HostClock::fromSeconds(window);
  // The acknowledgements younger than the window, as one contiguous run (they are
  // in arrival order; with a clock that stepped back, stray old ones are skipped).
  const Ack* first = acks.begin();
  const Ack* last = acks.end();
  while (first != last && at - first->at >= windowLength) ++first;
  bool contiguous = true;
  for (auto* a = first; a != last; ++a) contiguous &= (at - a->at < windowLength);
  std::vector<Ack> filtered;
  if (!contiguous) {
    for (auto* a = first; a != last; ++a)
      if (at - a->at < windowLength) filtered.push_back(*a);
    first = filtered.data();
    last = filtered.data() + filtered.size();
  }
  const std::size_t n = static_cast<std::size_t>(last - first);
  if (n == 0) return std::nullopt;

  // Busy stretch: the trailing run since the link last drained and then stayed
  // idle for more than `idleGap`.
  const auto gap = HostClock::fromSeconds(idleGap);
  std::size_t start = 0;
  for (std::size_t i = n - 1; i >= 1; --i) {
    const Ack& j = first[i - 1];
    if (j.drained && first[i].sentAt - j.at > gap) {
      start = i;
      break;
    }
  }
  int delayed = 0;
  int64_t bytes = 0;
  for (std::size_t i = start; i < n; ++i) {
    delayed += first[i].delayed ? 1 : 0;
    bytes += first[i].bytes;
  }
  if (delayed < minimumDelayedAcks) return std::nullopt;
  if (bytes < minimumWindowBytes) return std::nullopt;
  double span = goodputSecondsBetween(at, first[start].sentAt);
  if (span >= window) span = window;
  if (span < minimumBusySpan) return std::nullopt;
  return static_cast<int64_t>(std::round(static_cast<double>(bytes) * 8.0 / span));
}

GoodputEstimator::Restore GoodputEstimator::episodeForLowering(time_point at) const {
  if (restore) {
    if (!restore->restoredAt) {
      if (goodputSecondsBetween(at, restore->openedAt) < spikeWindow) {
        Restore same = *restore;
        same.settledAcks = 0;
        return same;
      }
    } else if (goodputSecondsBetween(at, *restore->restoredAt) < restoreGuard) {
      Restore failed = *restore;
      failed.failed = true;
      failed.settledAcks = 0;
      return failed;
    }
  }
  return Restore{cap, at, 0, std::nullopt, false};
}

void GoodputEstimator::record(int64_t bytes, bool delayed, bool settled, time_point at,
                              std::optional<time_point> sentAt, bool drained) {
  // The episode of a pressure step comes from the estimator before this call; the
  // acknowledgements and the peak do not enter it.
  const std::optional<Restore> episodeBefore = restore;
  const std::optional<int64_t> capBefore = cap;

  const auto windowLength = HostClock::fromSeconds(window);
  acks.keepIf([&](const Ack& a) { return at - a.at < windowLength; });
  acks.push_back(Ack{at, bytes, delayed, sentAt.value_or(at), drained});
  if (!delayed) peak = std::max(peak.value_or(0), rateOf(acks.begin(), acks.end()));

  if (delayed) {
    if (auto m = measuredGoodput(at)) {
      GoodputEstimator before;
      before.cap = capBefore;
      before.restore = episodeBefore;
      restore = before.episodeForLowering(at);
      cap = std::max(floor, static_cast<int64_t>(static_cast<double>(*m) * safety));
      lastPressureAt = at;
      lastRiseAt.reset();
      warming = false;
      return;
    }
  }
  if (!settled) {
    if (restore && restore->settledAcks != 0) restore->settledAcks = 0;
    return;
  }
  if (!cap || !restore || !restore->canRestore()) return;
  const int count = restore->settledAcks + 1;
  if (count < restoreAfterAcks) {
    restore->settledAcks = count;
    return;
  }
  int64_t target = 0;
  if (restore->previousCap) {
    target = *restore->previousCap;
  } else {
    const double headroom = static_cast<double>(peak.value_or(0)) * restoreHeadroom;
    target = std::max(*cap, static_cast<int64_t>(headroom));
  }
  // Back to the cap of before the spike, even below the current one; a spike
  // that was no spike brings pressure within the guard and fails the restore.
  cap = target;
  restore->settledAcks = count;
  restore->restoredAt = at;
  restore->failed = false;
  lastRiseAt.reset();
  warming = false;
}

GoodputEstimator GoodputEstimator::recording(int64_t bytes, bool delayed, bool settled, time_point at,
                                             std::optional<time_point> sentAt, bool drained) const& {
  GoodputEstimator next = *this;
  next.record(bytes, delayed, settled, at, sentAt, drained);
  return next;
}

GoodputEstimator GoodputEstimator::recording(int64_t bytes, bool delayed, bool settled, time_point at,
                                             std::optional<time_point> sentAt, bool drained) && {
  record(bytes, delayed, settled, at, sentAt, drained);
  return std::move(*this);
}

bool GoodputEstimator::isProven(time_point at, int64_t capValue) const {
  const auto windowLength = HostClock::fromSeconds(window);
  int64_t sum = 0;
  for (const auto& a : acks)
    if (at - a.at < windowLength) sum += a.bytes;
  const auto rate = static_cast<int64_t>(static_cast<double>(sum) * 8.0 / window);
  return static_cast<double>(rate) >= proofOfUse * static_cast<double>(capValue);
}

void GoodputEstimator::release() {
  cap.reset();
  lastPressureAt.reset();
  lastRiseAt.reset();
  restore.reset();
  warming = false;
}

void GoodputEstimator::relax(time_point at, int64_t ceiling) {
  if (!cap) return;
  if (!lastPressureAt || goodputSecondsBetween(at, *lastPressureAt) < holdAfterPressure) return;
  const time_point base = lastRiseAt ? *lastRiseAt : *lastPressureAt + HostClock::fromSeconds(holdAfterPressure);
  const double s = goodputSecondsBetween(at, base);
  if (s < 1.0) return;
  if (*cap >= ceiling) {
    release();
    return;
  }
  double factor = risePerSecond;
  double limit = std::numeric_limits<double>::infinity();
  if (warming) {
    factor = warmRisePerSecond;
  } else if (!isProven(at, *cap)) {
    limit = static_cast<double>(peak.value_or(0)) * restoreHeadroom;
    if (!(limit > static_cast<double>(*cap))) {
      // This second of rise is used up without raising the cap.
      lastRiseAt = at;
      warming = false;
      return;
    }
  }
  const double risen = static_cast<double>(*cap) * std::pow(factor, std::floor(s));
  const double next = std::min(limit, risen);
  if (next >= static_cast<double>(ceiling)) {
    release();
    return;
  }
  cap = static_cast<int64_t>(next);
  lastRiseAt = at;
}

GoodputEstimator GoodputEstimator::relaxing(time_point at, int64_t ceiling) const& {
  GoodputEstimator next = *this;
  next.relax(at, ceiling);
  return next;
}

GoodputEstimator GoodputEstimator::relaxing(time_point at, int64_t ceiling) && {
  relax(at, ceiling);
  return std::move(*this);
}

}  // namespace corvane
