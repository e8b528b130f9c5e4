// The home frames of the windows the host changed, and the windows given back
// to the owner. Part of WindowGeometry.
#include "CorvaneCore/Policies/WindowFollow.h"
#include "CorvaneEngine/Geometry/WindowGeometry.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"

namespace corvane {

void WindowGeometry::saveBook(const AdaptedWindows& book) const {
  if (services_.saveAdaptedWindows) services_.saveAdaptedWindows(book);
}

std::set<int64_t> WindowGeometry::liveWindowIds() const {
  std::set<int64_t> ids;
  for (const auto& tab : tabs())
    if (tab->info) ids.insert(tab->info->id);
  return ids;
}

void WindowGeometry::rememberAdapted(const WindowAdapter& adapter, int64_t windowId, int64_t pid) {
  if (!services_.adaptedWindows) return;
  // A sibling presized earlier holds the owner's frame; the adapter only saw the presized one.
  std::optional<AdaptedWindow> home = siblingHomes.read([&](const SiblingHomes& s) { return s.home(windowId); });
  if (home) {
    home->windowId = windowId;
    home->pid = pid;
  } else if (const auto saved = adapter.savedFrame()) {
    home = AdaptedWindow{windowId, pid, saved->x, saved->y, saved->width, saved->height};
  }
  if (!home) return;
  const auto book = services_.adaptedWindows->with([&](AdaptedWindows& b) {
    b = b.remembering(*home);
    return b;
  });
  saveBook(book);
}

void WindowGeometry::forgetAdapted(std::optional<int64_t> windowId) {
  if (!windowId || !services_.adaptedWindows) return;
  const auto book = services_.adaptedWindows->with([&](AdaptedWindows& b) {
    b = b.forgetting(*windowId);
    return b;
  });
  saveBook(book);
}

void WindowGeometry::restoreOrphanWindows(const std::string& reason) {
  if (!services_.adaptedWindows) return;
  const auto stranded = services_.adaptedWindows->read(
      [&, live = liveWindowIds()](const AdaptedWindows& b) { return b.stranded(live); });
  if (stranded.empty()) return;
  for (const auto& window : stranded) {
    const bool placed = services_.strandedPlacer && services_.strandedPlacer(window);
    core_.log("janela " + std::to_string(window.windowId) + " estava fora da tela sem aba (" + reason + ") · " +
              (placed ? "devolvida" : "não encontrada"));
  }
  // Placed or not: a window that cannot be found is not tried again and again.
  const auto book = services_.adaptedWindows->with([&](AdaptedWindows& b) {
    b = b.forgetting(stranded);
    return b;
  });
  saveBook(book);
}

void WindowGeometry::noteReturned(const std::vector<std::shared_ptr<Tab>>& returned, HostClock::time_point at) {
  auto* list = services_.windowTabs ? services_.windowTabs() : nullptr;
  if (!list) return;
  std::vector<int64_t> windows;
  for (const auto& tab : returned)
    if (tab && tab->info) windows.push_back(tab->info->id);
  list->returnedWindows.with([&](std::map<int64_t, HostClock::time_point>& marks) {
    marks = WindowFollow::marking(std::move(marks), windows, at);
  });
}

void WindowGeometry::restoreSiblings(const std::vector<AdaptedWindow>& homes) {
  const auto live = liveWindowIds();
  std::vector<AdaptedWindow> due;
  for (const auto& home : homes)
    if (!live.count(home.windowId)) due.push_back(home);
  if (due.empty()) return;
  std::map<int64_t, platform::Rect> placed;
  for (const auto& home : due) {
    const platform::Rect frame{home.x, home.y, home.width, home.height};
    if (services_.windowPlacer && services_.windowPlacer(home.pid, home.windowId, frame)) placed[home.windowId] = frame;
  }
  if (auto* list = services_.windowTabs ? services_.windowTabs() : nullptr) {
    list->windowCache.with(
        [&](std::vector<WindowInfo>& cache) { cache = SiblingSizing::placed(std::move(cache), placed); });
  }
  core_.log("outras janelas do app de volta ao tamanho de antes: " + std::to_string(placed.size()) + " de " +
            std::to_string(due.size()));
}

}  // namespace corvane
