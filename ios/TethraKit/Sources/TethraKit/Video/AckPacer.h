#pragma once
// Paces the device's acknowledgements of video frames: at most one every
// 25 ms in steady flow, the newest frame of a burst held and sent with the
// time it was held once its turn comes, urgent frames (keyframes, and large
// frames under automatic quality) at once. A plain value: its owner keeps it
// behind a lock, hands it the current instant and schedules the flush it asks for.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "CorvaneCore/HostClock.h"

namespace tethra {

class AckPacer {
 public:
  static constexpr std::chrono::milliseconds interval{25};

  struct Ack {
    int64_t seq = 0;
    int64_t sentMs = 0;
    int64_t heldMs = 0;
    bool operator==(const Ack&) const = default;
    // The compact text of the "ack" message; "held" only when 1 or more.
    std::string json() const;
  };

  // The frame's acknowledgement to send now, or nothing when it is held.
  std::optional<Ack> offer(int64_t seq, int64_t sentMs, corvane::HostClock::time_point now, bool urgent);
  // When the held acknowledgement falls due; only while one is held after a send.
  std::optional<corvane::HostClock::time_point> flushTime() const;
  // The held acknowledgement once due (the pacer moves on), otherwise nothing.
  std::optional<Ack> flushDue(corvane::HostClock::time_point now);

  std::optional<corvane::HostClock::time_point> lastAckAt;
  struct Pending {
    int64_t seq = 0;
    int64_t sentMs = 0;
    corvane::HostClock::time_point arrivedAt;
  };
  std::optional<Pending> pending;
};

}  // namespace tethra
