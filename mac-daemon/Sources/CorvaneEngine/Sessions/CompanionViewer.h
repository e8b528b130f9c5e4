#pragma once
// The engine's side of the assistant's own application on this Mac, which
// connects back as a viewer with the role "local": its welcome (loopback
// links only), the filter of what it may send, its floating panels and
// keyboard focus (which the assistant must not click or type into), the owner
// at the Mac as it sees them, its 5-second presence ticker, and its departure.
#include <boost/json/object.hpp>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Records/AgentWire.h"
#include "CorvaneCore/Wire/LocalRole.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Sessions/PresenceRules.h"
#include "CorvaneEngine/Sessions/RepeatingTimer.h"

namespace corvane {

class CompanionViewer : public std::enable_shared_from_this<CompanionViewer> {
 public:
  static constexpr HostClock::duration localTick = std::chrono::seconds(5);
  static constexpr HostClock::duration askedRecently = std::chrono::seconds(3);

  // What the welcome tells the companion, and the presence re-evaluation.
  // Unset questions read as "no", unset lists as empty.
  struct Welcome {
    std::string hostName;  // the Mac's localized host name; empty: the process's host name
    std::string family;
    // The family as it reads now (its slow detection may end after the
    // engine was made); unset or empty: `family`.
    std::function<std::string()> familyNow;
    std::string version;
    std::function<bool()> hasAgent;
    std::function<bool()> screenLocked;
    std::function<bool()> localMirroring;
    std::function<sm::RodaziSetup(ViewerId)> setupState;
    // The assistant's history, mode and turn state, sent when it exists.
    std::function<void(ViewerId)> agentWelcome;
    std::function<std::vector<int64_t>()> heldWindowIds;
    std::function<std::vector<AgentWindowInfo>()> agentWindows;
    std::function<std::optional<boost::json::object>()> voiceprint;
    std::function<void(std::optional<ViewerId> newcomer)> ownerPresenceChanged;
  };

  // Fills the gate's `handleLocal` and `refusedKeysWhileLocalTypes` and the
  // channel's `localGone`. The core must outlive it.
  static std::shared_ptr<CompanionViewer> make(EngineCore& core, Welcome welcome);
  CompanionViewer(const CompanionViewer&) = delete;
  CompanionViewer& operator=(const CompanionViewer&) = delete;

  // The hello handling's entry for a hello with the role "local".
  void helloLocal(ViewerId id, const std::optional<std::string>& device, const std::optional<std::string>& deviceId);
  // True lets the companion's message go on to its handler.
  bool handleLocal(ViewerId id, const ClientMessage& message);
  bool localIsPresent() const;
  // Every owner event at the Mac that is not the host's own.
  void ownerTouchedMac();

  // Whether a companion panel covers the assistant's point (noted for `yieldLocalPanels`).
  bool localCovers(double x, double y);
  // The same test, noting nothing (a wait for the panels to go looks with it).
  bool panelsCover(double x, double y) const;
  // The panels made way: a later refusal has nothing to ask them.
  void clearCoverHit() { coverHit_.set(false); }
  // Asks the companions to make way, unless they were asked less than 3 s ago.
  bool askToMakeWay();
  // After a refused assistant press: asks the companions to make way when a panel was in the way.
  void yieldLocalPanels();
  // Keys from the assistant while the companion's text field has the keyboard.
  bool refusedKeysWhileLocalTypes(ViewerId from);
  void localGone(ViewerId id);

  bool tickerRunning() const { return ticker_.running(); }
  LocalPresence presence() const { return presence_.get(); }

 private:
  CompanionViewer(EngineCore& core, Welcome welcome);
  void join();
  void presenceChanged();
  void sendYield();

  EngineCore& core_;
  const Welcome welcome_;
  Box<LocalPresence> presence_;
  Box<std::map<ViewerId, std::vector<PanelRect>>> panels_;
  Box<std::set<ViewerId>> focus_;
  Box<bool> coverHit_{false};
  Box<std::optional<HostClock::time_point>> wayAsked_;
  RepeatingTimer ticker_;
};

}  // namespace corvane
