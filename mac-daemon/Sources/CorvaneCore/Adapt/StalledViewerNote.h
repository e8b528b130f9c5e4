#pragma once
// A viewer whose acknowledgements stalled, as the host log describes it: frames and bytes still
// unacknowledged, the age of the oldest, the last round trip and the baseline.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "CorvaneCore/Adapt/LatencyMonitor.h"
#include "CorvaneCore/Adapt/SendLedger.h"

namespace corvane {

struct StalledViewerNote {
  std::string device;
  int64_t unacked = 0;
  int64_t unackedBytes = 0;
  int64_t oldestMs = 0;
  std::optional<int64_t> lastRttMs;
  std::optional<int64_t> baselineMs;

  static constexpr double denseLogSpan = 15;

  StalledViewerNote() = default;
  StalledViewerNote(std::string device, const SendLedger& ledger, const LatencyMonitor* monitor,
                    HostClock::time_point at);

  // " · parado iPad · pendentes 5 · 292 kB (mais antigo 3457 ms) · último rtt-ack 123 ms · base 63 ms"
  std::string text() const;
  // The notes' texts in device-name order, concatenated; empty for no notes.
  static std::string suffix(std::span<const StalledViewerNote> notes);
  // "parado: iPad · pendentes …"; nothing for no notes.
  static std::optional<std::string> quietLine(std::span<const StalledViewerNote> notes);
  // The device names in order, joined with ","; nothing for no notes.
  static std::optional<std::string> pacingKey(std::span<const StalledViewerNote> notes);

  bool operator==(const StalledViewerNote&) const = default;
};

}  // namespace corvane
