#pragma once
// How fast the host may send on one viewer link in automatic mode. The controller keeps a
// retained estimate of what the link carries and a phase (start, steady, backoff), and combines
// three signals: what the viewer acknowledges (the delivery-rate meter), the queueing delay those
// acknowledgements show (the queue delay tracker) and the loss the transport reports (the loss
// background). In start it probes at twice the estimate, in steady at 1.25x when the link is well
// used, and overuse cuts to 0.85 of the delivered rate and holds for 2 s.
//
// A plain value: every operation returns a new controller. The rvalue overloads update in place,
// so the owner's `c = std::move(c).recording(...)` reuses the lists' storage and allocates nothing
// once they have grown to their working size.
#include <cstdint>
#include <optional>
#include <vector>

#include "CorvaneCore/Adapt/QueueDelayTracker.h"
#include "CorvaneCore/Adapt/RateReading.h"
#include "CorvaneCore/Adapt/TransferSample.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Measure/DeliveryRateMeter.h"

namespace corvane {

enum class RatePathChange : uint8_t { newInterface, directToRelay, relayToDirect, resumed };

struct RateController {
  using time_point = HostClock::time_point;

  struct Cut {
    int64_t delivered = 0;       // the rate the cut was taken from
    bool isSameStretch = false;  // taken from a measure, no new stretch since: may be revised upward
    bool operator==(const Cut&) const = default;
  };

  // Transport loss per transport over the last 10 s, and a hold when a sample's loss stands out.
  struct LossBackground {
    struct Point {
      time_point at{};
      double share = 0;
      int64_t events = 0;
      bool operator==(const Point&) const = default;
    };
    std::vector<Point> tcp;
    std::vector<Point> quic;
    std::optional<time_point> heldAt;

    LossBackground noting(const TransferSample& sample, time_point at) const& {
      LossBackground b = *this; b.note(sample, at); return b;
    }
    LossBackground noting(const TransferSample& sample, time_point at) && { note(sample, at); return std::move(*this); }
    bool hasRecentLoss(time_point at) const;
    static std::vector<Point> recent(const std::vector<Point>& points, time_point at);
    static bool isAbove(const Point& point, std::span<const Point> background);

    bool operator==(const LossBackground&) const = default;

   private:
    void note(const TransferSample& sample, time_point at);
  };

  static constexpr int64_t startRate = 2'000'000;
  static constexpr double startGain = 2.0;
  static constexpr double probeGain = 1.25;
  static constexpr double backoffFactor = 0.85;
  static constexpr double backoffHold = 2;
  static constexpr int64_t floorRate = 250'000;
  static constexpr double staleAfter = 10;
  static constexpr double linkBoundClearRatio = 2.0;
  static constexpr int64_t newPathCeiling = 4'000'000;
  static constexpr double recutBelow = 0.95;
  static constexpr double lossShare = 0.05;
  static constexpr double lossOverBackground = 2.0;
  static constexpr double lossBackgroundWindow = 10;
  static constexpr double lossHoldSpan = 2;
  static constexpr double startGrowth = 1.25;
  static constexpr int64_t startFlatStretches = 3;
  static constexpr double usageShare = 0.7;
  static constexpr double usageSpan = 2;
  static constexpr double drainGain = 0.9;
  static constexpr double refillQueueDelay = 0.02;
  static constexpr double drainQueueDelay = 0.04;
  static constexpr double arrivalSpan = 1;

  DeliveryRateMeter meter;
  QueueDelayTracker tracker;
  LossBackground loss;
  RatePhase phase = RatePhase::start;
  std::optional<int64_t> retained;
  int64_t restartRate = startRate;
  bool isProvisional = true;
  std::optional<time_point> lastSampleAt;
  std::optional<int64_t> startMark;
  int64_t flatStretches = 0;
  std::optional<time_point> backoffUntil;
  std::optional<Cut> cut;
  std::optional<int64_t> peak;
  std::optional<time_point> lastCutAt;
  std::optional<int64_t> nominal;
  bool isProvenFree = false;
  bool isDraining = false;

  // One acknowledgement that covered at least one byte.
  RateController recording(const DeliverySample& sample, std::optional<int64_t> sentBps,
                           std::optional<QueueDelayTracker::Keyframe> keyframe,
                           std::optional<int64_t> nominal) const& {
    RateController c = *this; c.record(sample, sentBps, keyframe, nominal); return c;
  }
  RateController recording(const DeliverySample& sample, std::optional<int64_t> sentBps,
                           std::optional<QueueDelayTracker::Keyframe> keyframe, std::optional<int64_t> nominal) && {
    record(sample, sentBps, keyframe, nominal); return std::move(*this);
  }
  // An acknowledgement that is not sampled (a heavy send excuses it): only the tracker hears it.
  RateController hearing(time_point ackAt) const& { RateController c = *this; c.tracker = c.tracker.hearing(ackAt); return c; }
  RateController hearing(time_point ackAt) && { tracker = std::move(tracker).hearing(ackAt); return std::move(*this); }
  RateController noting(RatePathChange change) const;
  RateController noting(const TransferSample& transfer, time_point at) const& {
    RateController c = *this; c.loss = c.loss.noting(transfer, at); return c;
  }
  RateController noting(const TransferSample& transfer, time_point at) && {
    loss = std::move(loss).noting(transfer, at); return std::move(*this);
  }

  RateReading reading(time_point at) const;
  int64_t pace(time_point at) const;
  double gain(time_point at) const;
  // The stored phase, except that an expired backoff reads `steady`.
  RatePhase phaseAt(time_point at) const;

  // The steps of `recording`, one by one.
  RateController settled(time_point at) const { RateController c = *this; c.settle(at); return c; }
  RateController countingStretch(bool isNew) const { RateController c = *this; c.countStretch(isNew); return c; }
  RateController growing(time_point at) const { RateController c = *this; c.grow(at); return c; }
  std::optional<int64_t> growthBound(time_point at) const;
  RateController reacting(time_point at) const { RateController c = *this; c.react(at); return c; }
  RateController overusing(time_point at) const { RateController c = *this; c.overuse(at); return c; }
  RateController cutting(time_point at, std::optional<int64_t> delivered) const {
    RateController c = *this; c.cutAt(at, delivered); return c;
  }
  bool clears(const std::optional<DeliveryRateMeter::Measure>& fresh, std::optional<int64_t> nominal) const;
  RateController proving(const std::optional<DeliveryRateMeter::Measure>& fresh, std::optional<int64_t> nominal) const {
    RateController c = *this; c.prove(fresh, nominal); return c;
  }
  // The measure completed at `at` by the acknowledgement just recorded, if any.
  static std::optional<DeliveryRateMeter::Measure> fresh(const DeliveryRateMeter& meter, time_point at);

  bool operator==(const RateController&) const = default;

 private:
  void record(const DeliverySample& sample, std::optional<int64_t> sentBps,
              std::optional<QueueDelayTracker::Keyframe> keyframe, std::optional<int64_t> nominal);
  void settle(time_point at);
  void countStretch(bool isNew);
  void grow(time_point at);
  void react(time_point at);
  void overuse(time_point at);
  void cutAt(time_point at, std::optional<int64_t> delivered);
  void prove(const std::optional<DeliveryRateMeter::Measure>& fresh, std::optional<int64_t> nominal);
  void raisePeak();
};

}  // namespace corvane
