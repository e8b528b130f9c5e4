#include "CorvaneEngine/Input/ViewerInput.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "CorvaneCore/Access/EditableFocus.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Policies/PasswordField.h"
#include "CorvaneCore/Policies/CursorPolicy.h"
#include "CorvaneCore/Policies/TrafficLightGuard.h"
#include "CorvaneEngine/Bridge/InputInjector.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Input/KeysAndText.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"
#include "CorvaneEngine/Windows/WindowInput.h"
#include "CorvaneCore/Format.h"

namespace corvane {

std::shared_ptr<ViewerInput> ViewerInput::make(EngineCore& core, Services services) {
  std::shared_ptr<ViewerInput> input(new ViewerInput(core, std::move(services)));
  input->join();
  return input;
}

ViewerInput::ViewerInput(EngineCore& core, Services services)
    : clickWatch(core.clickWatch),
      core_(core),
      services_(std::move(services)),
      agent_(services_.agent ? services_.agent : std::make_shared<NoAgentAiming>()),
      ownPids_([&] {
        std::set<int64_t> own;
        if (services_.hostPid)
          if (auto pid = services_.hostPid()) own.insert(*pid);
        return own;
      }()) {}

void ViewerInput::join() {
  std::weak_ptr<ViewerInput> weak = weak_from_this();
  // `tab` "activate" and `viewport` arrive through the tabs component, which
  // calls `TabFocus::tabActivate` and `viewportJob`.
  // The pointer gestures, each handled on the delivery thread.
  const auto gesture = [&]<class M>(ClientKind kind, void (ViewerInput::*handler)(ViewerId, const M&)) {
    core_.route(kind, [weak, handler](ViewerId viewer, const ClientMessage& message) {
      auto self = weak.lock();
      const auto* m = message.as<M>();
      if (self && m && !self->inputToGoneTab(viewer)) ((*self).*handler)(viewer, *m);
    });
  };
  gesture(ClientKind::move, &ViewerInput::move);
  gesture(ClientKind::hold, &ViewerInput::hold);
  gesture(ClientKind::drag, &ViewerInput::drag);
  gesture(ClientKind::scroll, &ViewerInput::scroll);
  gesture(ClientKind::zoom, &ViewerInput::zoom);
  gesture(ClientKind::tap, &ViewerInput::tap);
  gesture(ClientKind::longPress, &ViewerInput::longPress);
  // The keys, text, precision and caret routes join here.
  keysAndText_ = KeysAndText::make(core_, weak, services_.keysAndText ? *services_.keysAndText : KeysAndTextServices{});
  keysAndText_->join();

  core_.route(ClientKind::pointerVisible, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::PointerVisible>();
    if (!self || !m) return;
    self->core_.withViewer(viewer, [&](Viewer& v) { v.notePointerVisible(m->visible); });
    self->core_.serial.enqueue([weak]() -> Task<void> {
      if (auto again = weak.lock()) co_await again->refreshCursors();
    });
  });
}

// ---- Viewers and the focused tab ---------------------------------------------------------------

ViewerInput::Who ViewerInput::who(ViewerId viewer) const {
  return core_.viewerState.read([&](const std::map<ViewerId, Viewer>& roster) {
    auto it = roster.find(viewer);
    return it == roster.end() ? Who{} : Who{it->second.isAgent(), it->second.focusedTab};
  });
}

std::shared_ptr<Tab> ViewerInput::focusedTab(ViewerId viewer) const {
  const auto named = core_.viewerState.read([&](const std::map<ViewerId, Viewer>& roster) -> std::optional<int64_t> {
    auto it = roster.find(viewer);
    return it == roster.end() ? std::nullopt : it->second.focusedTab;
  });
  return focusedTabNamed(viewer, named);
}

