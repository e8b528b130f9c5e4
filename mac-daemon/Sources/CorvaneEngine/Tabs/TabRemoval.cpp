// Taking a tab out of the engine: its capture and stills stop, its zoom is
// undone, its window goes back where and how large it was, and the engine
// stops watching the window.
#include <exception>

#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/StillRefresher.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"

namespace corvane {

boost::asio::awaitable<void> WindowTabs::remove(std::shared_ptr<Tab> tab, bool restoringAdapter) {
  if (!tab) co_return;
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
  if (tab->adapter && restoringAdapter) {
    const auto saved = tab->adapter->savedFrame();
    const bool restored = tab->adapter->restore();
    if (saved && tab->info && !restored) {
      // Accessibility refused the old frame: move the window by its number.
      const bool found = c.strandedPlacer && c.strandedPlacer(tab->info->pid, tab->info->id, saved->x, saved->y,
                                                              saved->width, saved->height);
      core_.log("janela de '" + tab->info->app + "' não voltou pelo AX · pelo id " +
                (found ? "devolvida" : "não encontrada"));
    }
  }
  if (c.forgetAdapted) c.forgetAdapted(tab->info ? std::optional<int64_t>(tab->info->id) : std::nullopt);
  removeTab(tab->id);
  if (tab->info && c.unwatchDestruction) c.unwatchDestruction(tab->info->id);
}

}  // namespace corvane
