#pragma once
// The book of what the host sent one viewer and the viewer has not yet acknowledged: one entry
// per video frame, plus two excuses for late acknowledgements (the last keyframe, and a heavy
// non-video send that occupies the link). A plain value; the rvalue overloads update in place so
// the owner's `ledger = std::move(ledger).sending(...)` reuses its storage.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct SendLedger {
  using time_point = HostClock::time_point;

  struct Entry {
    uint16_t seq = 0;
    int64_t bytes = 0;
    time_point sentAt{};
    bool isKeyframe = false;
    bool operator==(const Entry&) const = default;
  };

  std::vector<Entry> entries;  // send order
  std::optional<time_point> lastKeyframeAt;
  std::optional<time_point> heavyUntil;

  static constexpr double forgetAfter = 10;
  static constexpr int64_t heavyBytes = 64'000;
  static constexpr int64_t heavyAssumedBitsPerSecond = 1'000'000;
  static constexpr double heavyMaxExcuse = 8;

  SendLedger sending(uint16_t seq, int64_t bytes, time_point at, bool keyframe) const& {
    SendLedger l = *this; l.send(seq, bytes, at, keyframe); return l;
  }
  SendLedger sending(uint16_t seq, int64_t bytes, time_point at, bool keyframe) && {
    send(seq, bytes, at, keyframe); return std::move(*this);
  }
  // A large still or text message (at least 64,000 bytes) occupies the link.
  SendLedger sendingHeavy(int64_t bytes, time_point at) const;
  // Terminal output occupies the link whatever its size.
  SendLedger sendingTerminal(int64_t bytes, time_point at) const;
  SendLedger acknowledging(uint16_t seq) const& { SendLedger l = *this; l.acknowledge(seq); return l; }
  SendLedger acknowledging(uint16_t seq) && { acknowledge(seq); return std::move(*this); }
  // The entries an acknowledgement of `seq` covers (those not after it), in ledger order.
  std::vector<Entry> acknowledgedEntries(uint16_t seq) const;
  // The same, without building a list: bytes and count of the covered entries.
  struct Covered { int64_t bytes = 0; int64_t frames = 0; std::optional<time_point> oldestSentAt; };
  Covered covered(uint16_t seq) const;

  int64_t unacked() const { return static_cast<int64_t>(entries.size()); }
  int64_t unackedBytes() const;
  std::optional<double> oldestAge(time_point at) const;
  bool keyframeInTransit(time_point at, double window) const;
  bool keyframeExplainsLateness(time_point at, double window) const;
  bool heavyExplainsLateness(time_point at) const { return heavyUntil && at < *heavyUntil; }

  // `a` lies 1 to 32,767 steps after `b`, wrap-around included.
  static bool isAfter(uint16_t a, uint16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)) > 0; }

  bool operator==(const SendLedger&) const = default;

 private:
  void send(uint16_t seq, int64_t bytes, time_point at, bool keyframe);
  void acknowledge(uint16_t seq);
  SendLedger excusing(int64_t bytes, time_point at) const;
};

// One stretch in which the queue gate held a tab's frames back.
struct QueueGateEpisode {
  int64_t tab = 0;
  HostClock::time_point startedAt{};
  int64_t frames = 1;
  int64_t referenceMs = 0;

  QueueGateEpisode() = default;
  QueueGateEpisode(int64_t tab, HostClock::time_point startedAt, int64_t referenceMs, int64_t frames)
      : tab(tab), startedAt(startedAt), frames(frames), referenceMs(referenceMs) {}

  QueueGateEpisode holding() const { QueueGateEpisode e = *this; ++e.frames; return e; }
  // "portão: aba 3 · segurou 250 ms · 12 quadros · fim por ack · ref 80 ms"
  std::string line(HostClock::time_point endedAt, bool stalled) const;

  bool operator==(const QueueGateEpisode&) const = default;
};

}  // namespace corvane
