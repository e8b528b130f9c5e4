#pragma once
// Judges a viewer link's network queue from its acknowledgements: empty (`normal`), filling
// (`rising`) or overfull (`overuse`), with the path's base round trip, the queue delay above it,
// a floor of that delay, and the silences in which the link delivered nothing. A plain value:
// every operation returns a new tracker. The rvalue overloads update in place, so a caller that
// writes `t = std::move(t).recording(...)` reuses the lists' storage and allocates nothing.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace corvane {

enum class DelayState : uint8_t { normal, rising, overuse };

class QueueDelayTracker {
 public:
  using time_point = HostClock::time_point;

  struct Keyframe {
    time_point sentAt{};
    int64_t bytes = 0;
    bool operator==(const Keyframe&) const = default;
  };

  struct Ack {
    time_point ackedAt{};
    double rtt = 0;              // seconds
    int64_t backlogBytes = 0;    // unacknowledged before this acknowledgement
    int64_t backlogFrames = 0;
    std::optional<int64_t> deliveredBps;
    std::optional<int64_t> sentBps;
    std::optional<Keyframe> keyframe;
    int64_t ackedBytes = 0;      // never below 0

    Ack() = default;
    Ack(time_point ackedAt, double rtt, int64_t backlogBytes, int64_t backlogFrames,
        std::optional<int64_t> deliveredBps, std::optional<int64_t> sentBps, std::optional<Keyframe> keyframe,
        int64_t ackedBytes)
        : ackedAt(ackedAt), rtt(rtt), backlogBytes(backlogBytes), backlogFrames(backlogFrames),
          deliveredBps(deliveredBps), sentBps(sentBps), keyframe(keyframe),
          ackedBytes(ackedBytes > 0 ? ackedBytes : 0) {}
    bool operator==(const Ack&) const = default;
  };

  struct Sample {
    time_point at{};
    double rtt = 0;
    int64_t backlogBytes = 0;
    double queueTime = 0;
    bool operator==(const Sample&) const = default;
  };

  struct Lowest {
    time_point at{};
    double rtt = 0;
    bool isExplained = false;
    bool operator==(const Lowest&) const = default;
  };

  struct Silence {
    time_point start{};
    time_point end{};
    bool operator==(const Silence&) const = default;
  };

  static constexpr int64_t queuedBytes = 16'000;
  static constexpr int64_t queuedFrames = 3;
  static constexpr double risingDelay = 0.03;
  static constexpr std::size_t risingAcks = 4;
  static constexpr double risingSpan = 0.15;
  static constexpr double risingSlope = 0.05;
  static constexpr double overuseFloor = 0.08;
  static constexpr double overuseBaseShare = 0.5;
  static constexpr double overuseSpacing = 0.1;
  static constexpr std::size_t growthAcks = 4;
  static constexpr double growthSpan = 0.2;
  static constexpr double growthDelaySlope = 0.05;
  static constexpr double growthBacklogSlope = 40'000;
  static constexpr double deliveryShortfall = 0.9;
  static constexpr double keyframeMaxExcuse = 8;
  static constexpr double baselineWindow = 10;
  static constexpr double recentWindow = 2;
  static constexpr double fallingSpan = 0.3;
  static constexpr double fallingSlope = 0.02;
  static constexpr std::size_t floorAcks = 4;
  static constexpr double floorSpan = 0.1;
  static constexpr double holeGap = 0.12;
  static constexpr double heldBacklogMargin = 0.1;
  static constexpr double arrivalSpan = 1;
  static constexpr double minimumHeard = 0.1;

  QueueDelayTracker() = default;
  QueueDelayTracker resettingPath() const { return {}; }

  QueueDelayTracker hearing(time_point at) const& { QueueDelayTracker t = *this; t.hear(at); return t; }
  QueueDelayTracker hearing(time_point at) && { hear(at); return std::move(*this); }
  QueueDelayTracker recording(const Ack& ack, std::optional<int64_t> estimate) const& {
    QueueDelayTracker t = *this;
    t.record(ack, estimate);
    return t;
  }
  QueueDelayTracker recording(const Ack& ack, std::optional<int64_t> estimate) && {
    record(ack, estimate);
    return std::move(*this);
  }

  DelayState state() const { return state_; }
  std::optional<double> baseline() const { return baseline_; }
  std::optional<double> queueDelay() const { return queueDelay_; }
  std::optional<double> floorDelay() const { return floorDelay_; }
  std::optional<time_point> lateSince() const { return lateSince_; }
  std::optional<time_point> lastAckAt() const { return lastAckAt_; }
  const std::vector<Lowest>& lowest() const { return lowest_; }
  const std::vector<Sample>& recent() const { return recent_; }
  const std::vector<Silence>& silences() const { return silences_; }
  // True when the round trips of the last 2 s fall faster than 0.02 s per second over >= 0.3 s.
  bool isRttFalling() const;

  // Seconds a keyframe of `bytes` excuses lateness: its wire time at the estimate, at most 8.
  static double keyframeWindow(int64_t bytes, std::optional<int64_t> estimate);
  static bool isBoundBehind(const Ack& ack, std::optional<double> base, std::optional<int64_t> estimate);
  static std::optional<int64_t> serializingRate(const Ack& ack, std::optional<int64_t> estimate, bool isLinkBound);
  // Appends `entry` to `list` (in place), dropping entries older than 10 s and those it dominates.
  static void pushing(const Lowest& entry, std::vector<Lowest>& list, time_point at);
  static std::optional<double> lowestRtt(std::span<const Lowest> list, std::optional<double> previous);
  // The shortest newest run of at least `acks` samples spanning at least `span` seconds.
  static std::optional<std::span<const Sample>> suffix(std::span<const Sample> samples, std::size_t acks, double span);
  static bool isRttRising(std::span<const Sample> samples);
  static bool isQueueGrowing(std::span<const Sample> samples);
  static double heard(std::span<const Silence> silences, time_point at);

  bool operator==(const QueueDelayTracker&) const = default;

 private:
  void hear(time_point at);
  void record(const Ack& ack, std::optional<int64_t> estimate);

  DelayState state_ = DelayState::normal;
  std::optional<double> baseline_;
  std::optional<double> queueDelay_;
  std::optional<double> floorDelay_;
  std::vector<Lowest> lowest_;
  std::vector<Sample> recent_;
  std::optional<time_point> lateSince_;
  std::optional<time_point> lastAckAt_;
  std::vector<Silence> silences_;
};

}  // namespace corvane
