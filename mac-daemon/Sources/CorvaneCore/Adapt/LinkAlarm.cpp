#include "CorvaneCore/Adapt/LinkAlarm.h"

namespace corvane::LinkAlarm {

Ack Ack::from(double rtt, int64_t seq, const SendLedger& ledger, const GoodputEstimator& goodput,
              LatencyMonitor monitor, HostClock::time_point at, GoodputEstimator::time_point date) {
  auto low = static_cast<uint16_t>(static_cast<uint64_t>(seq) & 0xFFFF);
  int64_t own = 0;
  for (const SendLedger::Entry& e : ledger.entries) {
    if (e.seq == low) {
      own = e.bytes;
      break;
    }
  }
  // The resume is the frame's send time, taken on the host clock that the queue signal keeps.
  std::optional<HostClock::time_point> resumedAt;
  if (resumeStart(goodput, rtt, date)) resumedAt = at - HostClock::fromSeconds(rtt);
  return Ack(rtt, own, provenBps(goodput, date), std::move(monitor), resumedAt);
}

double Ack::ownTransmission() const {
  if (!peakBps || *peakBps < 1) return 0;
  return static_cast<double>(ownBytes) * 8.0 / static_cast<double>(*peakBps);
}

std::optional<int64_t> provenBps(const GoodputEstimator& goodput, GoodputEstimator::time_point at) {
  for (const GoodputEstimator::Ack& a : goodput.acks) {
    if (HostClock::seconds(at - a.at) < goodputWindow) {
      // The first kept acknowledgement is the oldest one of the window.
      return HostClock::seconds(at - a.at) >= provenCover ? goodput.peak : std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<GoodputEstimator::time_point> resumeStart(const GoodputEstimator& goodput, double rtt,
                                                        GoodputEstimator::time_point at) {
  if (goodput.acks.empty() || !goodput.acks.back().drained) return std::nullopt;
  GoodputEstimator::time_point sentAt = at - HostClock::fromSeconds(rtt);
  if (HostClock::seconds(sentAt - goodput.acks.back().at) >= idleBeforeResume) return sentAt;
  return std::nullopt;
}

bool isDelayed(bool today, const Ack& ack, NetworkQueueVerdict verdict, bool resuming) {
  if (!today) return false;
  if (verdict == NetworkQueueVerdict::unmeasured) return true;
  if (verdict == NetworkQueueVerdict::clear || (verdict == NetworkQueueVerdict::absent && resuming)) return false;
  return ack.isLateBeyondOwnTransmission();
}

NetworkQueueSignal::Bar bar(NetworkQueueVerdict verdict, bool resuming) {
  if (verdict == NetworkQueueVerdict::clear) return NetworkQueueSignal::Bar::clearNetwork;
  if (verdict == NetworkQueueVerdict::absent && resuming) return NetworkQueueSignal::Bar::resuming;
  return NetworkQueueSignal::Bar::ownFrame;
}

Decision deciding(bool today, const Ack& ack, const NetworkQueueSignal& signal, bool isTunnel, HostClock::time_point at) {
  NetworkQueueSignal working = signal.notingResume(ack.resumedAt);
  if (!today) return {false, std::move(working)};
  NetworkQueueVerdict verdict =
      isTunnel ? NetworkQueueVerdict::unmeasured : working.verdict(at, ack.monitor.baseline());
  bool resuming = working.isResuming(at);
  if (isDelayed(true, ack, verdict, resuming)) return {true, std::move(working)};
  return {false, working.barring(bar(verdict, resuming))};
}

}  // namespace corvane::LinkAlarm
