#include "VornTunnel/Relay/RelaySendBound.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {
double secondsBetween(RelaySendBound::clock::time_point later, RelaySendBound::clock::time_point earlier) {
  return std::chrono::duration<double>(later - earlier).count();
}
}  // namespace

void RelaySendBound::writeStarted(clock::time_point at) { writing_ = at; }

void RelaySendBound::writeDone(std::size_t bytes, clock::time_point at) {
  const double busy = writing_ ? std::max(0.0, secondsBetween(at, *writing_)) : 0.0;
  writing_.reset();
  done_.push_back({at, bytes, busy});
  while (!done_.empty() && secondsBetween(at, done_.front().at) >= window) done_.pop_front();
}

std::optional<double> RelaySendBound::drainRate(clock::time_point at) const {
  double bytes = 0, busy = 0;
  bool seen = false;
  for (const auto& d : done_) {
    if (secondsBetween(at, d.at) >= window) continue;
    bytes += static_cast<double>(d.bytes);
    busy += d.busy;
    seen = true;
  }
  if (writing_) {
    busy += std::max(0.0, secondsBetween(at, *writing_));
    seen = true;
  }
  if (!seen) return std::nullopt;
  // Writes the socket took at once measure no time: the road is faster than
  // anything this bound would hold back.
  if (busy <= 0) return bytes > 0 ? std::optional<double>(INFINITY) : std::nullopt;
  return bytes / busy;
}

std::size_t RelaySendBound::limit(clock::time_point at) const {
  const auto rate = drainRate(at);
  if (!rate) return ceilingBytes;
  const double room = *rate * span;
  if (!(room < static_cast<double>(ceilingBytes))) return ceilingBytes;
  return std::clamp(static_cast<std::size_t>(room), floorBytes, ceilingBytes);
}

}  // namespace corvane
