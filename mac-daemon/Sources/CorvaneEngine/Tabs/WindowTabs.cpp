#include "CorvaneEngine/Tabs/WindowTabs.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>

#include "CorvaneCore/Link/Frames.h"
#include "CorvaneCore/Services/OwnApps.h"
#include "CorvaneCore/Policies/ViewportGeometry.h"
#include "CorvaneCore/SerialTasks.h"
#include "CorvaneEngine/Tabs/TabListing.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"

namespace corvane {

WindowTabs::WindowTabs(EngineCore& core, std::shared_ptr<WindowCapturer> lister, Hooks hooks)
    : core_(core), lister_(std::move(lister)), hooks_(std::move(hooks)) {}

std::shared_ptr<WindowTabs> WindowTabs::make(EngineCore& core, std::shared_ptr<WindowCapturer> lister, Hooks hooks) {
  std::shared_ptr<WindowTabs> tabs(new WindowTabs(core, std::move(lister), std::move(hooks)));
  tabs->join();
  return tabs;
}

void WindowTabs::join() {
  std::weak_ptr<WindowTabs> weak = weak_from_this();
  core_.route(ClientKind::listWindows, [weak](ViewerId viewer, const ClientMessage&) {
    if (auto self = weak.lock()) self->listWindows(viewer);
  });
  core_.route(ClientKind::tabOpen, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::TabOpen>();
    if (self && m) self->routeTabOpen(viewer, *m);
  });
  core_.route(ClientKind::launchApp, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::LaunchApp>();
    if (!self || !m || OwnApps::isOwn(m->bundleId)) return;
    self->core_.serial.enqueue([weak, viewer, m = *m]() -> boost::asio::awaitable<void> {
      if (auto tabs = weak.lock()) co_await tabs->requestLaunch(viewer, m);
    });
  });
  core_.route(ClientKind::openItem, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::OpenItem>();
    if (!self || !m || self->core_.viewerIsAgent(viewer)) return;
    auto target = self->openableItem(viewer, *m);
    if (!target) return;
    auto request = *m;
    request.path = std::move(*target);
    self->core_.serial.enqueue([weak, viewer, m = std::move(request)]() -> boost::asio::awaitable<void> {
      if (auto tabs = weak.lock()) co_await tabs->requestOpenItem(viewer, m);
    });
  });
  core_.route(ClientKind::quitApp, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::QuitApp>();
    if (!self || !m || OwnApps::isOwn(m->bundleId)) return;
    self->quitApp(m->bundleId, m->windowId, viewer);
  });
  core_.route(ClientKind::cancelOpen, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::CancelOpen>();
    if (self && m) self->cancelOpen(viewer, m->bundleId, m->windowId);
  });
  core_.route(ClientKind::tabActivate, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::TabActivate>();
    if (!self || !m) return;
    // The desktop tab exists before a viewer focuses and activates it.
    if (m->id == EngineCore::displayTabId) self->ensureDisplayTab();
    // Picking a tab ends the viewer's window stills first.
    if (const auto& stop = self->opening().stopWindowShots) stop(viewer);
    if (self->hooks_.tabActivate) self->hooks_.tabActivate(viewer, m->id);
  });
  core_.route(ClientKind::tabClose, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::TabClose>();
    if (self && m) self->routeTabClose(viewer, m->id);
  });
  core_.route(ClientKind::tabClaim, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::TabClaim>();
    if (self && m) self->routeTabClaim(viewer, m->id);
  });
  core_.route(ClientKind::windowClose, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::WindowClose>();
    if (!self || !m) return;
    self->core_.serial.enqueue([weak, viewer, windowId = m->windowId]() -> boost::asio::awaitable<void> {
      if (auto tabs = weak.lock()) co_await tabs->closeWindow(windowId, viewer);
    });
  });
  core_.route(ClientKind::windowCloseOnMac, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::WindowCloseOnMac>();
    if (!self || !m) return;
    self->core_.serial.enqueue([weak, viewer, windowId = m->windowId]() -> boost::asio::awaitable<void> {
      if (auto tabs = weak.lock()) tabs->windowCloseOnMacRequest(windowId, viewer);
      co_return;
    });
  });
  core_.route(ClientKind::viewport, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::Viewport>();
    if (!self || !m) return;
    // The record takes the report at once, whoever drives; the job decides
    // later whether it applies.
    const auto [before, after] = self->core_.withViewer(
        viewer, [&](Viewer& v) { return v.noteViewport(m->areaWidth, m->areaHeight, m->seq); });
    const ViewportReport report{viewer, before, after, m->areaWidth, m->areaHeight, m->seq};
    self->core_.serial.enqueue([weak, report]() -> boost::asio::awaitable<void> {
      auto tabs = weak.lock();
      // Awaited inside the job, so a later activation waits for this fit.
      if (tabs && tabs->hooks_.viewport) co_await tabs->hooks_.viewport(report);
    });
  });
}

