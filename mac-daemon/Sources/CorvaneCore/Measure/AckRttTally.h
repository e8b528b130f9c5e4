#pragma once
// The round trips of one viewer's video acknowledgements between two flow lines:
// count, median, 95th percentile and maximum, rendered as the flow line's suffix.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct DeviceAckRtt;

struct AckRttTally {
  std::vector<int64_t> samplesMs;  // the first 512 noted, in order
  int64_t count = 0;               // every round trip noted
  int64_t maxMs = 0;

  static constexpr std::size_t sampleLimit = 512;

  AckRttTally noting(int64_t ms) const& {
    AckRttTally t = *this;
    t.note(ms);
    return t;
  }
  AckRttTally noting(int64_t ms) && {
    note(ms);
    return std::move(*this);
  }

  // The sample at index round(p × (n − 1)) of the sorted samples; nothing without samples.
  std::optional<int64_t> percentile(double p) const;
  // " · acks N · rtt-ack p50 X p95 Y máx Z ms", or empty.
  std::string suffix() const;

  // The flow line's part for every viewer: viewers on the flow tab first, then by
  // count (larger first), then by name; a lone viewer on the flow tab goes unnamed.
  static std::string flowSuffix(const std::vector<DeviceAckRtt>& devices);

  bool operator==(const AckRttTally&) const = default;

 private:
  void note(int64_t ms);
};

struct DeviceAckRtt {
  std::string name;
  AckRttTally tally;
  bool isOnFlowTab = false;
  bool operator==(const DeviceAckRtt&) const = default;
};

}  // namespace corvane
