// The touch that may open a context menu, the device a menu that opened
// belongs to, and telling the desktop's viewers that the app in front changed.
#include <unordered_set>

#include "CorvaneCore/Access/ContextMenuRule.h"
#include "CorvaneCore/Services/OwnApps.h"
#include "CorvaneEngine/Access/WindowEvents.h"
#include "CorvaneEngine/Input/ViewerInput.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"

namespace corvane {

void ViewerInput::noteContextMenuTouch(ViewerId viewer, ContextMenuGesture gesture, double x, double y) {
  if (isAgent(viewer)) return;
  const auto tab = focusedTab(viewer);
  noteTouchAt(viewer, tab, gesture, x, y, mapOn(tab, x, y));
}

void ViewerInput::noteTouchAt(ViewerId viewer, const std::shared_ptr<Tab>& tab, ContextMenuGesture gesture, double x,
                              double y, std::optional<platform::Point> mapped) {
  if (!tab || tab->isPrompt || !tab->info) return;
  ContextMenuTouch<ViewerId> touch{viewer, tab->id, tab->info->pid, x, y, HostClock::now(), mapped, gesture};
  contextMenuTouch.set(std::move(touch));
}

std::optional<NativeContextMenus::Target> ViewerInput::contextMenuTarget(int64_t pid, HostClock::time_point at,
                                                                         const ContextMenuPlacement& placement) {
  auto* list = tabs();
  std::set<ViewerId> agents, capable;
  core_.viewerState.read([&](const std::map<ViewerId, Viewer>& roster) {
    for (const auto& [id, v] : roster) {
      if (v.isAgent()) agents.insert(id);
      if (v.contextMenus) capable.insert(id);
    }
  });
  std::vector<ContextMenuHolder<ViewerId>> holders;
  if (list)
    for (const auto& tab : list->tabs()) {
      if (tab->isPrompt || !tab->info) continue;
      ContextMenuHolder<ViewerId> holder{tab->info->pid, tab->id, {}};
      for (ViewerId v : list->holders(tab->id))
        if (!agents.contains(v)) holder.people.insert(v);
      holders.push_back(std::move(holder));
    }
  const auto touch = contextMenuTouch.get();
  const auto driver = core_.activeViewer.get();
  const auto isPerson = [&](ViewerId v) { return !agents.contains(v); };
  const auto isCapable = [&](ViewerId v) { return capable.contains(v); };
  const auto chosen = ContextMenuRule::recipient(pid, touch, driver, isPerson, isCapable, holders, placement, at);
  if (!chosen) return std::nullopt;
  // A newer touch that arrived meanwhile stays for its own menu.
  contextMenuTouch.with([&](std::optional<ContextMenuTouch<ViewerId>>& stored) {
    if (stored == chosen) stored.reset();
  });
  const auto tab = list ? list->tab(chosen->tabId) : nullptr;
  NativeContextMenus::Target target;
  target.viewer = chosen->viewer;
  target.device = core_.deviceName(chosen->viewer);
  target.app = appOf(tab);
  target.tab = chosen->tabId;
  target.x = chosen->x;
  target.y = chosen->y;
  target.point = chosen->point;
  target.gesture = chosen->gesture;
  return target;
}

NativeContextMenus::Resolve ViewerInput::contextMenuOpened() {
  std::weak_ptr<ViewerInput> weak = weak_from_this();
  return [weak](int64_t pid, HostClock::time_point at,
                const ContextMenuPlacement& placement) -> std::optional<NativeContextMenus::Target> {
    auto self = weak.lock();
    return self ? self->contextMenuTarget(pid, at, placement) : std::nullopt;
  };
}

void ViewerInput::tellMenusChanged(const ActivatedApp& app) {
  if (OwnApps::isOwn(app.bundleId)) return;
  const std::string key = app.bundleId ? *app.bundleId : std::to_string(app.pid);
  const bool changed = menusFront.with([&](std::optional<std::string>& front) {
    if (front == key) return false;
    front = key;
    return true;
  });
  if (!changed) return;
  std::vector<ViewerId> desktop;
  core_.viewerState.read([&](const std::map<ViewerId, Viewer>& roster) {
    for (const auto& [id, v] : roster)
      if (v.focusedTab == EngineCore::displayTabId && !v.isAgent()) desktop.push_back(id);
  });
  for (ViewerId v : desktop) core_.channel->send(v, sm::MenusChanged{EngineCore::displayTabId});
}

}  // namespace corvane
