#pragma once
// A deterministic link for exercising the send-rate controller: a 30 fps encoder that sizes each
// frame from the controller's pace, a FIFO bottleneck of capacity C with a fixed base round trip,
// and a viewer that acknowledges every frame once it has crossed the bottleneck. The host side
// keeps a send ledger and feeds the controller one delivery sample per acknowledgement, as the
// viewer server does. Capacity can change at a given instant (the halving scenario).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "CorvaneCore/Adapt/RateController.h"
#include "CorvaneCore/Adapt/SendLedger.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Measure/DeliveryRateMeter.h"
#include "../Measure/AdmissionGate.h"
#include "../Measure/EncoderFrameModel.h"

namespace corvane::sim {

struct LinkConfig {
  int64_t capacityBps = 8'000'000;
  double baseRtt = 0.04;        // seconds
  double fps = 30;
  double duration = 60;         // seconds
  double changeAt = 30;         // seconds; capacity becomes capacityBps * changeFactor
  double changeFactor = 0.5;
  double steadyFrom = 10;       // steady-state window [steadyFrom, changeAt)
  int64_t keyframeBytes = 0;    // size of the first frame when above the paced size
  EncoderFrameModel frames = EncoderFrameModel::exact();  // how the encoder sizes the paced frames
  AdmissionGate gate;           // the host's queue gate; off: every picture is sent
};

struct FrameRecord {
  double sentAt = 0;     // seconds since the start
  double wait = 0;       // time queued at the bottleneck before service
  double ackAt = 0;
  int64_t bytes = 0;
};

struct LinkReport {
  double utilisation = 0;       // delivered bits / capacity over the steady window
  double p95Wait = 0;           // seconds, frames sent in the steady window
  double recovery = 0;          // seconds after the change until every later frame waits < 100 ms
  double reaction = 0;          // seconds after the change until the encoder's frames shrink by 5 % or more
  double peakWaitAfter = 0;     // seconds, the longest queueing after the change
  double utilisationAfter = 0;  // over [changeAt + 5, duration)
  double p95WaitAfter = 0;      // seconds, frames sent in [changeAt + 5, duration)
  int64_t finalPace = 0;
  int64_t withheld = 0;         // pictures the admission gate held back
  std::vector<FrameRecord> frames;
};

class LinkSimulator {
 public:
  explicit LinkSimulator(LinkConfig config) : cfg_(config) {}

