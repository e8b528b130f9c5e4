#pragma once
// The engine's side of pairing a new device by the code the Mac shows: the
// pairing window (opened and closed by the application), the window's pairing
// id in the Mac's Bonjour record, a device's request to open the window, and
// the handshake ("pair_hello", "pair_proof") with its replies.
//
// Pairing hands out the Mac's access token, so it runs only on links of the
// home-network listener that are encrypted: a window is not opened while the
// listener serves plain WebSocket, and a handshake message on a plain or
// tunnel link is refused and the link dropped.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Pairing/MacAnnouncement.h"
#include "CorvaneCore/Pairing/VornPairingExchange.h"
#include "CorvaneEngine/Core/EngineCore.h"

namespace corvane {

class PairingDesk {
 public:
  // After a grant the link stays open this long, so the device reads "pair_ok".
  static constexpr auto grantedLinger = std::chrono::seconds(3);

  struct Services {
    // The viewer server's Bonjour record: its announcement, and the pairing id
    // it carries. Unset: nothing is advertised.
    std::function<void(std::optional<MacAnnouncement>)> announce;
    std::function<void(std::optional<std::string> pairId)> advertisePairing;
  };

  // Routes the pairing kinds on the core and forgets a link's handshake when
  // the link goes. The core must outlive the desk.
  PairingDesk(EngineCore& core, Services services);
  ~PairingDesk();
  PairingDesk(const PairingDesk&) = delete;
  PairingDesk& operator=(const PairingDesk&) = delete;

  // Opens (or reopens) the window for a fresh secret; false, with a log line,
  // when the links are not encrypted or the grant names no certificate.
  bool openPairing(const VornPairingSecret& secret, VornPairingGrant grant);
  void closePairing();
  bool isOpen() const;
  void announce(std::optional<MacAnnouncement> announcement);

  void pairRequest(ViewerId viewer, const std::optional<std::string>& device);
  void pairing(ViewerId viewer, const ClientMessage& message);
  void linkGone(ViewerId viewer);

 private:
  std::string suffix(ViewerId viewer) const;
  void advertise(std::optional<std::string> pairId);

  EngineCore& core_;
  const Services services_;
  Box<VornPairingExchange> exchange_;
  Box<PairRequestGate> requests_;
  // Delayed disconnects hold this weakly: nothing runs once the desk is gone.
  std::shared_ptr<PairingDesk*> alive_;
};

}  // namespace corvane
