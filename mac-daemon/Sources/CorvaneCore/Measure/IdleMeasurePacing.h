#pragma once
// Keeps the once-a-second flow log useful while the screen is still: idle tabs
// are measured in the log at most every 10 s, and the active tab's quiet seconds
// are judged for the bitrate ladder's clean count.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Measure/EncodedTally.h"

namespace corvane {

struct IdleMeasurePacing {
  std::map<int64_t, HostClock::time_point> idleLoggedAt;  // by tab id

  static constexpr double heartbeat = 10.0;

  struct Paced;
  // The measurements to log this second, in input order, and the next pacing.
  Paced pacing(const std::vector<TabMeasure>& measures, int64_t flowTab, HostClock::time_point now) const;

  bool operator==(const IdleMeasurePacing&) const = default;
};

struct IdleMeasurePacing::Paced {
  IdleMeasurePacing next;
  std::vector<TabMeasure> kept;
};

struct IdleLadderTick {
  int64_t activeTabs = 0;
  int64_t decisions = 0;  // frames encoded or held in the last second
  int64_t inFlight = 0;
  int64_t unacked = 0;
  bool rttPressured = false;
  int64_t rttMs = 0;
  int64_t baselineMs = 0;
  bool hasStalledViewer = false;

  static constexpr int64_t soleActiveTab = 1;

  // A clean idle second the bitrate ladder may count.
  bool observesClean() const;
  bool isRttCalm() const;
  // "bitrate → 4000 kbps (degrau 75 % · sem quadro · rtt 42 ms)"
  static std::string line(int64_t bitrateKbps, double factor, bool restored, int64_t rttMs);

  bool operator==(const IdleLadderTick&) const = default;
};

}  // namespace corvane
