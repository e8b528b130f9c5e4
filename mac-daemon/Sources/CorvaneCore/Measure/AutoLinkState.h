#pragma once
// The automatic-rate state of one viewer link: its own send-rate controller plus
// what is needed to feed it correctly (the last accepted acknowledgement, the
// newest keyframe in flight, the tunnel path, the nominal rate, and whether the
// link is returning from a stall). A plain value; the rvalue overloads fold in
// place, so `s = std::move(s).acknowledging(...)` reuses the controller's storage.
#include <cstdint>
#include <optional>

#include "CorvaneCore/Adapt/QueueDelayTracker.h"
#include "CorvaneCore/Adapt/RateController.h"
#include "CorvaneCore/Adapt/RateReading.h"
#include "CorvaneCore/Adapt/SendLedger.h"
#include "CorvaneCore/Adapt/TransferSample.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Pairing/TunnelPath.h"

namespace corvane {

struct AutoLinkState {
  using time_point = HostClock::time_point;

  RateController controller;
  std::optional<uint16_t> lastSeq;
  std::optional<time_point> lastAckAt;
  std::optional<QueueDelayTracker::Keyframe> keyframe;
  std::optional<TunnelPath> path;
  std::optional<int64_t> nominal;
  bool isReturning = false;

  static constexpr double seqMemory = 10.0;
  static constexpr bool assumesAppLimited = true;
  static constexpr double returnDrainGain = 0.5;
  // An oldest unacknowledged frame older than this makes an acknowledgement a stall.
  static constexpr double stallAge = 1.5;

  // Whether an acknowledgement of `seq` arriving at `at` may be folded in: the first
  // one, one 10 s or more after the last accepted, or one ahead of the last accepted.
  bool accepts(uint16_t seq, time_point at) const;

  // Folds one acknowledgement; `before` and `after` are the link's ledger around it.
  AutoLinkState acknowledging(uint16_t seq, const SendLedger& before, const SendLedger& after, double rtt,
                              double maxRtt, time_point at) const& {
    AutoLinkState s = *this;
    s.acknowledge(seq, before, after, rtt, maxRtt, at);
    return s;
  }
  AutoLinkState acknowledging(uint16_t seq, const SendLedger& before, const SendLedger& after, double rtt,
                              double maxRtt, time_point at) && {
    acknowledge(seq, before, after, rtt, maxRtt, at);
    return std::move(*this);
  }
  // Folds one transport reading and the tunnel path read with it.
  AutoLinkState transferring(const TransferSample& sample, std::optional<TunnelPath> path, time_point at) const& {
    AutoLinkState s = *this;
    s.transfer(sample, path, at);
    return s;
  }
  AutoLinkState transferring(const TransferSample& sample, std::optional<TunnelPath> path, time_point at) && {
    transfer(sample, path, at);
    return std::move(*this);
  }
  AutoLinkState noting(RatePathChange change) const {
    AutoLinkState s = *this;
    s.controller = controller.noting(change);
    return s;
  }
  AutoLinkState nominating(std::optional<int64_t> rate) const {
    AutoLinkState s = *this;
    s.nominal = rate;
    return s;
  }
  // The controller's reading; while returning, the pace is held to half the estimate.
  RateReading reading(time_point at) const;

  static bool isKnown(std::optional<TunnelPath> p) {
    return p && (*p == TunnelPath::direct || *p == TunnelPath::relay);
  }
  static std::optional<RatePathChange> change(std::optional<TunnelPath> from, std::optional<TunnelPath> to);

  bool operator==(const AutoLinkState&) const = default;

 private:
  void acknowledge(uint16_t seq, const SendLedger& before, const SendLedger& after, double rtt, double maxRtt,
                   time_point at);
  void measure(uint16_t seq, const SendLedger& before, const SendLedger& after, double rtt, time_point at);
  void transfer(const TransferSample& sample, std::optional<TunnelPath> path, time_point at);
  std::optional<QueueDelayTracker::Keyframe> newestKeyframe(const SendLedger& ledger) const;
};

}  // namespace corvane
