// A device's pointer messages on the Mac: moves, holds, drags, scrolls,
// zooms, taps and long presses. Before a person's click the path is cleared
// (the host's widget steps aside, a covering window makes way for the tab's
// window) while the injector's queue holds the click; a tap on selected text
// opens the device's menu instead. The assistant's clicks are tracked until
// they land and watched for a reaction.
#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <cstdio>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/GlobalQueue.h"
#include "CorvaneCore/Policies/CursorPolicy.h"
#include "CorvaneCore/Policies/PasswordField.h"
#include "CorvaneCore/Policies/TapCover.h"
#include "CorvaneEngine/Bridge/InputInjector.h"
#include "CorvaneEngine/Input/TabFocus.h"
#include "CorvaneEngine/Input/ViewerInput.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Windows/WindowInput.h"
#include "CorvaneEngine/Windows/WindowList.h"
#include "CorvaneCore/Format.h"

namespace corvane {

namespace viewer_input_taps {

// A one-shot signal the injector's hold waits on, up to a limit. The wait
// checks the flag in short steps, so it ends soon after the signal and never
// later than the limit.
struct PassSignal {
  std::atomic<bool> given{false};
  void give() { given.store(true); }
};
constexpr HostClock::duration passPoll = std::chrono::milliseconds(5);

// The wait itself takes its arguments by value: a coroutine lambda's captures
// would not outlive the closure the injector's queue drops once it started.
boost::asio::awaitable<void> waitForSignal(std::shared_ptr<PassSignal> signal, HostClock::duration limit) {
  const auto until = HostClock::now() + limit;
  while (!signal->given.load() && HostClock::now() < until)
    co_await after(std::min<HostClock::duration>(passPoll, until - HostClock::now()));
}

std::function<boost::asio::awaitable<void>()> waitFor(std::shared_ptr<PassSignal> signal, HostClock::duration limit) {
  return [signal = std::move(signal), limit] { return waitForSignal(signal, limit); };
}


std::string newClickId() {
  static std::atomic<uint64_t> next{1};
  return "click-" + std::to_string(next.fetch_add(1));
}

}  // namespace viewer_input_taps

using namespace viewer_input_taps;

// ---- Move, hold, drag, scroll, zoom ------------------------------------------------------------------

void ViewerInput::move(ViewerId viewer, const client::Move& m) {
  if (isAgent(viewer) && services_.windowInput && services_.windowInput->movesCursor()) {
    const auto aim = agent_->agentAim(viewer, m.x, m.y);
    if (aim.isWindow()) {
      agent_->keepAgentWindowInFront(viewer);
      showPointer(viewer, AgentPointerAction::move, m.x, m.y);
      services_.windowInput->move(aim.target, aim.point);
      return;
    }
    // A hover her window cannot take is dropped, never moved onto the owner's cursor instead.
    if (aim.isRefused()) return;
  }
  const auto point = pointerPoint(viewer, m.x, m.y);
  if (!point) return;
  if (isAgent(viewer)) noteCursorLoan();
  showPointer(viewer, AgentPointerAction::move, m.x, m.y);
  if (services_.input) services_.input->move(*point);
}

void ViewerInput::hold(ViewerId viewer, const client::Hold& m) {
  const auto point = pointerPoint(viewer, m.x, m.y);
  if (!point) return;
  noteInput(viewer);
  closeClickWatches(viewer);
  showPointer(viewer, AgentPointerAction::move, m.x, m.y);
  if (services_.input) services_.input->move(*point);
  core_.log("segurar · sem clique");
}

void ViewerInput::drag(ViewerId viewer, const client::Drag& m) {
  if (m.phase == DragPhase::began) closeClickWatches(viewer);
  const uint64_t flags = eventFlags(m.modifiers);
  const auto aim = agentDragAim(m.phase, viewer, m.x, m.y);
  const auto pointerAction = m.phase == DragPhase::began   ? AgentPointerAction::down
                             : m.phase == DragPhase::moved ? AgentPointerAction::drag
                                                           : AgentPointerAction::up;
  if (aim.isWindow()) {
    if (m.phase == DragPhase::began) agent_->keepAgentWindowInFront(viewer);
    showPointer(viewer, pointerAction, m.x, m.y);
    if (services_.windowInput) {
      const auto phase = m.phase == DragPhase::began   ? WindowDragPhase::began
                         : m.phase == DragPhase::moved ? WindowDragPhase::moved
                                                       : WindowDragPhase::ended;
      services_.windowInput->drag(aim.target, phase, aim.point, flags);
    }
    return;
  }
  if (aim.isRefused()) return;
  const auto point = pointerPoint(viewer, m.x, m.y);
  if (!point) return;
  if (m.phase == DragPhase::moved) {
    showPointer(viewer, AgentPointerAction::drag, m.x, m.y);
    if (services_.input) services_.input->dragMoved(*point, flags);
    noteCursorShape(viewer, false);
    return;
  }
  core_.log("arrasto · " + std::string(m.phase == DragPhase::ended ? "solta" : "aperta") + " em " +
            std::to_string(static_cast<int64_t>(point->x)) + "," + std::to_string(static_cast<int64_t>(point->y)) +
            " · fração " + Format::printfC("%.4f,%.4f", m.x, m.y));
  if (m.phase == DragPhase::ended) {
    showPointer(viewer, AgentPointerAction::up, m.x, m.y);
    if (services_.input) services_.input->dragEnded(*point, flags);
    return;
  }
  showPointer(viewer, AgentPointerAction::down, m.x, m.y);
  clearClickPath(viewer, *point);
  if (services_.input) services_.input->dragBegan(*point, flags);
  noteCursorShape(viewer, true);
}

void ViewerInput::scroll(ViewerId viewer, const client::Scroll& m) {
  const bool starts = m.phase == ScrollPhase::none || m.phase == ScrollPhase::began;
  if (starts) closeClickWatches(viewer);
  const auto aim = agent_->agentAim(viewer, m.x, m.y);
  if (aim.isWindow()) {
    if (starts) {
      agent_->keepAgentWindowInFront(viewer);
      showPointer(viewer, AgentPointerAction::scroll, m.x, m.y);
    }
    if (services_.windowInput) services_.windowInput->scroll(aim.target, aim.point, m.dx, m.dy);
    return;
  }
  if (aim.isRefused()) return;
  // Scrolling uses the plain mapping: title-bar buttons do not block it.
  const auto point = map(viewer, m.x, m.y);
  if (!point) return;
  if (starts) {
    if (services_.promptReaches && !services_.promptReaches(viewer, *point)) return;
    showPointer(viewer, AgentPointerAction::scroll, m.x, m.y);
  }
  const double gain = scrollGain(focusedTab(viewer));
  const auto lift = m.lift ? map(viewer, m.lift->x, m.lift->y) : std::nullopt;
  if (services_.input) services_.input->scroll(*point, m.dx * gain, m.dy * gain, m.phase, m.momentum, lift);
}

void ViewerInput::zoom(ViewerId viewer, const client::Zoom& m) {
  const auto point = map(viewer, m.x, m.y);
  if (!point) return;
  if (services_.input) services_.input->magnify(*point, m.delta, m.phase);
}

// ---- Taps and long presses ----------------------------------------------------------------------------

HostClock::duration ViewerInput::arrivalWait(bool announced) const {
  const auto approachMs = core_.config.agentPointerApproachMs;
  if (!announced || approachMs <= 0) return HostClock::duration::zero();
  return std::max<HostClock::duration>(std::chrono::milliseconds(approachMs), agentArrowGlide.get());
}

void ViewerInput::tap(ViewerId viewer, const client::Tap& m) {
  // One read of the viewer's record and one lookup of its focused tab serve the whole tap.
  const auto [agent, named] = who(viewer);
  noteInputAs(agent);
  const uint64_t flags = eventFlags(m.modifiers);
  const auto tab = focusedTabNamed(viewer, named);
  const auto screen = screenOf(tab);
  const auto mapped = screen ? std::optional<platform::Point>(within(*screen, m.x, m.y)) : std::nullopt;
  if (!agent) noteTouchAt(viewer, tab, ContextMenuGesture::click(flags), m.x, m.y, mapped);
  if (agent) closeClickWatches(viewer);
  const auto aim = agent_->agentAim(viewer, m.x, m.y);
  if (aim.isWindow()) {
    agent_->keepAgentWindowInFront(viewer);
    const auto wait = arrivalWait(agent && showPointer(viewer, AgentPointerAction::move, m.x, m.y));
    const auto landing = clickLandingAs(agent, viewer, wait > HostClock::duration::zero(), m.x, m.y);
    if (services_.windowInput)
      services_.windowInput->tap(aim.target, aim.point, m.clicks, flags, wait, landing ? landing->then : nullptr,
                                 landing ? landing->dropped : nullptr);
    if (!agent) probeFocusOn(viewer, tab, std::nullopt, false);
    return;
  }
  if (aim.isRefused()) return;
  if (services_.raisesCoveredPrompt && services_.raisesCoveredPrompt(m.clicks, flags, viewer, m.x, m.y)) return;
  const auto point = mapped ? guarded(viewer, tab, *screen, *mapped) : std::nullopt;
  if (!point) return;
  bool preserveKeyboard = false;
  if (m.menuSeq && m.clicks == 1 && !agent) {
    const auto action = selectionTapOn(viewer, tab, *point, *m.menuSeq, m.x, m.y);
    if (action == SelectionTapPolicy::Action::openMenu) return;
    preserveKeyboard = action == SelectionTapPolicy::Action::clickPreservingKeyboard;
  }
  const bool announced = agent && showPointer(viewer, AgentPointerAction::move, m.x, m.y);
  const auto approach = announced ? std::chrono::duration_cast<HostClock::duration>(
                                        std::chrono::milliseconds(core_.config.agentPointerApproachMs))
                                  : HostClock::duration::zero();
  clearClickPathOn(viewer, agent, tab, *point);
  const auto landing = clickLandingAs(agent, viewer, approach > HostClock::duration::zero(), m.x, m.y);
  if (services_.input)
    services_.input->tap(*point, m.clicks, flags, approach, landing ? landing->then : InputInjector::Then{});
  if (!agent) probeFocusOn(viewer, tab, point, preserveKeyboard);
}

void ViewerInput::longPress(ViewerId viewer, const client::LongPress& m) {
  noteInput(viewer);
  noteContextMenuTouch(viewer, ContextMenuGesture::secondaryClick(), m.x, m.y);
  closeClickWatches(viewer);
  std::weak_ptr<ViewerInput> weak = weak_from_this();
  auto menuPointer = [weak, viewer, x = m.x, y = m.y] {
    if (auto self = weak.lock()) self->showPointer(viewer, AgentPointerAction::menu, x, y);
  };
  const auto aim = agent_->agentAim(viewer, m.x, m.y);
  if (aim.isWindow()) {
    agent_->keepAgentWindowInFront(viewer);
    const auto wait = arrivalWait(showPointer(viewer, AgentPointerAction::move, m.x, m.y));
    if (services_.windowInput)
      services_.windowInput->rightClick(aim.target, aim.point, wait,
                                        wait > HostClock::duration::zero() ? InputInjector::Then(menuPointer) : nullptr);
    return;
  }
  if (aim.isRefused()) return;
  const auto point = pointerPoint(viewer, m.x, m.y);
  if (!point) return;
  const bool announced = showPointer(viewer, AgentPointerAction::move, m.x, m.y);
  const auto approach = announced ? std::chrono::duration_cast<HostClock::duration>(
                                        std::chrono::milliseconds(core_.config.agentPointerApproachMs))
                                  : HostClock::duration::zero();
  clearClickPath(viewer, *point);
  if (services_.input)
    services_.input->rightClick(*point, approach,
                                approach > HostClock::duration::zero() ? InputInjector::Then(menuPointer) : nullptr);
}

// ---- The assistant's clicks -----------------------------------------------------------------------------

std::optional<ViewerInput::ClickLanding> ViewerInput::clickLanding(ViewerId viewer, bool announced, double x,
                                                                   double y) {
  return clickLandingAs(isAgent(viewer), viewer, announced, x, y);
}

std::optional<ViewerInput::ClickLanding> ViewerInput::clickLandingAs(bool agent, ViewerId viewer, bool announced,
                                                                     double x, double y) {
  if (!agent && !announced) return std::nullopt;
  std::weak_ptr<ViewerInput> weak = weak_from_this();
  if (!agent) {
    return ClickLanding{[weak, viewer, x, y] {
                          if (auto self = weak.lock()) self->showPointer(viewer, AgentPointerAction::click, x, y);
                        },
                        [] {}};
  }
  const std::string id = newClickId();
  agentClicks.with([&](std::map<ViewerId, AgentClicks>& clicks) { clicks[viewer].pending[id] = HostClock::now(); });
  ClickLanding landing;
  landing.then = [weak, viewer, announced, x, y, id] {
    auto self = weak.lock();
    if (!self) return;
    if (announced) self->showPointer(viewer, AgentPointerAction::click, x, y);
    self->agentClicks.with([&](std::map<ViewerId, AgentClicks>& clicks) {
      auto& entry = clicks[viewer];
      entry.pending.erase(id);
      entry.landedAt = HostClock::now();
    });
    self->watchReaction(viewer);
  };
  landing.dropped = [weak, viewer, id] {
    auto self = weak.lock();
    if (!self) return;
    self->agentClicks.with([&](std::map<ViewerId, AgentClicks>& clicks) {
      if (auto it = clicks.find(viewer); it != clicks.end()) it->second.pending.erase(id);
    });
  };
  return landing;
}

void ViewerInput::watchReaction(ViewerId viewer) {
  const auto tab = agent_->agentRoutingTab(viewer);
  if (!tab) return;
  const auto landedAt = HostClock::now();
  const int64_t seq = tab->look.read([](const LookLedger& l) { return l.seq; });
  clickWatch.with([&](std::map<int64_t, ClickWatch>& watches) { watches[tab->id] = ClickWatch{landedAt, seq}; });
  std::weak_ptr<ViewerInput> weak = weak_from_this();
  const int64_t tabId = tab->id;
  const std::string app = appOf(tab);
  // The 3 s check is long work nobody waits on: it runs at utility priority.
  boost::asio::co_spawn(
      GlobalQueue::executor(core_.context, QueuePriority::utility),
      [weak, tabId, landedAt, app]() -> Task<void> {
        co_await after(reactionWatch);
        auto self = weak.lock();
        if (!self) co_return;
        const bool unchanged = self->clickWatch.with([&](std::map<int64_t, ClickWatch>& watches) {
          auto it = watches.find(tabId);
          if (it == watches.end() || it->second.landedAt != landedAt) return false;
          watches.erase(it);
          return true;
        });
        if (unchanged) self->core_.log("clique da Rodazi em '" + app + "' · a tela não mudou em 3 s depois do pouso");
      },
      boost::asio::detached);
}

void ViewerInput::closeClickWatches(ViewerId before) {
  if (!isAgent(before)) return;
  const auto watches = clickWatch.exchange({});
  auto* list = tabs();
  const auto now = HostClock::now();
  for (const auto& [tabId, watch] : watches) {
    const auto tab = list ? list->tab(tabId) : nullptr;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - watch.landedAt).count();
    core_.log("clique da Rodazi em '" + appOf(tab) + "' · a tela não mudou em " + std::to_string(ms) +
              " ms, até a próxima ação dela");
  }
}

