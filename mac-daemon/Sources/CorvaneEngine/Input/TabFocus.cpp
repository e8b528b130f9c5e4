#include "CorvaneEngine/Input/TabFocus.h"

#include <algorithm>
#include <atomic>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Box.h"
#include "CorvaneCore/Policies/PromptFront.h"
#include "CorvaneEngine/Bridge/InputInjector.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"
#include "CorvaneEngine/Windows/WindowInput.h"

namespace corvane {

namespace tab_focus_detail {

// A raise's outcome as it is awaited: none inside when nothing was raised.
struct RaiseOutcome {
  std::atomic<bool> given{false};
  Box<std::optional<ActiveWindowCheck>> check;
  void give(const ActiveWindowCheck* c) {
    check.set(c ? std::optional<ActiveWindowCheck>(*c) : std::nullopt);
    given.store(true);
  }
};
constexpr HostClock::duration outcomePoll = std::chrono::milliseconds(5);

// Until the outcome is given or `limit` passed; false when it was not given.
// Arguments by value: the coroutine outlives the closure that started it.
boost::asio::awaitable<bool> awaitOutcome(std::shared_ptr<RaiseOutcome> outcome, HostClock::duration limit) {
  const auto until = HostClock::now() + limit;
  while (!outcome->given.load() && HostClock::now() < until)
    co_await after(std::min<HostClock::duration>(outcomePoll, until - HostClock::now()));
  co_return outcome->given.load();
}

// The keys' wait on the input line: when the window did not come with the
// keyboard, what the device queued behind it goes unposted.
boost::asio::awaitable<void> keysWait(std::shared_ptr<RaiseOutcome> outcome, std::weak_ptr<InputInjector> input,
                                      InputInjector::Owner owner, std::function<void()> refused) {
  const bool given = co_await awaitOutcome(outcome, TabFocus::frontWait);
  const auto check = outcome->check.get();
  if (given && (!check || TabFocus::holdsKeyboard(*check))) co_return;
  if (auto line = input.lock()) line->discard(owner);
  if (refused) refused();
}

}  // namespace tab_focus_detail

namespace tfd = tab_focus_detail;

TabFocus::TabFocus(EngineCore& core, Services services) : core_(core), services_(std::move(services)) {}

void TabFocus::setFocus(ViewerId viewer, int64_t tabId) {
  core_.withViewer(viewer, [&](Viewer& v) {
    v.focusedTab = tabId;
    v.endedTab.reset();
  });
  // A device's links share its tabs: the one it focuses is held by all of them.
  if (auto* list = tabs()) list->claimForDevice(tabId, viewer);
  if (services_.reofferFilePanels) services_.reofferFilePanels(viewer, tabId);
  // A streaming tab a device turns to is what the status names from now on.
  if (core_.hooks.showStatus) core_.hooks.showStatus(tabId);
}

std::string TabFocus::activeName() const {
  const auto seat = core_.activeViewer.get();
  const auto name = seat ? core_.channel->deviceName(*seat) : std::nullopt;
  return name && !name->empty() ? *name : std::string(otherDevice);
}

// ---- The activate message ------------------------------------------------------------------------

void TabFocus::tabActivate(ViewerId viewer, int64_t tabId) {
  if (services_.stopWindowShots) services_.stopWindowShots(viewer);
  auto* list = tabs();
  std::weak_ptr<TabFocus> weak = weak_from_this();
  auto queueActivation = [&](bool bringsForward) {
    core_.serial.enqueue([weak, tabId, bringsForward, viewer]() -> Task<void> {
      if (auto self = weak.lock()) co_await self->activate(tabId, true, bringsForward, viewer);
    });
  };

  // A person returning to a tab the assistant works in, which the person holds already, needs no seat.
  if (!core_.viewerIsAgent(viewer) && list && services_.agentHeldTabIds &&
      services_.agentHeldTabIds().contains(tabId) && list->tabsOwnedBy(viewer).contains(tabId)) {
    setFocus(viewer, tabId);
    queueActivation(true);
    return;
  }

  core_.claimIfFree(viewer);
  const auto tab = list ? list->tab(tabId) : nullptr;
  if (!core_.drives(viewer)) {
    const int64_t windowId = tab && tab->info ? tab->info->id : 0;
    const std::string driver = activeName();
    core_.log("activate da aba " + std::to_string(tabId) + " ignorado: " + core_.deviceName(viewer) +
              " não conduz o Mac · quem conduz é " + driver);
    core_.channel->send(viewer, sm::TabBusy{windowId, driver});
    return;
  }
  if (!tab) {
    core_.logRefused(viewer, "aba " + std::to_string(tabId) + " não existe · activate ignorado · aviso ao aparelho");
    core_.channel->send(viewer, sm::TabGone{tabId});
    return;
  }

  const bool wasActive = tab->isActive();
  const bool alreadyFocused = core_.viewerState.read([&](const std::map<ViewerId, Viewer>& roster) {
    auto it = roster.find(viewer);
    return it != roster.end() && it->second.focusedTab == tabId;
  });
  setFocus(viewer, tabId);
  // The tab this device already looks at only needs raising and its cursor.
  if (wasActive && alreadyFocused && tab->isStarted()) {
    raise(tab, std::string(forwardOnActivation), {}, false, viewer);
    if (auto showing = services_.showCursorOnly)
      core_.serial.enqueue([showing, tab]() -> Task<void> { co_await showing(tab); });
    return;
  }
  // Any other gets a full activation (quality, fit, keyframe), which raises
  // the window once and announces the tab only when the window is in front:
  // raised here instead, the window could still be behind when the device,
  // told of its tab, types.
  queueActivation(true);
}

// ---- Activation ------------------------------------------------------------------------------------

void TabFocus::requestKeyframe(Tab& tab) const {
  tab.keyframeCauses.with([](KeyframeCauses& k) { k = k.requesting(activationCause); });
  if (tab.video) tab.video->requestKeyframe();
}

TabFocus::Task<void> TabFocus::fit(const std::shared_ptr<Tab>& tab, const FitTarget& target, bool& kept) {
  kept = false;
  if (!services_.fitToArea || !tab->adapter || !tab->info) co_return;
  kept = co_await services_.fitToArea(tab, tab->adapter, tab->info->id, target.areaWidth, target.aspect,
                                      std::nullopt, false, target.base);
}

TabFocus::Task<void> TabFocus::activate(int64_t tabId, bool fitting, bool bringsForward,
                                        std::optional<ViewerId> askedBy) {
  auto* list = tabs();
  const auto tab = list ? list->tab(tabId) : nullptr;
  if (!tab) {
    core_.log("aba " + std::to_string(tabId) + " não existe");
    co_return;
  }
  if (services_.releaseUnwatched) co_await services_.releaseUnwatched(tabId);
  if (services_.reconcileDesktopShape) co_await services_.reconcileDesktopShape(tabId);
  if (services_.showCursorOnly) co_await services_.showCursorOnly(tab);

  std::optional<FitTarget> target;
  if (fitting && tab->adapter && tab->info && services_.activationFit) target = services_.activationFit(*tab);

  const auto state = tab->state.get();
  if (state.isActive && state.started) {
    bool kept = false;
    if (target) co_await fit(tab, *target, kept);
    if (services_.applyQuality) services_.applyQuality(*tab);
    requestKeyframe(*tab);
    if (bringsForward) co_await bringForward(tab, askedBy);
    if (services_.announce) services_.announce(tab, std::nullopt);
    if (services_.freshPicture) services_.freshPicture(tab);
    co_return;
  }
  co_await startOrRefit(tab, target, bringsForward, askedBy);
}

TabFocus::Task<void> TabFocus::startOrRefit(std::shared_ptr<Tab> tab, std::optional<FitTarget> target,
                                            bool bringsForward, std::optional<ViewerId> askedBy) {
  const bool started = tab->isStarted();
  if (services_.armBlackReturn) {
    // A started tab returns from its scene picture, whose placeholder widths
    // are not the window's; one that never ran returns from its last frame.
    if (started) {
      const auto scene = tab->scenePicture.exchange(std::nullopt);
      services_.armBlackReturn(*tab, scene, std::set<int64_t>(std::begin(placeholderWidths),
                                                              std::end(placeholderWidths)));
    } else {
      services_.armBlackReturn(*tab, tab->lastFrame.get(), {});
    }
  }
  tab->state.with([](Tab::State& s) { s.isActive = true; });
  if (services_.applyQuality) services_.applyQuality(*tab);
  requestKeyframe(*tab);
  if (services_.startStill) services_.startStill(tab);

  std::optional<PixelSize> size;
  bool keptSize = false;
  std::string error;
  if (!started) {
    if (services_.startDisplayWakingIfNeeded) {
      const auto result = co_await services_.startDisplayWakingIfNeeded(tab);
      if (result) {
        tab->state.with([](Tab::State& s) { s.started = true; });
        size = result.value();
      } else {
        error = result.failure().description();
      }
    } else {
      error = "a captura não pode começar";
    }
  } else {
    if (target) co_await fit(tab, *target, keptSize);
    if (!keptSize) {
      if (core_.trials.usesRealScreen && tab->id == EngineCore::displayTabId && services_.realScreenWidthChange)
        if (auto width = services_.realScreenWidthChange(*tab))
          tab->state.with([&](Tab::State& s) { s.nominalWidth = *width; });
      const auto width = services_.captureTarget ? services_.captureTarget(*tab) : std::nullopt;
      auto fps = services_.effectiveFps ? services_.effectiveFps(*tab) : std::nullopt;
      if (const auto cap = services_.fpsCap ? services_.fpsCap(*tab) : std::nullopt; cap && fps && *cap < *fps)
        fps = cap;
      if (tab->capturer && width && fps) {
        const auto result = co_await tab->capturer->reconfigure(static_cast<int>(*width), static_cast<int>(*fps));
        if (result) size = result.value();
        else error = result.failure().description();
      } else {
        error = "sem captura";
      }
    }
  }

  if (size || keptSize) {
    tab->state.with([&](Tab::State& s) {
      if (size) {
        s.fullWidth = size->width;
        s.fullHeight = size->height;
      }
      s.capturedScale = s.requestedScale;
    });
    if (services_.applyQuality) services_.applyQuality(*tab);
    tab->blackReturn.with([](BlackOnReturn& b) { b = b.renewing(HostClock::now()); });
  } else {
    core_.log("erro ao ativar a aba " + std::to_string(tab->id) + ": " + error);
    if (!tab->isStarted() && services_.keepWakingDisplay) services_.keepWakingDisplay(tab);
  }
  // Even a failed start shows the device the window and its last picture.
  if (bringsForward) co_await bringForward(tab, askedBy);
  if (services_.announce) services_.announce(tab, std::nullopt);
  if (services_.sendFreshJpeg) services_.sendFreshJpeg(tab, std::string(activationCause));
  // A capture that just began sends the window as it is; a running one may hold an older picture.
  if (started && services_.freshPicture) services_.freshPicture(tab);
}

// ---- Bringing a window forward ---------------------------------------------------------------------

std::string_view TabFocus::outcomeText(const ActiveWindowCheck& check) {
  switch (check.kind) {
    case ActiveWindowCheck::Kind::madeMain:
      return check.took ? "virou a janela principal do app" : "não virou a janela principal do app";
    case ActiveWindowCheck::Kind::broughtForward:
      if (!check.took) return "trouxe à frente: não · o sistema recusou";
      return check.isMain ? "trouxe à frente: sim" : "trouxe o app, mas outra janela dele é a principal";
    case ActiveWindowCheck::Kind::alreadyActive:
      return "já estava na frente";
    case ActiveWindowCheck::Kind::panelHasFocus:
      return "um painel do app tem o foco";
  }
  return "";
}

void TabFocus::bringTabForward(const std::shared_ptr<Tab>& tab, std::string cause, std::function<void()> done) {
  raise(tab, std::move(cause), [done = std::move(done)](const ActiveWindowCheck*) {
    if (done) done();
  });
}

// Which prompts come forward, and whether they take the keyboard; a window that is no prompt has no step.
PromptFront::Step TabFocus::frontStep(const Tab& tab) {
  return tab.isPrompt ? PromptFront::step(tab.promptKind, tab.basePid.has_value()) : PromptFront::Step::none;
}

bool TabFocus::raises(const std::shared_ptr<Tab>& tab) const {
  if (!tab || !tab->info || !services_.windowInput) return false;
  const bool forTests = services_.adaptedForTests && services_.adaptedForTests().contains(tab->id);
  return tab->adapter || frontStep(*tab) != PromptFront::Step::none || forTests;
}

void TabFocus::raise(const std::shared_ptr<Tab>& tab, std::string cause,
                     std::function<void(const ActiveWindowCheck*)> done, bool quietWhenFront,
                     std::optional<ViewerId> repeatedBy) {
  auto finish = [&] {
    if (done) done(nullptr);
  };
  if (!raises(tab)) return finish();
  const auto step = frontStep(*tab);
  auto input = services_.windowInput;

  std::string before(noFrontmost);
  if (services_.frontmostApp)
    if (auto front = services_.frontmostApp())
      before = services_.appLabel ? services_.appLabel(front->pid, front->bundleId) : "pid " + std::to_string(front->pid);
  const auto startedAt = HostClock::now();
  const bool tool = step == PromptFront::Step::raiseOnly;
  const std::string head = "frente · aba " + std::to_string(tab->id) + " '" + tab->info->app + "' " + cause +
                           (tool ? " · ferramenta, o foco fica na janela de baixo" : "") + " · antes: " + before +
                           " · ";
  std::weak_ptr<TabFocus> weak = weak_from_this();
  auto report = [weak, head, startedAt, quietWhenFront, repeatedBy, done = std::move(done)](ActiveWindowCheck check) {
    const bool unchanged = check.kind == ActiveWindowCheck::Kind::alreadyActive;
    if (auto self = weak.lock(); self && !(quietWhenFront && unchanged)) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(HostClock::now() - startedAt).count();
      const auto line = head + std::string(outcomeText(check)) + " · " + std::to_string(ms) + " ms";
      if (unchanged && repeatedBy)
        self->core_.logRepeated(*repeatedBy, line);
      else
        self->core_.log(line);
    }
    if (done) done(&check);
  };
  if (step != PromptFront::Step::none) {
    input->makeKey(tab->info->pid, tab->info->id, step == PromptFront::Step::focus, std::move(report));
  } else {
    input->makeActive(tab->info->pid, tab->info->id, std::move(report));
  }
}

