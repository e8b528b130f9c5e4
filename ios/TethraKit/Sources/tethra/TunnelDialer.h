#pragma once
// The command-line device's tunnel dialer, installed in IrohDialer: the
// device's Ed25519 key names its tunnel endpoint ("clientId") and signs the
// host's key challenges; `dial` gives a link over our QUIC tunnel that races
// the Mac's direct addresses and its relay, carrying tunnel frames both ways
// on one bidirectional stream. The kit itself never links the transport.
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TethraKit/Tunnel/IrohDialer.h"

namespace boost::asio {
class io_context;
}

namespace corvane {
class QuicEndpoint;
}

namespace tethra::cli {

struct TunnelDialerOptions {
  // Where the device's endpoint binds; every interface on a port of the system's choice.
  std::string bindAddress = "0.0.0.0:0";
  // A PEM file of authorities trusted for relays beside the system's (tests use a test CA).
  std::string relayCaFile;
};

class DeviceKeyDialer : public IrohDialing, public std::enable_shared_from_this<DeviceKeyDialer> {
 public:
  // The endpoint runs on `ctx`, bound on the first dial.
  DeviceKeyDialer(boost::asio::io_context& ctx, std::array<uint8_t, 32> privateKey, TunnelDialerOptions options = {});
  ~DeviceKeyDialer() override;

  std::optional<std::string> clientId() const override { return clientId_; }
  void homeRelay(std::function<void(std::optional<std::string>)> done) override;
  std::shared_ptr<MirrorLink> dial(const IrohRoute& route, const std::vector<std::string>& hosts) override;
  std::optional<std::vector<uint8_t>> sign(std::span<const uint8_t> bytes) override;

  // The device's endpoint, bound on first use; nothing (with `error`) when it cannot bind.
  std::shared_ptr<corvane::QuicEndpoint> endpoint(std::string& error);

 private:
  boost::asio::io_context& ctx_;
  std::array<uint8_t, 32> privateKey_;
  TunnelDialerOptions options_;
  std::string clientId_;
  std::mutex lock_;
  std::shared_ptr<corvane::QuicEndpoint> endpoint_;
};

}  // namespace tethra::cli
