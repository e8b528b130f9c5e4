// The Mac's tab list on the device: which tab is in front, telling the host
// which tab this viewer looks at, pushing it again while no frame of that tab
// arrives, and getting the same tab back after a reconnect.
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cmath>

#include "TethraKit/Client/MirrorClientDispatch.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Tabs/FrontTabChoice.h"

namespace tethra {

namespace json = boost::json;

namespace {

const MirrorTab* findTab(const std::vector<MirrorTab>& tabs, int64_t id) {
  auto it = std::find_if(tabs.begin(), tabs.end(), [&](const MirrorTab& t) { return t.id == id; });
  return it == tabs.end() ? nullptr : &*it;
}

std::set<int64_t> idsOf(const json::object& m, std::string_view key) {
  return hm::intSetAt(m, key).value_or(std::set<int64_t>{});
}

// Whether the ids under `key` read as exactly `now`, so that storing them
// would change nothing; false when unsure (a long list), and the caller reads
// them anew. Spares building a set per tab list for the same windows.
bool sameIdsAt(const json::object& m, std::string_view key, const std::set<int64_t>& now) {
  const auto* a = hm::arrayAt(m, key);
  if (!a) return now.empty();
  if (a->size() != now.size() || a->size() > 16) return false;
  for (std::size_t i = 0; i < a->size(); ++i) {
    auto id = hm::integer((*a)[i]);
    if (!id || !now.count(*id)) return false;
    // As many entries as ids, all known: a repeat would leave one id out.
    for (std::size_t j = 0; j < i; ++j)
      if (hm::integer((*a)[j]) == id) return false;
  }
  return true;
}

}  // namespace

void MirrorClient::receiveTabs(const json::object& m) {
  const int64_t awaited = reactivating_.get();
  if (awaited == -1) {
    applyTabs(m);
    return;
  }
  auto items = m.find("items");
  auto listed = MirrorTab::list(items == m.end() ? nullptr : &items->value());
  if (!findTab(listed, awaited)) {
    // Only the newest list waits: an older one says nothing the newer does not.
    deferredTabs_ = m;
    return;
  }
  log("aba " + std::to_string(awaited) + " voltou");
  returningTab_ = ReturningTab::starting(awaited, corvane::SleepCountingClock::now());
  reactivating_ = -1;
  reactivationDeadline_.cancel();
  reactivationTimeout_ = std::nullopt;
  deferredTabs_ = std::nullopt;
  needsAdoptAfterClose_ = true;
  reconnectGeneration_ = reconnectGeneration_.get() + 1;
  applyTabs(m);
}

void MirrorClient::applyTabs(const json::object& m) {
  const int64_t hostActive = hm::intAt(m, "active").value_or(MirrorTab::noActiveTab);
  auto items = m.find("items");
  auto listed = MirrorTab::list(items == m.end() ? nullptr : &items->value());

  FrontTabState state;
  state.active = activeTabId_.get();
  state.tabs = &tabs_.get();
  state.returning = returningTab_;
  state.setAsideWindowIds = setAsideWindowIds_;
  state.adoptionHold = adoptionHold_;
  state.keepsChosenActive = keepsChosenActive_;
  state.chosenActive = chosenActive_;
  state.chosenWindow = chosenWindow_;
  state.yielded = yieldedTabs_;
  state.bouncing = &bouncingApps_.get();
  state.apps = &apps_.get();
  state.installed = &installedApps_.get();
  state.now = corvane::SleepCountingClock::now();
  auto choice = FrontTabChoice::choose(state, hostActive, std::move(listed));
  // The tabs new to the list, read while the state still points at the old
  // list: every store below may announce, and an observer may change the lists.
  Tabs arrived;
  for (const auto& tab : choice.tabs)
    if (!findTab(*state.tabs, tab.id)) arrived.push_back(tab);
  state.tabs = nullptr;
  state.bouncing = nullptr;
  state.apps = state.installed = nullptr;

  if (choice.step.hold)
    log("lista do Mac nomeia a aba " + std::to_string(hostActive) + " · fica a aba " +
        std::to_string(choice.step.active) + ", que está voltando");
  returningTab_ = choice.step.hold;

  if (!sameIdsAt(m, "mirrored", mirroredWindowIds_.get())) mirroredWindowIds_ = idsOf(m, "mirrored");
  if (!sameIdsAt(m, "rodazi", rodaziWindowIds_.get())) rodaziWindowIds_ = idsOf(m, "rodazi");
  if (const MirrorTab* driven = findTab(choice.tabs, choice.step.active))
    drivesMac_ = !(driven->isForeign() || driven->isControlledByRodazi() ||
                   rodaziWindowIds_.get().count(driven->windowId));

  if (choice.yieldsFront)
    log("dock · o Mac nomeia a aba " + std::to_string(choice.candidate) + " · a frente fica na " +
        std::to_string(choice.front) + ", pedida por último");
  yieldedTabs_ = choice.yielded;

  const int64_t old = state.active;
  const int64_t front = choice.front;
  tabs_ = std::move(choice.tabs);

  settleArrivals(arrived, front,
                 choice.newlyYielded ? std::optional<int64_t>(choice.candidate) : std::nullopt);

  if (chosenWindow_)
    if (const MirrorTab* atFront = findTab(tabs_.get(), front); atFront && atFront->windowId == *chosenWindow_)
      chosenWindow_ = std::nullopt;

  auto survives = [&](int64_t id) {
    if (findTab(tabs_.get(), id)) return true;
    const auto& windows = agentWindows_.get();
    return std::any_of(windows.begin(), windows.end(), [&](const AgentWindow& w) { return w.tab == id; });
  };
  if (!agentPointers_.get().empty()) {
    auto pointers = agentPointers_.get();
    std::erase_if(pointers, [&](const auto& entry) { return !survives(entry.first); });
    agentPointers_ = std::move(pointers);
  }
  activeTabId_ = front;
  if (front != old) {
    precisionOffer_ = std::nullopt;
    precisionAnalysis_ = std::nullopt;
    Dispatch::clearTextCaret(*this);
  }
  {
    // Copied only when a still goes: keeping them all would store an equal map.
    const auto& stills = thumbnails_.get();
    auto gone = [&](const auto& entry) { return !survives(entry.first); };
    if (std::any_of(stills.begin(), stills.end(), gone)) {
      auto kept = stills;
      std::erase_if(kept, gone);
      thumbnails_ = std::move(kept);
    }
  }
  if (front == old && !needsAdoptAfterClose_.get()) return;
  needsAdoptAfterClose_ = false;
  adoptActiveTab(front);
}

void MirrorClient::activateTab(int64_t id) {
  if (!yieldedTabs_.empty() && id != activeTabId_.get()) {
    std::string ids;
    for (auto y : yieldedTabs_) ids += (ids.empty() ? "" : ", ") + std::to_string(y);
    log("dock · aba " + std::to_string(id) + " escolhida · esquece as abas cedidas [" + ids + "]");
    yieldedTabs_.clear();
  }
  log("activate tab=" + std::to_string(id));
  lastActivateAt_ = corvane::HostClock::now();
  chosenActive_ = id;
  send(json::object{{"type", "tab"}, {"action", "activate"}, {"tabId", id}});
}

void MirrorClient::adoptActiveTab(int64_t id) {
  const MirrorTab* tab = findTab(tabs_.get(), id);
  if (!tab || !tab->isFloatingPrompt()) lastPlainActive_ = id;
  setExpectedTab(id);
  if (rendererReset_) rendererReset_();
  videoSize_ = VideoPixelSize{};
  displayFrameArrived_ = false;
  {
    const auto& stills = thumbnails_.get();
    auto still = stills.find(id);
    frame_ = still == stills.end() ? KitImage{} : still->second;
  }
  if (id == MirrorTab::noActiveTab) {
    isAwaitingActiveFrame_ = false;
    awaitingWatchdog_.cancel();
    return;
  }
  isAwaitingActiveFrame_ = true;
  log("aguardando quadro da aba ativa " + std::to_string(id));
  // An app that names the tab it acts on activates it itself: the front the
  // Mac lists is then only read, never raised on the Mac again.
  if (!holdsAutoActivation_) activateTab(id);
  requestKeyframe();
  startAwaitingWatchdog();
}

void MirrorClient::startAwaitingWatchdog() {
  awaitingWatchdog_.cancel();
  awaitingWatchdog_ = corvane::schedule(main_.get_executor(), watchdogInterval, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->watchdogCheck(0);
  });
}