std::shared_ptr<Tab> ViewerInput::focusedTabNamed(ViewerId viewer, std::optional<int64_t> named) const {
  auto* list = tabs();
  if (!list) return nullptr;
  if (named)
    if (auto own = list->tab(*named); own && own->isActive()) return own;
  auto active = list->activeTab();
  if (!active) return nullptr;
  const auto watching = services_.viewersFocused ? services_.viewersFocused(active->id) : std::vector<ViewerId>{};
  if (watching.empty() || std::find(watching.begin(), watching.end(), viewer) != watching.end()) return active;
  return nullptr;
}

bool ViewerInput::inputToGoneTab(ViewerId viewer) {
  // The focused tab, or the one that ended under the viewer while it was focused.
  const auto named = core_.viewerState.read([&](const std::map<ViewerId, Viewer>& roster) -> std::optional<int64_t> {
    auto it = roster.find(viewer);
    if (it == roster.end() || it->second.isAgent()) return std::nullopt;
    return it->second.focusedTab ? it->second.focusedTab : it->second.endedTab;
  });
  // The desktop tab has no window of its own; a viewer that never had a tab, or closed its own,
  // types where the Mac has the keyboard.
  if (!named || *named == EngineCore::displayTabId || core_.channel->isLocal(viewer)) return false;
  auto* list = tabs();
  if (!list || list->tab(*named)) return false;
  const bool first = goneTold_.with([&](std::map<ViewerId, int64_t>& told) {
    auto [it, added] = told.try_emplace(viewer, *named);
    if (!added && it->second == *named) return false;
    it->second = *named;
    return true;
  });
  if (first) {
    core_.log("aba " + std::to_string(*named) + " não existe · entrada de " + core_.deviceName(viewer) +
              " descartada · aviso ao aparelho");
    core_.channel->send(viewer, sm::TabGone{*named});
  }
  return true;
}

bool ViewerInput::isFocusedOn(ViewerId viewer, int64_t tabId) const {
  return core_.viewerState.read([&](const std::map<ViewerId, Viewer>& roster) {
    auto it = roster.find(viewer);
    return it != roster.end() && it->second.focusedTab == tabId;
  });
}

void ViewerInput::probeFocus(ViewerId viewer, std::optional<platform::Point> at, bool preserveKeyboard) {
  probeFocusOn(viewer, focusedTab(viewer), at, preserveKeyboard);
}

namespace viewer_input_probe {

// The probe's readings ride on timers that count a sleep of the Mac: the first after `delays[0]`, and when it
// is not editable a second one `delays[1]` later whose reading, if any, replaces the first. `answer` gets the
// reading kept.
template <class Read, class Answer>
void readFocusLater(boost::asio::io_context& ctx, const std::array<HostClock::duration, 2>& delays, Read read,
                    Answer answer) {
  scheduleCountingSleep(ctx.get_executor(), delays[0], [&ctx, second = delays[1], read, answer] {
    auto reading = read();
    if (reading && reading->editable) return answer(reading);
    scheduleCountingSleep(ctx.get_executor(), second, [read, answer, reading = std::move(reading)]() mutable {
      if (auto again = read()) reading = std::move(again);
      answer(reading);
    });
  });
}

}  // namespace viewer_input_probe

void ViewerInput::probeFocusOn(ViewerId viewer, const std::shared_ptr<Tab>& tab, std::optional<platform::Point> at,
                               bool preserveKeyboard) {
  // The tab and its process are fixed now, at the touch.
  const int64_t tabId = tab ? tab->id : 0;
  const std::optional<int64_t> pid = tab && tab->info ? std::optional<int64_t>(tab->info->pid) : std::nullopt;
  std::weak_ptr<ViewerInput> weak = weak_from_this();
  auto read = [weak, pid]() -> std::optional<FocusProbe::Reading> {
    auto self = weak.lock();
    return self && self->services_.focusReader ? self->services_.focusReader(pid) : std::nullopt;
  };
  auto answer = [weak, viewer, at, preserveKeyboard, tabId](const std::optional<FocusProbe::Reading>& reading) {
    auto self = weak.lock();
    if (!self || !reading) return;
    std::optional<bool> touched;
    if (reading->editable) touched = preserveKeyboard ? std::optional<bool>(false) : EditableFocus::touched(reading->frame, at);
    const auto subrole = reading->subrole ? std::optional<std::string_view>(*reading->subrole) : std::nullopt;
    self->core_.channel->send(viewer, sm::Focus{tabId, reading->editable,
                                                std::string(PasswordField::reportedRole(reading->role, subrole)),
                                                touched});
  };
  viewer_input_probe::readFocusLater(core_.context, focusProbeDelays, std::move(read), std::move(answer));
}