bool TabFocus::holdsKeyboard(const ActiveWindowCheck& check) {
  switch (check.kind) {
    case ActiveWindowCheck::Kind::madeMain: return check.took;
    case ActiveWindowCheck::Kind::broughtForward: return check.took && check.isMain;
    case ActiveWindowCheck::Kind::alreadyActive:
    case ActiveWindowCheck::Kind::panelHasFocus: return true;
  }
  return false;
}

std::string TabFocus::notFrontText(const Tab& tab, std::string_view consequence) {
  const std::string app = tab.info ? tab.info->app : std::string(Tab::noWindowApp);
  return std::string(notFrontCode) + ": the window of '" + app + "' (tab " + std::to_string(tab.id) +
         ") did not come to the front of the Mac; " + std::string(consequence) +
         ". Bring the tab forward and try again";
}

void TabFocus::tellNotFront(ViewerId viewer, const Tab& tab, std::string_view consequence) const {
  const auto text = notFrontText(tab, consequence);
  core_.log("aba " + std::to_string(tab.id) + " não veio à frente · aviso a " + core_.deviceName(viewer));
  core_.channel->send(viewer, sm::Error{text});
}

// The device that asked sees the tab announced only once its window is in
// front, so what it sends next lands there; a window that did not come is
// said before the announcement.
TabFocus::Task<void> TabFocus::bringForward(std::shared_ptr<Tab> tab, std::optional<ViewerId> askedBy) {
  if (!askedBy) {
    bringTabForward(tab, std::string(forwardOnActivation));
    co_return;
  }
  auto outcome = std::make_shared<tfd::RaiseOutcome>();
  raise(tab, std::string(forwardOnActivation), [outcome](const ActiveWindowCheck* check) { outcome->give(check); });
  if (!co_await tfd::awaitOutcome(outcome, frontWait)) co_return;
  if (const auto check = outcome->check.get(); check && !holdsKeyboard(*check))
    tellNotFront(*askedBy, *tab, "input sent for it would reach another window");
}

