#pragma once
// How each device session reaches the Mac: one record per authenticated
// session (the kind of address it came from, the networks the device reported,
// the path its traffic takes, its delivery statistics), the path changes logged
// as they happen and one summary line when the session ends.
//
// While some session comes over Tailscale or the tunnel, a watcher refreshes
// the paths every 10 s: tunnel links are asked whether they run direct or
// through a relay, Tailscale sessions are looked up in the Tailscale status.
// The watcher holds the object weakly and ends by itself once no such session
// is left. The status reader may block for seconds; it runs on the blocking
// runner, never on the engine's threads. Nothing here changes what is sent.
#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/Adapt/SessionPathStats.h"
#include "CorvaneCore/Adapt/TransferSample.h"
#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Link/DeviceNetwork.h"
#include "CorvaneCore/Pairing/ConnectionAddress.h"
#include "CorvaneCore/Pairing/TunnelPath.h"
#include "CorvaneEngine/Server/ViewerLink.h"

namespace corvane {

class SessionPaths : public std::enable_shared_from_this<SessionPaths> {
 public:
  using Status = std::function<std::optional<std::string>()>;
  using Clock = std::function<HostClock::time_point()>;
  using Sink = std::function<void(const std::string&)>;
  using TunnelReader = std::function<std::optional<TunnelPath>(ViewerId)>;
  using Blocking = std::function<void(std::function<void()>)>;

  static constexpr std::chrono::seconds refreshEvery{10};
  static constexpr std::string_view unreadLine = "caminho: sem leitura do Tailscale (CLI ausente ou sem resposta)";

  struct Entry {
    std::string device;
    std::optional<std::string> host;
    ConnectionAddress::Kind address = ConnectionAddress::Kind::internet;
    SessionPathStats stats;
    std::optional<TailscalePeerPath> path;
    std::optional<TunnelPath> tunnel;
  };

  // `status` reads the Tailscale status; `runBlocking` runs it away from the
  // engine's threads (unset: a thread of its own each time, one the end of the
  // executor's io_context waits for).
  static std::shared_ptr<SessionPaths> make(boost::asio::any_io_executor executor, Status status,
                                            Clock now = &HostClock::now, Blocking runBlocking = {});
  SessionPaths(const SessionPaths&) = delete;
  SessionPaths& operator=(const SessionPaths&) = delete;

  void setLog(Sink sink);
  void setTunnelReader(TunnelReader reader);

  // Opens the session's record; a second begin for the same link keeps the first.
  void begin(ViewerId link, std::string device, std::optional<std::string> host, std::optional<DeviceNetwork> network,
             ViewerTransport transport);
  // Starts the watcher when a Tailscale or tunnel session needs one and none runs.
  void watch();
  void noteNetwork(ViewerId link, const DeviceNetwork& network);
  void noteTransfer(ViewerId link, const TransferSample& sample);
  void noteSample(ViewerId link, int64_t baselineMs, int64_t rttMs, bool pressured, int64_t videoBytes);
  // Closes the record and logs its summary (a session that carried no video ends silently).
  void end(ViewerId link);

  bool watchesPaths() const;
  bool isWatching() const;
  std::optional<Entry> entry(ViewerId link) const;

 private:
  SessionPaths(boost::asio::any_io_executor executor, Status status, Clock now, Blocking runBlocking);
  struct State {
    std::map<ViewerId, Entry> entries;
    bool watcher = false;
    bool saidUnread = false;
  };
  class Watcher;
  void log(const std::string& line) const;
  void refreshTunnelPaths();
  void noteTailscaleStatus(const std::optional<std::string>& data, const std::map<ViewerId, std::optional<std::string>>& links);
  std::map<ViewerId, std::optional<std::string>> tailscaleLinks() const;

  const boost::asio::any_io_executor executor_;
  const Status status_;
  const Clock now_;
  const Blocking runBlocking_;
  Box<State> state_;
  Box<Sink> sink_;
  Box<TunnelReader> tunnelReader_;
};

}  // namespace corvane
