#include "CorvaneCore/Measure/AutoLinkState.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "CorvaneCore/Auto/AutoTabPlan.h"
#include "CorvaneCore/Format.h"
#include "CorvaneCore/Measure/DeliveryRateMeter.h"

namespace corvane {

namespace {

// The bytes a link may hold in flight at the controller's estimate, with no
// acknowledgement delay reading: the automatic planner's send window.
int64_t sendWindow(const RateReading& r) { return AutoTabPlan::window(r, std::nullopt); }

}  // namespace

bool AutoLinkState::accepts(uint16_t seq, time_point at) const {
  if (!lastSeq || !lastAckAt) return true;
  if (HostClock::seconds(at - *lastAckAt) >= seqMemory) return true;
  return SendLedger::isAfter(seq, *lastSeq);
}

std::optional<QueueDelayTracker::Keyframe> AutoLinkState::newestKeyframe(const SendLedger& ledger) const {
  std::optional<QueueDelayTracker::Keyframe> found;
  for (auto it = ledger.entries.rbegin(); it != ledger.entries.rend(); ++it) {
    if (it->isKeyframe) {
      found = QueueDelayTracker::Keyframe{it->sentAt, it->bytes};
      break;
    }
  }
  if (!found) return keyframe;
  if (!keyframe) return found;
  return found->sentAt > keyframe->sentAt ? found : keyframe;
}

void AutoLinkState::measure(uint16_t seq, const SendLedger& before, const SendLedger& after, double rtt,
                            time_point at) {
  if (before.heavyUntil && at < *before.heavyUntil) {
    controller = std::move(controller).hearing(at);
    return;
  }
  // The covered entries are normally a prefix of the ledger; take them in place.
  std::size_t prefix = 0;
  while (prefix < before.entries.size() && !SendLedger::isAfter(before.entries[prefix].seq, seq)) ++prefix;
  bool isPrefix = true;
  for (std::size_t i = prefix; i < before.entries.size(); ++i)
    isPrefix &= SendLedger::isAfter(before.entries[i].seq, seq);
  std::optional<DeliverySample> sample;
  if (isPrefix) {
    sample = DeliverySample::from(std::span(before.entries.data(), prefix), at, rtt, before, after, assumesAppLimited);
  } else {
    const auto acked = before.acknowledgedEntries(seq);
    sample = DeliverySample::from(acked, at, rtt, before, after, assumesAppLimited);
  }
  if (!sample) return;
  controller = std::move(controller).recording(*sample, std::nullopt, keyframe, nominal);
}

void AutoLinkState::acknowledge(uint16_t seq, const SendLedger& before, const SendLedger& after, double rtt,
                                double maxRtt, time_point at) {
  if (std::isnan(rtt) || rtt < 0 || !(rtt < maxRtt)) return;
  if (!accepts(seq, at)) return;
  keyframe = newestKeyframe(before);
  lastSeq = seq;
  lastAckAt = at;
  measure(seq, before, after, rtt, at);
  const auto oldest = before.oldestAge(at);
  const bool stalled = oldest && *oldest > stallAge;
  if (stalled && !isReturning) {
    isReturning = true;
  } else if (!stalled && isReturning && sendWindow(controller.reading(at)) >= after.unackedBytes()) {
    isReturning = false;
  }
}

void AutoLinkState::transfer(const TransferSample& sample, std::optional<TunnelPath> newPath, time_point at) {
  const std::optional<TunnelPath> next = isKnown(newPath) ? newPath : path;
  controller = std::move(controller).noting(sample, at);
  if (auto c = change(path, next)) controller = controller.noting(*c);
  path = next;
}

RateReading AutoLinkState::reading(time_point at) const {
  RateReading r = controller.reading(at);
  if (isReturning && r.estimate) {
    r.pace = std::min(r.pace, Format::rounded(static_cast<double>(*r.estimate) * returnDrainGain));
  }
  return r;
}

std::optional<RatePathChange> AutoLinkState::change(std::optional<TunnelPath> from, std::optional<TunnelPath> to) {
  if (from == TunnelPath::direct && to == TunnelPath::relay) return RatePathChange::directToRelay;
  if (from == TunnelPath::relay && to == TunnelPath::direct) return RatePathChange::relayToDirect;
  return std::nullopt;
}

}  // namespace corvane