// ---- The tab list ------------------------------------------------------------------

int64_t WindowTabs::takeTabId() {
  const TabIdPick pick = tabsState.with([](TabsState& s) {
    std::vector<int64_t> avoiding;
    avoiding.reserve(s.tabs.size() + 1);
    for (const auto& t : s.tabs) avoiding.push_back(t->id);
    avoiding.push_back(EngineCore::displayTabId);
    const auto p = FrameHeader::pickTabId(s.nextId, avoiding);
    s.nextId = p.id + 1;
    return p;
  });
  if (auto warning = pick.warning()) core_.log(*warning);
  return pick.id;
}

void WindowTabs::appendTab(std::shared_ptr<Tab> tab) {
  if (!tab) return;
  tabsState.with([&](TabsState& s) { s.tabs.push_back(std::move(tab)); });
}

void WindowTabs::removeTab(int64_t id) {
  tabsState.with([&](TabsState& s) {
    std::erase_if(s.tabs, [&](const std::shared_ptr<Tab>& t) { return t->id == id; });
  });
}

std::shared_ptr<Tab> WindowTabs::tab(int64_t id) const {
  return tabsState.read([&](const TabsState& s) -> std::shared_ptr<Tab> {
    for (const auto& t : s.tabs)
      if (t->id == id) return t;
    return nullptr;
  });
}

std::shared_ptr<Tab> WindowTabs::activeTab() const {
  for (const auto& t : tabs())
    if (t->isActive()) return t;
  return nullptr;
}

std::vector<std::shared_ptr<Tab>> WindowTabs::listedTabs() const {
  auto all = tabs();
  std::erase_if(all, [](const std::shared_ptr<Tab>& t) { return !isListed(*t); });
  return all;
}

std::vector<WindowTabs::Listed> WindowTabs::listed() const {
  std::vector<Listed> out;
  for (auto& t : listedTabs()) {
    TabInfo info = t->summary();
    out.push_back({std::move(t), std::move(info)});
  }
  return out;
}

WindowTabs::Snapshot WindowTabs::tabsSnapshot() const {
  Snapshot snap;
  for (auto& l : listed()) {
    if (snap.active == EngineCore::noActiveTab && l.tab->isActive()) snap.active = l.tab->id;
    snap.items.push_back(std::move(l.info));
  }
  return snap;
}

std::set<int64_t> WindowTabs::wantedTabs() const {
  return core_.viewerState.read([](const std::map<ViewerId, Viewer>& roster) {
    std::set<int64_t> wanted;
    for (const auto& [id, v] : roster)
      if (v.focusedTab) wanted.insert(*v.focusedTab);
    return wanted;
  });
}

// ---- Holders -------------------------------------------------------------------------

std::vector<ViewerId> WindowTabs::holders(int64_t tabId) const {
  const auto held = ownership.read([&](const TabOwnership<ViewerId>& o) { return o.holders(tabId); });
  std::vector<ViewerId> out(held.begin(), held.end());
  std::sort(out.begin(), out.end());
  return out;
}

std::set<int64_t> WindowTabs::tabsOwnedBy(ViewerId viewer) const {
  return ownership.read([&](const TabOwnership<ViewerId>& o) { return o.tabs(viewer); });
}

std::vector<ViewerId> WindowTabs::mainLinksOfDevice(ViewerId viewer) const {
  auto links = core_.viewerState.read([&](const std::map<ViewerId, Viewer>& roster) {
    std::vector<ViewerId> out;
    auto self = roster.find(viewer);
    if (self == roster.end() || !self->second.deviceId || self->second.deviceId->empty() ||
        !self->second.isPersonMain())
      return out;
    for (const auto& [id, v] : roster)
      if (id != viewer && v.deviceId == self->second.deviceId && v.isPersonMain()) out.push_back(id);
    return out;
  });
  // Asked of the channel outside the roster's lock.
  std::erase_if(links, [&](ViewerId id) { return !core_.channel->isAuthed(id); });
  return links;
}