void TabFocus::holdInputUntilFront(InputInjector& input, const std::shared_ptr<Tab>& tab, ViewerId viewer) {
  // A window the host never raises (not adapted) takes the keys where they go.
  if (!raises(tab)) return;
  auto outcome = std::make_shared<tfd::RaiseOutcome>();
  std::weak_ptr<TabFocus> weak = weak_from_this();
  auto refused = [weak, viewer, tab] {
    if (auto self = weak.lock()) self->tellNotFront(viewer, *tab, "nothing was typed");
  };
  input.hold([outcome, line = input.weak_from_this(), owner = InputInjector::currentOwner(), refused] {
    return tfd::keysWait(outcome, line, owner, refused);
  });
  // Each key asks; only a window that had to come forward, or did not, is logged.
  raise(tab, std::string(forwardForKeys), [outcome](const ActiveWindowCheck* check) { outcome->give(check); }, true);
}

TabFocus::Task<void> TabFocus::bringFocusedTabForward(ViewerId viewer) {
  const auto tab = services_.focusedTab ? services_.focusedTab(viewer) : nullptr;
  if (!tab || !tab->adapter) co_return;
  const auto front = services_.frontmostApp ? services_.frontmostApp() : std::nullopt;
  if (front && front->pid == tab->adapter->processId()) co_return;
  if (services_.raise) services_.raise(*tab->adapter);
  core_.log("clipboard · aba " + std::to_string(tab->id) + " trazida para a frente antes da tecla");
  co_await after(raiseSettle);
}

}  // namespace corvane
