// The hub's wiring of the input component: the tab list, focus and
// activation, the injector and the per-window route, the probes, the window
// geometry that fits viewports, and the video path that announces them.
#include "CorvaneCore/Services/OwnApps.h"
#include "CorvaneEngine/Bridge/FocusProbe.h"
#include "CorvaneEngine/Capture/CursorShapeReader.h"
#include "CorvaneEngine/Engine/ComponentHook.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/Geometry/WindowGeometry.h"
#include "CorvaneEngine/Input/KeysAndText.h"
#include "CorvaneEngine/Input/TabFocus.h"
#include "CorvaneEngine/Input/ViewerInput.h"
#include "CorvaneEngine/Prompts/SystemPrompts.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Sessions/DisplayWaker.h"
#include "CorvaneEngine/Sessions/LockState.h"
#include "CorvaneEngine/Video/StillRefresher.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"
#include "CorvaneEngine/Tabs/WindowQueries.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/VideoDelivery.h"
#include "CorvaneEngine/Windows/WindowInput.h"
#include "platform/Workspace.h"

namespace corvane {

namespace engine_input {

// The app's label by the window queries' rule; without a workspace, its bundle id, else "pid <n>".
std::string appLabelOn(const std::shared_ptr<platform::Workspace>& workspace, int64_t pid,
                       const std::optional<std::string>& bundleId) {
  if (workspace) return WindowQueries::appLabel(*workspace, pid, bundleId);
  return "'" + (bundleId ? *bundleId : "pid " + std::to_string(pid)) + "'";
}

// What tab activation reaches: the video path, the window geometry, the
// display waker and the window-input route, each looked up when called.
void fillFocusServices(Engine& engine, TabFocus::Services& s) {
  std::weak_ptr<Engine> weak = engine.weak_from_this();
  auto videoOf = [weak]() -> std::shared_ptr<VideoDelivery> {
    auto self = weak.lock();
    auto* video = self ? self->component<VideoDelivery>() : nullptr;
    return video ? video->shared_from_this() : nullptr;
  };
  auto geometryOf = [weak]() -> std::shared_ptr<WindowGeometry> {
    auto self = weak.lock();
    auto* g = self ? self->component<WindowGeometry>() : nullptr;
    return g ? g->shared_from_this() : nullptr;
  };
  s.releaseUnwatched = [videoOf](std::optional<int64_t> except) -> boost::asio::awaitable<void> {
    if (auto video = videoOf()) co_await video->releaseUnwatched(except);
  };
  s.reconcileDesktopShape = [geometryOf](std::optional<int64_t> activating) -> boost::asio::awaitable<void> {
    if (auto g = geometryOf()) co_await g->reconcileDesktopShape(activating);
  };
  s.showCursorOnly = [weak](std::shared_ptr<Tab> tab) -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    auto* input = self ? self->component<ViewerInput>() : nullptr;
    if (!input) co_return;
    auto keep = input->shared_from_this();
    self.reset();
    co_await keep->showCursorOnly(std::move(tab));
  };
  s.activationFit = [geometryOf](const Tab& tab) -> std::optional<FitTarget> {
    auto g = geometryOf();
    return g ? g->activationFit(tab) : std::nullopt;
  };
  s.fitToArea = [geometryOf](std::shared_ptr<Tab> tab, std::shared_ptr<WindowAdapter> adapter, int64_t windowId,
                             int64_t areaWidth, double aspect, std::optional<int64_t> seq, bool announces,
                             std::optional<int64_t> base) -> boost::asio::awaitable<bool> {
    auto g = geometryOf();
    if (!g) co_return false;
    co_return co_await g->fitToArea(std::move(tab), std::move(adapter), windowId, areaWidth, aspect, seq, announces,
                                    base);
  };
  s.armBlackReturn = [videoOf](Tab& tab, const std::optional<CaptureBuffer>& picture, std::set<int64_t> widths) {
    if (auto video = videoOf()) video->armBlackReturn(tab, picture, std::move(widths));
  };
  s.startStill = [videoOf](const std::shared_ptr<Tab>& tab) {
    auto video = videoOf();
    if (video) video->startStill(tab);
  };
  s.freshPicture = [videoOf](const std::shared_ptr<Tab>& tab) {
    auto video = videoOf();
    if (!video || !tab) return;
    tab->markKeptFrameStale();
    video->refreshFromCapture(tab, std::string(TabFocus::activationCause));
  };
  auto desktopTabOf = [weak, videoOf](const std::shared_ptr<Tab>& tab) {
    DisplayWaker::DesktopTab d;
    d.id = tab->id;
    d.capturer = tab->capturer;
    std::weak_ptr<Tab> weakTab = tab;
    d.captureWidth = [weakTab, videoOf]() -> int {
      auto t = weakTab.lock();
      auto video = videoOf();
      return t && video ? static_cast<int>(video->captureTarget(*t)) : 0;
    };
    d.fps = [weak, videoOf, weakTab]() -> int {
      auto self = weak.lock();
      auto video = videoOf();
      auto t = weakTab.lock();
      if (!self || !video || !t) return 0;
      const auto among = video->viewersFocused(t->id);
      auto fps = video->effectiveFps(among);
      if (auto cap = video->fpsCap(among); cap && *cap < fps) fps = *cap;
      return static_cast<int>(fps);
    };
    d.isActive = [weakTab] {
      auto t = weakTab.lock();
      return t && t->isActive();
    };
    // The real screen's capture width for the tab's scale becomes its nominal width.
    d.takeRealScreenWidth = [weak, weakTab] {
      auto self = weak.lock();
      auto* geometry = self ? self->component<WindowGeometry>() : nullptr;
      auto t = weakTab.lock();
      if (!geometry || !t) return;
      const int64_t width = geometry->displayCaptureWidth(t->state.get().scale);
      t->state.with([&](Tab::State& s) { s.nominalWidth = width; });
    };
    d.started = [weakTab] {
      auto t = weakTab.lock();
      return t && t->isStarted();
    };
    d.began = [weakTab, videoOf](PixelSize size, const std::string& reason) {
      auto t = weakTab.lock();
      auto video = videoOf();
      if (!t || !video) return;
      t->state.with([](Tab::State& st) { st.started = true; });
      t->noteCaptured(size.width, size.height);
      video->applyQuality(*t);
      t->blackReturn.with([](BlackOnReturn& b) { b = b.renewing(HostClock::now()); });
      video->announce(t);
      video->sendFreshJpeg(t, reason);
    };
    return d;
  };
  s.startDisplayWakingIfNeeded =
      [weak, desktopTabOf](std::shared_ptr<Tab> tab) -> boost::asio::awaitable<CaptureResult<PixelSize>> {
    auto self = weak.lock();
    auto* waker = self ? self->component<DisplayWaker>() : nullptr;
    if (!waker || !tab->capturer) co_return CaptureResult<PixelSize>(CaptureError::noStream);
    auto keep = waker->shared_from_this();
    self.reset();
    co_return co_await keep->startDisplayWakingIfNeeded(desktopTabOf(tab));
  };
  s.keepWakingDisplay = [weak, desktopTabOf](std::shared_ptr<Tab> tab) {
    auto self = weak.lock();
    auto* waker = self ? self->component<DisplayWaker>() : nullptr;
    if (waker && tab->capturer) waker->keepWakingDisplay(desktopTabOf(tab));
  };
  s.realScreenWidthChange = [geometryOf](const Tab& tab) -> std::optional<int64_t> {
    auto g = geometryOf();
    if (!g) return std::nullopt;
    const auto change = g->realScreenWidthChange(tab);
    return change ? std::optional<int64_t>(change->width) : std::nullopt;
  };
  s.captureTarget = [videoOf](const Tab& tab) -> std::optional<int64_t> {
    auto video = videoOf();
    return video ? std::optional<int64_t>(video->captureTarget(const_cast<Tab&>(tab))) : std::nullopt;
  };
  s.effectiveFps = [videoOf](const Tab& tab) -> std::optional<int64_t> {
    auto video = videoOf();
    return video ? std::optional<int64_t>(video->effectiveFps(video->viewersFocused(tab.id))) : std::nullopt;
  };
  s.fpsCap = [videoOf](const Tab& tab) -> std::optional<int64_t> {
    auto video = videoOf();
    return video ? video->fpsCap(video->viewersFocused(tab.id)) : std::nullopt;
  };
  s.announce = [videoOf](std::shared_ptr<Tab> tab, std::optional<int64_t> viewport) {
    if (auto video = videoOf()) video->announce(tab, viewport);
  };
  s.sendFreshJpeg = [videoOf](std::shared_ptr<Tab> tab, std::string reason) {
    if (auto video = videoOf()) video->sendFreshJpeg(tab, std::move(reason));
  };