void MirrorClient::watchdogCheck(int attempt) {
  if (!isAwaitingActiveFrame_.get() || videoPaused_.get() || holdsAutoActivation_) return;
  const int64_t expected = expectedTab();
  log("watchdog · reafirmando aba " + std::to_string(expected));
  if (expected != MirrorTab::noActiveTab) activateTab(expected);
  requestKeyframe();
  if (attempt + 1 >= watchdogAttempts) return;
  awaitingWatchdog_ = corvane::schedule(main_.get_executor(), watchdogInterval, [weak = weak_from_this(), attempt] {
    if (auto self = weak.lock()) self->watchdogCheck(attempt + 1);
  });
}

void MirrorClient::activeFrameArrived() {
  if (!isAwaitingActiveFrame_.get()) return;
  isAwaitingActiveFrame_ = false;
  awaitingWatchdog_.cancel();
}

void MirrorClient::armReactivation(int64_t tab) {
  if (holdsAutoActivation_) return;
  log("reativando aba " + std::to_string(tab) + " após reconectar");
  activateTab(tab);
  reactivationDeadline_.cancel();
  reactivationTimeout_ = corvane::HostClock::now() + reactivationLimit;
  reactivationDeadline_ =
      corvane::schedule(main_.get_executor(), reactivationLimit, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
          self->reactivationTimeout_ = std::nullopt;
          self->giveUpReactivation();
        }
      });
}