// ---- Input entry and mapping ---------------------------------------------------------------------

void ViewerInput::noteInput(std::optional<ViewerId> viewer) { noteInputAs(viewer && isAgent(*viewer)); }

void ViewerInput::noteInputAs(bool agent) {
  const auto now = HostClock::now();
  if (auto* list = tabs()) list->lastInputAt.set(now);
  if (!agent) core_.lastPersonInput.set(now);
  if (services_.wakeDisplayIfLocked) services_.wakeDisplayIfLocked();
}

std::optional<platform::Point> ViewerInput::map(ViewerId viewer, double x, double y) const {
  return mapOn(focusedTab(viewer), x, y);
}

std::optional<platform::Rect> ViewerInput::screenOf(const std::shared_ptr<Tab>& tab) {
  if (!tab || !tab->capturer) return std::nullopt;
  const auto bounds = tab->capturer->displayBounds();
  if (!(bounds.width > 0)) return std::nullopt;
  return bounds;
}

platform::Point ViewerInput::within(const platform::Rect& screen, double x, double y) {
  const auto unit = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
  return platform::Point{screen.x + unit(x) * screen.width, screen.y + unit(y) * screen.height};
}

std::optional<platform::Point> ViewerInput::mapOn(const std::shared_ptr<Tab>& tab, double x, double y) {
  const auto screen = screenOf(tab);
  if (!screen) return std::nullopt;
  return within(*screen, x, y);
}

uint64_t ViewerInput::eventFlags(const std::vector<KeyModifier>& modifiers) { return InputInjector::flags(modifiers); }

bool ViewerInput::sameRect(const platform::Rect& a, const platform::Rect& b) {
  return std::abs(a.width - b.width) < 1 && std::abs(a.height - b.height) < 1 && std::abs(a.x - b.x) < 1 &&
         std::abs(a.y - b.y) < 1;
}

double ViewerInput::scrollGain(const std::shared_ptr<Tab>& tab) {
  if (!tab || !tab->capturer) return 1;
  const double width = tab->capturer->displayBounds().width;
  const double nominal = static_cast<double>(tab->state.get().nominalWidth);
  if (!(width > 0) || !(nominal > 0)) return 1;
  return width / nominal;
}

HostClock::duration ViewerInput::glide(std::optional<platform::Point> from, platform::Point to,
                                       AgentPointerAction action) {
  using namespace std::chrono;
  if (!from) return HostClock::duration::zero();
  const double distance = std::hypot(to.x - from->x, to.y - from->y);
  if (!(distance > glideStill)) return HostClock::duration::zero();
  const auto seconds = [](double s) { return duration_cast<HostClock::duration>(duration<double>(s)); };
  switch (action) {
    case AgentPointerAction::move:
    case AgentPointerAction::down:
    case AgentPointerAction::scroll: {
      const auto travel = milliseconds(static_cast<int64_t>(distance / glideSpeed * 1000));
      return std::clamp<HostClock::duration>(travel, seconds(glideShortest), seconds(glideLongest));
    }
    case AgentPointerAction::drag:
    case AgentPointerAction::up:
      return seconds(glideDrag);
    case AgentPointerAction::click:
    case AgentPointerAction::menu:
    case AgentPointerAction::type:
      return HostClock::duration::zero();
  }
  return HostClock::duration::zero();
}

