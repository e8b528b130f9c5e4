// Following the windows that menu picks and launches bring up, adopting the
// windows apps open on their own, telling viewers that an app is opening, and
// the wait of a tab whose window a menu pick replaced. Every record sits in its
// own Box, no step holds two of them, and every tab opened or closed from here
// is a job of the serial chain.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <algorithm>
#include <cstdio>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Policies/TabbableWindow.h"
#include "CorvaneCore/SerialTasks.h"
#include "CorvaneCore/Transfers/FilePanel.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneCore/Format.h"

namespace corvane {

bool WindowTabs::isTabbable(const AppWindow& window) const {
  if (window.isStandard) return true;
  if (!window.traits) return false;
  const auto& t = *window.traits;
  const TabbableWindow::Traits traits{t.role, t.subrole, t.identifier, t.label, t.width, t.height};
  return TabbableWindow::accepts(traits, FilePanel::classify(t).has_value());
}

std::vector<ViewerId> WindowTabs::focusedOn(int64_t tabId) const {
  if (following().viewersFocused) return following().viewersFocused(tabId);
  return core_.viewerState.read([&](const std::map<ViewerId, Viewer>& roster) {
    std::vector<ViewerId> ids;
    for (const auto& [id, v] : roster)
      if (v.focusedTab == tabId) ids.push_back(id);
    return ids;
  });
}

// ---- The menu watch ------------------------------------------------------------------

void WindowTabs::followMenuWindow(int64_t pid, ViewerId viewer) {
  const auto& f = following();
  MenuFollow watch;
  watch.menuPid = pid;
  if (f.onscreenWindowIds) watch.before = f.onscreenWindowIds();
  watch.armedAt = HostClock::now();
  const auto seen = watch.before.size();
  const auto deadline = watch.armedAt + MenuFollow::startsWithin;
  armMenuFollow(std::move(watch), viewer);
  core_.log("vigia do menu ligada · pid " + std::to_string(pid) + " · " + std::to_string(seen) +
            " janelas já na tela");
  awaitWindow(pid, deadline);
}

void WindowTabs::armMenuFollow(MenuFollow follow, ViewerId viewer) {
  menuFollow.set(MenuWatch{std::move(follow), viewer});
}

WindowTabs::AppStart WindowTabs::noteMenuAppStart(int64_t pid) {
  const auto now = HostClock::now();
  return menuFollow.with([&](std::optional<MenuWatch>& watch) -> AppStart {
    if (!watch) return {};
    if (watch->follow.counts(pid, now)) {
      watch->follow = watch->follow.adding(pid);
      return {watch->follow.windowDeadline(), watch->follow.armedAt};
    }
    return {std::nullopt, watch->follow.armedAt};
  });
}

void WindowTabs::menuAppStarted(int64_t pid, const std::string& name) {
  const auto start = noteMenuAppStart(pid);
  if (start.deadline) {
    core_.log("'" + name + "' começou depois de um menu · procurando a janela nova");
    awaitWindow(pid, *start.deadline);
  } else if (start.armedAt) {
    const std::string seconds =
        Format::printfC("%.1f", std::chrono::duration<double>(HostClock::now() - *start.armedAt).count());
    core_.log("'" + name + "' (pid " + std::to_string(pid) + ") veio à frente " + seconds +
              " s depois do menu · não conta para a vigia");
  }
}

std::optional<int64_t> WindowTabs::menuFollowPid() const {
  const auto now = HostClock::now();
  return menuFollow.read([&](const std::optional<MenuWatch>& watch) -> std::optional<int64_t> {
    if (watch && watch->follow.followsMenuApp(now)) return watch->follow.menuPid;
    return std::nullopt;
  });
}

// ---- An app's wait for a window -----------------------------------------------------------

void WindowTabs::awaitWindow(int64_t pid, HostClock::time_point deadline) {
  const auto until = SleepCountingClock::now() + (deadline - HostClock::now());
  const bool running = awaiting.with([&](std::map<int64_t, SleepCountingClock::time_point>& waits) {
    auto it = waits.find(pid);
    if (it == waits.end()) {
      waits[pid] = until;
      return false;
    }
    if (until > it->second) it->second = until;
    return true;
  });
  std::weak_ptr<WindowTabs> weak = weak_from_this();
  if (const auto& watch = following().watchWindows)
    watch(pid, [weak, pid] {
      if (auto self = weak.lock()) self->reviewFocusedWindow(pid);
    });
  if (running) return;
  // The wait runs on the main queue, so its end is decided in the same hold
  // that reads the deadline: a later deadline set meanwhile keeps it waiting.
  auto wait = [weak, pid]() -> boost::asio::awaitable<void> {
    for (;;) {
      std::optional<HostClock::duration> left;
      {
        auto self = weak.lock();
        if (!self) co_return;
        const auto now = SleepCountingClock::now();
        left = self->awaiting.with([&](std::map<int64_t, SleepCountingClock::time_point>& waits)
                                       -> std::optional<HostClock::duration> {
          auto it = waits.find(pid);
          if (it == waits.end() || it->second <= now) {
            if (it != waits.end()) waits.erase(it);
            return std::nullopt;
          }
          return it->second - now;
        });
      }
      if (!left) break;
      co_await afterCountingSleep(*left);
    }
    auto self = weak.lock();
    if (!self) co_return;
    self->endOpening(pid);
    for (const auto& t : self->tabs())
      if (t->info && t->info->pid == pid) co_return;
    const auto& f = self->following();
    if (f.unwatchWindows) f.unwatchWindows(pid);
    if (f.endContextMenus) f.endContextMenus(pid);
  };
  boost::asio::co_spawn(core_.mainQueue().executor(), std::move(wait), boost::asio::detached);
}

void WindowTabs::reviewFocusedWindow(int64_t pid) {
  if (!awaiting.read([&](const auto& waits) { return waits.contains(pid); })) return;
  const auto& f = following();
  const auto window = f.focusedWindow ? f.focusedWindow(pid) : std::nullopt;
  if (!window) return;
  if (f.follow)
    f.follow(*window);
  else
    adoptAfterMenu(*window);
}

bool WindowTabs::adoptAfterMenu(const AppWindow& window) {
  if (tabShowing(window.id)) return false;
  const bool tabbable = isTabbable(window);
  const auto now = HostClock::now();
  enum class Outcome { noWatch, refused, taken };
  std::optional<ViewerId> picker;
  const auto outcome = menuFollow.with([&](std::optional<MenuWatch>& watch) {
    if (!watch) return Outcome::noWatch;
    if (!watch->follow.takes(window.id, window.pid, tabbable, now)) return Outcome::refused;
    // One pick yields at most one tab.
    picker = watch->viewer;
    watch.reset();
    return Outcome::taken;
  });
  if (outcome != Outcome::taken || !core_.channel->isAuthed(*picker)) {
    noteMenuWindowRefused(window, tabbable);
    return false;
  }
  std::weak_ptr<WindowTabs> weak = weak_from_this();
  whenTabbable(window, [weak, window, viewer = *picker] {
    if (auto self = weak.lock()) self->openAfterMenu(window, viewer);
  });
  return true;
}

void WindowTabs::noteMenuWindowRefused(const AppWindow& window, bool tabbable) {
  const auto watch = menuFollow.get();
  if (!watch) return;
  const auto& f = watch->follow;
  std::string reason;
  if (window.pid != f.menuPid) {
    if (!f.started.contains(window.pid)) return;
    reason = tabbable ? "fora do prazo" : "não é janela de aba";
  } else if (f.before.contains(window.id)) {
    reason = "já estava na tela";
  } else {
    reason = tabbable ? "fora do prazo" : "não é janela de aba";
  }
  core_.log("janela " + std::to_string(window.id) + " de '" + window.app + "' depois do menu · não vira aba (" +
            reason + ")");
}

void WindowTabs::openAfterMenu(const AppWindow& window, ViewerId viewer) {
  core_.log("janela nova de '" + window.app + "' depois de um menu · abrindo em aba");
  const auto aspect = lastAspect.get();
  const auto replaced = replacingTabs.with([&](std::map<int64_t, std::vector<int64_t>>& waiting) {
    std::optional<int64_t> oldest;
    auto it = waiting.find(window.pid);
    if (it == waiting.end() || it->second.empty()) return oldest;
    oldest = it->second.front();
    it->second.erase(it->second.begin());
    if (it->second.empty()) waiting.erase(it);
    return oldest;
  });
  std::weak_ptr<WindowTabs> weak = weak_from_this();
  const int64_t windowId = window.id;
  // The new tab opens first, so the viewer never lacks a tab in between.
  core_.serial.enqueue([weak, windowId, aspect, viewer, replaced]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    OpenRequest request;
    request.windowId = windowId;
    request.adapt = adaptsFollowed;
    request.aspect = aspect;
    request.forViewer = viewer;
    co_await self->openTab(std::move(request));
    if (replaced) co_await self->closeTab(*replaced, std::nullopt);
  });
}

