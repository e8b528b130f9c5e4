// Open and save panels: noting them, offering them to the viewers of their
// tab, watching that they still exist, their closing, and the held video of
// the tabs of an app that is creating a window or sheet.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Access/WindowEventRelay.h"
#include "CorvaneEngine/Core/EngineComponents.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Prompts/SystemPrompts.h"
#include "CorvaneEngine/Tabs/WindowQueries.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/VideoDelivery.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"

namespace corvane {

namespace {

void spawn(boost::asio::io_context& ctx, std::function<boost::asio::awaitable<void>()> task) {
  boost::asio::co_spawn(ctx, std::move(task), boost::asio::detached);
}

}  // namespace

FilePanelNotice SystemPrompts::notice(int64_t id, const OpenFilePanel& record, bool pending) {
  FilePanelNotice n;
  n.panel = id;
  n.tab = record.tab;
  n.kind = record.panel.kind;
  n.shape = record.panel.shape;
  n.verb = record.panel.verb;
  n.pending = pending;
  return n;
}

void SystemPrompts::notePanelWindow(const AppWindow& window) {
  if (!window.traits) return;
  const auto panel = FilePanel::classify(*window.traits);
  if (!panel) return;
  auto engine = engine_.lock();
  auto* tabs = engine ? engine->component<WindowTabs>() : nullptr;
  std::optional<int64_t> tab;
  if (auto active = tabs ? tabs->activeTab() : nullptr; active && active->info && active->info->pid == window.pid)
    tab = active->id;
  notePanel(*panel, window.id, window.app, window.pid, tab);
  auto* relay = engine ? engine->component<WindowEventRelay>() : nullptr;
  if (relay && relay->events()) relay->events()->watchDestruction(window.id, window.pid);
}

void SystemPrompts::noteSheet(const AppSheet& sheet) {
  const auto panel = FilePanel::classify(sheet.traits);
  if (!panel) return;
  auto engine = engine_.lock();
  auto* tabs = engine ? engine->component<WindowTabs>() : nullptr;
  std::optional<int64_t> tab;
  if (tabs)
    for (const auto& t : tabs->tabs())
      if (t->info && t->info->id == sheet.parentWindowId) {
        tab = t->id;
        break;
      }
  notePanel(*panel, sheet.id, sheet.app, sheet.pid, tab);
}

void SystemPrompts::notePanel(const FilePanel& panel, int64_t id, const std::string& app, int64_t pid,
                              std::optional<int64_t> tab) {
  // From here a frame may show the panel: none is kept for the thaw.
  for (const auto& t : tabsOf(pid)) {
    t->state.with([](Tab::State& s) { s.holdsBackFrame = false; });
    t->frozenFrame.set(std::nullopt);
  }
  const auto recipients = filePanelRecipients(tab);
  bool offered = false;
  for (ViewerId v : recipients)
    if (!isAgent(v)) offered = true;
  OpenFilePanel record{panel, app, pid, tab, recipients, offered, false};
  const bool added = filePanels.with([&](std::map<int64_t, OpenFilePanel>& panels) {
    return panels.emplace(id, record).second;
  });
  if (!added) return;
  log(panel.openedLine(app, tab));
  watchFilePanel(id, record);
  if (recipients.empty()) return;
  const auto pending = notice(id, record, true).fields();
  for (ViewerId v : recipients) send(v, sm::FilePanel{pending});
  auto weak = engine_;
  spawn(core_.context, [weak, id, record, recipients]() -> boost::asio::awaitable<void> {
    auto engine = weak.lock();
    auto* self = engine ? engine->component<SystemPrompts>() : nullptr;
    if (!self) co_return;
    auto keep = self->shared_from_this();
    engine.reset();
    co_await keep->offerFilePanel(id, record, recipients);
  });
}

std::vector<ViewerId> SystemPrompts::filePanelRecipients(std::optional<int64_t> tab) const {
  if (!tab || !core_.channel) return {};
  std::vector<ViewerId> out;
  if (agentHeldTabIds().contains(*tab)) {
    for (ViewerId v : core_.channel->authedIDs())
      if (isAgent(v)) out.push_back(v);
    return out;
  }
  auto engine = engine_.lock();
  auto* video = engine ? engine->component<VideoDelivery>() : nullptr;
  if (!video) return out;
  for (ViewerId v : video->viewersFocused(*tab))
    if (!isAgent(v) && core_.channel->hasFeature(v, ViewerFeature::filePanel)) out.push_back(v);
  return out;
}

boost::asio::awaitable<void> SystemPrompts::offerFilePanel(int64_t id, OpenFilePanel record, std::vector<ViewerId> to) {
  std::optional<FilePanelReading> reading;
  if (service_->driver())
    reading = co_await service_->details(FilePanelTarget{id, record.pid, record.panel.shape});
  const auto now = filePanels.read([&](const std::map<int64_t, OpenFilePanel>& panels) -> std::optional<OpenFilePanel> {
    auto it = panels.find(id);
    if (it == panels.end()) return std::nullopt;
    return it->second;
  });
  if (!now) co_return;
  auto full = notice(id, record, false);
  if (reading) {
    full.prompt = reading->prompt;
    full.name = reading->name;
    full.question = reading->question;
    full.discard = reading->discard;
  }
  std::vector<ViewerId> recipients;
  for (ViewerId v : to)
    if (std::find(now->notified.begin(), now->notified.end(), v) != now->notified.end()) recipients.push_back(v);
  log("painel de arquivo de '" + record.app + "' oferecido a " + std::to_string(recipients.size()) + " conexão(ões)");
  const auto fields = full.fields();
  for (ViewerId v : recipients) send(v, sm::FilePanel{fields});
}

void SystemPrompts::watchFilePanel(int64_t id, OpenFilePanel record) {
  auto weak = engine_;
  const auto every = service_->timing().watch;
  spawn(core_.context, [weak, id, record, every]() -> boost::asio::awaitable<void> {
    bool missedOnce = false;
    const FilePanelTarget target{id, record.pid, record.panel.shape};
    for (;;) {
      co_await after(every);
      auto engine = weak.lock();
      auto* self = engine ? engine->component<SystemPrompts>() : nullptr;
      if (!self) co_return;
      if (!self->filePanels.read([&](const auto& panels) { return panels.contains(id); })) co_return;
      const auto& driver = self->service_->driver();
      const bool exists = !driver || driver->exists(target);
      if (exists || !missedOnce) {
        missedOnce = !exists;
        self->settleFrozen(record.pid);
        continue;
      }
      self->log("painel de arquivo de '" + record.app + "' sumiu sem aviso do Accessibility · dado como fechado");
      auto* relay = engine->component<WindowEventRelay>();
      if (relay && relay->events()) relay->events()->unwatchDestruction(id);
      self->panelClosed(id);
      co_return;
    }
  });
}

void SystemPrompts::reofferFilePanels(ViewerId viewer, int64_t tab) {
  if (isAgent(viewer)) return;
  if (!core_.channel || !core_.channel->hasFeature(viewer, ViewerFeature::filePanel)) return;
  if (agentHeldTabIds().contains(tab)) return;
  std::vector<std::pair<int64_t, OpenFilePanel>> offers;
  filePanels.with([&](std::map<int64_t, OpenFilePanel>& panels) {
    for (auto& [id, p] : panels) {
      if (p.tab != tab || std::find(p.notified.begin(), p.notified.end(), viewer) != p.notified.end()) continue;
      p.notified.push_back(viewer);
      p.offered = true;
      offers.emplace_back(id, p);
    }
  });
  auto weak = engine_;
  for (const auto& offer : offers) {
    send(viewer, sm::FilePanel{notice(offer.first, offer.second, true).fields()});
    const int64_t id = offer.first;
    const OpenFilePanel record = offer.second;
    spawn(core_.context, [weak, id, record, viewer]() -> boost::asio::awaitable<void> {
      auto engine = weak.lock();
      auto* self = engine ? engine->component<SystemPrompts>() : nullptr;
      if (!self) co_return;
      auto keep = self->shared_from_this();
      engine.reset();
      std::vector<ViewerId> to{viewer};
      co_await keep->offerFilePanel(id, record, std::move(to));
    });
  }
}

void SystemPrompts::forgetFilePanelViewer(ViewerId viewer) {
  std::set<int64_t> pids;
  filePanels.with([&](std::map<int64_t, OpenFilePanel>& panels) {
    for (auto& [id, p] : panels) {
      if (std::find(p.notified.begin(), p.notified.end(), viewer) == p.notified.end()) continue;
      std::erase(p.notified, viewer);
      p.offered = p.offered && !p.notified.empty();
      pids.insert(p.pid);
    }
  });
  filePanelApprovals.with([&](std::map<std::string, FilePanelApprovalRequest>& approvals) {
    std::erase_if(approvals, [&](const auto& entry) { return entry.second.agent == viewer; });
  });
  for (int64_t pid : pids) settleFrozen(pid);
}

std::vector<int64_t> SystemPrompts::filePanelsOf(int64_t pid) const {
  std::vector<int64_t> out;
  for (const auto& [id, p] : filePanels.get())
    if (p.pid == pid) out.push_back(id);
  return out;
}

bool SystemPrompts::panelClosed(int64_t id) {
  const auto removed = filePanels.with([&](std::map<int64_t, OpenFilePanel>& panels) -> std::optional<OpenFilePanel> {
    auto it = panels.find(id);
    if (it == panels.end()) return std::nullopt;
    auto record = std::move(it->second);
    panels.erase(it);
    return record;
  });
  if (!removed) return false;
  log(removed->panel.closedLine(removed->app, removed->tab));

  std::shared_ptr<WindowAdapter> adapter;
  if (removed->panel.shape == FilePanel::Shape::sheet && removed->tab) {
    auto engine = engine_.lock();
    auto* tabs = engine ? engine->component<WindowTabs>() : nullptr;
    if (auto tab = tabs ? tabs->tab(*removed->tab) : nullptr) adapter = tab->adapter;
  }
  auto weak = engine_;
  const auto record = *removed;
  spawn(core_.context, [weak, adapter, record]() -> boost::asio::awaitable<void> {
    co_await after(panelCloseFollowUp);
    auto engine = weak.lock();
    auto* prompts = engine ? engine->component<SystemPrompts>() : nullptr;
    if (!prompts) co_return;
    prompts->core_.serial.enqueue([weak, adapter, record]() -> boost::asio::awaitable<void> {
      auto engine = weak.lock();
      auto* self = engine ? engine->component<SystemPrompts>() : nullptr;
      if (!self) co_return;
      const bool sheetStays = self->filePanels.read(
          [&](const auto& panels) { return WindowQueries::sheetPanelOpen(record.tab, panels); });
      if (adapter && !sheetStays) {
        if (const auto moved = adapter->returnHome()) {
          self->log("janela de '" + record.app + "' ficou " + std::to_string(int64_t(*moved)) +
                    " pt fora da pista depois do painel de arquivo · de volta");
          engine.reset();
          co_await after(backOnTrackSettle);
          engine = weak.lock();
          self = engine ? engine->component<SystemPrompts>() : nullptr;
          if (!self) co_return;
        }
      }
      self->settleFrozen(record.pid);
    });
  });

  const sm::FilePanelClosed closed{id};
  for (ViewerId v : removed->notified) send(v, closed);
  std::vector<FilePanelApprovalRequest> dropped;
  filePanelApprovals.with([&](std::map<std::string, FilePanelApprovalRequest>& approvals) {
    for (auto it = approvals.begin(); it != approvals.end();) {
      if (it->second.panel == id) {
        dropped.push_back(it->second);
        it = approvals.erase(it);
      } else {
        ++it;
      }
    }
  });
  for (const auto& r : dropped) answerPanel(r.agent, r.requestId, id, FilePanelError::panelGone);
  return true;
}

// ---- Held video --------------------------------------------------------------------------

void SystemPrompts::panelStarting(int64_t pid) {
  panelsInFlight.with([&](std::set<int64_t>& s) { s.insert(pid); });
  const auto held = agentHeldTabIds();
  const auto now = HostClock::now();
  for (const auto& t : tabsOf(pid)) {
    if (held.contains(t->id) || filePanelRecipients(t->id).empty()) continue;
    const bool froze = t->state.with([&](Tab::State& s) {
      if (s.frozen) return false;
      s.frozen = true;
      s.frozenSince = now;
      s.missedWhileFrozen = false;
      s.holdsBackFrame = true;
      return true;
    });
    // A tab already frozen keeps the frame it holds back for its thaw.
    if (froze) t->frozenFrame.set(std::nullopt);
  }
}

void SystemPrompts::panelPassed(int64_t pid) {
  panelsInFlight.with([&](std::set<int64_t>& s) { s.erase(pid); });
  settleFrozen(pid);
}

void SystemPrompts::settleFrozen(int64_t pid) {
  if (panelsInFlight.read([&](const std::set<int64_t>& s) { return s.contains(pid); })) return;
  const auto panels = filePanels.get();
  const auto held = agentHeldTabIds();
  auto engine = engine_.lock();
  auto* video = engine ? engine->component<VideoDelivery>() : nullptr;
  for (const auto& t : tabsOf(pid)) {
    if (!t->state.read([](const Tab::State& s) { return s.frozen; })) continue;
    if (held.contains(t->id)) {
      thaw(t, pid);
      continue;
    }
    const auto watchers = video ? video->viewersFocused(t->id) : std::vector<ViewerId>{};
    bool assistantOnly = true;
    for (ViewerId v : watchers)
      if (!isAgent(v)) assistantOnly = false;
    bool stays = false;
    for (const auto& [id, p] : panels)
      if (p.tab == t->id && (p.offered || assistantOnly)) stays = true;
    if (!stays) thaw(t, pid);
  }
}

void SystemPrompts::thaw(const std::shared_ptr<Tab>& tab, int64_t pid) {
  // The in-flight lock spans the check and the unfreeze, so a starting
  // window of the same app cannot come in between.
  const auto thawed = panelsInFlight.with([&](std::set<int64_t>& s) -> std::optional<Tab::Thawed> {
    if (s.contains(pid)) return std::nullopt;
    return tab->unfreeze(HostClock::now());
  });
  if (!thawed || !thawed->missedWhileFrozen) return;
  auto engine = engine_.lock();
  auto* video = engine ? engine->component<VideoDelivery>() : nullptr;
  if (!video) return;
  if (thawed->heldFrame) {
    video->receiveFrame(*thawed->heldFrame, tab);
    return;
  }
  log("aba " + std::to_string(tab->id) + ": vídeo de '" + (tab->info ? tab->info->app : std::string("Zuro")) +
      "' de volta depois de " +
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(thawed->frozenFor).count()) +
      " ms parado");
  auto weakVideo = std::weak_ptr<VideoDelivery>(video->shared_from_this());
  std::weak_ptr<Tab> weakTab = tab;
  spawn(core_.context, [weakVideo, weakTab]() -> boost::asio::awaitable<void> {
    auto v = weakVideo.lock();
    auto t = weakTab.lock();
    if (!v || !t) co_return;
    co_await v->sendFreshFrame(std::move(t));
  });
}

}  // namespace corvane