void WindowTabs::claimForDevice(int64_t tabId, ViewerId viewer) {
  const auto links = mainLinksOfDevice(viewer);
  ownership.with([&](TabOwnership<ViewerId>& o) {
    o.claim(tabId, viewer);
    for (ViewerId link : links) o.claim(tabId, link);
  });
  // A held tab waits for nobody: left parked for a device that went away, that
  // device's return would take it back and its wait running out would close it.
  parked.with([&](ParkedTabs& p) { p = p.dropping(std::span<const int64_t>(&tabId, 1)); });
}

void WindowTabs::shareDeviceTabs(ViewerId viewer) {
  const auto links = mainLinksOfDevice(viewer);
  if (links.empty()) return;
  const auto shared = ownership.with([&](TabOwnership<ViewerId>& o) {
    std::set<int64_t> tabs;
    for (ViewerId link : links) tabs.merge(o.tabs(link));
    for (int64_t id : tabs) o.claim(id, viewer);
    return tabs.size();
  });
  if (shared > 0)
    core_.log(std::to_string(shared) + " aba(s) de " + core_.deviceName(viewer) + " também nesta conexão");
}

// ---- An app's windows in tabs ------------------------------------------------------------

bool WindowTabs::hasAppTab(int64_t pid) const {
  for (const auto& t : tabs()) {
    if (!t->info || t->info->pid != pid || t->isPrompt) continue;
    for (ViewerId holder : holders(t->id))
      if (!core_.viewerIsAgent(holder)) return true;
  }
  return false;
}

std::vector<TabWindow> WindowTabs::tabWindowsForCards() const {
  const auto list = tabs();
  const auto owners = ownership.get();
  std::vector<TabWindow> out;
  for (const auto& t : list) {
    if (!t || !t->info) continue;
    TabWindow w{.windowId = t->info->id, .pid = t->info->pid, .adapted = t->adapter != nullptr, .isPrompt = t->isPrompt};
    if (!t->isPrompt)
      for (ViewerId holder : owners.holders(t->id))
        if (!core_.viewerIsAgent(holder)) w.viewers.insert(holder);
    out.push_back(std::move(w));
  }
  return out;
}

std::vector<int64_t> WindowTabs::sameAppWindowIds(int64_t pid, std::optional<int64_t> excludingTab) const {
  std::vector<int64_t> out;
  for (const auto& t : tabs())
    if (t->id != excludingTab && t->info && t->info->pid == pid && t->adapter) out.push_back(t->info->id);
  return out;
}

std::vector<int64_t> WindowTabs::otherStandardWindowIds(int64_t pid, int64_t than,
                                                        const std::optional<std::vector<WindowInfo>>& in) const {
  const auto pick = [&](const std::vector<WindowInfo>& windows) {
    std::vector<int64_t> out;
    for (const auto& w : windows)
      if (w.pid == pid && w.id != than) out.push_back(w.id);
    return out;
  };
  return in ? pick(*in) : windowCache.read(pick);
}

std::vector<int64_t> WindowTabs::excludedSiblings(const Tab& tab) const {
  if (!tab.info) return {};
  const auto& o = opening();
  const int64_t pid = tab.info->pid;
  const int64_t own = tab.info->id;
  std::vector<int64_t> out;
  if (!tab.adapter) {
    out = otherStandardWindowIds(pid, own);
  } else {
    out = sameAppWindowIds(pid, tab.id);
    if (o.siblingHomeWindowIds)
      for (int64_t id : o.siblingHomeWindowIds(pid))
        if (id != own) out.push_back(id);
  }
  // A prompt's own picture keeps the panels and menus that float over it.
  if (tab.isPrompt) return out;
  if (o.floatingPanelIds)
    for (int64_t id : o.floatingPanelIds(pid)) out.push_back(id);
  if (o.contextMenuWindowIds)
    for (int64_t id : o.contextMenuWindowIds(pid)) out.push_back(id);
  return out;
}

// ---- Messages ------------------------------------------------------------------------

