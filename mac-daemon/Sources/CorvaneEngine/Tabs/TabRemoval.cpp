// Taking a tab out of the engine: its capture and stills stop, its zoom is
// undone, its window goes back where and how large it was, the engine stops
// watching the window, and the app's other windows get their frames back once
// no tab fits a window of it any more.
#include <cmath>
#include <exception>
#include <limits>

#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/StillRefresher.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"

namespace corvane {

namespace tab_removal {

// A length as a whole number of points, fractions cut off; a recorded frame
// is always finite and in range, anything else is written "?" rather than
// converted into an undefined value.
std::string wholePoints(double v) {
  if (!std::isfinite(v) || v >= 9.2e18 || v <= -9.2e18) return "?";
  return std::to_string(static_cast<int64_t>(v));
}

}  // namespace tab_removal

boost::asio::awaitable<void> WindowTabs::remove(std::shared_ptr<Tab> tab, bool restoringAdapter) {
  if (!tab) co_return;
  auto keep = shared_from_this();
  const auto& c = closing();
  promptReturns.with([&](std::map<int64_t, int64_t>& r) { r.erase(tab->id); });
  if (c.undoZoom) co_await c.undoZoom(tab, "volta ao dono");
  if (tab->still) tab->still->stop();
  tab->resetVideo();
  if (tab->capturer) {
    try {
      co_await tab->capturer->stopIfNeeded();
    } catch (const std::exception&) {
      // A capturer that broke has stopped as far as the tab is concerned.
    }
  }

  if (tab->adapter) {
    const auto saved = tab->adapter->savedFrame();
    if (saved && tab->info) {
      const auto now = HostClock::now();
      restoredHomes.with([&](std::map<int64_t, RestoredHome>& homes) {
        std::erase_if(homes, [&](const auto& entry) { return now - entry.second.at >= restoredMemory; });
        homes[tab->info->id] = RestoredHome{*saved, now};
      });
    }
    if (restoringAdapter) {
      const bool restored = tab->adapter->restore();
      if (saved && tab->info && !restored) {
        // Accessibility refused the old frame: move the window by its number.
        const bool found = c.strandedPlacer && c.strandedPlacer(tab->info->pid, tab->info->id, saved->x, saved->y,
                                                                saved->width, saved->height);
        core_.log("janela de '" + tab->info->app + "' não voltou pelo AX · pelo id " +
                  (found ? "devolvida" : "não encontrada"));
      }
    }
  } else if (tab->info) {
    // A window the assistant moved goes back to the frame it had before.
    const auto home = agentHomes.with([&](std::map<int64_t, platform::Rect>& homes) -> std::optional<platform::Rect> {
      auto it = homes.find(tab->info->id);
      if (it == homes.end()) return std::nullopt;
      const auto frame = it->second;
      homes.erase(it);
      return frame;
    });
    if (home) {
      const bool placed = c.windowPlacer && c.windowPlacer(tab->info->pid, tab->info->id, *home);
      core_.log("janela de '" + tab->info->app + "' " +
                (placed ? "de volta ao tamanho de antes da Rodazi" : "não aceitou voltar ao tamanho de antes da Rodazi") +
                ": " + tab_removal::wholePoints(home->width) + "×" + tab_removal::wholePoints(home->height));
    }
  }

  if (c.forgetAdapted) c.forgetAdapted(tab->info ? std::optional<int64_t>(tab->info->id) : std::nullopt);
  removeTab(tab->id);
  if (!tab->info) co_return;

  const int64_t windowId = tab->info->id;
  const int64_t pid = tab->info->pid;
  // A known file panel keeps its destruction watch: the panel's own handling still needs its end.
  const auto& f = following();
  if (!(f.isFilePanel && f.isFilePanel(windowId)) && c.unwatchDestruction) c.unwatchDestruction(windowId);
  if (tab->isPrompt && c.unwatchReshape) c.unwatchReshape(windowId);

  bool appShown = false, appFitted = false;
  for (const auto& t : tabs()) {
    if (!t->info || t->info->pid != pid) continue;
    appShown = true;
    if (t->adapter) appFitted = true;
  }
  if (!appShown) {
    std::weak_ptr<WindowTabs> weak = weak_from_this();
    core_.mainQueue().post([weak, pid] {
      if (auto self = weak.lock()) self->stopFollowing(pid);
    });
  }
  if (!appFitted && c.giveSiblingsBack) c.giveSiblingsBack(pid);
}

boost::asio::awaitable<void> WindowTabs::closeAppTabs() {
  auto keep = shared_from_this();
  clearParked();
  for (const auto& t : tabs()) {
    if (t->id == EngineCore::displayTabId) continue;
    co_await remove(t, true);
  }
  if (closing().destroyVirtualDisplayIfUnused) closing().destroyVirtualDisplayIfUnused(false);
}

}  // namespace corvane