void MirrorClient::giveUpReactivation() {
  const int64_t awaited = reactivating_.get();
  if (awaited == -1) return;
  log("aba " + std::to_string(awaited) + " não voltou · lista do Mac vale");
  reactivating_ = -1;
  reactivationDeadline_.cancel();
  reactivationTimeout_ = std::nullopt;
  if (auto held = deferredTabs_.get()) {
    deferredTabs_ = std::nullopt;
    applyTabs(*held);
  }
}

void MirrorClient::Dispatch::giveUpReactivation(C& c) { c.giveUpReactivation(); }

// ---- opening, claiming and closing ---------------------------------------------

std::optional<json::object> MirrorClient::areaFields() const {
  const auto& area = visibleAreaPixels_.get();
  // A side that is not a finite number cannot be made whole: it counts as no area.
  if (!std::isfinite(area.width) || !std::isfinite(area.height)) return std::nullopt;
  if (!(area.width > 0 && area.height > 0)) return std::nullopt;
  if (area.width >= 9.0e15 || area.height >= 9.0e15) return std::nullopt;
  return json::object{{"width", int64_t(area.width)}, {"height", int64_t(area.height)}};
}

void MirrorClient::openTab(int64_t windowId, bool adapt, bool takeover, std::optional<int64_t> scale) {
  openedAt_ = corvane::HostClock::now();
  chosenWindow_ = windowId;
  auto fields = areaFields();
  log("openTab windowId=" + std::to_string(windowId) + " adapt=" + (adapt ? "true" : "false") +
      " área=" + (fields ? "ok" : "AUSENTE"));
  json::object message{{"type", "tab"}, {"action", "open"}, {"windowId", windowId}, {"adapt", adapt}};
  if (takeover) message["takeover"] = true;
  if (scale) message["scale"] = MirrorTab::sentScale(*scale, hostScaleBase_.get().has_value());
  if (fields)
    for (auto& [k, v] : *fields) message[k] = v;
  send(message);
}

void MirrorClient::claimTab(int64_t id) {
  log("claim tab=" + std::to_string(id));
  send(json::object{{"type", "tab"}, {"action", "claim"}, {"tabId", id}});
}

void MirrorClient::closeWindow(int64_t windowId) {
  send(json::object{{"type", "window"}, {"action", "close"}, {"windowId", windowId}});
}

void MirrorClient::closeTab(int64_t id, bool activatingNeighbor) {
  send(json::object{{"type", "tab"}, {"action", "close"}, {"tabId", id}});
  auto closure = TabClosure::applying(id, tabs_.get(), activeTabId_.get());
  if (closure.tabs.size() == tabs_.get().size()) return;
  const int64_t old = activeTabId_.get();
  tabs_ = closure.tabs;
  if (thumbnails_.get().count(id)) thumbnails_.mutate([&](auto& t) { t.erase(id); });
  if (!activatingNeighbor) {
    if (id != old) return;
    activeTabId_ = MirrorTab::noActiveTab;
    adoptActiveTab(MirrorTab::noActiveTab);
    return;
  }
  activeTabId_ = closure.active;
  if (closure.active == old) return;
  if (closure.active >= 0) activateTab(closure.active);
  needsAdoptAfterClose_ = true;
  adoptActiveTab(closure.active);
}

