#include "CorvaneCore/Measure/AckRttTally.h"

#include <algorithm>
#include <cmath>

namespace corvane {

void AckRttTally::note(int64_t ms) {
  if (samplesMs.size() < sampleLimit) samplesMs.push_back(ms);
  count += 1;
  maxMs = std::max(maxMs, ms);
}

std::optional<int64_t> AckRttTally::percentile(double p) const {
  if (samplesMs.empty()) return std::nullopt;
  std::vector<int64_t> sorted = samplesMs;
  std::sort(sorted.begin(), sorted.end());
  const auto n = static_cast<int64_t>(sorted.size());
  auto index = static_cast<int64_t>(std::round(p * static_cast<double>(n - 1)));
  index = std::clamp<int64_t>(index, 0, n - 1);
  return sorted[static_cast<std::size_t>(index)];
}

std::string AckRttTally::suffix() const {
  if (count <= 0 || samplesMs.empty()) return {};
  // Both percentiles come from one sort.
  std::vector<int64_t> sorted = samplesMs;
  std::sort(sorted.begin(), sorted.end());
  const auto n = static_cast<int64_t>(sorted.size());
  auto at = [&](double p) {
    auto i = std::clamp<int64_t>(static_cast<int64_t>(std::round(p * static_cast<double>(n - 1))), 0, n - 1);
    return sorted[static_cast<std::size_t>(i)];
  };
  return " · acks " + std::to_string(count) + " · rtt-ack p50 " + std::to_string(at(0.5)) + " p95 " +
         std::to_string(at(0.95)) + " máx " + std::to_string(maxMs) + " ms";
}

std::string AckRttTally::flowSuffix(const std::vector<DeviceAckRtt>& devices) {
  struct Row {
    const DeviceAckRtt* device;
    std::string suffix;
  };
  std::vector<Row> rows;
  for (const auto& d : devices) {
    auto s = d.tally.suffix();
    if (!s.empty()) rows.push_back({&d, std::move(s)});
  }
  // Names compare by Unicode code points, which UTF-8 byte order preserves.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.device->isOnFlowTab != b.device->isOnFlowTab) return a.device->isOnFlowTab;
    if (a.device->tally.count != b.device->tally.count) return a.device->tally.count > b.device->tally.count;
    return a.device->name < b.device->name;
  });
  if (rows.size() == 1 && rows[0].device->isOnFlowTab) return rows[0].suffix;
  std::string out;
  for (const auto& r : rows) out += r.suffix + " (" + r.device->name + ")";
  return out;
}

}  // namespace corvane