// ---- Clearing the click path ------------------------------------------------------------------------------

void ViewerInput::letThroughWidget(ViewerId viewer, platform::Point point) {
  const auto& letsThrough = core_.callbacks.hostLetsThrough;
  if (!letsThrough) return;
  const bool covered = core_.callbacks.hostCovers && core_.callbacks.hostCovers(point.x, point.y);
  if (!MousePassage::needed(covered, isAgent(viewer))) return;
  auto signal = std::make_shared<PassSignal>();
  if (services_.input) services_.input->hold(waitFor(signal, widgetPassWait));
  letsThrough([signal] { signal->give(); });
  core_.log("toque sob o widget do Vorn Host · o widget deixa o mouse passar");
}

void ViewerInput::clearClickPath(ViewerId viewer, platform::Point point) {
  const bool agent = isAgent(viewer);
  clearClickPathOn(viewer, agent, agent ? nullptr : focusedTab(viewer), point);
}

void ViewerInput::clearClickPathOn(ViewerId viewer, bool agent, const std::shared_ptr<Tab>& tab,
                                   platform::Point point) {
  letThroughWidget(viewer, point);
  if (agent) return;
  if (!tab || !tab->info) return;
  if (!tab->adapter && !(services_.adaptedForTests && services_.adaptedForTests().contains(tab->id))) return;

  static const std::set<int64_t> clickable(WindowList::clickableLayers.begin(), WindowList::clickableLayers.end());
  // Only the tab's own window at the point is the tab's: any other, a sibling of the same app
  // included, would take the click the device aimed into the tab.
  // The list is tested where it lies; the reader captures one reference, so it needs no allocation either.
  struct CoverTest {
    int64_t window;
    platform::Point at;
    const std::set<int64_t>& ignoring;
    std::optional<WindowTarget> cover;
  } test{tab->info->id, point, ownPids_, std::nullopt};
  if (services_.windowInput)
    services_.windowInput->readFreshWindows([&test](const std::vector<WindowTarget>& windows) {
      test.cover = TapCover::coverOfWindow(test.window, test.at, windows, clickable, test.ignoring);
    });
  const auto& cover = test.cover;

  if (core_.callbacks.onLog) {
    const auto label = [&](int64_t pid, std::optional<std::string> bundleId) {
      return services_.appLabel ? services_.appLabel(pid, std::move(bundleId)) : "'pid " + std::to_string(pid) + "'";
    };
    const auto front = services_.frontmostApp ? services_.frontmostApp() : std::nullopt;
    std::string line;
    line.reserve(160);
    line.append("toque · aba ").append(std::to_string(tab->id)).append(" '").append(tab->info->app);
    line.append("' · na frente: ");
    line.append(front ? label(front->pid, front->bundleId) : std::string("—"));
    line.append(" · no ponto: ");
    if (cover)
      line.append("janela ").append(std::to_string(cover->id)).append(" de ").append(label(cover->pid, {}));
    else
      line.append("a janela da aba");
    core_.log(line);
  }
  if (!cover) return;
  auto* focus = services_.tabFocus ? services_.tabFocus() : nullptr;
  auto signal = std::make_shared<PassSignal>();
  if (services_.input) services_.input->hold(waitFor(signal, clickFrontWait));
  if (focus) focus->bringTabForward(tab, "antes do toque", [signal] { signal->give(); });
  else signal->give();
}

