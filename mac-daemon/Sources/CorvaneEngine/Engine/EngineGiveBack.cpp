// Giving every window back: on the owner's command, while the host quits, and
// a single tab the owner closes from the host's own window.
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Geometry/WindowGeometry.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/VideoDelivery.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"

namespace corvane {

namespace {
constexpr const char* widgetReason = "pedido do widget";
}  // namespace

void Engine::bringBackAllWindows() {
  auto* tabs = component<WindowTabs>();
  auto* geometry = component<WindowGeometry>();
  if (tabs && geometry) geometry->noteReturned(tabs->tabs(), HostClock::now());
  std::weak_ptr<Engine> weak = weak_from_this();
  core_->serial.enqueue([weak]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    auto* t = self->component<WindowTabs>();
    auto tabs = t ? t->shared_from_this() : nullptr;
    auto* g = self->component<WindowGeometry>();
    auto geometry = g ? g->shared_from_this() : nullptr;
    auto* v = self->component<VideoDelivery>();
    auto video = v ? v->shared_from_this() : nullptr;
    if (tabs) co_await tabs->closeAppTabs();
    if (geometry) {
      geometry->restoreOrphanWindows(widgetReason);
      co_await geometry->sendBackIntrudersNow(widgetReason);
    }
    if (video) co_await video->applyCapturePause();
    if (tabs) tabs->broadcastSnapshot();
  });
}

void Engine::restoreAdaptedWindowsNow() {
  auto* tabs = component<WindowTabs>();
  auto* geometry = component<WindowGeometry>();
  if (tabs)
    for (const auto& tab : tabs->tabs()) {
      if (tab->adapter) tab->adapter->restore();
      if (tab->info && geometry) geometry->forgetAdapted(tab->info->id);
    }
  if (geometry) {
    const auto homes = geometry->siblingHomes.with([](SiblingHomes& record) {
      auto taken = record.takingAll();
      record = std::move(taken.rest);
      return std::move(taken.homes);
    });
    if (!homes.empty()) geometry->restoreSiblings(homes);
  }
  recoverStrandedWindows();
}

void Engine::requestCloseTab(int64_t tabId) {
  if (auto* tabs = component<WindowTabs>()) tabs->requestCloseTab(tabId);
}

}  // namespace corvane
