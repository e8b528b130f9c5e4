// The life of tabs parked for a device that left: the sweeper that undoes
// their zoom after a grace and closes groups that waited too long, and the
// device's return, which takes its tabs back with the zoom they had.
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/PatrolWait.h"
#include "CorvaneCore/SerialTasks.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"

namespace corvane {

struct WindowTabs::SweeperRun {
  std::atomic<bool> cancelled{false};
  std::atomic<bool> ended{false};
};

bool WindowTabs::sweeperRuns() const {
  const auto run = parkedSweeper_.get();
  return run && !run->ended.load();
}

void WindowTabs::startParkedSweeper() {
  auto run = std::make_shared<SweeperRun>();
  auto previous = parkedSweeper_.exchange(run);
  if (previous) previous->cancelled = true;
  sweeperLoop(std::move(run));
}

void WindowTabs::sweeperLoop(std::shared_ptr<SweeperRun> run) {
  std::weak_ptr<WindowTabs> weak = weak_from_this();
  auto loop = [weak, run]() -> boost::asio::awaitable<void> {
    for (;;) {
      if (run->cancelled) break;
      // An interrupted wait is no error: the checks below decide. The sweep goes
      // on while nothing is parked, for the orphan windows it puts back.
      // The 30 s count a sleep of the machine: a wake after a long sleep
      // sweeps at once.
      co_await afterCountingSleepOnPatrol(sweepEvery);
      auto self = weak.lock();
      if (!self || run->cancelled) break;
      self->closeExpiredParkedTabs(HostClock::now());
    }
    run->ended = true;
  };
  boost::asio::co_spawn(core_.context, std::move(loop), boost::asio::detached);
}

void WindowTabs::closeExpiredParkedTabs(HostClock::time_point at) {
  // 1.
  undoParkedZoom(at);
  // 2.
  const auto expired = parked.with([&](ParkedTabs& p) {
    auto ids = p.expired(at);
    p = p.dropping(ids);
    return ids;
  });
  // 3. Every sweep while nobody drives and the assistant holds nothing.
  const auto& c = closing();
  const bool agentHolds = hooks_.agentHeldTabIds && !hooks_.agentHeldTabIds().empty();
  if (!core_.activeViewer.get() && !agentHolds && c.restoreOrphanWindows) c.restoreOrphanWindows("ninguém conduz");
  // 4.
  if (expired.empty()) return;
  core_.log(std::to_string(expired.size()) + " aba(s) estacionada(s) expiraram · fechando");
  std::weak_ptr<WindowTabs> weak = weak_from_this();
  core_.serial.enqueue([weak, expired]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    for (int64_t id : expired) co_await self->closeTab(id, std::nullopt);
    if (self->closing().applyCapturePause) co_await self->closing().applyCapturePause();
  });
}

void WindowTabs::undoParkedZoom(HostClock::time_point at) {
  // 1. A tab is due once per parking: 0 steps are noted at once.
  const auto due = parked.with([&](ParkedTabs& p) {
    auto ids = p.zoomDue(at);
    for (int64_t id : ids) p = p.notingZoomTaken(0, id);
    return ids;
  });
  // 2.
  std::vector<int64_t> candidates;
  for (int64_t id : due) {
    const auto t = tab(id);
    if (!t) continue;
    const int64_t steps = t->state.read([](const Tab::State& s) { return s.zoomSteps; });
    if (steps == 0 || !holders(id).empty()) continue;
    candidates.push_back(id);
  }
  // 3.
  if (!candidates.empty() && closing().queueUndoParkedZoom) closing().queueUndoParkedZoom(std::move(candidates));
}

void WindowTabs::reclaimParkedTabs(const std::string& deviceId, ViewerId viewer) {
  // 1. The group leaves the record even when nothing below follows.
  const auto claim = parked.with([&](ParkedTabs& p) {
    auto c = p.claiming(deviceId);
    p = c.parked;
    return c;
  });
  // 2.
  std::vector<int64_t> kept;
  for (int64_t id : claim.tabs)
    if (tab(id)) kept.push_back(id);
  if (kept.empty()) return;
  // 3-4.
  ownership.with([&](TabOwnership<ViewerId>& o) {
    for (int64_t id : kept) o.claim(id, viewer);
  });
  const auto name = core_.channel->deviceName(viewer);
  core_.log(std::to_string(kept.size()) + " aba(s) devolvida(s) a " + (name ? *name : deviceId));
  // 5-6.
  std::vector<std::pair<int64_t, int64_t>> zoom;  // tab, steps; ascending tab id
  for (const auto& [id, steps] : claim.zoomTaken)
    if (steps != 0 && std::find(kept.begin(), kept.end(), id) != kept.end()) zoom.emplace_back(id, steps);
  if (zoom.empty()) return;
  std::weak_ptr<WindowTabs> weak = weak_from_this();
  core_.serial.enqueue([weak, zoom]() -> boost::asio::awaitable<void> {
    for (const auto& [id, steps] : zoom) {
      auto self = weak.lock();
      if (!self) co_return;
      co_await self->giveZoomBack(steps, id);
    }
  });
}

boost::asio::awaitable<void> WindowTabs::giveZoomBack(int64_t steps, int64_t tabId) {
  const auto t = tab(tabId);
  if (!t) co_return;
  auto keep = shared_from_this();
  if (closing().setZoom) co_await closing().setZoom(tabId, steps, false);
  const std::string app = t->info ? t->info->app : std::string(Tab::noWindowApp);
  core_.log("zoom de '" + app + "' reaplicado na volta (" + std::to_string(steps) + " passo(s))");
}

}  // namespace corvane