  const auto& c = engine.collaborators();
  s.windowInput = std::dynamic_pointer_cast<WindowInputDelivering>(c.windowInput);
  s.frontmostApp = c.viewerInput.frontmostApp;
  s.appLabel = [workspace = c.platform.workspace](int64_t pid, std::optional<std::string> bundleId) {
    return appLabelOn(workspace, pid, bundleId);
  };
  s.raise = [](WindowAdapter& adapter) { adapter.raise(); };
  s.agentHeldTabIds = [weak]() -> std::set<int64_t> {
    auto self = weak.lock();
    auto* input = self ? self->component<ViewerInput>() : nullptr;
    return input ? input->agent().agentHeldTabIds() : std::set<int64_t>{};
  };
  s.reofferFilePanels = [weak](ViewerId viewer, int64_t tabId) {
    auto self = weak.lock();
    if (auto* prompts = self ? self->component<SystemPrompts>() : nullptr) prompts->reofferFilePanels(viewer, tabId);
  };
  s.focusedTab = [weak](ViewerId viewer) -> std::shared_ptr<Tab> {
    auto self = weak.lock();
    auto* input = self ? self->component<ViewerInput>() : nullptr;
    return input ? input->focusedTab(viewer) : nullptr;
  };
}

}  // namespace engine_input

