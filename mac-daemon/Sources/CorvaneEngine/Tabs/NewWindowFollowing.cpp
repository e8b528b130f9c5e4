#include "CorvaneEngine/Tabs/NewWindowFollowing.h"

#include <algorithm>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "CorvaneCore/Policies/AppOpenings.h"
#include "CorvaneCore/Services/OwnApps.h"
#include "CorvaneCore/Policies/SystemPrompt.h"
#include "CorvaneEngine/Access/WindowEventRelay.h"
#include "CorvaneEngine/Tabs/WindowQueries.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"

namespace corvane {

NewWindowFollowing::NewWindowFollowing(EngineCore& core, std::shared_ptr<WindowTabs> tabs, Services services)
    : core_(core), tabs_(tabs), services_(std::move(services)) {}

std::shared_ptr<NewWindowFollowing> NewWindowFollowing::make(EngineCore& core, std::shared_ptr<WindowTabs> tabs,
                                                             Services services) {
  return std::shared_ptr<NewWindowFollowing>(new NewWindowFollowing(core, std::move(tabs), std::move(services)));
}

void NewWindowFollowing::listenTo(WindowEventRelay& relay) {
  std::weak_ptr<NewWindowFollowing> weak = weak_from_this();
  WindowEventRelay::Listener l;
  // A created window meets the menu watch first, inside the rule, and only there.
  l.onWindowCreated = [weak](const AppWindow& window) {
    auto self = weak.lock();
    if (!self) return;
    const auto& s = self->services_;
    if (s.notePanelWindow) s.notePanelWindow(window);
    self->follow(WindowFollow::WindowCreated{window.pid}, window, std::nullopt);
    if (s.panelPassed) s.panelPassed(window.pid);
  };
  l.onAppActivated = [weak](const ActivatedApp& app) {
    auto self = weak.lock();
    if (!self) return;
    if (auto tabs = self->tabs_.lock()) tabs->menuAppStarted(app.pid, app.name);
    self->follow(WindowFollow::AppActivated{app.pid}, std::nullopt, app);
  };
  relay.listen(std::move(l));
  // Every app the system reports as launched may belong to a menu pick.
  if (services_.workspace)
    services_.workspace->observeLaunch([weak, &ctx = core_.context](const platform::RunningApplication& app) {
      const int64_t pid = app.processIdentifier;
      const std::string name = app.localizedName.value_or("app");
      boost::asio::post(ctx, [weak, pid, name] {
        auto self = weak.lock();
        if (auto tabs = self ? self->tabs_.lock() : nullptr) tabs->menuAppStarted(pid, name);
      });
    });
}

void NewWindowFollowing::follow(const WindowFollow::Trigger& trigger, const std::optional<AppWindow>& window,
                                const std::optional<ActivatedApp>& app) {
  auto tabs = tabs_.lock();
  if (!tabs) return;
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
  if (window && tabs->adoptAfterMenu(*window)) return;

  const auto active = tabs->activeTab();
  std::optional<int64_t> activePid;
  if (active && active->id != EngineCore::displayTabId && active->info) activePid = active->info->pid;
  if (active && !active->adapter && core_.conductorIsAgent() && pid && pid != activePid) {
    tabs->noteForeignFront(name);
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
    if (window && active) tabs->adopt(*window, activePid && *activePid == window->pid, *active);
    return;
  }
  const auto& wait = std::get<WindowFollow::AwaitWindow>(verdict);
  if (!app) return;
  core_.log("'" + name + "' veio para a frente após um toque · procurando a janela");
  if (active) {
    const auto shown = tabs->tabWindowsForCards();
    const bool hasTab = std::any_of(shown.begin(), shown.end(), [&](const TabWindow& w) { return w.pid == app->pid; });
    if (AppOpenings::announces(verdict, hasTab)) tabs->announceOpening(*app, *active);
  }
  tabs->awaitWindow(app->pid, wait.until);
}

void NewWindowFollowing::closeWindowFromMenu(const Tab& tab, int64_t windowId, const std::string& requestId,
                                             ViewerId viewer) {
  auto tabs = tabs_.lock();
  if (!tabs) return;
  std::weak_ptr<NewWindowFollowing> weak = weak_from_this();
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

}  // namespace corvane
