// Screens, parking and home frames, and zoom by the apps' own keys, join the engine.
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/ComponentHook.h"
#include "CorvaneEngine/Engine/EngineAgentHooks.h"
#include "CorvaneEngine/Engine/EngineSeams.h"

#include <set>
#include <type_traits>
#include <utility>

#include "CorvaneEngine/Geometry/WindowGeometry.h"
#include "CorvaneEngine/Geometry/WindowZoom.h"
#include "CorvaneEngine/Input/ViewerInput.h"
#include "CorvaneEngine/Sessions/DisplayWaker.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/VideoDelivery.h"
#include "CorvaneEngine/Windows/WindowInput.h"

namespace corvane {

std::weak_ptr<WindowZoom> Engine::buildGeometry() {
  auto& core = *core_;
  std::weak_ptr<Engine> weak = weak_from_this();
  const auto agentHeld = engine_agent_windows::agentHeldOf(weak);
  const auto galleryOpen = engine_agent_windows::galleryOpenOf(weak);
  // Screens, the parking display, parking spots and home frames.
  WindowGeometry::Services geometry;
  geometry.displays = collaborators_->platform.displays;
  geometry.nativeBaseReader = collaborators_->geometry.nativeBase;
  geometry.adaptedWindows = &adaptedWindows_;
  geometry.saveAdaptedWindows = [weak](const AdaptedWindows& book) {
    if (auto self = weak.lock()) self->saveAdaptedWindows(book);
  };
  geometry.strandedPlacer = collaborators_->geometry.strandedPlacer;
  geometry.windowPlacer = collaborators_->geometry.windowPlacer;
  geometry.intruderPlacer = collaborators_->geometry.intruderPlacer;
  geometry.windowTabs = componentOf<WindowTabs>(weak);
  geometry.focusedTab = [weak](ViewerId viewer) -> std::shared_ptr<Tab> {
    auto self = weak.lock();
    auto* input = self ? self->component<ViewerInput>() : nullptr;
    return input ? input->focusedTab(viewer) : nullptr;
  };
  geometry.announce = [weak](std::shared_ptr<Tab> tab) {
    auto self = weak.lock();
    if (auto* video = self ? self->component<VideoDelivery>() : nullptr) video->announce(tab);
  };
  geometry.announceViewport = [weak](std::shared_ptr<Tab> tab, std::optional<int64_t> seq) {
    auto self = weak.lock();
    if (auto* video = self ? self->component<VideoDelivery>() : nullptr) video->announce(tab, seq);
  };
  geometry.windowServer = collaborators_->platform.windowServer;
  geometry.widthLedgerFile = collaborators_->geometry.widthLedgerFile;
  geometry.captureTarget = [weak](const Tab& tab) -> std::optional<int64_t> {
    auto self = weak.lock();
    auto* video = self ? self->component<VideoDelivery>() : nullptr;
    return video ? std::optional<int64_t>(video->captureTarget(const_cast<Tab&>(tab))) : std::nullopt;
  };
  geometry.effectiveFps = [weak](const Tab& tab) -> std::optional<double> {
    auto self = weak.lock();
    auto* video = self ? self->component<VideoDelivery>() : nullptr;
    if (!video) return std::nullopt;
    return static_cast<double>(video->effectiveFps(video->viewersFocused(tab.id)));
  };
  geometry.fpsCap = [weak](const Tab& tab) -> std::optional<double> {
    auto self = weak.lock();
    auto* video = self ? self->component<VideoDelivery>() : nullptr;
    if (!video) return std::nullopt;
    auto cap = video->fpsCap(video->viewersFocused(tab.id));
    return cap ? std::optional<double>(static_cast<double>(*cap)) : std::nullopt;
  };
  geometry.applyQuality = [weak](std::shared_ptr<Tab> tab) -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    auto* video = self ? self->component<VideoDelivery>() : nullptr;
    if (video && tab) video->applyQuality(*tab);
    co_return;
  };
  geometry.refreshActiveVideo = [weak](std::string_view reason, std::shared_ptr<Tab> tab) {
    auto self = weak.lock();
    auto* video = self ? self->component<VideoDelivery>() : nullptr;
    if (video) video->refreshActiveVideo(reason, std::move(tab));
  };
  geometry.menuFollowPid = [weak]() -> std::optional<int64_t> {
    auto self = weak.lock();
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    return tabs ? tabs->menuFollowPid() : std::nullopt;
  };
  geometry.capturePaused = [weak] {
    auto self = weak.lock();
    auto* video = self ? self->component<VideoDelivery>() : nullptr;
    return video && video->capturePaused.get();
  };
  geometry.desktopDisplayID = [weak]() -> std::optional<platform::DisplayID> {
    auto self = weak.lock();
    auto* waker = self ? self->component<DisplayWaker>() : nullptr;
    return waker ? waker->desktopDisplayID() : std::nullopt;
  };
  geometry.refreshSiblingComposites =
      awaitComponent<VideoDelivery, &VideoDelivery::refreshSiblingComposites, int64_t>(weak);
  geometry.galleryIsOpen = galleryOpen;
  geometry.agentHeldTabIds = agentHeld;
  adopt(WindowGeometry::make(core, std::move(geometry)));

  // Zoom by the apps' own keys and its ledger; standing unwatched tabs down.
  WindowZoom::Services zoom;
  zoom.windowTabs = componentOf<WindowTabs>(weak);
  // Through the deliverer's interface only: the engine may be given any.
  zoom.windowInput = [deliverer = std::dynamic_pointer_cast<WindowInputDelivering>(collaborators_->windowInput)] {
    return deliverer;
  };
  zoom.keyStroke = collaborators_->keyStroke;
  zoom.frontmostApp = collaborators_->viewerInput.frontmostApp;
  zoom.workspace = collaborators_->platform.workspace;
  zoom.windowExists = collaborators_->tabs.windowExists;
  zoom.runningBundle = collaborators_->geometry.runningBundle;
  zoom.zoomLedgerFile = collaborators_->geometry.zoomLedgerFile;
  zoom.noteInput = [weak](ViewerId viewer) {
    auto self = weak.lock();
    if (auto* input = self ? self->component<ViewerInput>() : nullptr) input->noteInput(viewer);
  };
  zoom.giveZoomBack = [weak](int64_t steps, std::shared_ptr<Tab> tab) -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    if (tabs && tab) co_await tabs->giveZoomBack(steps, tab->id);
  };
  zoom.galleryIsOpen = galleryOpen;
  zoom.agentHeldTabIds = agentHeld;
  zoom.sendLastThumbnail = [weak](std::shared_ptr<Tab> tab) {
    auto self = weak.lock();
    auto* video = self ? self->component<VideoDelivery>() : nullptr;
    if (video && tab) video->sendLastThumbnail(*tab);
  };
  auto zoomKeys = WindowZoom::make(core, std::move(zoom));
  adopt(zoomKeys);
  return zoomKeys;
}

}  // namespace corvane