namespace engine_input_keys {
std::shared_ptr<const KeysAndTextServices> services(Engine& engine);  // EngineInputKeys.cpp
}  // namespace engine_input_keys

void Engine::wireInput() {
  auto& core = *core_;
  std::weak_ptr<Engine> weak = weak_from_this();
  const auto mac = collaborators_->platform;

  ViewerInput::Services s;
  // The assistant's side: given, or her integration's.
  s.agent = collaborators_->assistant.agent;
  if (!s.agent)
    if (auto* agent = component<AgentIntegration>()) s.agent = agent->aiming();
  s.windowTabs = componentOf<WindowTabs>(weak);
  s.tabFocus = componentOf<TabFocus>(weak);
  s.input = collaborators_->input;
  s.windowInput = std::dynamic_pointer_cast<WindowInputDelivering>(collaborators_->windowInput);
  s.viewersFocused = [weak](int64_t tabId) {
    auto self = weak.lock();
    auto* video = self ? self->component<VideoDelivery>() : nullptr;
    return video ? video->viewersFocused(tabId) : std::vector<ViewerId>{};
  };
  s.focusReader = collaborators_->viewerInput.focusReader;
  s.selectionReader = collaborators_->viewerInput.selectionReader;
  s.frontmostApp = collaborators_->viewerInput.frontmostApp;
  s.appLabel = [workspace = mac.workspace](int64_t pid, std::optional<std::string> bundleId) {
    return engine_input::appLabelOn(workspace, pid, bundleId);
  };
  if (mac.cursors)
    s.cursorShape = [reader = std::make_shared<CursorShapeReader>(mac.cursors)]() -> std::optional<CursorShape> {
      return reader->current();
    };
  s.prepareFocus = collaborators_->viewerInput.focusPreparer;
  s.hostPid = [mac]() -> std::optional<int64_t> {
    if (!mac.eventTap) return std::nullopt;
    return int64_t(mac.eventTap->hostPid());
  };
  s.wakeDisplayIfLocked = [weak] {
    auto self = weak.lock();
    if (auto* lock = self ? self->component<LockState>() : nullptr) lock->wakeDisplayIfLocked();
  };

  auto geometryOf = [weak]() -> std::shared_ptr<WindowGeometry> {
    auto self = weak.lock();
    auto* g = self ? self->component<WindowGeometry>() : nullptr;
    return g ? g->shared_from_this() : nullptr;
  };
  s.scaleBase = [geometryOf](ViewerId viewer) -> std::optional<int64_t> {
    auto g = geometryOf();
    return g ? g->scaleBase(viewer) : std::nullopt;
  };
  s.fitToArea = [geometryOf](std::shared_ptr<Tab> tab, std::shared_ptr<WindowAdapter> adapter, int64_t windowId,
                             int64_t areaWidth, double aspect, std::optional<int64_t> seq, bool announces,
                             std::optional<int64_t> base) -> boost::asio::awaitable<bool> {
    auto g = geometryOf();
    if (!g) co_return false;
    co_return co_await g->fitToArea(std::move(tab), std::move(adapter), windowId, areaWidth, aspect, seq, announces,
                                    base);
  };
  s.recaptureRealScreen = [geometryOf](std::shared_ptr<Tab> tab) -> boost::asio::awaitable<void> {
    if (auto g = geometryOf()) co_await g->recaptureRealScreen(std::move(tab));
  };
  s.scaleStepsMoved = [geometryOf](ViewerId viewer, std::optional<double> from, std::optional<double> to) {
    auto g = geometryOf();
    return g && g->scaleStepsMoved(viewer, from, to);
  };
  s.announce = [weak](std::shared_ptr<Tab> tab, std::optional<int64_t> seq) {
    auto self = weak.lock();
    if (auto* video = self ? self->component<VideoDelivery>() : nullptr) video->announce(tab, seq);
  };
  s.refreshActiveVideo = [weak](std::string_view reason, std::shared_ptr<Tab> tab) {
    auto self = weak.lock();
    if (auto* video = self ? self->component<VideoDelivery>() : nullptr)
      video->refreshActiveVideo(reason, std::move(tab));
  };
  s.promptReaches = [weak](ViewerId viewer, platform::Point point) {
    auto self = weak.lock();
    auto* prompts = self ? self->component<SystemPrompts>() : nullptr;
    return !prompts || prompts->promptReaches(point, viewer);
  };
  s.raisesCoveredPrompt = [weak](int64_t clicks, uint64_t flags, ViewerId viewer, double x, double y) {
    auto self = weak.lock();
    auto* prompts = self ? self->component<SystemPrompts>() : nullptr;
    return prompts && prompts->raisesCoveredPrompt(x, y, clicks, flags, viewer);
  };
  s.keysAndText = engine_input_keys::services(*this);
  adopt(ViewerInput::make(core, std::move(s)));
}

}  // namespace corvane
