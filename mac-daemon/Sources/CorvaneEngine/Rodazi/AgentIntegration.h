#pragma once
// The engine's side of the assistant: who she is to the engine (the
// authenticated connections whose role is exactly "agent") and which tabs are
// hers (the tabs those connections hold), the lookups by which the tab code
// hands a window between her and a person, and the list of her windows that
// devices show as a gallery.
//
// Her hold on windows after a turn is the presence keeper's (it ends the hold
// when her connection works again); this side reads it and ends it when one of
// her connections leaves. Nothing starts a hold yet, so `agentIsHolding` is
// false and `heldWindowIds` empty until holds are handled.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Records/AgentWire.h"
#include "CorvaneEngine/Engine/EngineCore.h"

namespace corvane {

class AgentAiming;
class PresenceKeeper;
class Tab;
class WindowTabs;

class AgentIntegration : public std::enable_shared_from_this<AgentIntegration> {
 public:
  struct Services {
    // The tab list and its ownership; none reads as no tabs.
    std::function<WindowTabs*()> windowTabs;
    // Where her hold is kept; none reads as not holding.
    std::function<PresenceKeeper*()> presence;
  };

  // The core must outlive the component.
  static std::shared_ptr<AgentIntegration> make(EngineCore& core, Services services);
  AgentIntegration(const AgentIntegration&) = delete;
  AgentIntegration& operator=(const AgentIntegration&) = delete;

  // Her connections, in ascending id.
  std::vector<ViewerId> agentConnections() const;
  // The tabs her connections hold (the desktop tab 0 among them when she holds
  // it). The first reads the whole union from one state of the ownership; the
  // second asks once per connection.
  std::set<int64_t> agentHeldTabIds() const;
  std::set<int64_t> agentTabIds() const;

  // The first tab in list order showing the window, when it is hers; nothing
  // for window 0.
  std::shared_ptr<Tab> agentTab(int64_t showingWindowId) const;
  // The first tab other than the desktop's showing the window, when `than`
  // does not hold it.
  std::shared_ptr<Tab> tabOfAnother(int64_t showingWindowId, ViewerId than) const;
  // Her tabs that show a window, in tab-list order, with the size of their picture.
  std::vector<AgentWindowInfo> agentWindowInfos() const;
  bool agentIsHolding() const;
  // The windows of her tabs while she holds them, in tab-list order; empty otherwise.
  std::vector<int64_t> heldWindowIds() const;
  // One of her connections left: the hold ends.
  void resetAgentHold();

  // What the input handlers ask of her side (her held tabs, from here).
  std::shared_ptr<AgentAiming> aiming();

 private:
  AgentIntegration(EngineCore& core, Services services);
  WindowTabs* tabs() const { return services_.windowTabs ? services_.windowTabs() : nullptr; }

  EngineCore& core_;
  const Services services_;
};

}  // namespace corvane