// ---- Taps on selected text ---------------------------------------------------------------------------------

SelectionTapPolicy::Action ViewerInput::opensMenuOnSelection(platform::Point point, int64_t seq, ViewerId viewer,
                                                             double x, double y) {
  if (isAgent(viewer)) return SelectionTapPolicy::Action::none;
  return selectionTapOn(viewer, focusedTab(viewer), point, seq, x, y);
}

SelectionTapPolicy::Action ViewerInput::selectionTapOn(ViewerId viewer, const std::shared_ptr<Tab>& tab,
                                                       platform::Point point, int64_t seq, double x, double y) {
  const std::optional<int64_t> pid = tab && tab->info ? std::optional<int64_t>(tab->info->pid) : std::nullopt;
  const auto started = HostClock::now();
  auto reading = services_.selectionReader ? services_.selectionReader(pid, point) : std::nullopt;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(HostClock::now() - started).count();
  if (!reading) {
    if (std::chrono::milliseconds(ms) >= slowSelectionRead)
      core_.log("toque · fora da seleção · leitura de " + std::to_string(ms) + " ms");
    return SelectionTapPolicy::Action::none;
  }
  if (!reading->covers) {
    core_.log("toque · fora da seleção · " + reading->evidence);
    return SelectionTapPolicy::Action::clickPreservingKeyboard;
  }
  showPointer(viewer, AgentPointerAction::move, x, y);
  if (services_.input) services_.input->move(point);
  const int64_t tabId = tab ? tab->id : 0;
  const auto& focus = reading->focus;
  sm::Focus answer{tabId, focus.editable,
                   std::string(PasswordField::reportedRole(
                       focus.role, focus.subrole ? std::optional<std::string_view>(*focus.subrole) : std::nullopt)),
                   focus.editable ? std::optional<bool>(false) : std::nullopt};
  core_.channel->send(viewer, answer);
  core_.channel->send(viewer, sm::SelectionTap{tabId, seq, x, y});
  core_.log("toque · na seleção · sem clique, menu no aparelho · " + std::to_string(ms) + " ms · " + reading->evidence);
  return SelectionTapPolicy::Action::openMenu;
}

}  // namespace corvane
