// A viewer leaving: its record goes, the driver's seat passes to another
// connection of the same device or is freed, and the tabs only it held are
// parked for its device (or closed, for the assistant's viewer, a viewer
// without a device id and a second connection's floating prompts). The slow
// work runs afterwards as one job on the serial chain.
#include <algorithm>

#include "CorvaneCore/SerialTasks.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"

namespace corvane {

bool WindowTabs::galleryIsOpen() const {
  return core_.viewerState.read([](const std::map<ViewerId, Viewer>& roster) {
    return std::any_of(roster.begin(), roster.end(), [](const auto& entry) { return entry.second.wantsGallery; });
  });
}

void WindowTabs::dropFocus(ViewerId viewer) {
  const auto& c = closing();
  // 1-2.
  if (c.forgetPrecision) c.forgetPrecision(viewer);
  if (c.closePrecisionLab) c.closePrecisionLab(viewer);
  const ConductorID leaving = core_.identity(viewer);

  // 3. A missing record reads as a viewer that is not the assistant's, without focus, gallery or role.
  const auto record = core_.viewer(viewer);
  const bool isAgent = record && record->isAgent();
  const auto focused = record ? record->focusedTab : std::nullopt;
  const bool wantedGallery = record && record->wantsGallery;
  const auto role = record ? record->role : std::nullopt;
  core_.removeViewer(viewer);

  // 4-6.
  if (c.forgetAgentClicks) c.forgetAgentClicks(viewer);
  if (c.holdDesktopShape) c.holdDesktopShape(viewer);
  if (isAgent && c.resetAgentHold) c.resetAgentHold();

  // 7.
  if (wantedGallery && !galleryIsOpen() && c.queueGalleryCadence)
    c.queueGalleryCadence(hooks_.agentHeldTabIds ? hooks_.agentHeldTabIds() : std::set<int64_t>{});

  // 8-9. Only another connection of the same device takes the seat over.
  std::optional<ViewerId> heir;
  for (ViewerId other : core_.channel->authedIDs()) {
    if (other != viewer && core_.identity(other) == leaving) {
      heir = other;
      break;
    }
  }
  const bool freed = core_.activeViewer.with([&](std::optional<ViewerId>& seat) {
    if (seat != viewer) return false;
    seat = heir;
    return !heir;
  });
  if (freed) {
    core_.log("aparelho que conduzia saiu · Mac livre");
    if (c.resetGovernor) c.resetGovernor();
  }

  // 10.
  std::optional<int64_t> focusTab;
  if (isAgent) {
    auto held = tabsOwnedBy(viewer);
    held.erase(EngineCore::displayTabId);
    if (focused && held.contains(*focused))
      focusTab = focused;
    else if (!held.empty())
      focusTab = *held.begin();
  }

  // 11.
  auto orphans = ownership.with([&](TabOwnership<ViewerId>& o) { return o.forget(viewer); });
  std::erase(orphans, EngineCore::displayTabId);

  // 12.
  std::vector<int64_t> closingTabs;
  if (isAgent && !orphans.empty()) {
    closingTabs = orphans;
    core_.log(std::to_string(orphans.size()) + " aba(s) do agente fechada(s) · janela devolvida à tela");
  } else if (std::holds_alternative<ConductorID::Connection>(leaving.value)) {
    closingTabs = orphans;
  } else {
    const std::string device = std::get<ConductorID::Device>(leaving.value).id;
    std::vector<ParkedTabs::Departing> departing;
    for (int64_t id : orphans) {
      const auto t = tab(id);
      const bool floating =
          t && t->promptKind && (*t->promptKind == PromptKind::dialog || *t->promptKind == PromptKind::tool);
      departing.push_back({id, floating});
    }
    const bool fromPane = role && *role == Viewer::paneRole;
    const auto split = ParkedTabs::split(departing, fromPane);
    const auto now = HostClock::now();
    parked.with([&](ParkedTabs& p) { p = p.parking(split.park, device, now); });
    if (!split.park.empty()) {
      const auto name = core_.channel->deviceName(viewer);
      const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(ParkedTabs::lifetime).count();
      core_.log(std::to_string(split.park.size()) + " aba(s) estacionada(s) por " + std::to_string(minutes) +
                " min à espera de " + (name ? *name : device));
    }
    if (!split.close.empty())
      core_.log(std::to_string(split.close.size()) +
                " aba(s) flutuante(s) da segunda conexão fechada(s) · a janela fica no Mac");
    closingTabs = split.close;
  }

  // 13.
  std::weak_ptr<WindowTabs> weak = weak_from_this();
  core_.serial.enqueue([weak, focusTab, closingTabs]() -> boost::asio::awaitable<void> {
    if (auto self = weak.lock()) co_await self->departureJob(focusTab, closingTabs);
  });
}

boost::asio::awaitable<void> WindowTabs::departureJob(std::optional<int64_t> focusTab, std::vector<int64_t> closingTabs) {
  const auto& c = closing();
  if (focusTab && c.keepLastScreen)
    if (auto t = tab(*focusTab)) co_await c.keepLastScreen(std::move(t));
  for (int64_t id : closingTabs) co_await closeTab(id, std::nullopt);
  if (c.releaseUnwatched) co_await c.releaseUnwatched(std::nullopt);
  if (c.applyCapturePause) co_await c.applyCapturePause();
  if (c.refreshCursors) co_await c.refreshCursors();
}

}  // namespace corvane
