#include "CorvaneEngine/Engine/EnginePromptWatch.h"

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Access/SystemPromptWatch.h"
#include "CorvaneEngine/Access/WindowEventRelay.h"
#include "CorvaneEngine/Bridge/NativeContextMenus.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"

namespace corvane {

namespace {

// Every viewer that is not the assistant, with the processes of the tabs it holds.
std::vector<SystemPromptWatch::Person> enginePromptPeople(Engine& engine) {
  const auto roster = engine.core().viewerState.get();
  std::map<int64_t, int64_t> pidOfTab;
  TabOwnership<ViewerId> owners;
  if (auto* tabs = engine.component<WindowTabs>()) {
    for (const auto& tab : tabs->tabs())
      if (tab && tab->info) pidOfTab[tab->id] = tab->info->pid;
    owners = tabs->ownership.get();
  }
  std::vector<SystemPromptWatch::Person> out;
  for (const auto& [id, viewer] : roster) {
    if (viewer.isAgent()) continue;
    SystemPromptWatch::Person p;
    p.id = id;
    p.device = viewer.deviceId ? *viewer.deviceId : "conexão " + std::to_string(id);
    p.isPane = viewer.role && *viewer.role == Viewer::paneRole;
    for (int64_t tab : owners.tabs(id)) {
      auto it = pidOfTab.find(tab);
      if (it != pidOfTab.end()) p.pids.insert(it->second);
    }
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace

void adoptPromptWatch(Engine& engine) {
  std::weak_ptr<Engine> weak = engine.weak_from_this();
  SystemPromptWatch::Operations ops;
  ops.people = [weak]() -> std::vector<SystemPromptWatch::Person> {
    auto self = weak.lock();
    return self ? enginePromptPeople(*self) : std::vector<SystemPromptWatch::Person>{};
  };
  ops.send = [weak](SystemPromptWatch::ViewerKey viewer, const ServerMessage& message) {
    auto self = weak.lock();
    if (self && self->core().channel) self->core().channel->send(viewer, message);
  };
  ops.log = [weak](const std::string& line) {
    if (auto self = weak.lock()) self->core().log(line);
  };
  // A layer-101 window of an app whose context menu is with a device is that menu, not a panel.
  ops.nativeMenuPids = [weak]() -> std::set<int64_t> {
    auto self = weak.lock();
    auto* menus = self ? self->component<NativeContextMenus>() : nullptr;
    return menus ? menus->activePids() : std::set<int64_t>{};
  };
  auto* relay = engine.component<WindowEventRelay>();
  auto verdicts = relay ? relay->verdicts() : nullptr;
  engine.adopt(SystemPromptWatch::make(engine.core().context, engine.platform(), std::move(verdicts), std::move(ops)));
  // The watch scans while viewers are connected: it starts with the engine when
  // some are, and rests while none is (a scan without people reads nothing).
  auto& hooks = engine.core().hooks;
  auto withWatch = [weak](auto&& body) {
    auto self = weak.lock();
    if (auto* watch = self ? self->component<SystemPromptWatch>() : nullptr) body(*self, *watch);
  };
  auto started = std::make_shared<Box<bool>>(false);
  hooks.startPromptWatch = [withWatch, started] {
    started->set(true);
    withWatch([](Engine& self, SystemPromptWatch& watch) {
      if (self.core().status.get().viewers > 0) watch.start();
    });
  };
  hooks.viewersPresent = [before = std::move(hooks.viewersPresent), withWatch, started] {
    if (before) before();
    if (!started->get()) return;
    withWatch([](Engine&, SystemPromptWatch& watch) { watch.start(); });
  };
  hooks.viewersAbsent = [before = std::move(hooks.viewersAbsent), withWatch] {
    if (before) before();
    withWatch([](Engine&, SystemPromptWatch& watch) { watch.rest(); });
  };
}

}  // namespace corvane
