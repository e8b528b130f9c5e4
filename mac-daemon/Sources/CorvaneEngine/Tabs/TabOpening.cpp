// Opening a Mac window as a tab: an existing tab is handed over or reported
// busy; a cancelled, floating or host-owned window is refused before anything
// moves; a missing window is brought back while input is live and looked up
// again; a found window is fitted onto a parking spot or captured where it is;
// the tab joins the list only once its capture runs. Every failure is
// answered to the requesting viewer by one rule (`tellOpenFailed`).
#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <cmath>
#include <exception>
#include <span>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Policies/AppReopen.h"
#include "CorvaneCore/Policies/FitTarget.h"
#include "CorvaneCore/Policies/OpenSteps.h"
#include "CorvaneCore/Services/OwnApps.h"
#include "CorvaneCore/Policies/TabPanelRule.h"
#include "CorvaneCore/Policies/ViewportGeometry.h"
#include "CorvaneCore/Policies/VirtualLayout.h"
#include "CorvaneEngine/Capture/JpegEncoder.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/StillRefresher.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"

namespace corvane {

namespace tab_opening {

bool listsWindow(const std::vector<WindowInfo>& list, int64_t id) {
  return std::any_of(list.begin(), list.end(), [&](const WindowInfo& w) { return w.id == id; });
}

std::string wholeNumber(double v) { return std::to_string(static_cast<int64_t>(std::trunc(v))); }

std::string kindWord(WindowKind kind) {
  switch (kind.value) {
    case WindowKind::dialog:
      return "diálogo";
    case WindowKind::tool:
      return "ferramenta";
    default:
      return "aba";
  }
}

}  // namespace tab_opening

struct WindowTabs::Found {
  WindowInfo info;
  std::vector<WindowInfo> cached;
  int64_t captureWidth = 0;
  OpenSteps steps;
};

struct WindowTabs::Start {
  std::shared_ptr<WindowAdapter> adapter;
  std::optional<ParkingSpot> spot;
  int64_t slot = 0;
  int64_t captureWidth = 0;
  bool virtualUnavailable = false;
};

std::vector<ViewerId> WindowTabs::ownerList(const OpenRequest& request) const {
  if (!request.owners.empty()) return request.owners;
  if (request.forViewer) return {*request.forViewer};
  return {};
}

std::optional<ViewerId> WindowTabs::baseViewer(const OpenRequest& request) const {
  if (request.forViewer) return request.forViewer;
  if (!request.owners.empty()) return request.owners.front();
  return std::nullopt;
}

// ---- Answers and refusals ------------------------------------------------------------------

void WindowTabs::tellOpenFailed(std::optional<ViewerId> viewer, const std::optional<std::string>& requestId,
                                std::optional<std::string> bundleId, std::optional<int64_t> windowId,
                                std::string reason) {
  if (!viewer) return;
  // The assistant's own requests without an id are not answered.
  if (!requestId && core_.viewerIsAgent(*viewer)) return;
  sm::OpenFailed answer;
  answer.requestId = requestId.value_or("");
  answer.reason = std::move(reason);
  answer.bundleId = std::move(bundleId);
  answer.windowId = windowId;
  core_.channel->send(*viewer, answer);
}

bool WindowTabs::openCancelled(int64_t windowId, std::optional<ViewerId> by, std::string_view at) {
  if (!by) return false;
  const auto key = CancelledLaunches::openKey(windowId, *by);
  const auto now = HostClock::now();
  const bool cancelled = cancelledOpens.with([&](CancelledLaunches& marks) {
    auto consumed = marks.consuming(key, now);
    marks = std::move(consumed.rest);
    return consumed.cancelled;
  });
  if (cancelled)
    core_.log("abertura da janela " + std::to_string(windowId) + " cancelada antes " + std::string(at) +
              " · nada foi movido");
  return cancelled;
}

bool WindowTabs::refusesAsFloating(int64_t windowId, std::optional<ViewerId> forViewer,
                                   const std::vector<ViewerId>& owners, const std::optional<std::string>& requestId) {
  const auto& o = opening();
  const auto verdict = o.verdict ? o.verdict(windowId) : std::nullopt;
  if (!verdict) return false;
  if (!TabPanelRule::floats(verdict->layer, verdict->frame, verdict->kind)) return false;
  if (core_.conductorIsAgent()) return false;
  const std::vector<ViewerId> askers = forViewer ? std::vector<ViewerId>{*forViewer} : owners;
  for (ViewerId asker : askers)
    if (core_.viewerIsAgent(asker)) return false;
  if (!hasAppTab(verdict->pid)) return false;
  core_.log("janela " + std::to_string(windowId) + " · " + tab_opening::kindWord(verdict->kind) +
            " sobre a aba do app · não abre aba (flutuante)");
  tellOpenFailed(forViewer, requestId, std::nullopt, windowId, std::string(floatingReason));
  return true;
}

bool WindowTabs::refusesAsHostWindow(int64_t windowId, std::optional<ViewerId> forViewer,
                                     const std::optional<std::string>& requestId) {
  const auto& o = opening();
  const auto owner = o.appForWindow ? o.appForWindow(windowId) : std::nullopt;
  if (!owner) return false;
  const auto hostPid = o.hostPid ? o.hostPid() : std::nullopt;
  const auto& hidden = OwnApps::hiddenOwners();
  const bool hiddenOwner = owner->name && hidden.contains(*owner->name);
  const bool hosts = (hostPid && owner->pid == *hostPid) || OwnApps::isOwn(owner->bundleId) || hiddenOwner;
  if (!hosts) return false;
  // The viewer's own precision lab is shown on purpose.
  if (forViewer && o.precisionLabWindow && o.precisionLabWindow(*forViewer) == windowId) return false;
  const std::string app = owner->name.value_or("processo");
  core_.log("janela " + std::to_string(windowId) + " de '" + app + "' não pode ser espelhada");
  tellOpenFailed(forViewer, requestId, std::nullopt, windowId, std::string(notShownReason));
  return true;
}

// ---- Opening ------------------------------------------------------------------------------------

boost::asio::awaitable<void> WindowTabs::openTab(OpenRequest request) {
  auto self = shared_from_this();
  const auto& o = opening();
  OpenSteps steps(HostClock::now());
  const auto viewer = request.forViewer;
  const auto windowId = request.windowId;

  auto focusAndActivate = [&](int64_t tabId) -> boost::asio::awaitable<void> {
    if (viewer && o.setFocus) o.setFocus(*viewer, tabId);
    if (o.activate) co_await o.activate(tabId, true, true);
  };

  // A window that already has a tab.
  std::shared_ptr<Tab> existing;
  for (const auto& t : tabs())
    if (t->info && t->info->id == windowId) {
      existing = t;
      break;
    }
  if (existing) {
    const auto app = existing->info->app;
    if (!viewer) {
      if (o.activate) co_await o.activate(existing->id, true, true);
      co_return;
    }
    const auto held = ownership.read([&](const TabOwnership<ViewerId>& own) { return own.holders(existing->id); });
    if (held.contains(*viewer)) {
      co_await focusAndActivate(existing->id);
      co_return;
    }
    if (held.empty()) {
      core_.log("aba '" + app + "' estava sem dono · adotada por " + core_.deviceName(*viewer));
      // The adopter's focus claims it, which also takes it out of the parked record.
      co_await focusAndActivate(existing->id);
      co_return;
    }
    if (request.takeover) {
      const auto former =
          ownership.with([&](TabOwnership<ViewerId>& own) { return own.transfer(existing->id, *viewer); });
      core_.viewerState.with([&](std::map<ViewerId, Viewer>& roster) {
        for (ViewerId f : former) {
          auto it = roster.find(f);
          if (f != *viewer && it != roster.end() && it->second.focusedTab == existing->id)
            it->second.focusedTab.reset();
        }
      });
      core_.log("aba '" + app + "' trazida para " + core_.deviceName(*viewer));
      broadcastSnapshot();
      co_await focusAndActivate(existing->id);
      co_return;
    }
    std::optional<std::string> shown;
    for (ViewerId h : held)
      if (auto name = core_.channel->deviceName(h); name && !shown) shown = *name;
    const std::string device = shown.value_or(std::string(otherDevice));
    core_.log("aba '" + app + "' está com " + device + " · perguntando");
    core_.channel->send(*viewer, sm::TabBusy{windowId, device});
    co_return;
  }

  if (openCancelled(windowId, viewer, startStep)) co_return;
  // Before anything is restored, reopened or captured.
  if (refusesAsHostWindow(windowId, viewer, request.requestId)) co_return;
  if (refusesAsFloating(windowId, viewer, request.owners, request.requestId)) co_return;

  // Bring a missing window back.
  auto list = windowCache.get();
  const bool live = !o.inputLive || o.inputLive();
  if (!tab_opening::listsWindow(list, windowId) && live) {
    const auto owner = o.appForWindow ? o.appForWindow(windowId) : std::nullopt;
    if (owner && AppReopen::isSystemBundle(owner->bundlePath)) {
      core_.log("'" + owner->name.value_or("processo") + "' é do sistema · não restauro nem reabro");
    } else if (o.restoreMinimizedWindow && o.restoreMinimizedWindow(windowId)) {
      core_.log("janela " + std::to_string(windowId) + " estava minimizada · restaurando");
      co_await after(restoreWait);
    } else if (owner) {
      if (o.reopens && o.reopens(*owner)) {
        core_.log("'" + owner->name.value_or("app") + "' está sem janela viva · reabrindo");
        if (o.reopenApp) co_await o.reopenApp(*owner);
        co_await after(reopenWait);
      } else {
        core_.log("'" + owner->name.value_or("processo") + "' está sem janela viva · não é app · não reabro");
      }
    }
  }

  // Find the window: at most five fresh listings, the first at once.
  for (int fresh = 0; fresh < freshListings && !tab_opening::listsWindow(list, windowId); ++fresh) {
    if (fresh > 0) co_await after(listingGap);
    list.clear();
    if (lister_) {
      try {
        auto listing = co_await lister_->listWindows();
        if (listing.ok()) list = listing.value();
      } catch (const std::exception&) {
        // A broken listing counts as an empty one.
      }
    }
  }
  const auto it = std::find_if(list.begin(), list.end(), [&](const WindowInfo& w) { return w.id == windowId; });
  if (it == list.end()) {
    core_.log("janela " + std::to_string(windowId) + " não encontrada");
    tellOpenFailed(viewer, request.requestId, std::nullopt, windowId,
                   "window " + std::to_string(windowId) + " is not on the Mac any more");
    co_return;
  }

  Found found;
  found.info = *it;
  found.cached = windowCache.get();
  found.steps = steps;
  found.captureWidth = o.captureWidth ? o.captureWidth(static_cast<double>(found.info.width), std::nullopt)
                                      : (found.info.width * 2) & ~int64_t{1};
  if (request.adapt) {
    co_await fitWindow(std::move(request), std::move(found));
    co_return;
  }
  const auto owners = ownerList(request);
  const bool forAgent = std::any_of(owners.begin(), owners.end(), [&](ViewerId v) { return core_.viewerIsAgent(v); });
  if (o.windowInputAvailable && o.windowInputAvailable() && forAgent) {
    co_await placeAgentWindow(std::move(request), std::move(found));
    co_return;
  }
  Start start;
  start.captureWidth = found.captureWidth;
  co_await startTab(std::move(request), std::move(found), std::move(start));
}

// ---- Fitting ----------------------------------------------------------------------------------------

boost::asio::awaitable<void> WindowTabs::fitWindow(OpenRequest request, Found found) {
  auto self = shared_from_this();
  const auto& o = opening();
  const auto base = baseViewer(request);
  const auto& info = found.info;

  const WindowPlace place = o.windowPlace ? o.windowPlace(base) : WindowPlace{WindowPlace::virtualDisplay};
  const std::optional<ParkingSpot> spot = o.parkingSpot ? co_await o.parkingSpot(place) : std::nullopt;
  if (!spot) {
    tellOpenFailed(request.forViewer, request.requestId, std::nullopt, info.id, std::string(noRoomReason));
    co_return;
  }
  found.steps.display = HostClock::now();
  if (openCancelled(info.id, request.forViewer, moveStep)) {
    if (o.destroyVirtualDisplayIfUnused) o.destroyVirtualDisplayIfUnused(false);
    co_return;
  }

  auto adapter = o.makeAdapter ? o.makeAdapter() : std::make_shared<WindowAdapter>();
  {
    std::weak_ptr<WindowTabs> weak = weak_from_this();
    adapter->onLog = [weak](const std::string& line) {
      if (auto tabs = weak.lock()) tabs->core_.log(line);
    };
  }
  const auto used = o.adaptedSlots ? o.adaptedSlots(spot->place) : std::vector<int64_t>{};
  const int64_t slot = VirtualLayout::lowestFreeSlot(used);
  const double offset = static_cast<double>(std::clamp<int64_t>(slot, 0, maxOffsetSlot)) * slotOffset;
  const auto scaleBase = o.scaleBase ? o.scaleBase(base) : std::nullopt;

  platform::Rect bounds = spot->bounds;
  if (!scaleBase) bounds.height = std::min(bounds.height, unscaledHeightCap);
  const int64_t step = request.scale.value_or(defaultScaleStep);

  double targetWidth = 0;
  if (!scaleBase) {
    const double area = o.currentAreaWidth ? o.currentAreaWidth() : bounds.width;
    const double divisor = static_cast<double>(std::clamp<int64_t>(step, 1, 4));
    targetWidth = std::round(std::min(VirtualLayout::maxWindowWidth(bounds, slot), area / divisor));
  } else {
    targetWidth =
        ViewportGeometry::scaledWidth(static_cast<double>(*scaleBase), step, bounds, slot, request.aspect);
  }
  platform::Rect target;
  target.x = bounds.minX() + offset;
  target.y = bounds.minY() + offset;
  target.width = targetWidth;
  target.height = bounds.maxY() - target.y;
  if (request.aspect) target.height = std::min(target.height, std::round(targetWidth * *request.aspect));

  auto landed = co_await adapter->adapt(static_cast<int32_t>(info.pid), info.id, info.title,
                                        platform::Size{static_cast<double>(info.width),
                                                       static_cast<double>(info.height)},
                                        target, bounds);
  if (request.aspect && landed && std::abs(landed->width - targetWidth) > viewportTolerance) {
    if (auto again = co_await adapter->applyViewport(*request.aspect)) landed = again;
  }
  if (landed && scaleBase && o.noteWidthLimits) {
    auto learning = o.noteWidthLimits(adapter, info, targetWidth, landed->width, *scaleBase);
    co_await std::move(learning);
  }
  found.steps.placed = HostClock::now();

  Start start;
  start.adapter = adapter;
  start.spot = spot;
  start.slot = slot;
  start.virtualUnavailable = place == WindowPlace::virtualDisplay && spot->place == WindowPlace::realScreen;
  if (!landed) {
    core_.log("'" + info.app + "' janela AX não encontrada");
    start.captureWidth = o.captureWidth ? o.captureWidth(bounds.width, std::nullopt)
                                        : static_cast<int64_t>(bounds.width) & ~int64_t{1};
    co_await after(unfoundWait);
    co_await startTab(std::move(request), std::move(found), std::move(start));
    co_return;
  }
  if (o.rememberAdapted) o.rememberAdapted(*adapter, info.id, info.pid);
  core_.log("'" + info.app + "' pedi " + tab_opening::wholeNumber(targetWidth) + "x" +
            tab_opening::wholeNumber(target.height) + " → ficou " + tab_opening::wholeNumber(landed->width) + "x" +
            tab_opening::wholeNumber(landed->height) + " em (" + tab_opening::wholeNumber(landed->x) + "," +
            tab_opening::wholeNumber(landed->y) + ")");
  const platform::Size size{landed->width, landed->height};
  if (o.waitForWindow) co_await o.waitForWindow(info.id, size);
  found.steps.settled = HostClock::now();
  if (o.presizeSiblings) co_await o.presizeSiblings(info.pid, size, info.id, *landed, *spot);
  start.captureWidth = o.captureWidth ? o.captureWidth(landed->width, std::nullopt)
                                      : static_cast<int64_t>(landed->width) & ~int64_t{1};
  co_await startTab(std::move(request), std::move(found), std::move(start));
}

boost::asio::awaitable<void> WindowTabs::placeAgentWindow(OpenRequest request, Found found) {
  auto self = shared_from_this();
  const auto& o = opening();
  Start start;
  start.captureWidth = found.captureWidth;
  if (o.placeAgentWindow) {
    if (const auto frame = co_await o.placeAgentWindow(found.info))
      start.captureWidth = static_cast<int64_t>(std::round(frame->width)) & ~int64_t{1};
  }
  co_await startTab(std::move(request), std::move(found), std::move(start));
}

// ---- Starting ----------------------------------------------------------------------------------------

boost::asio::awaitable<void> WindowTabs::startTab(OpenRequest request, Found found, Start start) {
  auto self = shared_from_this();
  const auto& o = opening();
  const auto owners = ownerList(request);
  const auto base = baseViewer(request);
  const auto& info = found.info;

  Tab::Fixed fixed;
  fixed.id = takeTabId();
  fixed.slot = start.adapter ? start.slot : 0;
  fixed.parking = start.adapter ? start.spot : std::nullopt;
  fixed.virtualUnavailable = start.adapter && start.virtualUnavailable;
  fixed.info = info;
  fixed.adapter = start.adapter;
  fixed.capturer = o.makeCapturer ? o.makeCapturer() : nullptr;
  fixed.video = o.makeVideo ? o.makeVideo() : nullptr;
  fixed.encoder = std::make_shared<JpegEncoder>();
  // Without it a resting window would keep its last low-bitrate picture on the device.
  fixed.still = StillRefresher::create(core_.context);
  Tab::State state;
  state.fullWidth = state.nominalWidth = start.captureWidth;
  state.scale = start.adapter ? request.scale.value_or(TabInfo::defaultScale) : TabInfo::defaultScale;
  state.fixed = start.adapter && start.adapter->keepsOwnShape();
  auto tab = std::make_shared<Tab>(std::move(fixed), state);
  if (start.adapter) {
    const auto target = FitTarget::make(o.driverAreaWidth ? static_cast<int64_t>(o.driverAreaWidth()) : 0,
                                        request.aspect, state.scale, o.scaleBase ? o.scaleBase(base) : std::nullopt);
    tab->fitted.set(Tab::Fitted{target, std::nullopt});
  }

  if (o.attachFrames) o.attachFrames(tab);
  const int64_t width = o.limits ? o.limits(owners).scaledWidth(start.captureWidth) : start.captureWidth;
  int64_t fps = o.effectiveFps ? o.effectiveFps(owners) : core_.config.fps;
  if (o.fpsCap)
    if (const auto cap = o.fpsCap(owners); cap && *cap < fps) fps = *cap;
  const auto display = o.parkingDisplayID ? o.parkingDisplayID(*tab) : std::nullopt;

  std::optional<CaptureResult<PixelSize>> started;
  std::string failure = "no capturer";
  if (tab->capturer) {
    try {
      if (tab->adapter && display) {
        auto excluded = sameAppWindowIds(info.pid, tab->id);
        if (o.siblingHomeWindowIds)
          for (int64_t id : o.siblingHomeWindowIds(info.pid))
            if (id != info.id) excluded.push_back(id);
        started = co_await tab->capturer->startComposite(info.id, info.pid, display, std::move(excluded),
                                                         static_cast<int>(width), static_cast<int>(fps));
      } else if (o.startInPlaceComposite &&
                 std::any_of(owners.begin(), owners.end(), [&](ViewerId v) { return core_.viewerIsAgent(v); })) {
        // Her window is captured where it stands, without the app's other windows over it; so is
        // her fitted window while no display is known to compose it on.
        started = co_await o.startInPlaceComposite(tab, info, otherStandardWindowIds(info.pid, info.id, found.cached),
                                                   static_cast<int>(width), static_cast<int>(fps));
      } else {
        started = co_await tab->capturer->startWindow(info.id, static_cast<int>(width), static_cast<int>(fps));
      }
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  if (started && !started->ok()) failure = started->failure().description();

  const auto labWindow =
      request.forViewer && o.precisionLabWindow ? o.precisionLabWindow(*request.forViewer) : std::nullopt;
  if (!started || !started->ok()) {
    core_.log("erro ao capturar '" + info.app + "': " + failure);
    tellOpenFailed(request.forViewer, request.requestId, std::nullopt, info.id,
                   "the window of '" + info.app + "' could not be captured");
    if (labWindow == info.id) {
      if (o.closePrecisionLab) o.closePrecisionLab(*request.forViewer);
    } else if (tab->adapter) {
      tab->adapter->restore();
    }
    if (o.forgetAdapted) o.forgetAdapted(info.id);
    if (o.destroyVirtualDisplayIfUnused) o.destroyVirtualDisplayIfUnused(false);
    // The tab never joined the list; its id is not given back.
    co_return;
  }

  const auto size = started->value();
  tab->noteCaptured(size.width, size.height);
  if (o.applyQuality) o.applyQuality(*tab);
  tab->state.with([](Tab::State& s) { s.started = true; });
  found.steps.captured = HostClock::now();
  if (tab->adapter && o.keepsWhole) {
    const auto b = tab->capturer->displayBounds();
    o.keepsWhole(tab, platform::Size{b.width, b.height}, request.aspect, "abertura");
  }
  appendTab(tab);
  if (labWindow == info.id) {
    if (o.notePrecisionLabTab) o.notePrecisionLabTab(*request.forViewer, tab->id);
    core_.log("precisão · laboratório aba " + std::to_string(tab->id));
  }
  if (o.adoptLedgerZoom) o.adoptLedgerZoom(tab);
  if (o.watchWindows) o.watchWindows(info.pid);
  if (o.watchDestruction) o.watchDestruction(info.id, info.pid);
  if (o.refreshSiblingComposites) co_await o.refreshSiblingComposites(info.pid);
  if (o.setFocus)
    for (ViewerId v : owners) o.setFocus(v, tab->id);
  if (o.activate) co_await o.activate(tab->id, false, true);
  found.steps.activated = HostClock::now();
  core_.log("abrir '" + info.app + "': " + found.steps.summary());
}

// ---- The request --------------------------------------------------------------------------------------

void WindowTabs::routeTabOpen(ViewerId viewer, const client::TabOpen& m) {
  const auto& o = opening();
  const bool allowsDesktop = !o.allowsDesktop || o.allowsDesktop();
  if (m.windowId == EngineCore::displayTabId && !core_.viewerIsAgent(viewer) && !allowsDesktop) {
    core_.log("Desktop Mirror · desligado para esta conta · abertura recusada");
    if (m.requestId) tellOpenFailed(viewer, m.requestId, std::nullopt, std::nullopt, std::string(desktopOffReason));
    return;
  }
  if (o.stopWindowShots) o.stopWindowShots(viewer);
  const auto now = HostClock::now();
  cancelledOpens.with([&](CancelledLaunches& marks) {
    marks = marks.clearing(CancelledLaunches::openKey(m.windowId, viewer), now);
  });
  std::optional<double> aspect;
  if (m.areaWidth >= 1 && m.areaHeight >= 1)
    aspect = static_cast<double>(m.areaHeight) / static_cast<double>(m.areaWidth);
  std::weak_ptr<WindowTabs> weak = weak_from_this();
  core_.serial.enqueue([weak, viewer, m, aspect]() -> boost::asio::awaitable<void> {
    if (auto self = weak.lock()) co_await self->tabOpenJob(viewer, m, aspect);
  });
}

boost::asio::awaitable<void> WindowTabs::tabOpenJob(ViewerId viewer, client::TabOpen m, std::optional<double> aspect) {
  auto self = shared_from_this();
  const auto& o = opening();
  const bool isAgent = core_.viewerIsAgent(viewer);

  // A device that does not take over watches the assistant's tab of the
  // window; one that takes over gets it: her tab keeps its last screen and closes.
  if (!isAgent && o.agentTabShowing) {
    if (const auto tabId = o.agentTabShowing(m.windowId)) {
      if (!m.takeover && o.spectate) {
        o.spectate(*tabId, viewer);
        co_return;
      }
      if (m.takeover && o.agentHolding && o.agentHolding()) {
        if (o.releaseAgent) o.releaseAgent(*tabId, viewer);
        if (auto held = tab(*tabId); held && closing().keepLastScreen) co_await closing().keepLastScreen(held);
        co_await closeTab(*tabId, std::nullopt);
      }
    }
  }

  const auto decision = o.decision ? o.decision(viewer, m.takeover) : ViewerPolicy::Decision::proceed;
  switch (decision) {
    case ViewerPolicy::Decision::busy: {
      // The Mac follows one driving device: the refused device is told who drives.
      const std::string driver = o.activeName ? o.activeName() : std::string(otherDevice);
      core_.channel->send(viewer, sm::TabBusy{m.windowId, driver});
      co_return;
    }
    case ViewerPolicy::Decision::takeOver:
      if (o.takeOver) co_await o.takeOver(viewer);
      break;
    case ViewerPolicy::Decision::proceed:
      core_.claimIfFree(viewer);
      break;
  }
  if (aspect) lastAspect.set(aspect);

  if (m.windowId == EngineCore::displayTabId) {
    if (o.ensureDisplayTab) co_await o.ensureDisplayTab(viewer);
    if (o.setFocus) o.setFocus(viewer, EngineCore::displayTabId);
    if (o.activate) co_await o.activate(EngineCore::displayTabId, true, true);
    co_return;
  }

  // The assistant taking a window another viewer's tab shows: that tab closes
  // (its window is not put back to where she had it) and hers opens.
  if (m.takeover && isAgent && o.windowInputAvailable && o.windowInputAvailable()) {
    const auto otherId = o.tabOfAnother ? o.tabOfAnother(m.windowId, viewer) : std::nullopt;
    const auto other = otherId ? tab(*otherId) : nullptr;
    if (other && !holders(other->id).empty()) {
      core_.log("Rodazi toma a janela de '" + (other->info ? other->info->app : std::string("Zuro")) + "' · a aba " +
                (other->adapter ? "adaptada" : "no lugar") + " fecha e a dela abre no tamanho de trabalho");
      const auto home = agentHomes.with([&](std::map<int64_t, platform::Rect>& homes) {
        std::optional<platform::Rect> taken;
        if (auto it = homes.find(m.windowId); it != homes.end()) {
          taken = it->second;
          homes.erase(it);
        }
        return taken;
      });
      co_await closeTab(other->id, std::nullopt);
      // A frame recorded while the tab closed is newer than the one taken out: it stays.
      if (home) agentHomes.with([&](std::map<int64_t, platform::Rect>& homes) { homes.emplace(m.windowId, *home); });
    }
  }

  OpenRequest request;
  request.windowId = m.windowId;
  request.adapt = m.adapt;
  request.aspect = aspect;
  request.forViewer = viewer;
  request.takeover = m.takeover;
  request.requestId = m.requestId;
  if (!isAgent) request.scale = m.scale;
  co_await openTab(std::move(request));
  // The assistant's new window becomes the one her keys go to.
  if (const auto& forward = launching().bringOpenedAgentWindowForward) forward(m.windowId, viewer);
}

}  // namespace corvane