std::string ViewerInput::appOf(const std::shared_ptr<Tab>& tab) const {
  if (!tab) return std::string(goneApp);
  return tab->info ? tab->info->app : std::string(noWindowApp);
}

std::optional<platform::Point> ViewerInput::pointerPoint(ViewerId viewer, double x, double y) {
  return pointerPointOn(viewer, focusedTab(viewer), x, y);
}

std::optional<platform::Point> ViewerInput::pointerPointOn(ViewerId viewer, const std::shared_ptr<Tab>& tab, double x,
                                                           double y) {
  const auto screen = screenOf(tab);
  if (!screen) return std::nullopt;
  return guarded(viewer, tab, *screen, within(*screen, x, y));
}

std::optional<platform::Point> ViewerInput::guarded(ViewerId viewer, const std::shared_ptr<Tab>& tab,
                                                    const platform::Rect& screen, platform::Point p) {
  if (tab->id == EngineCore::displayTabId) return p;
  if (services_.promptReaches && !services_.promptReaches(viewer, p)) return std::nullopt;
  const platform::Point local{p.x - screen.x, p.y - screen.y};
  const auto cluster = tab->adapter ? tab->adapter->trafficLightCluster() : std::nullopt;
  if (!TrafficLightGuard::shouldBlock(local, cluster)) return p;
  const auto now = HostClock::now();
  const bool logs = lastBlockedLog.with([&](std::optional<HostClock::time_point>& last) {
    if (last && now - *last <= blockedLogEvery) return false;
    last = now;
    return true;
  });
  if (logs)
    core_.log("toque bloqueado nos botões da janela de '" + appOf(tab) + "' em (" +
              std::to_string(static_cast<int64_t>(local.x)) + "," + std::to_string(static_cast<int64_t>(local.y)) +
              ")");
  return std::nullopt;
}

std::vector<ViewerId> ViewerInput::pointerAudience(int64_t tabId) const {
  std::vector<ViewerId> audience;
  std::set<ViewerId> agents;
  core_.viewerState.read([&](const std::map<ViewerId, Viewer>& roster) {
    for (const auto& [id, v] : roster) {
      if (v.isAgent()) {
        agents.insert(id);
        continue;
      }
      if (v.focusedTab == tabId || v.wantsGallery) audience.push_back(id);
    }
  });
  if (auto* list = tabs())
    for (ViewerId holder : list->holders(tabId))
      if (!agents.contains(holder) && std::find(audience.begin(), audience.end(), holder) == audience.end())
        audience.push_back(holder);
  return audience;
}

std::pair<PointerFacingSide, bool> ViewerInput::turnAgentPointer(int64_t tabId, double x) {
  const double at = std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
  return agentPointerFacing.with([&](std::map<int64_t, PointerFacing>& facings) {
    auto it = facings.find(tabId);
    const PointerFacing before = it == facings.end() ? PointerFacing::resting : it->second;
    const PointerFacing after = before.moved(at);
    facings[tabId] = after;
    return std::pair{after.side, after.side != before.side};
  });
}