std::optional<std::vector<int64_t>> WindowTabs::scaleWidths(const Tab& tab, const TabInfo& item,
                                                            ViewerId viewer) const {
  if (!item.adapted || item.fixedWidth || tab.id == EngineCore::displayTabId || !tab.adapter) return std::nullopt;
  const auto record = core_.viewer(viewer);
  if (!record || record->protocolVersion < 4) return std::nullopt;
  const auto base = hooks_.nativeBase ? hooks_.nativeBase() : std::nullopt;
  if (!base) return std::nullopt;
  std::optional<platform::Rect> display;
  if (tab.parking && !tab.parking->isVirtual())
    display = tab.parking->bounds;
  else if (hooks_.virtualBounds)
    display = hooks_.virtualBounds();
  if (!display) return std::nullopt;
  const auto aspect = hooks_.scaleShape ? hooks_.scaleShape(tab, viewer) : std::nullopt;
  const auto widths =
      ViewportGeometry::landedWidths(static_cast<double>(*base), *display, tab.slot, aspect, item.minWidth);
  return std::vector<int64_t>(widths.begin(), widths.end());
}

sm::Tabs WindowTabs::viewerTabs(ViewerId viewer) const {
  const auto all = listed();
  const auto agentHeld = hooks_.agentHeldTabIds ? hooks_.agentHeldTabIds() : std::set<int64_t>{};
  const auto held = tabsOwnedBy(viewer);
  const bool agentDrives = core_.conductorIsAgent();

  sm::Tabs out;
  for (const auto& l : all) {
    if (l.info.windowId == 0) continue;
    out.mirrored.push_back(l.info.windowId);
    if (agentHeld.contains(l.tab->id)) out.rodazi.push_back(l.info.windowId);
  }
  for (const auto& l : all) {
    if (!held.contains(l.tab->id)) continue;
    std::optional<std::string> controller;
    if (agentDrives && agentHeld.contains(l.tab->id)) controller = std::string(TabInfo::agentController);
    out.items.push_back(
        l.info.controlledBy(std::move(controller)).withScaleWidths(scaleWidths(*l.tab, l.info, viewer)));
  }
  const auto record = core_.viewer(viewer);
  const auto focused = record ? record->focusedTab : std::nullopt;
  const bool focusListed =
      focused && std::any_of(out.items.begin(), out.items.end(), [&](const TabInfo& t) { return t.id == *focused; });
  out.active = focusListed ? *focused : (out.items.empty() ? EngineCore::noActiveTab : out.items.front().id);
  return out;
}

void WindowTabs::broadcastSnapshot() const {
  const sm::AgentWindows windows{hooks_.agentWindowInfos ? hooks_.agentWindowInfos() : std::vector<AgentWindowInfo>{}};
  auto& channel = *core_.channel;
  for (ViewerId id : channel.authedIDs()) {
    channel.send(id, viewerTabs(id));
    channel.send(id, windows);
  }
  for (ViewerId id : channel.localIDs()) channel.send(id, windows);
  if (core_.callbacks.onTabs) {
    auto snap = tabsSnapshot();
    core_.callbacks.onTabs(snap.active, snap.items);
  }
  if (hooks_.reviewMic) hooks_.reviewMic();
}

void WindowTabs::refreshTitle(std::optional<int64_t> tabId) {
  if (!tabId) return;
  const auto t = tab(*tabId);
  if (!t || !t->info || !core_.callbacks.windowTitleNow) return;
  const auto title = core_.callbacks.windowTitleNow(t->info->id);
  if (!title || !t->noteTitle(*title)) return;
  core_.log("aba " + std::to_string(t->id) + " · o título da janela mudou");
  broadcastSnapshot();
}

void WindowTabs::listWindows(ViewerId viewer) {
  std::weak_ptr<WindowTabs> weak = weak_from_this();
  auto task = [weak, viewer, lister = lister_]() -> boost::asio::awaitable<void> {
    std::vector<WindowInfo> windows;
    if (lister) {
      try {
        auto listing = co_await lister->listWindows();
        if (listing.ok()) windows = listing.value();
      } catch (const std::exception&) {
        // A lister that broke answers like one that failed: an empty list.
      }
    }
    auto self = weak.lock();
    if (!self) co_return;
    self->windowCache.set(windows);
    self->core_.channel->send(viewer, sm::Windows{std::move(windows)});
  };
  boost::asio::co_spawn(core_.context, std::move(task), boost::asio::detached);
}

}  // namespace corvane
