#include "CorvaneEngine/Rodazi/AgentIntegration.h"

#include <map>
#include <utility>

#include "CorvaneCore/Crypto.h"
#include "CorvaneEngine/Input/AgentAiming.h"
#include "CorvaneEngine/Sessions/PresenceKeeper.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"

namespace corvane {

namespace {

// The input handlers' side of the assistant, answered from the integration
// while it lives and as "not aimed" after.
class IntegratedAgentAiming final : public AgentAiming {
 public:
  IntegratedAgentAiming(std::weak_ptr<AgentIntegration> integration, std::function<void(ViewerId)> keepInFront)
      : integration_(std::move(integration)), keepInFront_(std::move(keepInFront)) {}

  AgentAim agentAim(ViewerId viewer, double x, double y) override {
    auto integration = integration_.lock();
    return integration ? integration->agentAim(x, y, viewer) : AgentAim::notAimed();
  }
  void keepAgentWindowInFront(ViewerId viewer) override {
    if (keepInFront_ && !integration_.expired()) keepInFront_(viewer);
  }
  std::shared_ptr<Tab> agentRoutingTab(ViewerId viewer) override {
    auto integration = integration_.lock();
    return integration ? integration->agentRoutingTab(viewer) : nullptr;
  }
  std::set<int64_t> agentHeldTabIds() override {
    auto integration = integration_.lock();
    return integration ? integration->agentHeldTabIds() : std::set<int64_t>{};
  }
  boost::asio::awaitable<bool> waitForAgentClicks(ViewerId viewer) override {
    auto integration = integration_.lock();
    if (!integration) co_return true;
    co_return co_await integration->waitForAgentClicks(viewer);
  }

 private:
  std::weak_ptr<AgentIntegration> integration_;
  std::function<void(ViewerId)> keepInFront_;
};

}  // namespace

std::shared_ptr<AgentIntegration> AgentIntegration::make(EngineCore& core, Services services) {
  std::shared_ptr<AgentIntegration> integration(new AgentIntegration(core, std::move(services)));
  integration->routeRelay();
  integration->routeAsks();
  return integration;
}

namespace {

// The first eight characters of a fresh UUID's text: random hex digits.
std::string freshBootId() {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : Crypto::randomBytes(4)) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

}  // namespace

AgentIntegration::AgentIntegration(EngineCore& core, Services services)
    : core_(core), services_(std::move(services)), bootId_(freshBootId()) {}

std::vector<ViewerId> AgentIntegration::agentConnections() const {
  // A role is stored only once its connection authenticated.
  return core_.viewerState.read([](const std::map<ViewerId, Viewer>& roster) {
    std::vector<ViewerId> out;
    for (const auto& [id, viewer] : roster)
      if (viewer.isAgent()) out.push_back(id);
    return out;
  });
}

std::set<int64_t> AgentIntegration::agentHeldTabIds() const {
  auto* list = tabs();
  if (!list) return {};
  const auto connections = agentConnections();
  if (connections.empty()) return {};
  return list->ownership.read([&](const TabOwnership<ViewerId>& ownership) {
    std::set<int64_t> out;
    for (ViewerId c : connections) out.merge(ownership.tabs(c));
    return out;
  });
}

std::set<int64_t> AgentIntegration::agentTabIds() const {
  auto* list = tabs();
  if (!list) return {};
  std::set<int64_t> out;
  for (ViewerId c : agentConnections()) out.merge(list->tabsOwnedBy(c));
  return out;
}

std::shared_ptr<Tab> AgentIntegration::agentTab(int64_t showingWindowId) const {
  auto* list = tabs();
  if (!list || showingWindowId == 0) return nullptr;
  auto tab = list->tabShowing(showingWindowId);
  return tab && agentHeldTabIds().contains(tab->id) ? tab : nullptr;
}

std::shared_ptr<Tab> AgentIntegration::tabOfAnother(int64_t showingWindowId, ViewerId than) const {
  auto* list = tabs();
  if (!list) return nullptr;
  for (const auto& tab : list->tabs()) {
    if (tab->id == EngineCore::displayTabId || !tab->info || tab->info->id != showingWindowId) continue;
    const auto holders = list->holders(tab->id);
    return std::find(holders.begin(), holders.end(), than) == holders.end() ? tab : nullptr;
  }
  return nullptr;
}

std::vector<AgentWindowInfo> AgentIntegration::agentWindowInfos() const {
  auto* list = tabs();
  if (!list) return {};
  const auto held = agentHeldTabIds();
  std::vector<AgentWindowInfo> out;
  if (held.empty()) return out;
  for (const auto& tab : list->tabs()) {
    if (!tab->info || !held.contains(tab->id)) continue;
    const auto state = tab->state.get();
    const auto [width, height] = Tab::nominalSize(state);
    AgentWindowInfo info;
    info.tab = tab->id;
    info.windowId = tab->info->id;
    info.app = tab->info->app;
    info.title = tab->liveTitle.get().value_or(tab->info->title);
    info.width = width;
    info.height = height;
    out.push_back(std::move(info));
  }
  return out;
}

std::vector<int64_t> AgentIntegration::heldWindowIds() const {
  auto* list = tabs();
  if (!list || !agentIsHolding()) return {};
  const auto held = agentHeldTabIds();
  std::vector<int64_t> out;
  for (const auto& tab : list->tabs())
    if (tab->info && held.contains(tab->id)) out.push_back(tab->info->id);
  return out;
}

bool AgentIntegration::agentIsHolding() const {
  auto* presence = services_.presence ? services_.presence() : nullptr;
  return presence && presence->agentHold().read([](const PresenceKeeper::AgentHold& h) { return h.isHolding; });
}

void AgentIntegration::resetAgentHold() {
  if (auto* presence = services_.presence ? services_.presence() : nullptr) presence->resetAgentHold();
}

std::shared_ptr<AgentAiming> AgentIntegration::aiming() {
  return std::make_shared<IntegratedAgentAiming>(weak_from_this(), services_.keepAgentWindowInFront);
}

}  // namespace corvane