void MirrorClient::closeFloatingPrompt(int64_t id, std::optional<int64_t> returningTo) {
  log("flutuante · fechar aba " + std::to_string(id) + " no Mac" +
      (returningTo ? " · volta à aba " + std::to_string(*returningTo) : std::string()));
  send(json::object{{"type", "tab"}, {"action", "close"}, {"tabId", id}});
  if (!returningTo) return;
  auto closure = FloatingExit::closing(id, *returningTo, tabs_.get(), activeTabId_.get());
  tabs_ = std::move(closure.tabs);
  if (thumbnails_.get().count(id)) thumbnails_.mutate([&](auto& t) { t.erase(id); });
  settleAfterFloating(closure.active);
}

void MirrorClient::leaveFloatingTab(std::optional<int64_t> returningTo, std::optional<int64_t> front) {
  auto target = FloatingExit::target(activeTabId_.get(), returningTo, front, tabs_.get());
  if (!target) return;
  // The active tab may be the prompt tab itself or one already gone from the list; an answer of -1
  // (nowhere to land) is named like any other tab, so the line reads the same in every case.
  log("flutuante saiu · a aba prompt " + std::to_string(activeTabId_.get()) + " não fica na frente · volta à aba " +
      std::to_string(*target));
  settleAfterFloating(*target);
}

void MirrorClient::settleAfterFloating(int64_t target) {
  if (target == activeTabId_.get()) return;
  returningTab_ = ReturningTab::starting(target, corvane::SleepCountingClock::now());
  activeTabId_ = target;
  adoptActiveTab(target);
}

const MirrorTab* MirrorClient::activeTab() const { return findTab(tabs_.get(), activeTabId_.get()); }
bool MirrorClient::isAdapted() const {
  const MirrorTab* tab = activeTab();
  return tab && tab->adapted;
}
bool MirrorClient::isPrecisionLabActive() const {
  const MirrorTab* tab = activeTab();
  return tab && tab->title == "Precision Zoom Lab";
}

// ---- scale, zoom, viewport and lists ---------------------------------------------

int64_t MirrorClient::setTabScale(int64_t tab, int64_t scale) {
  const int64_t seq = viewportSeq_.get() + 1;
  viewportSeq_ = seq;
  send(json::object{{"type", "tab"},
                    {"action", "scale"},
                    {"tabId", tab},
                    {"scale", MirrorTab::sentScale(scale, hostScaleBase_.get().has_value())},
                    {"seq", seq}});
  return seq;
}

void MirrorClient::setTabZoom(int64_t tab, int64_t steps) {
  send(json::object{{"type", "tab"}, {"action", "zoom"}, {"tabId", tab}, {"steps", steps}});
}

void MirrorClient::resetTabZoom(int64_t tab) {
  send(json::object{{"type", "tab"}, {"action", "zoom"}, {"tabId", tab}, {"reset", true}});
}

namespace {
std::string wholeText(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
  if (v >= 9.0e18 || v <= -9.0e18) return v > 0 ? "inf" : "-inf";
  return std::to_string(int64_t(v));
}
}  // namespace

// The first viewport of a new link: the area the device's view has now, as
// sequence 0, so the Mac fits the tab before the first numbered viewport.
void MirrorClient::primeViewport() {
  auto fields = areaFields();
  if (!fields) {
    const auto& area = visibleAreaPixels_.get();
    log("prime IGNORADO · área " + wholeText(area.width) + "x" + wholeText(area.height));
    return;
  }
  log("prime · " + json::serialize(*fields));
  json::object message{{"type", "viewport"}, {"seq", 0}};
  for (auto& [k, v] : *fields) message[k] = v;
  send(message);
}

std::optional<int64_t> MirrorClient::sendViewport() {
  auto fields = areaFields();
  if (!fields) {
    const auto& area = visibleAreaPixels_.get();
    log("viewport IGNORADO · área " + wholeText(area.width) + "x" + wholeText(area.height));
    return std::nullopt;
  }
  const int64_t seq = viewportSeq_.get() + 1;
  viewportSeq_ = seq;
  log("viewport seq=" + std::to_string(seq) + " · " + json::serialize(*fields));
  json::object message{{"type", "viewport"}, {"seq", seq}};
  for (auto& [k, v] : *fields) message[k] = v;
  send(message);
  return seq;
}

void MirrorClient::sendBare(std::string_view type) { send(json::object{{"type", type}}); }

void MirrorClient::requestWindows() { sendBare("list_windows"); }

void MirrorClient::requestApps() {
  json::array have;
  for (const auto& [key, icon] : iconCache_.get()) have.emplace_back(key);
  json::object message{{"type", "list_apps"}, {"have", std::move(have)}};
  if (const auto& look = iconsAppearance_.get()) message["appearance"] = *look;
  send(message);
}

}  // namespace tethra
