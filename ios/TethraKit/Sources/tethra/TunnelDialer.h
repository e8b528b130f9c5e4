#pragma once
// The command-line device's tunnel dialer, installed in IrohDialer: the
// device's Ed25519 key names its tunnel endpoint ("clientId") and signs the
// host's key challenges; `dial` gives a link over our QUIC tunnel that races
// the Mac's direct addresses and its relay, carrying tunnel frames both ways
// on one bidirectional stream. The kit itself never links the transport.
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TethraKit/Tunnel/HostRescue.h"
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
  // How long the rescue session waits for the dial and for each answer of the
  // agent; a Mac that says nothing in that time counts as unreachable.
  std::chrono::milliseconds rescueWait{10'000};
};

// What one session with a Mac's rescue agent came to.
struct RescueReport {
  // The agent's answer to the hello: a state once it admits the device, a
  // refusal otherwise; nothing when no answer came.
  std::optional<RescueAnswer> admission;
  // Its answer to the restart request, when one was sent and answered.
  std::optional<RescueAnswer> restart;
  // Why the session ended without an answer (for the log and the owner's detail).
  std::string error;
  // What a restart request came to, or the refusal of the hello.
  RescueOutcome outcome() const;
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
  // Asks the rescue agent to restart the host; every failure is `unreachable`.
  void rescue(const IrohRoute& route, const std::vector<std::string>& hosts, const std::string& token,
              const std::string& deviceId, std::function<void(RescueOutcome)> done) override;
  // One session with the rescue agent on the route: QUIC to its node (pinned)
  // at the route's port on the Mac's addresses and through the Mac's relay,
  // with the rescue protocol name; the hello, then the restart request when
  // `restart`. `done` runs once, on the endpoint's context.
  void rescueSession(const IrohRoute& route, const std::vector<std::string>& hosts, const std::string& token,
                     const std::string& deviceId, bool restart, std::function<void(RescueReport)> done);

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
