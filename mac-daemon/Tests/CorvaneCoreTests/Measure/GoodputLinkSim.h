#pragma once
// A small link simulator for the goodput estimator: a 30 fps encoder that obeys
// the estimator's cap, one FIFO bottleneck whose capacity follows a schedule,
// a fixed propagation delay each way, and one acknowledgement per frame. The
// host side is modelled as the viewer server does it: a send ledger, a latency
// monitor, the late-acknowledgement verdict, a relaxing step before every
// encoder decision and, when asked, the frame rate that fits the budget (the
// host's capture rate following it). Virtual time in 1 ms steps; deterministic.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "CorvaneCore/Adapt/FrameRateFit.h"
#include "CorvaneCore/Adapt/LatencyMonitor.h"
#include "CorvaneCore/Adapt/SendLedger.h"
#include "CorvaneCore/Measure/GoodputChange.h"
#include "CorvaneCore/Measure/GoodputEstimator.h"
#include "AdmissionGate.h"
#include "EncoderFrameModel.h"

namespace corvane::goodput_sim {

struct Step {
  double at = 0;        // seconds since the start
  double capacity = 0;  // bits per second from then on
};

struct Config {
  std::vector<Step> capacity;   // schedule, in time order
  double duration = 60;         // seconds
  double oneWay = 0.02;         // propagation each way, seconds
  double fps = 30;
  int64_t budget = 12'000'000;  // the tab's laddered budget: ceiling of the cap
  EncoderFrameModel frames = EncoderFrameModel::exact();
  AdmissionGate gate;           // the host's queue gate; off: every picture is sent
  bool fitsFrameRate = false;   // frames over the budget lower the frame rate (FrameRateFit)
  // The share of a capped budget the encoder is asked for (the automatic mode asks 0.8 of it
  // once the link's goodput is known).
  double knownShare = 1.0;
};

struct Tick {
  double at = 0;
  double capacity = 0;
  std::optional<int64_t> cap;  // after relaxing
  int64_t bitrate = 0;         // asked of the encoder
  double rtt = 0;              // last acknowledgement's round trip, seconds (0 before the first)
  int64_t unackedBytes = 0;
  int64_t fps = 0;             // the frame rate in force
};

struct Event {
  double at = 0;
  GoodputChange change;
};

struct Delivery {
  double sentAt = 0;       // seconds since the start
  double deliveredAt = 0;  // across the bottleneck
  int64_t bytes = 0;
};

struct Result {
  std::vector<Tick> ticks;   // one per encoded frame
  std::vector<Event> events; // every cap change, in order
  std::vector<Delivery> deliveries;  // one per frame across the bottleneck, in order
  int64_t deliveredBytes = 0;
  int64_t withheld = 0;      // pictures the admission gate held back
};

inline Result run(const Config& cfg) {
  using clock_point = HostClock::time_point;
  const clock_point origin = HostClock::time_point{} + std::chrono::hours(1);
  auto instant = [&](double s) { return origin + std::chrono::round<HostClock::duration>(std::chrono::duration<double>(s)); };
  // The estimator's dates: the same instants on the clock that counts sleep (the link never sleeps here).
  auto date = [&](double s) {
    return GoodputEstimator::time_point{} + std::chrono::hours(1) +
           std::chrono::round<HostClock::duration>(std::chrono::duration<double>(s));
  };
  auto capacityAt = [&](double s) {
    double c = cfg.capacity.empty() ? 1e9 : cfg.capacity.front().capacity;
    for (const auto& st : cfg.capacity)
      if (st.at <= s) c = st.capacity;
    return c;
  };

  struct InFlight {
    uint16_t seq;
    int64_t bytes;
    double sentAt;
    double arrivesAt;       // at the bottleneck
    double remainingBits;   // still to transmit
    std::optional<double> deliveredAt;
  };

  Result out;
  GoodputEstimator est = GoodputEstimator::starting(date(0));
  SendLedger ledger;
  LatencyMonitor monitor;
  std::deque<InFlight> queue;          // frames not yet delivered, FIFO
  std::deque<std::pair<double, uint16_t>> acks;  // (arrival at host, seq), in order
  std::vector<double> sentTimes(65'536, 0.0);
  uint16_t nextSeq = 0;
  double nextFrame = 0;
  double lastRtt = 0;
  const double dt = 0.001;
  const auto fullFps = static_cast<int64_t>(cfg.fps);
  FrameRateFit fit;
  int64_t fps = fullFps;

  for (double t = 0; t < cfg.duration; t += dt) {
    const clock_point now = instant(t);
    // Acknowledgements that reached the host by now.
    while (!acks.empty() && acks.front().first <= t + 1e-12) {
      const uint16_t seq = acks.front().second;
      acks.pop_front();
      const double rtt = t - sentTimes[seq];
      const SendLedger before = ledger;
      ledger = std::move(ledger).acknowledging(seq);
      const int64_t bytes = before.unackedBytes() - ledger.unackedBytes();
      if (bytes <= 0 || rtt >= 10) continue;
      monitor = std::move(monitor).recording(rtt, now);
      const bool late = monitor.isDelayed(rtt);
      const bool delayed = before.unackedBytes() >= 16'000 && before.unacked() > 2 && late;
      const GoodputEstimator prior = est;
      est = std::move(est).recording(bytes, delayed, !late, date(t), date(t - rtt), ledger.entries.empty());
      if (auto c = GoodputChange::afterAck(prior, est, date(t))) out.events.push_back({t, *c});
      lastRtt = rtt;
    }
    // The bottleneck transmits for one step.
    double budgetBits = capacityAt(t) * dt;
    for (auto& f : queue) {
      if (f.deliveredAt || f.arrivesAt > t) break;
      const double used = std::min(budgetBits, f.remainingBits);
      f.remainingBits -= used;
      budgetBits -= used;
      if (f.remainingBits <= 1e-9) f.deliveredAt = t + dt;
      if (budgetBits <= 0) break;
    }
    while (!queue.empty() && queue.front().deliveredAt) {
      out.deliveredBytes += queue.front().bytes;
      out.deliveries.push_back({queue.front().sentAt, *queue.front().deliveredAt, queue.front().bytes});
      acks.emplace_back(*queue.front().deliveredAt + cfg.oneWay, queue.front().seq);
      queue.pop_front();
    }
    // The encoder's next frame at the capped bitrate.
    if (t + 1e-12 >= nextFrame) {
      fps = fit.cap ? std::min(*fit.cap, fullFps) : fullFps;
      nextFrame += 1.0 / static_cast<double>(fps);
      const GoodputEstimator prior = est;
      est = std::move(est).relaxing(date(t), cfg.budget);
      if (auto c = GoodputChange::afterRelax(prior, est)) out.events.push_back({t, *c});
      const int64_t bitrate = est.bitrate(cfg.budget);
      if (cfg.gate.holds(ledger, now, bitrate)) {
        ++out.withheld;
        continue;
      }
      const double asked = static_cast<double>(bitrate) * (est.isCapping() ? cfg.knownShare : 1.0);
      const auto paced = std::max<int64_t>(1, static_cast<int64_t>(asked / static_cast<double>(fps) / 8.0));
      const int64_t index = nextSeq;
      const auto bytes = cfg.frames.bytes(index, paced, static_cast<double>(fps));
      const bool keyframe = cfg.frames.keyframeBytes > 0 && cfg.frames.isKeyframe(index);
      if (cfg.fitsFrameRate) fit = std::move(fit).noting(bytes, keyframe, bitrate, fps, fullFps, now);
      const uint16_t seq = nextSeq++;
      sentTimes[seq] = t;
      ledger = std::move(ledger).sending(seq, bytes, now, keyframe);
      queue.push_back({seq, bytes, t, t + cfg.oneWay, static_cast<double>(bytes) * 8.0, std::nullopt});
      out.ticks.push_back({t, capacityAt(t), est.cap, bitrate, lastRtt, ledger.unackedBytes(), fps});
    }
  }
  return out;
}

}  // namespace corvane::goodput_sim
