#pragma once
// The kit holds no peer-to-peer transport of its own: the application installs
// a tunnel dialer in one process-wide slot, and the connection round asks it
// for a tunnel link when the route allows one. Without a dialer no tunnel link
// is ever tried.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "TethraKit/Connection/AccountValues.h"
#include "TethraKit/Links/MirrorLink.h"
#include "TethraKit/Tunnel/IrohRoute.h"

namespace tethra {

class IrohDialing {
 public:
  virtual ~IrohDialing() = default;
  // The device's own tunnel endpoint id, sent as "clientId" and bound into the proofs.
  virtual std::optional<std::string> clientId() const { return std::nullopt; }
  // The relay the device's endpoint is homed on (for the application's own use).
  virtual void homeRelay(std::function<void(std::optional<std::string>)> done) { done(std::nullopt); }
  // A tunnel link to the route's node, not yet started; its failures may carry a TunnelDialFailure.
  virtual std::shared_ptr<MirrorLink> dial(const IrohRoute& route, const std::vector<std::string>& hosts) = 0;
  // Signs bytes with the device key; nothing when it cannot.
  virtual std::optional<std::vector<uint8_t>> sign(std::span<const uint8_t> /*bytes*/) { return std::nullopt; }
  // Asks the Mac's rescue agent to restart the host.
  virtual void rescue(const IrohRoute& /*route*/, const std::vector<std::string>& /*hosts*/,
                      const std::string& /*token*/, const std::string& /*deviceId*/,
                      std::function<void(RescueOutcome)> done) {
    done(RescueOutcome::unreachable());
  }
};

namespace IrohDialer {
// The installed dialer, or nothing; each access holds the slot's lock only to copy the pointer.
std::shared_ptr<IrohDialing> current();
void setCurrent(std::shared_ptr<IrohDialing> dialer);
}  // namespace IrohDialer

}  // namespace tethra
