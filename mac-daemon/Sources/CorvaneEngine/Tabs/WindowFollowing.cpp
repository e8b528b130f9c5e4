#include "CorvaneEngine/Tabs/WindowFollowing.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Policies/AppOpenings.h"
#include "CorvaneCore/Policies/OwnApps.h"
#include "CorvaneCore/Policies/SystemPrompt.h"
#include "CorvaneCore/Policies/TabbableWindow.h"
#include "CorvaneCore/SerialTasks.h"
#include "CorvaneCore/Transfers/FilePanel.h"
#include "CorvaneEngine/Access/WindowEventRelay.h"
#include "CorvaneEngine/Tabs/WindowQueries.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"

namespace corvane {

WindowFollowing::WindowFollowing(EngineCore& core, std::shared_ptr<WindowTabs> tabs, Services services)
    : core_(core), tabs_(tabs), services_(std::move(services)) {}

std::shared_ptr<WindowFollowing> WindowFollowing::make(EngineCore& core, std::shared_ptr<WindowTabs> tabs,
                                                       Services services) {
  return std::shared_ptr<WindowFollowing>(new WindowFollowing(core, std::move(tabs), std::move(services)));
}

void WindowFollowing::listenTo(WindowEventRelay& relay) {
  std::weak_ptr<WindowFollowing> weak = weak_from_this();
  WindowEventRelay::Listener l;
  l.onWindowCreated = [weak](const AppWindow& window) {
    if (auto self = weak.lock()) self->follow(WindowFollow::WindowCreated{window.pid}, window, std::nullopt);
  };
  l.onAppActivated = [weak](const ActivatedApp& app) {
    auto self = weak.lock();
    if (!self) return;
    self->menuAppStarted(app.pid, app.name);
    self->follow(WindowFollow::AppActivated{app.pid}, std::nullopt, app);
  };
  relay.listen(std::move(l));
  // Every app the system reports as launched may belong to a menu pick.
  if (services_.workspace)
    services_.workspace->observeLaunch([weak, &ctx = core_.context](const platform::RunningApplication& app) {
      const int64_t pid = app.processIdentifier;
      const std::string name = app.localizedName.value_or("app");
      boost::asio::post(ctx, [weak, pid, name] {
        if (auto self = weak.lock()) self->menuAppStarted(pid, name);
      });
    });
}

bool WindowFollowing::tabbable(const AppWindow& window) {
  if (window.isStandard) return true;
  if (!window.traits) return false;
  const auto& t = *window.traits;
  TabbableWindow::Traits traits{t.role, t.subrole, t.identifier, t.label, t.width, t.height};
  return TabbableWindow::accepts(traits, FilePanel::classify(t).has_value());
}

// ---- The follow rule ------------------------------------------------------------------

void WindowFollowing::follow(const WindowFollow::Trigger& trigger, const std::optional<AppWindow>& window,
                             const std::optional<ActivatedApp>& app) {
  std::optional<int64_t> pid;
  std::string name = "app";
  if (window) {
    pid = window->pid;
    name = window->app;
  } else if (app) {
    pid = app->pid;
    name = app->name;
  }
  const bool systemBundle =
      pid && services_.workspace && WindowQueries::runsSystemBundle(*services_.workspace, *pid, name);
  if (WindowFollow::isSystemSurface(name, systemBundle, SystemPromptRule::promptOwners)) {
    // The login window stops silently.
    if (systemBundle || SystemPromptRule::isPromptOwner(name))
      core_.log("'" + name + "' é do sistema · não vira aba por toque");
    return;
  }
  if (window && adoptAfterMenu(*window)) return;

  auto tabs = tabs_.lock();
  if (!tabs) return;
  const auto active = tabs->activeTab();
  std::optional<int64_t> activePid;
  if (active && active->id != EngineCore::displayTabId && active->info) activePid = active->info->pid;
  if (active && !active->adapter && core_.conductorIsAgent() && pid && pid != activePid) {
    noteForeignFront(name);
    return;
  }
  const auto& bundleId = window && window->bundleId ? window->bundleId : (app ? app->bundleId : std::nullopt);
  const bool excluded = WindowFollow::excludes(name, OwnApps::isOwn(bundleId), systemBundle, OwnApps::hiddenOwners(),
                                               SystemPromptRule::promptOwners);
  const auto verdict = WindowFollow::verdict(trigger, activePid, excluded, tabs->lastInputAt.get(), HostClock::now());

  if (const auto* ignore = std::get_if<WindowFollow::Ignore>(&verdict)) {
    if (ignore->reason == WindowFollow::Reason::noRecentInput &&
        std::holds_alternative<WindowFollow::WindowCreated>(trigger))
      core_.log("janela nova de '" + name + "' ignorada: sem toque recente");
    return;
  }
  if (std::holds_alternative<WindowFollow::Adopt>(verdict)) {
    if (window && active) adopt(*window, activePid && *activePid == window->pid, *active);
    return;
  }
  const auto& wait = std::get<WindowFollow::AwaitWindow>(verdict);
  if (!app) return;
  core_.log("'" + name + "' veio para a frente após um toque · procurando a janela");
  if (active) {
    bool hasTab = false;
    for (const auto& t : tabs->tabs())
      if (t->info && t->info->pid == app->pid) hasTab = true;
    if (AppOpenings::announces(verdict, hasTab)) announceOpening(*app, *active);
  }
  awaitWindow(app->pid, wait.until);
}

void WindowFollowing::menuAppStarted(int64_t pid, const std::string& name) {
  const auto now = HostClock::now();
  // The test and the extension are one step, so two starts cannot both extend one pick.
  const auto [deadline, pickedAt] =
      menuFollow.with([&](std::optional<Armed>& armed)
                          -> std::pair<std::optional<HostClock::time_point>, std::optional<HostClock::time_point>> {
        if (!armed) return {std::nullopt, std::nullopt};
        if (!armed->follow.counts(pid, now)) return {std::nullopt, armed->follow.armedAt};
        armed->follow = armed->follow.adding(pid);
        return {armed->follow.windowDeadline(), armed->follow.armedAt};
      });
  if (deadline) {
    core_.log("'" + name + "' começou depois de um menu · procurando a janela nova");
    awaitWindow(pid, *deadline);
  } else if (pickedAt) {
    const double seconds = std::chrono::duration<double>(now - *pickedAt).count();
    core_.log(fmt::format("'{}' (pid {}) veio à frente {:.1f} s depois do menu · não conta para a vigia", name, pid,
                          seconds));
  }
}

void WindowFollowing::followMenuWindow(int64_t pid, ViewerId viewer) {
  std::set<int64_t> before;
  if (services_.windowServer) before = WindowQueries::onscreenWindowIds(*services_.windowServer);
  const auto now = HostClock::now();
  const auto count = before.size();
  MenuFollow follow;
  follow.menuPid = pid;
  follow.before = std::move(before);
  follow.armedAt = now;
  menuFollow.set(Armed{std::move(follow), viewer});
  core_.log("vigia do menu ligada · pid " + std::to_string(pid) + " · " + std::to_string(count) +
            " janelas já na tela");
  awaitWindow(pid, now + menuAppWait);
}

void WindowFollowing::closeWindowFromMenu(const Tab& tab, int64_t windowId, const std::string& requestId,
                                          ViewerId viewer) {
  auto tabs = tabs_.lock();
  if (!tabs) return;
  std::weak_ptr<WindowFollowing> weak = weak_from_this();
  auto answer = [weak, requestId, viewer, windowId](bool pressed) {
    auto self = weak.lock();
    if (!self) return;
    if (pressed)
      self->core_.log("Close Window vai à janela " + std::to_string(windowId) + " da aba, não à principal do app");
    self->core_.channel->send(viewer, sm::Ax{requestId, pressed ? AXResult::done("menu")
                                                               : AXResult::failure(std::string(closeRefusedText))});
  };
  // The answer waits for the press: only a pressed close button is "done".
  const bool scheduled =
      tabs->mayClose(tab, viewer, "fechar pelo Close Window") &&
      tabs->closeWindowOnMac(windowId, viewer, [answer](const WindowCloser::Outcome& outcome) {
        answer(outcome.kind == WindowCloser::Outcome::pressed);
      });
  if (!scheduled) answer(false);
}

// ---- Waiting for windows and adopting them --------------------------------------------

bool WindowFollowing::adoptAfterMenu(const AppWindow& window) {
  auto tabs = tabs_.lock();
  if (!tabs || tabs->tabShowing(window.id)) return false;
  const bool fits = tabbable(window);
  const auto now = HostClock::now();
  const auto taken = menuFollow.with([&](std::optional<Armed>& armed) -> std::optional<ViewerId> {
    if (!armed || !armed->follow.takes(window.id, window.pid, fits, now)) return std::nullopt;
    const auto viewer = armed->viewer;
    armed.reset();  // one menu pick yields at most one tab
    return viewer;
  });
  if (!taken) {
    noteMenuWindowRefused(window, fits);
    return false;
  }
  if (!core_.channel->isAuthed(*taken)) return false;
  std::weak_ptr<WindowFollowing> weak = weak_from_this();
  tabs->whenTabbable(window, [weak, window, viewer = *taken] {
    if (auto self = weak.lock()) self->openAfterMenu(window, viewer);
  });
  return true;
}

void WindowFollowing::noteMenuWindowRefused(const AppWindow& window, bool fits) {
  const auto armed = menuFollow.get();
  if (!armed) return;
  const auto& f = armed->follow;
  std::string reason;
  if (window.pid != f.menuPid) {
    if (!f.started.contains(window.pid)) return;
    reason = fits ? "fora do prazo" : "não é janela de aba";
  } else if (f.before.contains(window.id)) {
    reason = "já estava na tela";
  } else {
    reason = fits ? "fora do prazo" : "não é janela de aba";
  }
  core_.log("janela " + std::to_string(window.id) + " de '" + window.app + "' depois do menu · não vira aba (" +
            reason + ")");
}

void WindowFollowing::openAfterMenu(const AppWindow& window, ViewerId viewer) {
  auto tabs = tabs_.lock();
  if (!tabs) return;
  core_.log("janela nova de '" + window.app + "' depois de um menu · abrindo em aba");
  WindowTabs::OpenRequest request;
  request.windowId = window.id;
  request.adapt = adaptsFollowed;
  request.aspect = tabs->lastAspect.get();
  request.forViewer = viewer;
  std::weak_ptr<WindowTabs> weak = tabs;
  core_.serial.enqueue([weak, request]() -> boost::asio::awaitable<void> {
    if (auto t = weak.lock()) co_await t->openTab(request);
  });
}

void WindowFollowing::adopt(const AppWindow& window, bool sameApp, const Tab& activeTab) {
  auto tabs = tabs_.lock();
  if (!tabs) return;
  if (!tabbable(window)) {
    core_.log("janela nova de '" + window.app + "' ignorada: não é janela padrão" +
              (window.traits ? " (" + window.traits->summary() + ")" : std::string()));
    return;
  }
  if (tabs->tabShowing(window.id)) return;
  // A window whose tab a viewer closed a moment ago is not brought back.
  const auto now = HostClock::now();
  const bool returned = tabs->returnedWindows.with([&](std::map<int64_t, HostClock::time_point>& marks) {
    std::erase_if(marks, [&](const auto& e) { return now - e.second >= WindowFollow::inputWindow; });
    return marks.contains(window.id);
  });
  if (returned) {
    core_.log("janela de '" + window.app + "' devolvida pelo aparelho agora · não reabre em aba");
    return;
  }
  WindowTabs::OpenRequest request;
  request.windowId = window.id;
  request.aspect = tabs->lastAspect.get();
  if (services_.viewersFocused) request.owners = services_.viewersFocused(activeTab.id);
  request.adapt = !activeTab.adapter && core_.conductorIsAgent() ? false : adaptsFollowed;
  tabs->appOpenings.with([&](AppOpenings& o) { o = o.adopting(window.pid); });
  std::weak_ptr<WindowFollowing> weak = weak_from_this();
  std::weak_ptr<WindowTabs> weakTabs = tabs;
  tabs->whenTabbable(window, [weak, weakTabs, request, app = window.app, sameApp] {
    auto self = weak.lock();
    if (!self) return;
    self->core_.log("janela nova de '" + app + "' " + (sameApp ? "no app da aba ativa" : "após um toque") +
                    " · abrindo em aba");
    self->core_.serial.enqueue([weakTabs, request]() -> boost::asio::awaitable<void> {
      if (auto t = weakTabs.lock()) co_await t->openTab(request);
    });
  });
}

void WindowFollowing::announceOpening(const ActivatedApp& app, const Tab& activeTab) {
  auto tabs = tabs_.lock();
  if (!tabs) return;
  const AppOpening opening{app.pid, app.bundleId, app.name};
  const bool began = tabs->appOpenings.with([&](AppOpenings& o) {
    auto b = o.beginning(opening);
    o = std::move(b.openings);
    return b.began;
  });
  if (!began) return;
  std::vector<ViewerId> to;
  if (services_.viewersFocused)
    for (const auto v : services_.viewersFocused(activeTab.id))
      if (!core_.viewerIsAgent(v)) to.push_back(v);
  for (const auto v : to) core_.channel->send(v, sm::AppOpening{app.name, app.bundleId, false, app.pid});
  core_.log("'" + app.name + "' abrindo · avisado a " + std::to_string(to.size()) + " aparelho(s)");
}

void WindowFollowing::awaitWindow(int64_t pid, HostClock::time_point until) {
  const bool running = awaiting.with([&](std::map<int64_t, HostClock::time_point>& waits) {
    const auto it = waits.find(pid);
    const bool had = it != waits.end();
    waits[pid] = had ? std::max(it->second, until) : until;
    return had;
  });
  std::weak_ptr<WindowFollowing> weak = weak_from_this();
  if (services_.events)
    services_.events->watchWindows(pid, [weak, pid] {
      if (auto self = weak.lock()) self->reviewFocusedWindow(pid);
    });
  if (!running) waitLoop(pid);
}

void WindowFollowing::waitLoop(int64_t pid) {
  std::weak_ptr<WindowFollowing> weak = weak_from_this();
  auto task = [weak, pid]() -> boost::asio::awaitable<void> {
    // The deadline may move out while the wait sleeps; nothing ends it early.
    for (;;) {
      std::optional<HostClock::time_point> deadline;
      if (auto self = weak.lock())
        deadline = self->awaiting.read([&](const auto& waits) -> std::optional<HostClock::time_point> {
          const auto it = waits.find(pid);
          return it == waits.end() ? std::nullopt : std::optional(it->second);
        });
      if (!deadline) co_return;
      const auto now = HostClock::now();
      if (*deadline <= now) break;
      co_await after(*deadline - now);
    }
    auto self = weak.lock();
    if (!self) co_return;
    self->awaiting.with([&](auto& waits) { waits.erase(pid); });
    self->endOpening(pid);
    if (auto tabs = self->tabs_.lock())
      for (const auto& t : tabs->tabs())
        if (t->info && t->info->pid == pid) co_return;
    if (self->services_.events) self->services_.events->unwatchWindows(pid);
    if (self->services_.endContextMenus) self->services_.endContextMenus(pid);
  };
  boost::asio::co_spawn(core_.context, std::move(task), boost::asio::detached);
}

void WindowFollowing::reviewFocusedWindow(int64_t pid) {
  if (!awaiting.read([&](const auto& waits) { return waits.contains(pid); })) return;
  if (!services_.events) return;
  if (const auto focused = services_.events->focusedWindow(pid))
    follow(WindowFollow::WindowCreated{pid}, *focused, std::nullopt);
}

void WindowFollowing::noteForeignFront(const std::string& name) {
  const bool fresh = noArrowReasons.with([&](std::set<std::string>& keys) { return keys.insert("front:" + name).second; });
  if (fresh) core_.log("'" + name + "' veio para a frente enquanto a Rodazi trabalha · não é dela, fica onde está");
}

void WindowFollowing::endOpening(int64_t pid) {
  auto tabs = tabs_.lock();
  if (!tabs) return;
  const auto gaveUp = tabs->appOpenings.with([&](AppOpenings& o) {
    auto ended = o.ending(pid);
    o = std::move(ended.openings);
    return ended.gaveUp;
  });
  if (!gaveUp) return;
  for (const auto v : core_.channel->authedIDs())
    if (!core_.viewerIsAgent(v))
      core_.channel->send(v, sm::AppOpening{gaveUp->name, gaveUp->bundleId, true, gaveUp->pid});
  core_.log("'" + gaveUp->name + "' não virou aba · aviso de abertura encerrado");
}

}  // namespace corvane
