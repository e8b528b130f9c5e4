#pragma once
// The relay server: HTTPS on one TCP port, where "GET /ping" answers 200 and a
// WebSocket upgrade at the relay's own path carries the relay protocol
// (VornTunnel/Relay/RelayFrame.h) between tunnel endpoints (any other request
// is answered 404), and the address reflector on one UDP port. All of it runs
// on one strand of the given context.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace corvane {

struct RelayServerOptions {
  // "host:port" of the HTTPS side; port 0 lets the system choose.
  std::string listen = "0.0.0.0:443";
  std::string certFile;  // PEM chain
  std::string keyFile;   // PEM private key
  // The path of the relay's URL, where endpoints upgrade ("https://host/" is "/").
  std::string path = "/";
  // The reflector's UDP port on the same host; 0 lets the system choose,
  // nothing runs no reflector.
  std::optional<uint16_t> udpPort = 7842;
  // When set, an endpoint must present one of these tokens.
  std::optional<std::vector<std::string>> tokens;
  std::size_t maxConnections = 4096;
  std::size_t maxPerAddress = 32;
  // Bytes held towards one endpoint (queued, or taken by the layers that join
  // writes; its socket keeps at most `unsentLowWater` unsent) beyond which
  // datagrams are dropped. The relay's own frames (the challenge, ready, pings,
  // pongs, peer gone) are not: they may go up to `controlReserve` past it.
  // Whatever waits here lies between two QUIC ends that count it in flight,
  // so a deep queue towards a slow receiver is only latency: a quarter
  // megabyte is half a second at 4 Mbit/s, yet room for two whole batches.
  std::size_t queueCap = 256u << 10;
  // Room beyond `queueCap` that only the relay's own frames use; it fills
  // only for an endpoint that asks (pings, sends to absent peers) without
  // reading the answers.
  std::size_t controlReserve = 64u << 10;
  // A connection that sends nothing for this long is closed.
  std::chrono::milliseconds idle = std::chrono::seconds(60);
  // Time to finish TLS, the upgrade and the proof.
  std::chrono::milliseconds handshakeLimit = std::chrono::seconds(10);
  // A second proven connection of one id: the time the connection holding it
  // has to answer a ping. One that answers keeps the id and the newcomer is
  // refused (two live endpoints of one key would otherwise push each other
  // out for ever); one that does not is replaced (the same endpoint back from
  // a network change, its old connection not yet known dead).
  std::chrono::milliseconds holderCheck = std::chrono::seconds(2);
};

struct RelayServerStats {
  uint64_t connections = 0;  // endpoints connected and proven now
  uint64_t relayed = 0;      // datagrams handed to a destination's queue
  uint64_t dropped = 0;      // datagrams dropped (queue full, malformed, too large)
  uint64_t queueFull = 0;    // of those, datagrams whose destination's queue was full
  uint64_t controlDropped = 0;  // the relay's own frames to an endpoint that let its reserve fill
  uint64_t peerGone = 0;     // datagrams whose destination was not here
  uint64_t refused = 0;      // connections refused (caps, proof, token)
};

class RelayServer {
 public:
  using Log = std::function<void(const std::string&)>;
  static std::shared_ptr<RelayServer> start(boost::asio::io_context& ctx, RelayServerOptions options, Log log,
                                            std::string& error);
  virtual ~RelayServer() = default;
  virtual uint16_t port() const = 0;
  virtual uint16_t udpPort() const = 0;
  virtual RelayServerStats stats() const = 0;
  // Stops listening and ends every connection; safe to call more than once.
  virtual void close() = 0;
};

}  // namespace corvane