void WindowTabs::noteForeignFront(const std::string& app) {
  const std::string key = "front:" + app;
  const auto& f = following();
  const bool fresh = f.noteOnce ? f.noteOnce(key)
                                : onceNotes_.with([&](std::set<std::string>& seen) { return seen.insert(key).second; });
  if (fresh) core_.log("'" + app + "' veio para a frente enquanto a Rodazi trabalha · não é dela, fica onde está");
}

void WindowTabs::endOpening(int64_t pid) {
  const auto gaveUp = appOpenings.with([&](AppOpenings& openings) {
    auto ended = openings.ending(pid);
    openings = std::move(ended.openings);
    return ended.gaveUp;
  });
  if (!gaveUp) return;
  for (ViewerId viewer : core_.channel->authedIDs()) {
    const auto record = core_.viewer(viewer);
    if (record && record->isAgent()) continue;
    core_.channel->send(viewer, sm::AppOpening{gaveUp->name, gaveUp->bundleId, true, gaveUp->pid});
  }
  core_.log("'" + gaveUp->name + "' não virou aba · aviso de abertura encerrado");
}

void WindowTabs::stopFollowing(int64_t pid) {
  const auto lastInput = lastInputAt.get();
  if (lastInput && HostClock::now() - *lastInput < inputKeepsWatching) {
    // A device that touched the Mac a moment ago may still be bringing up a window.
    awaitWindow(pid, *lastInput + inputKeepsWatching);
    return;
  }
  if (awaiting.read([&](const auto& waits) { return waits.contains(pid); })) return;
  const auto& f = following();
  if (f.unwatchWindows) f.unwatchWindows(pid);
  if (f.endContextMenus) f.endContextMenus(pid);
}

