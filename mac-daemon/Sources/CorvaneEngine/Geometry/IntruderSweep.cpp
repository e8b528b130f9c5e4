// Windows that landed on the parking display without a tab are sent back to
// the owner's screen. Part of WindowGeometry.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Policies/VirtualLayout.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Desk/IntrudersNow.h"
#include "CorvaneEngine/Geometry/WindowGeometry.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"

namespace corvane {

void WindowGeometry::sweepIntruders(std::string reason, std::vector<HostClock::duration> delays) {
  std::weak_ptr<WindowGeometry> weak = weak_from_this();
  // Each delay counts from this one start, side by side.
  for (const auto delay : delays) {
    boost::asio::co_spawn(
        core_.context,
        [weak, delay, reason]() -> boost::asio::awaitable<void> {
          (void)co_await afterCountingSleep(delay);  // counts a sleep of the Mac
          auto self = weak.lock();
          if (!self) co_return;
          self->core_.serial.enqueue([weak, reason]() -> boost::asio::awaitable<void> {
            if (auto geometry = weak.lock()) co_await geometry->sendBackIntrudersNow(reason);
          });
        },
        boost::asio::detached);
  }
}

boost::asio::awaitable<void> WindowGeometry::sendBackIntrudersNow(std::string reason) {
  if (services_.sendBackIntrudersNow) {
    co_await services_.sendBackIntrudersNow(std::move(reason));
    co_return;
  }
  if (!services_.displays) co_return;
  const auto bounds = virtualBounds().value_or(platform::Rect{});
  // Made outside the awaited call: this compiler destroys a lambda written in
  // a co_await operand twice (here one weak reference released too many).
  auto sendBack = intruderSender();
  co_await IntrudersNow::sendBackIntrudersNow(*services_.displays, core_.mainQueue().executor(), bounds,
                                              std::move(reason), std::move(sendBack));
}

IntrudersNow::SendBack WindowGeometry::intruderSender() {
  return [weak = weak_from_this()](platform::Rect virtualBounds, platform::Rect visible,
                                   std::string why) -> boost::asio::awaitable<void> {
    if (auto self = weak.lock()) (void)co_await self->sendBackIntruders(virtualBounds, visible, std::move(why));
  };
}

boost::asio::awaitable<std::vector<int64_t>> WindowGeometry::sendBackIntruders(platform::Rect virtualBounds,
                                                                                platform::Rect visible,
                                                                                std::string reason) {
  std::vector<int64_t> moved;
  if (!VirtualIntruders::applies(virtualBounds, visible)) co_return moved;
  auto* list = services_.windowTabs ? services_.windowTabs() : nullptr;
  std::vector<WindowInfo> windows;
  if (list && list->lister()) {
    auto listed = co_await list->lister()->listWindows();
    if (listed) windows = listed.value();
  }
  std::set<int64_t> keepIds = liveWindowIds();
  std::set<int64_t> keepPids;
  if (services_.adaptedWindows) {
    for (const auto& window : services_.adaptedWindows->get().all()) {
      keepIds.insert(window.windowId);
      keepPids.insert(window.pid);
    }
  }
  for (const auto& tab : tabs())
    if (tab->adapter && tab->info) keepPids.insert(tab->info->pid);
  // A window that a menu pick is bringing up is left alone.
  if (auto pid = services_.menuFollowPid ? services_.menuFollowPid() : std::nullopt) keepPids.insert(*pid);

  for (const auto& window : VirtualIntruders::pick(windows, virtualBounds, keepIds, keepPids)) {
    const platform::Rect frame{double(window.x), double(window.y), double(window.width), double(window.height)};
    const auto home = VirtualIntruders::home(frame, visible);
    const bool placed = services_.intruderPlacer && services_.intruderPlacer(window.pid, window.id, home);
    core_.log("janela " + std::to_string(window.id) + " de '" + window.app + "' estava no display virtual sem aba (" +
              reason + ") · " + (placed ? "devolvida à tela" : "não encontrada"));
    if (placed) moved.push_back(window.id);
  }
  co_return moved;
}

}  // namespace corvane
