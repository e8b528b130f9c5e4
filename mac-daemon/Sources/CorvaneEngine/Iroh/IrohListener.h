#pragma once
// The host's end of the peer-to-peer tunnel: binds the endpoint with the
// host's identity key, admits each incoming connection through the hello gate
// and the trust book, and hands every admitted connection, as an IrohLink, to
// the viewer server. Also builds the route record announced to viewers.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Link/HelloGate.h"
#include "CorvaneCore/Pairing/TunnelRelay.h"
#include "CorvaneEngine/Iroh/IrohLink.h"
#include "CorvaneEngine/Iroh/TrustBook.h"
#include "VornTunnel/Tunnel/TunnelTransport.h"
#include "VornTunnel/Tunnel/IrohRelaySetting.h"

namespace boost::asio {
class io_context;
}

namespace corvane {

class QuicEndpoint;
class RelayClient;
struct RelayClientOptions;
class WebSocketServer;

enum class IrohListenerError { unbound };

// What the listener needs of the viewer server.
struct IrohListenerServer {
  std::function<void(std::shared_ptr<ViewerLink>)> accept;
  // Installs the hook the server calls with a tunnel peer whose hello carried
  // a wrong token or proof.
  std::function<void(std::function<void(const std::string&)>)> setTokenRejectedHook;

  static IrohListenerServer of(std::shared_ptr<WebSocketServer> server);
};

// The endpoint's address record.
struct IrohEndpointAddr {
  std::string id;
  std::vector<std::string> directAddresses;
  std::optional<std::string> relayUrl;
};

class IrohListener : public std::enable_shared_from_this<IrohListener> {
 public:
  static constexpr std::string_view alpn = "vorn/1";
  static constexpr uint16_t port = 7843;
  static constexpr HostClock::duration relayWait = std::chrono::seconds(15);
  static constexpr HostClock::duration refusalDelay = std::chrono::seconds(2);

  static constexpr uint64_t busyCode = 1;
  static constexpr uint64_t noStreamCode = 2;
  static constexpr uint64_t notTrustedCode = 3;

  using Log = std::function<void(const std::string&)>;

  static std::shared_ptr<IrohListener> make(boost::asio::io_context& ctx, std::array<uint8_t, 32> secretKey,
                                            IrohRelaySetting relay,
                                            std::function<std::vector<TunnelRelay>()> relayInfo,
                                            IrohListenerServer server, std::shared_ptr<TrustBook> trust,
                                            std::string bindHost, uint16_t preferredPort,
                                            std::function<std::optional<RescueRoute>()> rescue, Log log);
  ~IrohListener();

  // Binds, installs the token-rejection hook, starts the relay watch and the
  // accept loop. `done` gets the bind error's description when binding fails,
  // or nothing when the accept loop ends (the endpoint was closed). Once.
  void start(std::function<void(std::optional<std::string> error)> done);
  // Before start: certificate authorities trusted for relay servers beside
  // the system's, and a stand-in for relay connections (tests).
  void configureRelays(std::string caFile,
                       std::function<std::shared_ptr<RelayClient>(RelayClientOptions)> connector = {});
  // Marks the listener stopped and closes its endpoint; `done` runs after.
  void shutdown(std::function<void()> done = {});
  void stop() { shutdown(); }

  std::optional<IrohAdvert> advert() const;
  bool onRelay() const { return reachedRelay_.get(); }
  std::optional<IrohEndpointAddr> endpointAddr() const;

  static std::vector<TunnelRelay> advertised(const std::vector<TunnelRelay>& relayInfo,
                                             const IrohRelaySetting& setting);
  static std::string newLinkId();

  // Read-only view of the gate, for status and tests.
  HelloGate gate() const { return gate_.get(); }

 private:
  IrohListener(boost::asio::io_context& ctx, std::array<uint8_t, 32> secretKey, IrohRelaySetting relay,
               std::function<std::vector<TunnelRelay>()> relayInfo, IrohListenerServer server,
               std::shared_ptr<TrustBook> trust, std::string bindHost, uint16_t preferredPort,
               std::function<std::optional<RescueRoute>()> rescue, Log log);

  std::shared_ptr<QuicEndpoint> bind(std::string& error);
  void acceptLoop(std::shared_ptr<QuicEndpoint> endpoint, std::function<void(std::optional<std::string>)> done);
  void admit(std::shared_ptr<TunnelConnection> connection);
  void refuse(std::shared_ptr<TunnelConnection> connection, const std::string& linkId);
  void release(const std::string& linkId);
  void log(const std::string& line) const;

  struct State {
    std::shared_ptr<QuicEndpoint> endpoint;
    int64_t port = 0;
    bool stopped = false;
  };

  boost::asio::io_context& ctx_;
  std::array<uint8_t, 32> secretKey_;
  IrohRelaySetting relay_;
  std::function<std::vector<TunnelRelay>()> relayInfo_;
  std::function<std::optional<RescueRoute>()> rescue_;
  IrohListenerServer server_;
  std::shared_ptr<TrustBook> trust_;
  Log log_;
  std::string bindHost_;
  uint16_t preferredPort_;
  std::string relayCaFile_;
  std::function<std::shared_ptr<RelayClient>(RelayClientOptions)> relayConnector_;
  TunnelTimer timer_;
  Box<HelloGate> gate_;
  Box<State> state_;
  Box<bool> reachedRelay_{false};
};

}  // namespace corvane