// ---- Windows apps open on their own ----------------------------------------------------------

void WindowTabs::adopt(const AppWindow& window, bool sameApp, const Tab& active) {
  if (!isTabbable(window)) {
    core_.log("janela nova de '" + window.app + "' ignorada: não é janela padrão" +
              (window.traits ? " (" + window.traits->summary() + ")" : std::string()));
    return;
  }
  if (tabShowing(window.id)) return;
  const auto& f = following();
  if (f.panelOffered && f.panelOffered(window.id)) {
    core_.log("painel de arquivo de '" + window.app + "' está na folha do aparelho · não abre aba");
    return;
  }
  const auto now = HostClock::now();
  const bool returned = returnedWindows.with([&](std::map<int64_t, HostClock::time_point>& marks) {
    std::erase_if(marks, [&](const auto& entry) { return now - entry.second >= returnedMemory; });
    return marks.contains(window.id);
  });
  if (returned) {
    core_.log("janela de '" + window.app + "' devolvida pelo aparelho agora · não reabre em aba");
    return;
  }
  const auto aspect = lastAspect.get();
  const auto owners = focusedOn(active.id);
  const bool adapt = (active.adapter || !core_.conductorIsAgent()) && adaptsFollowed;
  appOpenings.with([&](AppOpenings& openings) { openings = openings.adopting(window.pid); });
  std::weak_ptr<WindowTabs> weak = weak_from_this();
  whenTabbable(window, [weak, window, sameApp, aspect, owners, adapt] {
    auto self = weak.lock();
    if (!self) return;
    self->core_.log("janela nova de '" + window.app + "' " + (sameApp ? "no app da aba ativa" : "após um toque") +
                    " · abrindo em aba");
    const int64_t windowId = window.id;
    self->core_.serial.enqueue([weak, windowId, aspect, owners, adapt]() -> boost::asio::awaitable<void> {
      auto self = weak.lock();
      if (!self) co_return;
      OpenRequest request;
      request.windowId = windowId;
      request.adapt = adapt;
      request.aspect = aspect;
      request.owners = owners;
      co_await self->openTab(std::move(request));
    });
  });
}

void WindowTabs::announceOpening(const ActivatedApp& app, const Tab& watching) {
  const AppOpening opening{app.pid, app.bundleId, app.name};
  const bool began = appOpenings.with([&](AppOpenings& openings) {
    auto result = openings.beginning(opening);
    openings = std::move(result.openings);
    return result.began;
  });
  if (!began) return;
  int told = 0;
  for (ViewerId viewer : focusedOn(watching.id)) {
    const auto record = core_.viewer(viewer);
    if (record && record->isAgent()) continue;
    core_.channel->send(viewer, sm::AppOpening{app.name, app.bundleId, false, app.pid});
    ++told;
  }
  core_.log("'" + app.name + "' abrindo · avisado a " + std::to_string(told) + " aparelho(s)");
}

// ---- A tab whose window a menu pick replaced -------------------------------------------------

void WindowTabs::awaitReplacement(std::shared_ptr<Tab> tab, int64_t pid) {
  if (!tab) return;
  const int64_t id = tab->id;
  replacingTabs.with([&](std::map<int64_t, std::vector<int64_t>>& waiting) { waiting[pid].push_back(id); });
  core_.log("janela de '" + (tab->info ? tab->info->app : std::string(unnamedApp)) +
            "' fechou depois de um menu · a aba " + std::to_string(id) + " espera a janela nova");
  std::weak_ptr<WindowTabs> weak = weak_from_this();
  auto wait = [weak, id, pid]() -> boost::asio::awaitable<void> {
    co_await afterCountingSleep(replacementWait);  // counts a sleep of the Mac
    auto self = weak.lock();
    if (!self) co_return;
    const bool unreplaced = self->replacingTabs.with([&](std::map<int64_t, std::vector<int64_t>>& waiting) {
      auto it = waiting.find(pid);
      if (it == waiting.end()) return false;
      auto pos = std::find(it->second.begin(), it->second.end(), id);
      if (pos == it->second.end()) return false;
      it->second.erase(pos);
      if (it->second.empty()) waiting.erase(it);
      return true;
    });
    if (!unreplaced) co_return;  // the new window took its place
    self->core_.log("nenhuma janela nova depois do menu · fechando a aba " + std::to_string(id));
    self->queueCloseTab(id, std::nullopt);
  };
  boost::asio::co_spawn(core_.context, std::move(wait), boost::asio::detached);
}

}  // namespace corvane
