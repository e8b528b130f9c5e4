#pragma once
// The transport of pairing by code. `VornPairingAddress` turns a discovered
// service into a "wss" address of the Mac's IPv4 address and port;
// `VornPairingSocket` is a TLS WebSocket to it that carries one text at a time
// each way. It accepts whatever certificate the Mac presents and remembers the
// SHA-256 of it: the proof exchange, not the socket, decides whether that
// certificate belongs to the Mac that knows the code.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TethraKit/Pairing/VornPairingExchange.h"
#include "platform/ServiceDiscovery.h"

namespace tethra {

struct VornPairingEndpoint {
  enum class Kind { service, hostPort, url };
  enum class HostKind { name, ipv4, ipv6 };
  Kind kind = Kind::url;
  platform::DiscoveredService service;  // service
  HostKind hostKind = HostKind::name;   // hostPort
  std::string host;                     // hostPort
  uint16_t port = 0;                    // hostPort
  std::string url;                      // url

  static VornPairingEndpoint ofService(platform::DiscoveredService s);
  static VornPairingEndpoint ofHost(HostKind kind, std::string host, uint16_t port);
  static VornPairingEndpoint ofUrl(std::string url);
  friend bool operator==(const VornPairingEndpoint&, const VornPairingEndpoint&) = default;
};

namespace VornPairingAddress {
// A service becomes the "wss" address of its IPv4 address and port (the
// discovery resolves straight to IPv4); any other endpoint comes back as it
// is. Failures and cancellation end with `unreachable`.
boost::asio::awaitable<VornPairingResult<VornPairingEndpoint>> resolve(VornPairingEndpoint endpoint,
                                                                       platform::ServiceDiscovery& discovery);
// "wss://<host>:<port>/" for a host and port: a name as it is, an IPv4
// address cut at its first "%"; nothing for IPv6 or any other endpoint.
std::optional<VornPairingEndpoint> url(const VornPairingEndpoint& endpoint);
}  // namespace VornPairingAddress

class VornPairingSocket final : public VornPairingChannel {
 public:
  static constexpr std::size_t maxMessageBytes = 65'536;
  using Log = std::function<void(const std::string&)>;

  // Builds the socket for a "wss" endpoint; connects nothing yet.
  VornPairingSocket(boost::asio::any_io_executor executor, VornPairingEndpoint endpoint, Log log);
  ~VornPairingSocket() override;
  VornPairingSocket(const VornPairingSocket&) = delete;
  VornPairingSocket& operator=(const VornPairingSocket&) = delete;

  // Opens TCP, TLS and the WebSocket; `unreachable` when any step fails or
  // the task is (or gets) cancelled. A handshake without a certificate fails.
  boost::asio::awaitable<std::optional<VornPairingError>> start();
  // The lower-case SHA-256 of the Mac's certificate seen in the handshake.
  std::optional<std::string> fingerprint() const override;
  // `closed` when the send fails; never cut short by cancellation.
  boost::asio::awaitable<std::optional<VornPairingError>> send(std::string text) override;
  // One text message. A close, binary or pong message, an empty text, an
  // error, or cancellation of the task (which closes the connection) end with `closed`.
  boost::asio::awaitable<std::variant<std::string, VornPairingError>> receive() override;
  // Closes the connection; pending steps fail.
  void cancel();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tethra