bool ViewerInput::showPointer(ViewerId viewer, AgentPointerAction action, double x, double y) {
  if (!isAgent(viewer)) return false;
  const auto tab = focusedTab(viewer);
  if (!tab) return false;
  std::lock_guard flow(core_.pointerFlow);
  agentPointerAt.with([&](std::map<int64_t, Fraction>& m) { m[tab->id] = Fraction{x, y}; });
  agentPointerAction.with([&](std::map<int64_t, AgentPointerAction>& m) { m[tab->id] = action; });
  agentArrowGlide.set(HostClock::duration::zero());
  const auto [side, turned] = turnAgentPointer(tab->id, x);
  const auto audience = pointerAudience(tab->id);
  if (action != AgentPointerAction::drag || turned) {
    const std::string place = Format::printfC("(%.2f, %.2f)", x, y);
    std::string line = "cursor · aba " + std::to_string(tab->id) + " · " +
                       std::string(AgentPointerActions::rawValue(action)) + " em " + place + " · " +
                       std::to_string(audience.size()) + " assistindo";
    if (turned) line += side == PointerFacingSide::right ? " · vira para a direita" : " · vira para a esquerda";
    core_.log(line);
  }
  if (showOnTheMac(tab->id, action, side, x, y)) agentArrowShown.set(true);
  if (!audience.empty()) {
    const auto glideMs = static_cast<int64_t>(
        std::llround(std::chrono::duration<double, std::milli>(agentArrowGlide.get()).count()));
    for (ViewerId member : audience)
      core_.channel->send(member, sm::AgentPointer{tab->id, x, y, action, side, glideMs});
  }
  return true;
}

bool ViewerInput::showOnTheMac(int64_t tabId, AgentPointerAction action, PointerFacingSide side, double x, double y,
                               const std::vector<WindowTarget>* onScreen) {
  const auto& onPointer = core_.callbacks.onAgentPointer;
  if (!onPointer) {
    noteNoArrow("o app não pediu a seta");
    return false;
  }
  auto* list = tabs();
  const auto tab = list ? list->tab(tabId) : nullptr;
  if (!tab || !tab->info) {
    noteNoArrow("aba " + std::to_string(tabId) + " sem janela");
    return false;
  }
  if (tab->adapter) {
    noteNoArrow("janela adaptada: ela está no display virtual");
    return false;
  }
  std::optional<WindowTarget> window;
  const auto find = [&](const std::vector<WindowTarget>& list) {
    for (const auto& w : list)
      if (w.id == tab->info->id) {
        window = w;
        break;
      }
  };
  if (onScreen) find(*onScreen);
  else if (services_.windowInput) find(services_.windowInput->windows());
  if (!window || !(window->bounds.width > 0) || !(window->bounds.height > 0)) {
    noteNoArrow("a janela " + std::to_string(tab->info->id) + " de '" + appOf(tab) + "' não está na lista da tela");
    return false;
  }
  const auto unit = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
  const platform::Point point{window->bounds.x + unit(x) * window->bounds.width,
                              window->bounds.y + unit(y) * window->bounds.height};
  const auto took = glide(agentArrowAt.get(), point, action);
  agentArrowAt.set(point);
  agentArrowGlide.set(took);
  AgentPointerSighting sighting;
  sighting.x = point.x;
  sighting.y = point.y;
  sighting.action = action;
  sighting.app = appOf(tab);
  sighting.glide = std::chrono::duration<double>(took).count();
  sighting.facing = side;
  onPointer(sighting);
  return true;
}

void ViewerInput::noteNoArrow(const std::string& reason) {
  const bool fresh = noArrowReasons.with([&](std::set<std::string>& seen) { return seen.insert(reason).second; });
  if (fresh) core_.log("seta da Rodazi não aparece na tela · " + reason);
}

void ViewerInput::noteCursorLoan() {
  const auto now = HostClock::now();
  const bool logs = cursorLoanAt.with([&](std::optional<HostClock::time_point>& at) {
    if (at && now - *at <= cursorLoanLogEvery) return false;
    at = now;
    return true;
  });
  if (logs) core_.log("Rodazi pegou o cursor emprestado para passar o mouse · o ponteiro do dono se move com ela");
}

