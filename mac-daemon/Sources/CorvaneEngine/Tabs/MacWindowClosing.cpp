// Closing windows on the Mac: with the tab a device closed, on a device's
// request, and the tabs that follow windows that vanished or apps that ended.
// Presses run on the accessibility queue. A press and its checks are one
// step that keeps the queue's turn, so no other accessibility work runs
// between them; their waits never block the queue's thread.
#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <exception>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/SerialTasks.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"

namespace corvane {

namespace mac_window_closing {

std::string outcomeText(const WindowCloser::Outcome& outcome) {
  switch (outcome.kind) {
    case WindowCloser::Outcome::failed:
      return "failed(" + std::to_string(outcome.code) + ")";
    case WindowCloser::Outcome::pressed:
      return "pressed";
    case WindowCloser::Outcome::notFound:
      return "notFound";
    case WindowCloser::Outcome::noButton:
      return "noButton";
  }
  return "notFound";
}

}  // namespace mac_window_closing

void WindowTabs::closeOnMacWithTab(int64_t tabId, ViewerId viewer) {
  // The assistant's closes never touch Mac windows.
  if (core_.viewerIsAgent(viewer)) return;
  const auto t = tab(tabId);
  if (!t || !t->info) return;
  const int64_t windowId = t->info->id;
  const std::string app = t->info->app;
  const auto& c = closing();
  if (t->isPrompt) {
    if (c.isPanelWindow && c.isPanelWindow(windowId)) {
      core_.log("painel de '" + app + "' fechado no aparelho · fechando no Mac");
      closeWindowOnMac(windowId, viewer);
      return;
    }
    if (c.answersOnDevice && c.answersOnDevice(app)) {
      // A password prompt this viewer was shown is dismissed, never closed by its button.
      if (c.promptShownTo && c.promptShownTo(windowId, viewer)) {
        core_.log("pedido de senha de '" + app + "' fechado no aparelho · Esc no Mac");
        if (c.pressEscape) c.pressEscape();
      }
      return;
    }
  }
  const auto pid = macClosePid(windowId);
  if (!pid) return;
  std::weak_ptr<WindowTabs> weak = weak_from_this();
  const bool isPrompt = t->isPrompt;
  const std::string who = core_.deviceName(viewer);
  core_.axQueue().post([weak, pid = *pid, windowId, isPrompt, app, who] {
    auto self = weak.lock();
    if (self && self->closing().closeOnMacDecision) self->closing().closeOnMacDecision(pid, windowId, isPrompt, app, who);
  });
}

bool WindowTabs::closeWindowOnMac(int64_t windowId, ViewerId requestedBy,
                                  std::function<void(const WindowCloser::Outcome&)> pressed) {
  const auto pid = macClosePid(windowId);
  if (!pid) return false;
  pressClose(windowId, *pid, core_.deviceName(requestedBy), std::move(pressed));
  return true;
}

void WindowTabs::windowCloseOnMacRequest(int64_t windowId, ViewerId requestedBy) {
  // Beyond the dispatcher's checks only a tab parked for another device keeps its window here;
  // the assistant's windows are refused where the close is pressed.
  if (const auto t = tabShowing(windowId); t && closeVerdict(*t, requestedBy) == TabCloseVerdict::parked) {
    (void)mayClose(*t, requestedBy, "fechar no Mac");
    return;
  }
  closeWindowOnMac(windowId, requestedBy);
}

std::optional<int64_t> WindowTabs::macClosePid(int64_t windowId) const {
  if (const auto t = tabShowing(windowId)) {
    const auto agentHeld = hooks_.agentHeldTabIds ? hooks_.agentHeldTabIds() : std::set<int64_t>{};
    if (agentHeld.contains(t->id)) {
      core_.log("fechar no Mac recusado: a janela " + std::to_string(windowId) + " é da Rodazi");
      return std::nullopt;
    }
  }
  const auto pid = pidOfWindow(windowId);
  if (!pid) core_.log("fechar no Mac: janela " + std::to_string(windowId) + " não encontrada");
  return pid;
}

std::optional<int64_t> WindowTabs::pidOfWindow(int64_t windowId) const {
  if (const auto t = tabShowing(windowId)) return t->info->pid;
  return windowCache.read([&](const std::vector<WindowInfo>& cache) -> std::optional<int64_t> {
    for (const auto& w : cache)
      if (w.id == windowId) return w.pid;
    return std::nullopt;
  });
}

void WindowTabs::pressClose(int64_t windowId, int64_t pid, std::string who,
                            std::function<void(const WindowCloser::Outcome&)> pressed) {
  std::weak_ptr<WindowTabs> weak = weak_from_this();
  auto task = [weak, windowId, pid, who = std::move(who), pressed = std::move(pressed)]() -> boost::asio::awaitable<void> {
    const std::string window = std::to_string(windowId);
    {
      auto self = weak.lock();
      if (!self) co_return;
      const auto& c = self->closing();
      const auto outcome = c.windowCloser ? c.windowCloser(pid, windowId) : WindowCloser::Outcome{};
      self->core_.log("fechar no Mac · janela " + window + " a pedido de " + who + ": " +
                      mac_window_closing::outcomeText(outcome));
      if (pressed) pressed(outcome);
      if (outcome.kind != WindowCloser::Outcome::pressed) co_return;
    }
    // The checks hold the component only weakly while they wait.
    for (int check = 0; check < closeChecks; ++check) {
      co_await after(closeCheckGap);
      auto self = weak.lock();
      if (!self) co_return;
      const auto& c = self->closing();
      if (c.windowExists && !c.windowExists(pid, windowId)) {
        self->noteVanished(windowId);
        co_return;
      }
    }
    if (auto self = weak.lock())
      self->core_.log("fechar no Mac · janela " + window + " segue aberta (o app pediu confirmação?)");
  };
  core_.axQueue().holdTurn(std::move(task));
}

void WindowTabs::noteVanished(int64_t windowId) {
  const auto now = HostClock::now();
  vanishedWindows.with([&](std::map<int64_t, HostClock::time_point>& gone) {
    std::erase_if(gone, [&](const auto& entry) { return now - entry.second >= vanishedMemory; });
    gone[windowId] = now;
  });
  windowCache.with([&](std::vector<WindowInfo>& cache) {
    std::erase_if(cache, [&](const WindowInfo& w) { return w.id == windowId; });
  });
  if (closing().pushAppsIfChanged) {
    std::weak_ptr<WindowTabs> weak = weak_from_this();
    boost::asio::co_spawn(
        core_.context,
        [weak]() -> boost::asio::awaitable<void> {
          auto self = weak.lock();
          if (self && self->closing().pushAppsIfChanged) co_await self->closing().pushAppsIfChanged();
        },
        boost::asio::detached);
  }
}

void WindowTabs::windowVanished(int64_t windowId) {
  const auto& c = closing();
  if (c.panelClosed && c.panelClosed(windowId) && !tabShowing(windowId)) return;
  noteVanished(windowId);
  const auto t = tabShowing(windowId);
  if (!t) return;
  // A menu command of the app being followed replaces the window: its tab waits for the new one.
  if (menuFollowPid() == t->info->pid) {
    awaitReplacement(t, t->info->pid);
    return;
  }
  core_.log("janela de '" + t->info->app + "' fechou · fechando a aba " + std::to_string(t->id));
  queueCloseTab(t->id, std::nullopt);
}

void WindowTabs::appTerminated(int64_t pid) {
  const auto& c = closing();
  if (c.endContextMenus) c.endContextMenus(pid);
  endOpening(pid);
  if (c.filePanelsOf && c.panelClosed) {
    auto panels = c.filePanelsOf(pid);
    std::sort(panels.begin(), panels.end());
    for (int64_t panel : panels) c.panelClosed(panel);
  }
  for (const auto& t : tabs()) {
    if (!t->info || t->info->pid != pid) continue;
    core_.log("'" + t->info->app + "' encerrou · fechando a aba " + std::to_string(t->id));
    queueCloseTab(t->id, std::nullopt);
  }
}

}  // namespace corvane
