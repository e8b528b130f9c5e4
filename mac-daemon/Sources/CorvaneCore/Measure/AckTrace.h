#pragma once
// The diagnostic line of one video acknowledgement, written while acknowledgement
// tracing is on: when it arrived, what it confirmed, its round trip and hold time,
// the backlog before and after, whether it was late and what excuses it, and how
// the viewer's goodput estimator changed.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/Adapt/LatencyMonitor.h"
#include "CorvaneCore/Adapt/SendLedger.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Measure/GoodputEstimator.h"

namespace corvane {

struct AckVerdict {
  enum class Excuse : uint8_t { keyframeWindow, heavy, none };
  // "janela-idr", "pesado", "—".
  static std::string_view raw(Excuse e);
  static std::optional<Excuse> excuseFromRaw(std::string_view raw);

  std::optional<int64_t> baselineMs;
  bool isLate = false;
  bool isSaturated = false;
  Excuse excuse = Excuse::none;

  AckVerdict() = default;
  AckVerdict(std::optional<int64_t> baselineMs, bool isLate, bool isSaturated, Excuse excuse)
      : baselineMs(baselineMs), isLate(isLate), isSaturated(isSaturated), excuse(excuse) {}
  // Judges an acknowledgement of round trip `rtt` (seconds) arriving at `at`, against
  // the ledger and the latency monitor as they were before it.
  AckVerdict(const SendLedger& before, const LatencyMonitor& monitor, double rtt, double keyframeWindow,
             HostClock::time_point at);

  // " · base 38 ms · atrasado não · saturado sim · desculpa janela-idr"
  std::string text() const;

  bool operator==(const AckVerdict&) const = default;
};

// Where the trace's instants lie on the local wall clock.
struct TraceCalendar {
  HostClock::time_point monotonicReference{};
  HostClock::WallTime wallReference{};
  // The local zone's offset from UTC at a Unix second; UTC when not set.
  std::function<std::chrono::seconds(int64_t unixSeconds)> utcOffset;

  HostClock::WallTime wallAt(HostClock::time_point t) const {
    return wallReference + std::chrono::duration_cast<HostClock::WallTime::duration>(t - monotonicReference);
  }
  // The host's clocks now, in the system's local time zone.
  static TraceCalendar current();
  // "%02d:%02d:%02d.%03d" of `t`, milliseconds rounded half away from zero.
  std::string clockText(HostClock::time_point t) const;
};

struct AckTrace {
  std::string device;
  int64_t seq = 0;
  int64_t rttMs = 0;
  int64_t heldMs = 0;
  SendLedger before;
  HostClock::time_point at{};
  std::optional<AckVerdict> verdict;              // none when the round trip was 10 s or more
  std::optional<GoodputEstimator> goodput;        // before the acknowledgement
  std::optional<GoodputEstimator> goodputAfter;   // after it; none until closed

  // The ledger once this acknowledgement is applied.
  SendLedger after() const { return before.acknowledging(static_cast<uint16_t>(seq)); }
  AckTrace closing(std::optional<GoodputEstimator> estimator) const& {
    AckTrace t = *this;
    t.goodputAfter = std::move(estimator);
    return t;
  }
  AckTrace closing(std::optional<GoodputEstimator> estimator) && {
    goodputAfter = std::move(estimator);
    return std::move(*this);
  }
  std::string line(const TraceCalendar& calendar) const;

  bool operator==(const AckTrace&) const = default;
};

}  // namespace corvane
