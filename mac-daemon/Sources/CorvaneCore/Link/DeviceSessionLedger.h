#pragma once
// Per-device tunnel session history for the cloud service's device report:
// periodic observations (who is connected, cumulative tunnel byte counters)
// become open sessions and closed sessions that wait until delivered once.
#include <boost/json/object.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Pairing/TunnelPath.h"

namespace corvane {

class DeviceSessionLedger {
 public:
  static constexpr std::size_t closedKept = 80;

  struct Span {
    std::string device;
    int64_t since = 0;
    std::optional<int64_t> until;
    auto operator<=>(const Span&) const = default;
  };

  struct Session {
    std::string device;
    int64_t since = 0;               // seconds since 1970
    std::optional<int64_t> until;    // absent while open
    TunnelTraffic traffic;

    Span span() const { return {device, since, until}; }
    // {"id", "since", ["until"], ["relayBytes", "directBytes", ["relay"]]}
    boost::json::object cloudEntry() const;
    bool operator==(const Session&) const = default;
  };

  // `traffic`: cumulative counters of every device the tunnel knows, connected or not.
  void observe(const std::set<std::string>& connected, const std::map<std::string, TunnelTraffic>& traffic,
               HostClock::WallTime at);
  // Closed sessions in stored order, then open ones by start and device id.
  std::vector<Session> report() const;
  std::vector<Session> report(const std::set<std::string>& among) const;
  // Forgets the closed sessions the service accepted; open ones are unaffected.
  void delivered(const std::vector<Session>& sessions);

  const std::vector<Session>& closed() const { return closed_; }
  std::size_t openCount() const { return open_.size(); }

 private:
  struct Open {
    int64_t since = 0;
    TunnelTraffic base;
    TunnelTraffic carried;
  };
  TunnelTraffic trafficOf(const Open& o, const TunnelTraffic& current) const {
    return o.carried.plus(current.since(o.base));
  }
  TunnelTraffic readingOf(const std::map<std::string, TunnelTraffic>& readings, const std::string& device) const;

  std::map<std::string, Open> open_;
  std::vector<Session> closed_;
  std::map<std::string, TunnelTraffic> lastTraffic_;
  std::map<std::string, TunnelTraffic> endedAt_;
};

}  // namespace corvane
