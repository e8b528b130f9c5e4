#pragma once
// Settles whether one frame acknowledgement marks a viewer's link as delayed. It only withdraws
// the caller's alarm, never raises one: when the transport shows a clear network, when the link
// has just resumed and nothing measures the network, or when the frame's own bytes at the link's
// proven goodput explain the lateness.
#include <cstdint>
#include <optional>
#include <utility>

#include "CorvaneCore/Adapt/LatencyMonitor.h"
#include "CorvaneCore/Adapt/NetworkQueueSignal.h"
#include "CorvaneCore/Adapt/SendLedger.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Measure/GoodputEstimator.h"

namespace corvane::LinkAlarm {

inline constexpr double provenCover = 1.9;
inline constexpr double idleBeforeResume = 2;
// The goodput estimator's own window, over which a peak counts as proven.
inline constexpr double goodputWindow = 2;

// One acknowledgement as the alarm weighs it, with the link's round-trip monitor as it was
// before this round trip was recorded; equal when all five fields are (the monitor by its samples).
struct Ack {
  double rtt = 0;
  int64_t ownBytes = 0;
  std::optional<int64_t> peakBps;
  LatencyMonitor monitor;
  std::optional<HostClock::time_point> resumedAt;

  Ack() = default;
  Ack(double rtt, int64_t ownBytes, std::optional<int64_t> peakBps, LatencyMonitor monitor,
      std::optional<HostClock::time_point> resumedAt)
      : rtt(rtt), ownBytes(ownBytes), peakBps(peakBps), monitor(std::move(monitor)), resumedAt(resumedAt) {}
  // From the ledger before the acknowledgement, the estimator and monitor before it is recorded.
  // `at` is the arrival on the host clock, which `resumedAt` follows; `date` is the same arrival
  // on the estimator's clock, against which its acknowledgements are weighed.
  static Ack from(double rtt, int64_t seq, const SendLedger& ledger, const GoodputEstimator& goodput,
                  LatencyMonitor monitor, HostClock::time_point at, GoodputEstimator::time_point date);

  double ownTransmission() const;
  bool isLateBeyondOwnTransmission() const { return monitor.isDelayed(rtt - ownTransmission()); }
  bool operator==(const Ack&) const = default;
};

struct Decision {
  bool delayed = false;
  NetworkQueueSignal signal;
  bool operator==(const Decision&) const = default;
};

// Both weigh the estimator's acknowledgements at `at`, a date on the estimator's clock.
std::optional<int64_t> provenBps(const GoodputEstimator& goodput, GoodputEstimator::time_point at);
std::optional<GoodputEstimator::time_point> resumeStart(const GoodputEstimator& goodput, double rtt,
                                                        GoodputEstimator::time_point at);
bool isDelayed(bool today, const Ack& ack, NetworkQueueVerdict verdict, bool resuming);
NetworkQueueSignal::Bar bar(NetworkQueueVerdict verdict, bool resuming);
Decision deciding(bool today, const Ack& ack, const NetworkQueueSignal& signal, bool isTunnel, HostClock::time_point at);

}  // namespace corvane::LinkAlarm
