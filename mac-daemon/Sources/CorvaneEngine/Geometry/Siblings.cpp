// An app's other windows take the size of its tab window, tucked into a free
// corner of the parking display when there is room, so that the next window
// the app opens already has the device's shape. Part of WindowGeometry.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <cmath>
#include <map>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Policies/SiblingSizing.h"
#include "CorvaneEngine/Geometry/WindowGeometry.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"

namespace corvane {

namespace siblingsfile {
std::string whole(double v) { return std::to_string(static_cast<int64_t>(std::llround(v))); }
}  // namespace siblingsfile

platform::Rect WindowGeometry::siblingArea(const std::optional<ParkingSpot>& parking) const {
  if (parking && !parking->isVirtual()) return {};
  const auto state = virtualState.get();
  return state.box ? state.bounds : platform::Rect{};
}

void WindowGeometry::presizeSiblings(int64_t pid, platform::Size size, int64_t besides, platform::Rect at,
                                     std::optional<ParkingSpot> parking) {
  auto* list = services_.windowTabs ? services_.windowTabs() : nullptr;
  if (!list) return;
  std::set<int64_t> tabbed{besides};
  std::set<int64_t> others;
  for (const auto& tab : list->tabs()) {
    if (!tab->info) continue;
    tabbed.insert(tab->info->id);
    if (tab->adapter && tab->info->id != besides) others.insert(tab->info->id);
  }
  const auto area = siblingArea(parking);
  const auto cache = list->windowCache.get();
  // No sibling is laid over this tab's window, nor over the window of another
  // tab the host adapted (those stand where the host put them).
  std::vector<platform::Rect> avoiding{at};
  const auto shown = SiblingSizing::frames(cache, others);
  avoiding.insert(avoiding.end(), shown.begin(), shown.end());
  auto targets = SiblingSizing::targets(cache, pid, tabbed, [&](const WindowInfo& w) {
    return SiblingSizing::placing(w, size, area, avoiding);
  });
  if (targets.empty()) return;
  // Homes first: a sibling is never moved before its frame can be given back.
  siblingHomes.with([&](SiblingHomes& homes) {
    for (const auto& w : targets) homes = homes.noting(w);
  });
  std::weak_ptr<WindowGeometry> weak = weak_from_this();
  boost::asio::co_spawn(
      core_.context,
      [weak, targets = std::move(targets), pid, size, area, avoiding = std::move(avoiding)]() mutable
      -> boost::asio::awaitable<void> {
        // The component is held only between steps; a gone one ends the run quietly.
        if (auto self = weak.lock()) {
          auto run = self->placeSiblings(std::move(targets), pid, size, area, std::move(avoiding));
          self.reset();
          co_await std::move(run);
        }
      },
      boost::asio::detached);
}

boost::asio::awaitable<void> WindowGeometry::placeSiblings(std::vector<WindowInfo> targets, int64_t pid,
                                                           platform::Size size, platform::Rect area,
                                                           std::vector<platform::Rect> avoiding) {
  // This coroutine belongs to the component but must not keep it alive: it
  // re-checks the component through a weak handle after every wait.
  std::weak_ptr<WindowGeometry> weak = weak_from_this();
  std::map<int64_t, platform::Rect> recorded;
  for (const auto& window : targets) {
    auto self = weak.lock();
    if (!self) co_return;
    if (liveWindowIds().count(window.id)) continue;
    if (!siblingHomes.get().home(window.id)) continue;
    const auto planned = SiblingSizing::placing(window, size, area, avoiding);
    if (!services_.windowPlacer || !services_.windowPlacer(window.pid, window.id, planned)) continue;
    recorded[window.id] = planned;
    self.reset();
    (void)co_await after(siblingPause);
    self = weak.lock();
    if (!self) co_return;
    const auto bounds = windowBounds(window.id);
    if (!bounds) continue;
    // The app refused to narrow it: keep the planned proportion at the width it kept.
    const auto kept = SiblingSizing::refitted({planned.width, planned.height}, {bounds->width, bounds->height});
    if (!kept) continue;
    const auto refit = SiblingSizing::placing(window, *kept, area, avoiding);
    core_.log("janela " + std::to_string(window.id) + " não aceita " + siblingsfile::whole(planned.width) +
              " pt de largura · fica " + siblingsfile::whole(kept->width) + "x" + siblingsfile::whole(kept->height) +
              ", a mesma proporção");
    recorded[window.id] = services_.windowPlacer(window.pid, window.id, refit) ? refit : *bounds;
  }
  auto self = weak.lock();
  if (!self) co_return;
  if (auto* list = services_.windowTabs ? services_.windowTabs() : nullptr)
    list->windowCache.with([&](std::vector<WindowInfo>& cache) { cache = SiblingSizing::placed(cache, recorded); });
  bool onVirtual = false;
  if (area.width > 0)
    for (const auto& [id, frame] : recorded) onVirtual = onVirtual || area.contains(frame);
  core_.log("outras janelas do app no tamanho da do Vorn: " + std::to_string(recorded.size()) + " de " +
            std::to_string(targets.size()) + " em " + siblingsfile::whole(size.width) + "x" +
            siblingsfile::whole(size.height) + (onVirtual ? " · no display virtual" : ""));
  core_.serial.enqueue([weak, pid]() -> boost::asio::awaitable<void> {
    auto geometry = weak.lock();
    if (!geometry || !geometry->services_.refreshSiblingComposites) co_return;
    // The geometry stays held while the refresh runs: the service's closure lives in it.
    auto refresh = geometry->services_.refreshSiblingComposites(pid);
    co_await std::move(refresh);
  });
}

}  // namespace corvane
