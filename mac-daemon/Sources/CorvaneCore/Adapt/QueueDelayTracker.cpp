#include "CorvaneCore/Adapt/QueueDelayTracker.h"

#include <algorithm>

#include "CorvaneCore/Format.h"

namespace corvane {

namespace {

using Sample = QueueDelayTracker::Sample;

double queueDelaySecondsBetween(HostClock::time_point later, HostClock::time_point earlier) {
  return HostClock::seconds(later - earlier);
}

// Least-squares slope of a value over a run, measured from the run's oldest sample; nothing when
// the times do not spread.
template <typename Value>
std::optional<double> slope(std::span<const Sample> run, Value value) {
  if (run.empty()) return std::nullopt;
  const Sample& first = run.front();
  double sumX = 0;
  for (const Sample& s : run) sumX += queueDelaySecondsBetween(s.at, first.at);
  double meanX = sumX / static_cast<double>(run.size());
  double num = 0, den = 0;
  for (const Sample& s : run) {
    double dx = queueDelaySecondsBetween(s.at, first.at) - meanX;
    num += dx * (value(s) - value(first));
    den += dx * dx;
  }
  if (!(den > 0)) return std::nullopt;
  return num / den;
}

double rttOf(const Sample& s) { return s.rtt; }
double backlogOf(const Sample& s) { return static_cast<double>(s.backlogBytes); }

double smallestRtt(std::span<const Sample> run) {
  double m = run.front().rtt;
  for (const Sample& s : run) m = std::min(m, s.rtt);
  return m;
}

bool usable(std::optional<int64_t> estimate) { return estimate && *estimate > 0; }

}  // namespace

double QueueDelayTracker::keyframeWindow(int64_t bytes, std::optional<int64_t> estimate) {
  if (!usable(estimate)) return keyframeMaxExcuse;
  return std::min(static_cast<double>(bytes) * 8.0 / static_cast<double>(*estimate), keyframeMaxExcuse);
}

bool QueueDelayTracker::isBoundBehind(const Ack& ack, std::optional<double> base, std::optional<int64_t> estimate) {
  int64_t excess = std::max<int64_t>(ack.backlogBytes - ack.ackedBytes, 0);
  if (excess >= queuedBytes) return true;
  if (!base || !estimate || *estimate < 1) return false;
  return *base + heldBacklogMargin <= static_cast<double>(excess) * 8.0 / static_cast<double>(*estimate);
}

std::optional<int64_t> QueueDelayTracker::serializingRate(const Ack& ack, std::optional<int64_t> estimate,
                                                          bool isLinkBound) {
  if (!isLinkBound) return usable(estimate) ? estimate : std::nullopt;
  std::optional<int64_t> best;
  for (std::optional<int64_t> v : {estimate, ack.deliveredBps}) {
    if (v && *v > 0) best = best ? std::min(*best, *v) : *v;
  }
  return best;
}

void QueueDelayTracker::pushing(const Lowest& entry, std::vector<Lowest>& list, time_point at) {
  std::erase_if(list, [&](const Lowest& e) {
    if (queueDelaySecondsBetween(at, e.at) > baselineWindow) return true;
    if (e.rtt < entry.rtt) return false;
    return !(entry.isExplained && !e.isExplained);
  });
  list.push_back(entry);
}

std::optional<double> QueueDelayTracker::lowestRtt(std::span<const Lowest> list, std::optional<double> previous) {
  if (list.empty()) return previous;
  double all = list.front().rtt;
  std::optional<double> unexplained;
  for (const Lowest& e : list) {
    all = std::min(all, e.rtt);
    if (!e.isExplained) unexplained = unexplained ? std::min(*unexplained, e.rtt) : e.rtt;
  }
  double candidate = unexplained ? *unexplained : previous.value_or(all);
  return std::min(candidate, all);
}

std::optional<std::span<const Sample>> QueueDelayTracker::suffix(std::span<const Sample> samples, std::size_t acks,
                                                                 double span) {
  if (samples.size() < acks || acks == 0) return std::nullopt;
  const Sample& newest = samples.back();
  for (std::size_t n = acks; n <= samples.size(); ++n) {
    const Sample& oldest = samples[samples.size() - n];
    if (queueDelaySecondsBetween(newest.at, oldest.at) >= span) return samples.subspan(samples.size() - n);
  }
  return std::nullopt;
}

bool QueueDelayTracker::isRttRising(std::span<const Sample> samples) {
  auto run = suffix(samples, growthAcks, growthSpan);
  if (!run) return false;
  auto s = slope(*run, rttOf);
  return s && *s > growthDelaySlope;
}

bool QueueDelayTracker::isQueueGrowing(std::span<const Sample> samples) {
  auto run = suffix(samples, growthAcks, growthSpan);
  if (!run) return false;
  auto s = slope(*run, rttOf);
  if (!s || !(*s > growthDelaySlope)) return false;
  auto b = slope(*run, backlogOf);
  return b && *b > growthBacklogSlope;
}

bool QueueDelayTracker::isRttFalling() const {
  auto run = suffix(recent_, 4, fallingSpan);
  if (!run) return false;
  auto s = slope(*run, rttOf);
  return s && *s < -fallingSlope;
}

double QueueDelayTracker::heard(std::span<const Silence> silences, time_point at) {
  time_point windowStart = at - HostClock::fromSeconds(arrivalSpan);
  double total = 0;
  for (const Silence& s : silences) {
    double overlap = queueDelaySecondsBetween(s.end, std::max(s.start, windowStart));
    if (overlap >= 0) total += overlap;
  }
  return std::max(1.0 - total, minimumHeard);
}

void QueueDelayTracker::hear(time_point at) { lastAckAt_ = lastAckAt_ ? std::max(*lastAckAt_, at) : at; }

void QueueDelayTracker::record(const Ack& ack, std::optional<int64_t> estimate) {
  const time_point t = ack.ackedAt;
  const std::optional<double> oldBaseline = baseline_;

  // 1. Is the link bound behind its backlog, and at what rate does it serialise?
  bool bound = isBoundBehind(ack, oldBaseline, estimate);
  std::optional<int64_t> rate = serializingRate(ack, estimate, bound);

  // 2-3. A silence: the acknowledged frame was already in flight when the link was last heard.
  if (lastAckAt_ && t - HostClock::fromSeconds(ack.rtt) < *lastAckAt_) {
    double gap = queueDelaySecondsBetween(t, *lastAckAt_);
    if (ack.ackedBytes >= 1 && rate) gap -= static_cast<double>(ack.ackedBytes) * 8.0 / static_cast<double>(*rate);
    if (gap >= holeGap) silences_.push_back({t - HostClock::fromSeconds(gap), t});
  }
  std::erase_if(silences_, [&](const Silence& s) { return queueDelaySecondsBetween(t, s.end) > recentWindow; });
  std::optional<time_point> silenceEnd;
  if (!silences_.empty()) silenceEnd = silences_.back().end;

  // 4. The lowest round trips of the last 10 s.
  double backlogTime = usable(estimate) ? static_cast<double>(std::max<int64_t>(ack.backlogBytes, 0)) * 8.0 /
                                              static_cast<double>(*estimate)
                                        : 0.0;
  bool explained = estimate.has_value() && ack.rtt <= backlogTime;
  pushing({t, ack.rtt, explained}, lowest_, t);

  // 5. The samples of the last 2 s, and those after the last silence.
  recent_.push_back({t, ack.rtt, ack.backlogBytes, backlogTime});
  std::erase_if(recent_, [&](const Sample& s) { return queueDelaySecondsBetween(t, s.at) > recentWindow; });
  std::span<const Sample> sinceSilence(recent_);
  if (silenceEnd) {
    auto first = std::find_if(recent_.begin(), recent_.end(), [&](const Sample& s) { return s.at >= *silenceEnd; });
    sinceSilence = std::span<const Sample>(first, recent_.end());
  }

  // 6. The baseline rises only while the round trips are not climbing.
  double low = *lowestRtt(lowest_, oldBaseline);
  double baseline = low;
  if (oldBaseline && low > *oldBaseline && isRttRising(sinceSilence)) baseline = *oldBaseline;
  baseline_ = baseline;

  // 7-8. Queue delay and its floor.
  double queueDelay = std::max(ack.rtt - baseline, 0.0);
  queueDelay_ = queueDelay;
  auto floorRun = suffix(recent_, floorAcks, floorSpan);
  double floorDelay = floorRun ? std::max(smallestRtt(*floorRun) - baseline, 0.0) : queueDelay;
  floorDelay_ = floorDelay;

  // 9. How long the floor has stayed above the overuse threshold.
  double threshold = std::max(overuseBaseShare * baseline, overuseFloor);
  if (floorDelay > threshold) {
    if (!lateSince_) lateSince_ = t;
  } else {
    lateSince_.reset();
  }

  // 10-11. Held backlog; delivery scaled up by the share of the last second the link was heard.
  bool held = usable(estimate) && baseline + heldBacklogMargin <= backlogTime;
  double share = heard(silences_, t);
  std::optional<int64_t> delivered = ack.deliveredBps;
  if (share < 1 && delivered) delivered = Format::rounded(static_cast<double>(*delivered) / share);

  // 12. Overuse.
  bool overuse = false;
  bool a = lateSince_ && queueDelaySecondsBetween(t, *lateSince_) >= overuseSpacing;
  bool b = ack.backlogBytes >= queuedBytes && ack.backlogFrames >= queuedFrames;
  if (a && b) {
    std::optional<int64_t> reference = ack.sentBps ? ack.sentBps : (held ? estimate : std::nullopt);
    bool shortfall = delivered && reference && *reference >= 1 &&
                     static_cast<double>(*reference) * deliveryShortfall > static_cast<double>(*delivered);
    bool c = shortfall || isQueueGrowing(sinceSilence);
    bool excused = ack.keyframe &&
                   t < ack.keyframe->sentAt + HostClock::fromSeconds(keyframeWindow(ack.keyframe->bytes, estimate));
    overuse = c && !excused;
  }

  // 13. Rising.
  DelayState state = DelayState::normal;
  if (overuse) {
    state = DelayState::overuse;
  } else if (auto run = suffix(sinceSilence, risingAcks, risingSpan)) {
    double m = smallestRtt(*run) - baseline;
    if (m > risingDelay) {
      auto s = slope(*run, rttOf);
      if (s && *s > risingSlope) state = DelayState::rising;
    }
  }
  state_ = state;
  lastAckAt_ = t;
}

}  // namespace corvane
