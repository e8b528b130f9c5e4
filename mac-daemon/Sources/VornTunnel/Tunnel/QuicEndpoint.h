#pragma once
// Our QUIC endpoint over ngtcp2 and GnuTLS on one UDP socket: TLS 1.3 where
// both sides authenticate by an Ed25519 raw public key (RFC 7250). A listening
// endpoint requires the client's key and takes the peer's identity only from
// the key the handshake verified; a dialer accepts the server only when its key
// is the identity it dialed. Besides direct UDP paths, the endpoint keeps a
// connection to a home relay server (VornTunnel/Relay/) and reaches peers
// through relays: a relayed peer gets a synthetic address of a reserved IPv6
// prefix, so QUIC sees an ordinary path and the one send function routes its
// packets to the relay. A connection that starts through a relay punches a
// direct path: both sides swap their direct addresses (interfaces and what the
// relays' reflectors saw) through the relay and probe each other's; the
// dialing side moves the connection to the first that answered once QUIC
// validated it, and back to the relay when the direct path goes silent for
// 3 s (punching again 30 s later, or at once after a change of the host's
// network). The socket is the system's UDP unless the options name another
// network (DatagramSocket.h). Every connection of an endpoint runs on the
// endpoint's strand.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VornTunnel/Tunnel/IrohRelaySetting.h"
#include "VornTunnel/Tunnel/TunnelTransport.h"

namespace boost::asio {
class io_context;
}

namespace corvane {

class DatagramNetwork;
class RelayClient;
struct RelayClientOptions;

struct QuicEndpointOptions {
  // "host:port"; port 0 lets the system choose. "[::]:port" for IPv6.
  std::string bindAddress = "0.0.0.0:0";
  std::array<uint8_t, 32> secretKey{};
  // Application protocols offered (dialing) and accepted (listening).
  std::vector<std::string> alpns = {"vorn/1"};
  // Whether incoming connections are accepted (a dialer leaves this off).
  bool acceptIncoming = false;
  // Bidirectional streams a peer may open on one connection.
  uint64_t peerStreams = 1;
  // A connection with no traffic for this long ends.
  uint32_t idleTimeoutMs = 30'000;
  // A handshake that has not completed in this time ends.
  uint32_t handshakeTimeoutMs = 10'000;
  // Whether this endpoint shows its key in the handshake. Always on in the
  // product; off only to check that a listener refuses a keyless client.
  bool presentKey = true;
  // The relay servers the endpoint homes on (IrohRelaySetting::mode()); none
  // unless given.
  IrohRelayMode relayMode{IrohRelayMode::Kind::disabled, {}};
  // A PEM file of certificate authorities trusted for relays beside the system's.
  std::string relayCaFile;
  // Whether relayed connections punch a direct path. Always on in the
  // product; off only where a test keeps a connection on its relay.
  bool punch = true;
  // Whether a datagram to a direct address is lost on the way; empty for the
  // real network (tests cut a direct path with it).
  std::function<bool()> losesDirect;
  // Opens relay connections; empty for the real client (tests put a stand-in here).
  std::function<std::shared_ptr<RelayClient>(RelayClientOptions)> relayConnector;
  // Where the socket is bound (DatagramSocket.h); empty for the system's UDP
  // (tests put a simulated network here).
  std::shared_ptr<DatagramNetwork> network;
};

// Where to reach a peer: directly at `host:port`, or through its home relay.
struct QuicDialTarget {
  std::optional<std::string> host;
  uint16_t port = 0;
  std::optional<std::string> relayUrl;
  // Goes only to `relayUrl`, once that relay's certificate verified.
  std::optional<std::string> relayToken;
  // "a.b.c.d:port" or "[v6]:port" addresses tried at the same time as the relay.
  std::vector<std::string> directAddresses;
};

// The outcome of a dial over every path at once.
struct QuicDialResult {
  std::shared_ptr<TunnelConnection> connection;  // nothing on failure
  std::string error;
  // Whether the target's relay accepted us; nothing when no relay was tried.
  std::optional<bool> reachedRelay;
};

class QuicEndpoint {
 public:
  using ConnectionHandler = std::function<void(std::shared_ptr<TunnelConnection>)>;
  using DialHandler = std::function<void(std::shared_ptr<TunnelConnection>, std::string error)>;

  // Binds the socket; nothing with `error` set when it cannot.
  static std::shared_ptr<QuicEndpoint> bind(boost::asio::io_context& ctx, QuicEndpointOptions options,
                                            std::string& error);
  ~QuicEndpoint();
  QuicEndpoint(const QuicEndpoint&) = delete;
  QuicEndpoint& operator=(const QuicEndpoint&) = delete;

  EndpointId id() const;
  // The bound socket addresses as text ("0.0.0.0:7843").
  std::vector<std::string> boundSockets() const;
  uint16_t port() const;
  // Where peers may reach this endpoint directly ("a.b.c.d:port", "[v6]:port"):
  // the interfaces' addresses with the bound port, then those the relays'
  // reflectors saw this socket's probes come from; at most 16.
  std::vector<std::string> directAddresses() const;
  // The URL of the relay the endpoint is reachable through, while it is.
  std::optional<std::string> homeRelay() const;
  // Calls `done` once the endpoint is reachable through its home relay (at
  // once when it is); never when it has no relay or closes first.
  void whenOnline(std::function<void()> done);

  // The next incoming connection whose handshake completed, or nullptr once
  // the endpoint is closed. Attempts whose handshake fails never appear.
  void acceptNext(ConnectionHandler handler);
  // Dials `host:port` and accepts the server only with the identity `expected`.
  void connect(const std::string& host, uint16_t port, EndpointId expected, std::string alpn, DialHandler handler);
  // Dials directly when the target has a host, else through the target's
  // relay: the home relay when it is that one, else a second relay connection.
  void connect(EndpointId expected, QuicDialTarget target, std::string alpn, DialHandler handler);
  // Starts the handshake on every direct address of the target and through
  // its relay at once; the first path whose peer proves `expected` wins and
  // the other attempts are closed at once.
  void dial(EndpointId expected, QuicDialTarget target, std::string alpn, std::function<void(QuicDialResult)> done);
  // Ends every connection (application code 0, no reason) and the socket;
  // pending accepts get nullptr. Safe to call more than once.
  void close();
  // The same; `done` runs once every connection was ended and the socket closed.
  void close(std::function<void()> done);

  struct Impl;

 private:
  explicit QuicEndpoint(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace corvane
