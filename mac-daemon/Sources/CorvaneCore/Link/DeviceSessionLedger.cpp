#include "CorvaneCore/Link/DeviceSessionLedger.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace corvane {

namespace {
int64_t unixSeconds(HostClock::WallTime t) {
  const double s = std::chrono::duration<double>(t.time_since_epoch()).count();
  if (!std::isfinite(s)) return 0;
  const double clipped = std::clamp(std::trunc(s), -9.2e18, 9.2e18);
  return static_cast<int64_t>(clipped);
}
}  // namespace

boost::json::object DeviceSessionLedger::Session::cloudEntry() const {
  boost::json::object o;
  o["id"] = device;
  o["since"] = since;
  if (until) o["until"] = *until;
  if (traffic.relayBytes != 0 || traffic.directBytes != 0) {
    o["relayBytes"] = traffic.relayBytes;
    o["directBytes"] = traffic.directBytes;
    if (traffic.relay) o["relay"] = *traffic.relay;
  }
  return o;
}

TunnelTraffic DeviceSessionLedger::readingOf(const std::map<std::string, TunnelTraffic>& readings,
                                             const std::string& device) const {
  auto it = readings.find(device);
  return it == readings.end() ? TunnelTraffic::zero() : it->second;
}

void DeviceSessionLedger::observe(const std::set<std::string>& connected,
                                  const std::map<std::string, TunnelTraffic>& traffic, HostClock::WallTime at) {
  const int64_t now = unixSeconds(at);

  // Counters that went down: the tunnel restarted them. Fold what the open
  // session had counted into its carried bytes and count afresh from zero.
  for (const auto& [device, reading] : traffic) {
    auto previous = lastTraffic_.find(device);
    if (previous == lastTraffic_.end() || !reading.restarted(previous->second)) continue;
    if (auto o = open_.find(device); o != open_.end()) {
      o->second.carried = o->second.carried.plus(previous->second.since(o->second.base));
      o->second.base = TunnelTraffic::zero();
    }
    endedAt_.erase(device);
    previous->second = TunnelTraffic::zero();
  }

  std::map<std::string, TunnelTraffic> merged = lastTraffic_;
  for (const auto& [device, reading] : traffic) merged[device] = reading;

  std::vector<Session> ended;
  for (const auto& [device, o] : open_) {
    if (connected.contains(device)) continue;
    ended.push_back({device, o.since, now, trafficOf(o, readingOf(merged, device))});
  }
  std::sort(ended.begin(), ended.end(), [](const Session& a, const Session& b) {
    return a.since != b.since ? a.since < b.since : a.device < b.device;
  });
  for (const auto& s : ended) {
    endedAt_[s.device] = readingOf(merged, s.device);
    open_.erase(s.device);
  }

  std::set<std::string> reopened;
  for (const auto& device : connected) {
    if (open_.contains(device)) continue;
    open_[device] = Open{now, readingOf(endedAt_, device), TunnelTraffic::zero()};
    reopened.insert(device);
  }
  lastTraffic_ = std::move(merged);

  closed_.insert(closed_.end(), ended.begin(), ended.end());
  // A session that opened and closed within the second in which its device came back is noise.
  std::erase_if(closed_, [&](const Session& s) {
    return reopened.contains(s.device) && s.since == now && s.until == std::optional<int64_t>(now);
  });
  if (closed_.size() > closedKept) {
    closed_.erase(closed_.begin(), closed_.begin() + static_cast<std::ptrdiff_t>(closed_.size() - closedKept));
  }
}

std::vector<DeviceSessionLedger::Session> DeviceSessionLedger::report() const {
  std::vector<Session> out = closed_;
  std::vector<Session> running;
  for (const auto& [device, o] : open_) {
    running.push_back({device, o.since, std::nullopt, trafficOf(o, readingOf(lastTraffic_, device))});
  }
  std::sort(running.begin(), running.end(), [](const Session& a, const Session& b) {
    return a.since != b.since ? a.since < b.since : a.device < b.device;
  });
  out.insert(out.end(), running.begin(), running.end());
  return out;
}

std::vector<DeviceSessionLedger::Session> DeviceSessionLedger::report(const std::set<std::string>& among) const {
  auto all = report();
  std::erase_if(all, [&](const Session& s) { return !among.contains(s.device); });
  return all;
}

void DeviceSessionLedger::delivered(const std::vector<Session>& sessions) {
  std::set<Span> spans;
  for (const auto& s : sessions) {
    if (s.until) spans.insert(s.span());
  }
  std::erase_if(closed_, [&](const Session& s) { return spans.contains(s.span()); });
}

}  // namespace corvane
