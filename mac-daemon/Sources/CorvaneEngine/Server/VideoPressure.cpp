#include "CorvaneEngine/Server/VideoPressure.h"

#include "CorvaneCore/Format.h"

namespace corvane {

std::optional<int64_t> VideoPressure::gateReferenceMs() const {
  if (gate.kind == QueueGate::legacy) return std::nullopt;
  return Format::millis(gate.reference);
}

QueueState VideoPressure::queue() const {
  QueueState q;
  q.unackedBytes = unackedBytes;
  q.oldestAge = static_cast<double>(oldestUnackedMs) / 1000.0;
  q.baseline = static_cast<double>(baselineMs) / 1000.0;
  q.unacked = unacked;
  q.gate = gate;
  return q;
}

}  // namespace corvane