  LinkReport run() {
    const HostClock::time_point t0 = HostClock::time_point{} + std::chrono::hours(1);
    auto instant = [&](double s) { return t0 + HostClock::fromSeconds(s); };

    RateController controller;
    SendLedger ledger;
    struct InFlight { uint16_t seq; std::size_t frame; double ackAt; };
    std::deque<InFlight> pending;
    std::vector<FrameRecord> frames;
    double linkFreeAt = 0;
    uint16_t seq = 0;
    int64_t frameIndex = 0;
    const double frameInterval = 1.0 / cfg_.fps;
    // Busy intervals of the bottleneck, to measure delivered bits per window.
    struct Busy { double start, end; int64_t capacity; };
    std::vector<Busy> busy;
    int64_t withheld = 0;

    auto capacityAt = [&](double s) {
      return s >= cfg_.changeAt ? static_cast<int64_t>(std::llround(static_cast<double>(cfg_.capacityBps) * cfg_.changeFactor))
                                : cfg_.capacityBps;
    };

    for (;;) {
      double nextFrame = static_cast<double>(frameIndex) * frameInterval;
      bool frameDue = nextFrame < cfg_.duration;
      bool ackFirst = !pending.empty() && (!frameDue || pending.front().ackAt <= nextFrame);
      if (!frameDue && pending.empty()) break;
      if (ackFirst) {
        InFlight done = pending.front();
        pending.pop_front();
        HostClock::time_point ackAt = instant(done.ackAt);
        auto acked = ledger.acknowledgedEntries(done.seq);
        SendLedger after = ledger.acknowledging(done.seq);
        double rtt = acked.empty() ? 0 : HostClock::seconds(ackAt - acked.back().sentAt);
        // The sender limited the flow when the acknowledged frame found the bottleneck idle.
        bool appLimited = frames[done.frame].wait <= 0;
        auto sample = DeliverySample::from(acked, ackAt, rtt, ledger, after, appLimited);
        if (sample) {
          std::optional<QueueDelayTracker::Keyframe> keyframe;
          for (const auto& e : ledger.entries) {
            if (e.isKeyframe) keyframe = QueueDelayTracker::Keyframe{e.sentAt, e.bytes};
          }
          controller = std::move(controller).recording(*sample, std::nullopt, keyframe, std::nullopt);
        }
        ledger = std::move(after);
        continue;
      }
      // Encode and send one frame at the controller's pace.
      HostClock::time_point now = instant(nextFrame);
      int64_t pace = controller.pace(now);
      if (cfg_.gate.holds(ledger, now, pace)) {
        ++withheld;
        ++frameIndex;
        continue;
      }
      int64_t paced = std::max<int64_t>(static_cast<int64_t>(static_cast<double>(pace) / cfg_.fps / 8.0), 200);
      int64_t bytes = cfg_.frames.bytes(frameIndex, paced, cfg_.fps);
      bool keyframe = cfg_.frames.keyframeBytes > 0 && cfg_.frames.isKeyframe(frameIndex);
      if (frameIndex == 0 && cfg_.keyframeBytes > bytes) bytes = cfg_.keyframeBytes, keyframe = true;
      ++seq;
      double start = std::max(nextFrame, linkFreeAt);
      int64_t capacity = capacityAt(start);
      double finish = start + static_cast<double>(bytes) * 8.0 / static_cast<double>(capacity);
      linkFreeAt = finish;
      busy.push_back({start, finish, capacity});
      double ackAt = finish + cfg_.baseRtt;
      frames.push_back({nextFrame, start - nextFrame, ackAt, bytes});
      ledger = std::move(ledger).sending(seq, bytes, now, keyframe);
      pending.push_back({seq, frames.size() - 1, ackAt});
      ++frameIndex;
    }

    LinkReport report;
    report.utilisation = utilisation(busy, cfg_.steadyFrom, cfg_.changeAt, capacityAt(cfg_.steadyFrom));
    report.utilisationAfter = utilisation(busy, cfg_.changeAt + 5, cfg_.duration, capacityAt(cfg_.duration));
    report.p95Wait = p95(frames, cfg_.steadyFrom, cfg_.changeAt);
    report.p95WaitAfter = p95(frames, cfg_.changeAt + 5, cfg_.duration);
    double lastLate = cfg_.changeAt;
    for (const FrameRecord& f : frames) {
      if (f.sentAt >= cfg_.changeAt && f.wait >= 0.1) lastLate = f.sentAt + frameInterval;
    }
    report.recovery = lastLate - cfg_.changeAt;
    int64_t sizeBefore = 0;
    for (const FrameRecord& f : frames) {
      if (f.sentAt < cfg_.changeAt) sizeBefore = f.bytes;
    }
    report.reaction = cfg_.duration - cfg_.changeAt;
    for (const FrameRecord& f : frames) {
      if (f.sentAt >= cfg_.changeAt && static_cast<double>(f.bytes) <= 0.95 * static_cast<double>(sizeBefore)) {
        report.reaction = f.sentAt - cfg_.changeAt;
        break;
      }
    }
    for (const FrameRecord& f : frames) {
      if (f.sentAt >= cfg_.changeAt) report.peakWaitAfter = std::max(report.peakWaitAfter, f.wait);
    }
    report.finalPace = controller.pace(instant(cfg_.duration));
    report.withheld = withheld;
    report.frames = std::move(frames);
    return report;
  }

 private:
  // Bits the bottleneck carried in [from, to) over what it could have carried.
  template <typename Busy>
  static double utilisation(const std::vector<Busy>& busy, double from, double to, int64_t capacity) {
    if (!(to > from) || capacity <= 0) return 0;
    double delivered = 0;
    for (const Busy& b : busy) {
      double s = std::max(b.start, from), e = std::min(b.end, to);
      if (e > s) delivered += (e - s) * static_cast<double>(b.capacity);
    }
    return delivered / ((to - from) * static_cast<double>(capacity));
  }

  static double p95(const std::vector<FrameRecord>& frames, double from, double to) {
    std::vector<double> waits;
    for (const FrameRecord& f : frames) {
      if (f.sentAt >= from && f.sentAt < to) waits.push_back(f.wait);
    }
    if (waits.empty()) return 0;
    std::sort(waits.begin(), waits.end());
    std::size_t idx = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(waits.size()))) - 1;
    return waits[std::min(idx, waits.size() - 1)];
  }

  LinkConfig cfg_;
};

}  // namespace corvane::sim
