// The Mac's apps, Dock order, wallpaper and appearance on devices, and the
// apps that start after a viewer's input: the apps feed over the tabs
// component, the parking display's send-back and the Mac's facilities.
#include <unistd.h>

#include "CorvaneCore/GlobalQueue.h"
#include "CorvaneEngine/Desk/AppsFeed.h"
#include "CorvaneEngine/Desk/DockOrderDefaults.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/Geometry/WindowGeometry.h"
#include "CorvaneEngine/Identity/MacFamily.h"
#include "CorvaneEngine/Tabs/WindowQueries.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"

namespace corvane::engine_apps {

void build(Engine& engine) {
  std::weak_ptr<Engine> weak = engine.weak_from_this();
  auto& core = engine.core();
  const auto& mac = engine.platform();
  const auto& given = engine.collaborators();

  AppsFeed::Services s;
  s.workspace = mac.workspace;
  s.notifications = mac.notifications;
  s.dockOrders = given.desk.dockOrders ? given.desk.dockOrders : std::make_shared<DockOrderDefaults>();
  s.tabs = [weak]() -> std::shared_ptr<WindowTabs> {
    auto self = weak.lock();
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    return tabs ? tabs->shared_from_this() : nullptr;
  };
  if (auto ax = mac.accessibility)
    s.sheetIds = [ax](const std::vector<WindowInfo>& windows) { return WindowQueries::sheetIds(*ax, windows); };
  if (auto workspace = mac.workspace)
    s.runsSystemBundle = [workspace](int64_t pid, const std::string& name) {
      return WindowQueries::runsSystemBundle(*workspace, pid, name);
    };
  s.virtualDisplayPresent = [weak] {
    auto self = weak.lock();
    auto* geometry = self ? self->component<WindowGeometry>() : nullptr;
    const auto bounds = geometry ? geometry->virtualBounds() : std::nullopt;
    return bounds && bounds->width > 0;
  };
  s.sendBackIntrudersNow = [weak](std::string reason) -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    auto* geometry = self ? self->component<WindowGeometry>() : nullptr;
    if (!geometry) co_return;
    auto keep = geometry->shared_from_this();
    self.reset();
    co_await keep->sendBackIntrudersNow(std::move(reason));
  };
  s.wallpaperProbe = given.desk.wallpaperProbe;
  s.wallpaper = given.desk.wallpaper;
  s.hostPid = mac.eventTap ? static_cast<int64_t>(mac.eventTap->hostPid()) : static_cast<int64_t>(::getpid());
  engine.adopt(AppsFeed::make(core, std::move(s)));

  // The family's slow detection runs once the engine starts, at the utility level: nobody waits on it.
  if (!core.hooks.detectMacFamily)
    core.hooks.detectMacFamily = [root = given.firmwareRoot,
                                  run = GlobalQueue::atLevel(ContextThreads::runner(core.context),
                                                             QueuePriority::utility)] {
      MacFamily::detect(root, run);
    };
}

}  // namespace corvane::engine_apps
