#include "CorvaneCore/Adapt/SendLedger.h"

#include <algorithm>

#include "CorvaneCore/Format.h"

namespace corvane {

void SendLedger::send(uint16_t seq, int64_t bytes, time_point at, bool keyframe) {
  std::erase_if(entries, [&](const Entry& e) { return HostClock::seconds(at - e.sentAt) >= forgetAfter; });
  entries.push_back({seq, bytes, at, keyframe});
  if (keyframe) lastKeyframeAt = at;
}

SendLedger SendLedger::excusing(int64_t bytes, time_point at) const {
  SendLedger l = *this;
  time_point start = heavyUntil ? std::max(*heavyUntil, at) : at;
  time_point byWire = start + HostClock::fromSeconds(static_cast<double>(bytes) * 8.0 /
                                                     static_cast<double>(heavyAssumedBitsPerSecond));
  l.heavyUntil = std::min(byWire, at + HostClock::fromSeconds(heavyMaxExcuse));
  return l;
}

SendLedger SendLedger::sendingHeavy(int64_t bytes, time_point at) const {
  return bytes >= heavyBytes ? excusing(bytes, at) : *this;
}

SendLedger SendLedger::sendingTerminal(int64_t bytes, time_point at) const {
  return bytes >= 1 ? excusing(bytes, at) : *this;
}

void SendLedger::acknowledge(uint16_t seq) {
  std::erase_if(entries, [&](const Entry& e) { return !isAfter(e.seq, seq); });
}

std::vector<SendLedger::Entry> SendLedger::acknowledgedEntries(uint16_t seq) const {
  std::vector<Entry> out;
  for (const Entry& e : entries) {
    if (!isAfter(e.seq, seq)) out.push_back(e);
  }
  return out;
}

SendLedger::Covered SendLedger::covered(uint16_t seq) const {
  Covered c;
  for (const Entry& e : entries) {
    if (isAfter(e.seq, seq)) continue;
    c.bytes += e.bytes;
    ++c.frames;
    if (!c.oldestSentAt) c.oldestSentAt = e.sentAt;
  }
  return c;
}

int64_t SendLedger::unackedBytes() const {
  int64_t sum = 0;
  for (const Entry& e : entries) sum += e.bytes;
  return sum;
}

std::optional<double> SendLedger::oldestAge(time_point at) const {
  if (entries.empty()) return std::nullopt;
  return HostClock::seconds(at - entries.front().sentAt);
}

bool SendLedger::keyframeInTransit(time_point at, double window) const {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const Entry& e) { return e.isKeyframe && HostClock::seconds(at - e.sentAt) < window; });
}

bool SendLedger::keyframeExplainsLateness(time_point at, double window) const {
  return lastKeyframeAt && HostClock::seconds(at - *lastKeyframeAt) < window;
}

std::string QueueGateEpisode::line(HostClock::time_point endedAt, bool stalled) const {
  int64_t heldMs = Format::millis(HostClock::seconds(endedAt - startedAt));
  return "portão: aba " + std::to_string(tab) + " · segurou " + std::to_string(heldMs) + " ms · " +
         std::to_string(frames) + " quadros · fim por " + (stalled ? "isStalled" : "ack") + " · ref " +
         std::to_string(referenceMs) + " ms";
}

}  // namespace corvane
