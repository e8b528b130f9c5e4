#include "CorvaneCore/Adapt/RateController.h"

#include <algorithm>

#include "CorvaneCore/Format.h"

namespace corvane {

namespace {

double since(HostClock::time_point now, HostClock::time_point then) { return HostClock::seconds(now - then); }

int64_t scaled(double factor, int64_t bps) { return Format::rounded(factor * static_cast<double>(bps)); }

// Measures older than this no longer raise the estimate.
constexpr double growthWindow = 10;

}  // namespace

// --- Loss background ---

void RateController::LossBackground::note(const TransferSample& sample, time_point at) {
  if (sample.sentBytes < 1) {
    heldAt.reset();
    return;
  }
  double share = static_cast<double>(sample.retransmittedBytes) / static_cast<double>(sample.sentBytes);
  bool isQuic = sample.transport == TransferTransport::quic;
  int64_t events = isQuic && sample.quicPath ? sample.quicPath->congestionEvents : 0;
  Point point{at, share, events};
  std::vector<Point>& series = isQuic ? quic : tcp;
  std::erase_if(series, [&](const Point& p) { return since(at, p.at) >= lossBackgroundWindow; });
  if (isAbove(point, series)) {
    heldAt = at;
  } else {
    heldAt.reset();
  }
  series.push_back(point);
}

std::vector<RateController::LossBackground::Point> RateController::LossBackground::recent(
    const std::vector<Point>& points, time_point at) {
  std::vector<Point> out;
  for (const Point& p : points) {
    if (since(at, p.at) < lossBackgroundWindow) out.push_back(p);
  }
  return out;
}

bool RateController::LossBackground::isAbove(const Point& point, std::span<const Point> background) {
  if (background.empty()) return false;
  double shares = 0, events = 0;
  for (const Point& p : background) {
    shares += p.share;
    events += static_cast<double>(p.events);
  }
  double n = static_cast<double>(background.size());
  double meanShare = shares / n, meanEvents = events / n;
  return (point.share > lossShare && point.share > lossOverBackground * meanShare) ||
         (point.events > 0 && static_cast<double>(point.events) > lossOverBackground * meanEvents);
}

bool RateController::LossBackground::hasRecentLoss(time_point at) const {
  for (const std::vector<Point>* series : {&tcp, &quic}) {
    if (series->empty()) continue;
    const Point& p = series->back();
    if (since(at, p.at) < lossHoldSpan && (p.share > 0 || p.events > 0)) return true;
  }
  return false;
}

// --- Controller ---

RatePhase RateController::phaseAt(time_point at) const {
  if (phase == RatePhase::backoff && backoffUntil && !(*backoffUntil > at)) return RatePhase::steady;
  return phase;
}

void RateController::settle(time_point at) {
  if (phase == RatePhase::backoff && backoffUntil && at >= *backoffUntil) {
    phase = RatePhase::steady;
    backoffUntil.reset();
  }
}

void RateController::countStretch(bool isNew) {
  if (!isNew) return;
  if (cut) cut->isSameStretch = false;
  if (phase != RatePhase::start) return;
  if (!startMark) {
    startMark = retained;
  } else if (startGrowth * static_cast<double>(*startMark) <= static_cast<double>(retained.value_or(0))) {
    startMark = retained;
    flatStretches = 0;
  } else {
    flatStretches += 1;
    if (flatStretches >= startFlatStretches) phase = RatePhase::steady;
  }
}

std::optional<int64_t> RateController::growthBound(time_point at) const {
  std::optional<int64_t> best;
  auto consider = [&](const DeliveryRateMeter::Measure& m) {
    if (!(since(at, m.at) < growthWindow)) return;
    if (lastCutAt && m.since < *lastCutAt) return;
    best = best ? std::max(*best, m.bitsPerSecond) : m.bitsPerSecond;
  };
  if (meter.latest) consider(*meter.latest);
  for (const DeliveryRateMeter::Measure& m : meter.measures) consider(m);
  return best;
}

void RateController::grow(time_point at) {
  if (phase == RatePhase::backoff) {
    if (cut && cut->isSameStretch && meter.latest) {
      int64_t latest = meter.latest->bitsPerSecond;
      retained = std::max({scaled(backoffFactor, latest), retained.value_or(0), floorRate});
      cut = Cut{std::max(latest, cut->delivered), true};
    }
    return;
  }
  if (cut) return;
  if (auto bound = growthBound(at)) retained = std::max(*bound, retained.value_or(0));
}

void RateController::react(time_point at) {
  switch (tracker.state()) {
    case DelayState::normal:
      if (phase != RatePhase::backoff) cut.reset();
      break;
    case DelayState::rising:
      if (phase == RatePhase::start) phase = RatePhase::steady;
      break;
    case DelayState::overuse:
      overuse(at);
      break;
  }
}

void RateController::overuse(time_point at) {
  if (phase == RatePhase::backoff) {
    int64_t delivered = meter.deliveredRate(arrivalSpan, at);
    if (retained && lastCutAt && since(at, *lastCutAt) >= 1.0 &&
        recutBelow * static_cast<double>(*retained) > static_cast<double>(delivered)) {
      cutAt(at, delivered);
    }
    return;
  }
  if (!cut) {
    cutAt(at, std::nullopt);
  } else if (meter.latest &&
             recutBelow * static_cast<double>(cut->delivered) > static_cast<double>(meter.latest->bitsPerSecond)) {
    cutAt(at, std::nullopt);
  }
}

void RateController::raisePeak() {
  if (retained) peak = peak ? std::max(*peak, *retained) : *retained;
}

void RateController::cutAt(time_point at, std::optional<int64_t> delivered) {
  int64_t base = delivered                ? *delivered
                 : meter.latest           ? meter.latest->bitsPerSecond
                 : retained               ? *retained
                                          : restartRate;
  phase = RatePhase::backoff;
  raisePeak();
  isProvenFree = false;
  retained = std::max(scaled(backoffFactor, base), floorRate);
  meter.measures.clear();
  backoffUntil = at + HostClock::fromSeconds(backoffHold);
  cut = Cut{base, !delivered.has_value()};
  lastCutAt = at;
}

std::optional<DeliveryRateMeter::Measure> RateController::fresh(const DeliveryRateMeter& meter, time_point at) {
  std::optional<DeliveryRateMeter::Measure> best;
  auto consider = [&](const DeliveryRateMeter::Measure& m) {
    if (m.at != at) return;
    if (!best || m.bitsPerSecond > best->bitsPerSecond) best = m;
  };
  if (meter.latest) consider(*meter.latest);
  if (!meter.measures.empty()) consider(meter.measures.back());
  return best;
}

bool RateController::clears(const std::optional<DeliveryRateMeter::Measure>& f, std::optional<int64_t> n) const {
  if (!peak || !f) return false;
  if (lastCutAt && f->since < *lastCutAt) return false;
  if (phase == RatePhase::backoff || tracker.state() != DelayState::normal) return false;
  int64_t bar = scaled(linkBoundClearRatio, *peak);
  if (n && *n > 0 && *n < bar) bar = *n;
  return f->bitsPerSecond >= bar;
}

void RateController::prove(const std::optional<DeliveryRateMeter::Measure>& f, std::optional<int64_t> n) {
  if (clears(f, n)) {
    peak.reset();
    isProvenFree = true;
    return;
  }
  bool binds = (phase != RatePhase::start && f && !f->isAppLimited) || phase == RatePhase::backoff ||
               tracker.state() != DelayState::normal || peak.has_value();
  if (binds) {
    raisePeak();
    isProvenFree = false;
    return;
  }
  if (f && n && *n >= 1 && (!lastCutAt || f->since >= *lastCutAt) && f->bitsPerSecond >= *n) isProvenFree = true;
}

void RateController::record(const DeliverySample& sample, std::optional<int64_t> sentBps,
                            std::optional<QueueDelayTracker::Keyframe> keyframe, std::optional<int64_t> nominalRate) {
  const time_point t = sample.ackedAt;
  meter = std::move(meter).recording(sample);
  QueueDelayTracker::Ack ack(t, sample.rtt, sample.backlogBefore, sample.framesBefore,
                             meter.deliveredRate(arrivalSpan, t), sentBps, keyframe, std::max<int64_t>(sample.bytes, 0));
  settle(t);
  countStretch(meter.stretch.size() == 1);
  // Neither step above touches the tracker or the estimate, so these are the old ones.
  tracker = std::move(tracker).recording(ack, retained);
  isProvisional = false;
  lastSampleAt = t;
  nominal = nominalRate;
  grow(t);
  react(t);
  if (auto q = tracker.queueDelay(); q && *q >= drainQueueDelay) {
    isDraining = true;
  } else if (q && *q > refillQueueDelay) {
    // keep
  } else if (!tracker.isRttFalling()) {
    isDraining = false;
  }
  prove(fresh(meter, t), nominalRate);
}

double RateController::gain(time_point at) const {
  if (!lastSampleAt) return 1.0;
  RatePhase p = phaseAt(at);
  if (since(at, *lastSampleAt) >= staleAfter || p == RatePhase::backoff) return 1.0;
  bool free = true;
  if (tracker.state() == DelayState::rising) free = !loss.hasRecentLoss(at);
  if (cut) {
    free = false;
  } else if (loss.heldAt && since(at, *loss.heldAt) < lossHoldSpan) {
    free = false;
  }
  if (p == RatePhase::start) return tracker.state() == DelayState::normal && free ? startGain : 1.0;
  if (isDraining) return drainGain;
  if (!free) return 1.0;
  if (retained && usageShare * static_cast<double>(*retained) <= static_cast<double>(meter.deliveredRate(usageSpan, at))) {
    return probeGain;
  }
  return 1.0;
}

int64_t RateController::pace(time_point at) const {
  if (!retained) return restartRate;
  return scaled(gain(at), *retained);
}

RateReading RateController::reading(time_point at) const {
  RateReading r;
  r.phase = phaseAt(at);
  r.isLinkBound = isProvisional || peak.has_value() || (nominal && *nominal >= 1 && !isProvenFree);
  r.estimate = retained;
  r.pace = pace(at);
  r.peak = peak;
  r.baseline = tracker.baseline();
  r.queueDelay = tracker.queueDelay();
  r.delay = tracker.state();
  r.delivered = meter.deliveredRate(usageSpan, at);
  return r;
}

RateController RateController::noting(RatePathChange change) const {
  switch (change) {
    case RatePathChange::newInterface:
    case RatePathChange::directToRelay: {
      RateController c;
      c.restartRate = std::min(retained.value_or(restartRate), newPathCeiling);
      return c;
    }
    case RatePathChange::relayToDirect: {
      RateController c = *this;
      c.tracker = QueueDelayTracker();
      return c;
    }
    case RatePathChange::resumed: {
      RateController c = *this;
      c.isProvisional = false;
      c.lastSampleAt.reset();
      return c;
    }
  }
  return *this;
}

}  // namespace corvane
