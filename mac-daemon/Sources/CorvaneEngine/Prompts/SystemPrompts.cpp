// The prompts component's construction and joins, prompt notices and prompt tabs.
#include "CorvaneEngine/Prompts/SystemPrompts.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include "CorvaneCore/Agent/DriverRefusal.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Capture/JpegEncoder.h"
#include "CorvaneEngine/Access/SystemPromptWatch.h"
#include "CorvaneEngine/Access/WindowEventRelay.h"
#include "CorvaneEngine/Access/WindowEvents.h"
#include "CorvaneEngine/Capture/PromptImageShrink.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Core/EngineComponents.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Input/TabFocus.h"
#include "CorvaneEngine/Input/ViewerInput.h"
#include "CorvaneEngine/Sessions/DriverSeat.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/StillRefresher.h"

namespace corvane {

namespace {

std::string kindWord(const std::optional<PromptKind>& kind) {
  if (!kind) return "?";
  switch (kind->value) {
    case PromptKind::system: return "do sistema";
    case PromptKind::dialog: return "diálogo";
    case PromptKind::tool: return "ferramenta";
  }
  return "?";
}

}  // namespace

SystemPrompts::SystemPrompts(EngineCore& core, std::weak_ptr<const EngineComponents> engine,
                             std::shared_ptr<FilePanelDriving> filePanelDriver, std::shared_ptr<InputInjector> input,
                             std::shared_ptr<platform::WindowServer> windowServer)
    : engine_(std::move(engine)),
      core_(core),
      service_(std::make_shared<FilePanelService>(std::move(filePanelDriver))),
      input_(std::move(input)),
      windowServer_(std::move(windowServer)) {}

std::shared_ptr<SystemPrompts> SystemPrompts::make(EngineCore& core, std::weak_ptr<const EngineComponents> engine,
                                                   std::shared_ptr<FilePanelDriving> filePanelDriver,
                                                   std::shared_ptr<InputInjector> input,
                                                   std::shared_ptr<platform::WindowServer> windowServer) {
  std::shared_ptr<SystemPrompts> made(
      new SystemPrompts(core, std::move(engine), std::move(filePanelDriver), std::move(input), std::move(windowServer)));
  made->join();
  return made;
}

void SystemPrompts::join() {
  auto weak = engine_;
  auto withSelf = [weak](auto&& body) {
    auto engine = weak.lock();
    if (auto* self = engine ? engine->component<SystemPrompts>() : nullptr) body(*self);
  };
  core_.route(ClientKind::systemPromptTap, [withSelf](ViewerId viewer, const ClientMessage& message) {
    const auto* m = message.as<client::SystemPromptTap>();
    if (m) withSelf([&](SystemPrompts& self) { self.tapSystemPrompt(m->id, m->x, m->y, viewer); });
  });
  core_.route(ClientKind::systemDialogPress, [withSelf](ViewerId viewer, const ClientMessage& message) {
    const auto* m = message.as<client::SystemDialogPress>();
    if (m) withSelf([&](SystemPrompts& self) { self.pressSystemDialog(m->id, m->index, m->title, viewer); });
  });
  // The core holds the route, so it lives whenever the route runs.
  core_.route(ClientKind::systemPromptOpen, [weak, &core = core_](ViewerId viewer, const ClientMessage& message) {
    const auto* m = message.as<client::SystemPromptOpen>();
    auto engine = weak.lock();
    if (!engine || !m) return;
    const int64_t id = m->id;
    core.serial.enqueue([weak, id, viewer]() -> boost::asio::awaitable<void> {
      auto engine = weak.lock();
      auto* self = engine ? engine->component<SystemPrompts>() : nullptr;
      if (!self) co_return;
      auto keep = self->shared_from_this();
      engine.reset();
      co_await keep->openPromptTab(id, viewer);
    });
  });
  core_.route(ClientKind::filePanel, [withSelf](ViewerId viewer, const ClientMessage& message) {
    const auto* m = message.as<client::FilePanel>();
    if (!m) return;
    withSelf([&](SystemPrompts& self) {
      if (self.isAgent(viewer))
        self.agentFilePanel(viewer, m->id, m->panel, m->action);
      else
        self.personFilePanel(viewer, m->id, m->panel, m->action);
    });
  });
  // The owner's answers to the assistant's panel questions; every other
  // answer goes on to whoever served the kind before. Like any answer to
  // her, one from her own connection or from a device she is hidden from is
  // refused first.
  auto before = core_.handler(ClientKind::agentAnswer);
  core_.route(ClientKind::agentAnswer, [weak, withSelf, before](ViewerId viewer, const ClientMessage& message) {
    const auto* m = message.as<client::AgentAnswer>();
    if (m && m->id.starts_with(FilePanelApproval::questionPrefix)) {
      auto engine = weak.lock();
      auto* seat = engine ? engine->component<DriverSeat>() : nullptr;
      if (seat && seat->refusedFromAgent(viewer, "answer")) return;
      withSelf([&](SystemPrompts& self) { self.answerFilePanelApproval(m->id, m->text); });
      return;
    }
    if (before) before(viewer, message);
  });

  core_.hooks.onDeparture(DepartureStep::filePanels,
                          [withSelf](ViewerId viewer) { withSelf([&](SystemPrompts& self) {
                            self.forgetFilePanelViewer(viewer);
                          }); });

  auto engine = engine_.lock();
  if (auto* relay = engine ? engine->component<WindowEventRelay>() : nullptr) {
    WindowEventRelay::Listener l;
    l.onWindowStarting = [withSelf](int64_t pid) { withSelf([&](SystemPrompts& s) { s.panelStarting(pid); }); };
    l.onSheetStarting = l.onWindowStarting;
    l.onWindowPassed = [withSelf](int64_t pid) { withSelf([&](SystemPrompts& s) { s.panelPassed(pid); }); };
    l.onSheetPassed = l.onWindowPassed;
    // A created window's panel steps run around the follow rule (NewWindowFollowing).
    l.onSheetCreated = [withSelf](const AppSheet& sheet) {
      withSelf([&](SystemPrompts& s) {
        s.noteSheet(sheet);
        s.panelPassed(sheet.pid);
      });
    };
    l.onSheetDestroyed = [withSelf](int64_t id) { withSelf([&](SystemPrompts& s) { s.panelClosed(id); }); };
    relay->listen(std::move(l));
  }
}

// ---- Helpers ------------------------------------------------------------------------------

bool SystemPrompts::isAgent(ViewerId viewer) const { return core_.viewerIsAgent(viewer); }

std::string SystemPrompts::who(ViewerId viewer) const { return core_.deviceName(viewer); }

void SystemPrompts::send(ViewerId viewer, const ServerMessage& message) const {
  if (core_.channel) core_.channel->send(viewer, message);
}

void SystemPrompts::log(const std::string& line) const { core_.log(line); }

void SystemPrompts::openFailed(ViewerId viewer, int64_t windowId, std::string_view reason) const {
  if (isAgent(viewer)) return;
  send(viewer, sm::OpenFailed{.requestId = "", .reason = std::string(reason), .bundleId = std::nullopt,
                              .windowId = windowId});
}

std::set<int64_t> SystemPrompts::agentHeldTabIds() const {
  auto engine = engine_.lock();
  auto* input = engine ? engine->component<ViewerInput>() : nullptr;
  return input ? input->agent().agentHeldTabIds() : std::set<int64_t>{};
}

std::vector<std::shared_ptr<Tab>> SystemPrompts::tabsOf(int64_t pid) const {
  auto engine = engine_.lock();
  auto* tabs = engine ? engine->component<WindowTabs>() : nullptr;
  std::vector<std::shared_ptr<Tab>> out;
  if (!tabs) return out;
  for (auto& t : tabs->tabs())
    if (t->info && t->info->pid == pid) out.push_back(t);
  return out;
}

std::shared_ptr<Tab> SystemPrompts::promptTabOf(int64_t windowId) const {
  auto engine = engine_.lock();
  auto* tabs = engine ? engine->component<WindowTabs>() : nullptr;
  if (!tabs) return nullptr;
  for (auto& t : tabs->tabs())
    if (t->isPrompt && t->info && t->info->id == windowId) return t;
  return nullptr;
}

// ---- Notices ----------------------------------------------------------------------------

std::vector<PromptViewer<uint64_t>> SystemPrompts::promptViewers() const {
  auto engine = engine_.lock();
  auto* tabs = engine ? engine->component<WindowTabs>() : nullptr;
  std::map<int64_t, int64_t> pidOfTab;
  TabOwnership<ViewerId> owners;
  if (tabs) {
    for (const auto& tab : tabs->tabs())
      if (tab->info) pidOfTab[tab->id] = tab->info->pid;
    owners = tabs->ownership.get();
  }
  const auto roster = core_.viewerState.get();
  std::vector<PromptViewer<uint64_t>> out;
  if (!core_.channel) return out;
  for (ViewerId id : core_.channel->authedIDs()) {
    const auto it = roster.find(id);
    const Viewer* v = it == roster.end() ? nullptr : &it->second;
    if (v && v->isAgent()) continue;
    PromptViewer<uint64_t> p;
    p.id = id;
    p.device = v && v->deviceId ? *v->deviceId
                                : std::string(connectionPrefix) + std::to_string(std::hash<ViewerId>{}(id));
    p.isPane = v && v->role && *v->role == Viewer::paneRole;
    for (int64_t tab : owners.tabs(id))
      if (auto found = pidOfTab.find(tab); found != pidOfTab.end()) p.pids.insert(found->second);
    out.push_back(std::move(p));
  }
  return out;
}

void SystemPrompts::sendPromptMessage(const ServerMessage& message, ViewerId viewer) const {
  const auto* prompt = message.kind.getIf<sm::SystemPrompt>();
  const auto* image = prompt ? prompt->fields.if_contains("image") : nullptr;
  if (core_.trials.limitsPromptPixels && image && image->is_string()) {
    const auto bytes = Base64::decode(std::string_view(image->as_string()));
    const auto record = core_.viewer(viewer);
    std::optional<platform::Size> screen;
    if (record && record->screen) screen = platform::Size{double(record->screen->width), double(record->screen->height)};
    const auto smaller = bytes ? PromptImageFit::shrunk(*bytes, screen, shrinkQuality) : std::nullopt;
    if (smaller && smaller->size() < bytes->size()) {
      sm::SystemPrompt shrunk = *prompt;
      shrunk.fields["image"] = Base64::encode(std::span<const uint8_t>(*smaller));
      const auto id = prompt->fields.if_contains("id");
      log("aviso do sistema " + (id && id->is_int64() ? std::to_string(id->as_int64()) : std::string("?")) +
          " · imagem limitada à tela de " + who(viewer) + " · " + std::to_string(bytes->size() / 1024) + " → " +
          std::to_string(smaller->size() / 1024) + " kB");
      send(viewer, shrunk);
      return;
    }
  }
  send(viewer, message);
}

std::set<int64_t> SystemPrompts::recentlyVanished() const {
  auto engine = engine_.lock();
  auto* tabs = engine ? engine->component<WindowTabs>() : nullptr;
  std::set<int64_t> out;
  if (!tabs) return out;
  const auto now = HostClock::now();
  for (const auto& [id, at] : tabs->vanishedWindows.get())
    if (now - at < vanishedMemory) out.insert(id);
  return out;
}

// ---- Prompt tabs -------------------------------------------------------------------------

boost::asio::awaitable<void> SystemPrompts::openPromptTab(int64_t windowId, ViewerId viewer) {
  auto engine = engine_.lock();
  auto* tabs = engine ? engine->component<WindowTabs>() : nullptr;
  auto* watch = engine ? engine->component<SystemPromptWatch>() : nullptr;
  auto* focus = engine ? engine->component<TabFocus>() : nullptr;
  auto* input = engine ? engine->component<ViewerInput>() : nullptr;
  if (!tabs || !watch) co_return;
  const std::string whoAsks = who(viewer);

  std::optional<SystemPrompt> prompt;
  if (!isAgent(viewer) && watch->sentTo(windowId).contains(viewer)) prompt = watch->shown(windowId);
  if (!prompt || !prompt->opensAsWindow()) {
    log("aviso " + std::to_string(windowId) + " pedido como janela por " + whoAsks +
        " · recusado (não está na tela, é protegido ou é da Rodazi)");
    openFailed(viewer, windowId, promptGoneReason);
    co_return;
  }
  const std::string owner = prompt->owner;

  if (auto existing = tabs->tabShowing(windowId)) {
    const auto holders = tabs->holders(existing->id);
    if (!holders.empty() && std::find(holders.begin(), holders.end(), viewer) == holders.end()) {
      log("aviso de '" + owner + "' pedido como janela por " + whoAsks + " · já está com outro aparelho");
      openFailed(viewer, windowId, promptTakenReason);
      co_return;
    }
    if (focus) {
      focus->setFocus(viewer, existing->id);
      co_await focus->activate(existing->id, false, true);
    }
    co_return;
  }

  core_.claimIfFree(viewer);
  if (!core_.drives(viewer)) {
    const bool agentDrives = core_.conductorIsAgent();
    log("aviso de '" + owner + "' pedido como janela por " + whoAsks + " · " +
        std::string(DriverRefusal::logReason(agentDrives)));
    openFailed(viewer, windowId, DriverRefusal::reason(agentDrives));
    co_return;
  }

  const auto& o = tabs->opening();
  Tab::Fixed fixed;
  fixed.id = tabs->takeTabId();
  fixed.isPrompt = true;
  fixed.promptKind = prompt->kind;
  fixed.basePid = prompt->basePid;
  fixed.isAbout = prompt->isAbout;
  fixed.lights = prompt->lights;
  fixed.encoder = std::make_shared<JpegEncoder>();
  WindowInfo info;
  info.id = windowId;
  info.app = owner;
  info.title = prompt->title;
  info.width = int64_t(prompt->frame.width);
  info.height = int64_t(prompt->frame.height);
  info.x = int64_t(prompt->frame.x);
  info.y = int64_t(prompt->frame.y);
  info.pid = prompt->pid;
  fixed.info = info;
  fixed.capturer = o.makeCapturer ? o.makeCapturer() : nullptr;
  fixed.video = o.makeVideo ? o.makeVideo() : nullptr;
  fixed.still = StillRefresher::create(core_.context);
  const int64_t captureWidth =
      o.captureWidth ? o.captureWidth(prompt->frame.width, std::nullopt) : int64_t(prompt->frame.width * 2);
  Tab::State state;
  state.fullWidth = state.nominalWidth = captureWidth;
  state.scale = 2;
  auto tab = std::make_shared<Tab>(std::move(fixed), state);
  if (o.attachFrames) o.attachFrames(tab);

  if (tab->capturer && prompt->lights) {
    const auto area = prompt->lights->cover;
    tab->capturer->cover(area);
    log("flutuante " + kindWord(prompt->kind) + (prompt->isAbout ? " · About" : "") + " · sinaleiro coberto (" +
        std::to_string(int64_t(area.width)) + "×" + std::to_string(int64_t(area.height)) + " pt) · aba " +
        std::to_string(tab->id));
  }

  // Frames that do not fill the prompt count as a resize; they are judged on the engine's main queue, in
  // turn with the window events that report a resize.
  if (tab->capturer) {
    auto weak = engine_;
    tab->capturer->watchFill([weak, windowId] {
      auto engine = weak.lock();
      auto* prompts = engine ? engine->component<SystemPrompts>() : nullptr;
      if (!prompts) return;
      prompts->core_.mainQueue().post([weak, windowId] {
        auto engine = weak.lock();
        if (auto* self = engine ? engine->component<SystemPrompts>() : nullptr) self->promptFrameIncomplete(windowId);
      });
    });
  }

  const std::vector<ViewerId> among{viewer};
  const int64_t width = o.limits ? o.limits(among).scaledWidth(captureWidth) : captureWidth;
  int64_t fps = o.effectiveFps ? o.effectiveFps(among) : core_.config.fps;
  if (o.fpsCap)
    if (const auto cap = o.fpsCap(among); cap && *cap < fps) fps = *cap;
  std::optional<CaptureResult<PixelSize>> started;
  std::string failure = "no capturer";
  if (tab->capturer) {
    try {
      started = co_await tab->capturer->startScreenWindow(windowId, int(width), int(fps));
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  if (started && !started->ok()) failure = started->failure().description();
  if (!started || !started->ok()) {
    log("aviso de '" + owner + "' não pôde ser capturado como janela: " + failure);
    openFailed(viewer, windowId, promptUncapturedReason);
    co_return;
  }
  // The engine may have gone while the capture started.
  engine = engine_.lock();
  if (!engine) co_return;
  tab->noteCaptured(started->value().width, started->value().height);
  if (o.applyQuality) o.applyQuality(*tab);
  tab->state.with([](Tab::State& s) { s.started = true; });

  const auto earlier = input ? input->focusedTab(viewer) : nullptr;
  tabs->promptReturns.with([&](std::map<int64_t, int64_t>& r) {
    if (earlier)
      r[tab->id] = earlier->id;
    else
      r.erase(tab->id);
  });
  tabs->appendTab(tab);
  if (auto* relay = engine->component<WindowEventRelay>(); relay && relay->events()) {
    auto weak = engine_;
    relay->events()->watchReshape(windowId, prompt->pid, [weak, windowId](bool resized) {
      auto engine = weak.lock();
      if (auto* self = engine ? engine->component<SystemPrompts>() : nullptr) self->promptReshaping(windowId, resized);
    });
  }
  if (focus) {
    focus->setFocus(viewer, tab->id);
    co_await focus->activate(tab->id, false, true);
  }
  log("aviso de '" + owner + "' aberto como janela (aba " + std::to_string(tab->id) + ") para " + whoAsks +
      (prompt->isProtected ? " · pedido de senha, respondido no aparelho" : ""));
}

boost::asio::awaitable<void> SystemPrompts::closePromptTab(int64_t windowId) {
  auto tab = promptTabOf(windowId);
  if (!tab) co_return;
  auto engine = engine_.lock();
  auto* tabs = engine ? engine->component<WindowTabs>() : nullptr;
  if (!tabs) co_return;
  log("aviso de '" + (tab->info ? tab->info->app : std::string("Zuro")) + "' fechou no Mac · fechando a aba " +
      std::to_string(tab->id));
  auto keep = tabs->shared_from_this();
  engine.reset();
  co_await keep->closeTab(tab->id, std::nullopt);
}

}  // namespace corvane
