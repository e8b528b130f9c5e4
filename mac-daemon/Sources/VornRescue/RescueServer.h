#pragma once
// The rescue agent's own peer-to-peer QUIC endpoint for one setup of the host.
// It binds with the setup's key and relays under the rescue route's protocol
// name, lets each incoming connection through the hello gate (which counts the
// connection for its whole life), waits at most 10 s for a rescue hello that
// must prove the host's token and name a trusted device that may unlock the
// Mac, then answers that device: the host's state, and a restart of the host
// at most once a minute for the whole process. Every message is one tunnel
// frame holding a JSON text.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Box.h"
#include "CorvaneCore/Link/HelloGate.h"
#include "CorvaneCore/Pairing/Rescue.h"
#include "VornRescue/RescueFiles.h"
#include "VornRescue/RescueService.h"

namespace corvane {
class QuicEndpoint;
class TunnelConnection;
class TunnelStream;
}  // namespace corvane

namespace vorn {

class HostControl;
class RescueLog;

enum class RescueServerError { badKey, unbound };
// "badKey", "unbound".
std::string_view name(RescueServerError e);

// The process-wide spacing of host restarts, shared by every server the agent runs.
using RestartGateBox = corvane::Box<corvane::RescueRestartGate>;

class RescueServer final : public RescueService, public std::enable_shared_from_this<RescueServer> {
 public:
  static constexpr std::size_t largestRead = 65'536;
  static constexpr auto refusalPause = std::chrono::seconds(2);
  // "0.0.0.0:7844", then any free port.
  static std::vector<std::string> defaultBindAddresses();

  // What every server of the agent shares.
  struct Agent {
    boost::asio::io_context& ctx;
    RescueFiles files;
    const RescueLog& log;
    std::shared_ptr<RestartGateBox> restarts;
    std::shared_ptr<HostControl> host;
  };

  // A bound server, or the failure's description ("badKey", "unbound", or the
  // transport's bind error).
  using Started = std::variant<std::shared_ptr<RescueServer>, std::string>;
  static Started start(const corvane::RescueSetup& setup, const Agent& agent,
                       const std::vector<std::string>& bindAddresses = defaultBindAddresses());

  ~RescueServer() override;
  boost::asio::awaitable<void> acceptLoop() override;
  void close() override;
  // Serves one incoming connection from admission to its close; the accept
  // loop runs one for each connection, each on a strand of its own.
  boost::asio::awaitable<void> handle(std::shared_ptr<corvane::TunnelConnection> connection);

  // The endpoint's identity in full text, the rescue node of every session.
  const std::string& node() const { return node_; }
  uint16_t port() const;

  // Internal; public for construction through make_shared.
  RescueServer(std::shared_ptr<corvane::QuicEndpoint> endpoint, const Agent& agent, std::string node);

 private:
  static boost::asio::awaitable<void> admit(std::weak_ptr<RescueServer> weak,
                                            std::shared_ptr<corvane::TunnelConnection> connection);
  boost::asio::awaitable<void> serve(std::shared_ptr<corvane::TunnelConnection> connection,
                                     std::shared_ptr<corvane::TunnelStream> stream, std::string peer,
                                     corvane::Scheduled& deadline);
  boost::asio::awaitable<void> refuse(corvane::RescueRefusal refusal, std::string peer, std::string shortId,
                                      std::shared_ptr<corvane::TunnelStream> send);
  // False (and logged) when the reply could not be written.
  boost::asio::awaitable<bool> reply(corvane::RescueReply reply, std::shared_ptr<corvane::TunnelStream> send);
  boost::asio::awaitable<corvane::RescueReply> answer(corvane::RescueRequest request, std::string deviceId);

  std::shared_ptr<corvane::QuicEndpoint> endpoint_;
  RescueFiles files_;
  const RescueLog& log_;
  corvane::Box<corvane::HelloGate> gate_;
  std::shared_ptr<RestartGateBox> restarts_;
  std::shared_ptr<HostControl> host_;
  std::string node_;
  boost::asio::io_context& ctx_;
};

}  // namespace vorn