void ViewerInput::noteCursorShape(ViewerId viewer, bool began) {
  const auto now = HostClock::now();
  const bool due = cursorShapes.with([&](std::map<ViewerId, CursorShapeWatch>& watches) {
    auto& watch = watches[viewer];
    if (!watch.dueToSample(now, began)) return false;
    watch = watch.scheduled(now);
    return true;
  });
  if (!due) return;
  std::weak_ptr<ViewerInput> weak = weak_from_this();
  boost::asio::co_spawn(
      core_.mainQueue().executor(),
      [weak, viewer, began]() -> Task<void> {
        co_await after(cursorShapeDelay);
        auto self = weak.lock();
        if (!self || !self->services_.cursorShape) co_return;
        const auto shape = self->services_.cursorShape();
        if (!shape) co_return;
        const auto at = HostClock::now();
        const auto send = self->cursorShapes.with([&](std::map<ViewerId, CursorShapeWatch>& watches) {
          auto [next, toSend] = watches[viewer].sampled(*shape, at, began);
          watches[viewer] = next;
          return toSend;
        });
        if (send) self->core_.channel->send(viewer, sm::CursorShape{std::string(rawValue(*send))});
      },
      boost::asio::detached);
}

AgentAim ViewerInput::agentDragAim(DragPhase phase, ViewerId viewer, double x, double y) {
  auto aim = agent_->agentAim(viewer, x, y);
  if (aim.isWindow()) {
    agentGrab.with([&](std::map<ViewerId, WindowTarget>& grabs) {
      switch (phase) {
        case DragPhase::began:
          grabs[viewer] = aim.target;
          break;
        case DragPhase::moved:
          if (auto it = grabs.find(viewer); it != grabs.end()) aim.target = it->second;
          break;
        case DragPhase::ended:
          if (auto it = grabs.find(viewer); it != grabs.end()) {
            aim.target = it->second;
            grabs.erase(it);
          }
          break;
      }
    });
    return aim;
  }
  if (phase == DragPhase::ended) agentGrab.with([&](std::map<ViewerId, WindowTarget>& grabs) { grabs.erase(viewer); });
  return aim;
}

// ---- The Mac cursor in captures --------------------------------------------------------------------

ViewerInput::Task<void> ViewerInput::showCursorOnly(std::shared_ptr<Tab> tab) {
  if (!tab) co_return;
  cursorFocus.set(tab->id);
  if (services_.prepareFocus && tab->info) services_.prepareFocus(tab->info->pid);
  co_await refreshCursors();
}

ViewerInput::Task<void> ViewerInput::refreshCursors() {
  auto* list = tabs();
  if (!list) co_return;
  const auto focus = cursorFocus.get();
  std::set<ViewerId> hiding;
  std::map<ViewerId, std::optional<int64_t>> looking;
  core_.viewerState.read([&](const std::map<ViewerId, Viewer>& roster) {
    for (const auto& [id, v] : roster) {
      if (v.hidingCursor) hiding.insert(id);
      looking[id] = v.focusedTab;
    }
  });
  const auto held = agent_->agentHeldTabIds();
  for (const auto& tab : list->tabs()) {
    const auto holders = list->holders(tab->id);
    std::set<ViewerId> watchers(holders.begin(), holders.end());
    for (const auto& [id, focused] : looking)
      if (focused == tab->id) watchers.insert(id);
    const bool visible = CursorPolicy::isVisible(tab->id, focus, watchers, hiding, held.contains(tab->id));
    if (tab->capturer) co_await tab->capturer->setCursorVisible(visible);
  }
}

void ViewerInput::forgetViewer(ViewerId viewer) {
  // Viewer ids are never reused, so a departed viewer's records would only grow the maps.
  cursorShapes.with([&](std::map<ViewerId, CursorShapeWatch>& m) { m.erase(viewer); });
  agentGrab.with([&](std::map<ViewerId, WindowTarget>& m) { m.erase(viewer); });
  agentClicks.with([&](std::map<ViewerId, AgentClicks>& m) { m.erase(viewer); });
  goneTold_.with([&](std::map<ViewerId, int64_t>& m) { m.erase(viewer); });
  if (keysAndText_) keysAndText_->forget(viewer);
}

}  // namespace corvane
