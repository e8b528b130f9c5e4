// The desktop tab: tab 0, the whole Mac desktop, made on demand for every viewer.
#include <cmath>

#include "CorvaneEngine/Capture/JpegEncoder.h"
#include "CorvaneEngine/Sessions/DisplayWaker.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/StillRefresher.h"
#include "platform/Displays.h"

namespace corvane {

bool WindowTabs::ensureDisplayTab() {
  if (tab(EngineCore::displayTabId)) return false;
  const auto& o = opening();
  const auto services = launching_;
  const bool realScreen = core_.trials.usesRealScreen;
  int64_t width = core_.config.width;
  if (realScreen) {
    const auto chosen = services->displayCaptureWidth ? services->displayCaptureWidth(displayTabScale) : std::nullopt;
    width = chosen.value_or(DisplayWaker::displayCaptureWidth(core_.config.width, displayTabScale));
  }

  Tab::Fixed fixed;
  fixed.id = EngineCore::displayTabId;
  fixed.slot = 0;
  fixed.capturer = o.makeCapturer ? o.makeCapturer() : nullptr;
  fixed.encoder = std::make_shared<JpegEncoder>();
  fixed.video = o.makeVideo ? o.makeVideo() : nullptr;
  fixed.still = StillRefresher::create(core_.context);
  Tab::State state;
  state.fullWidth = state.nominalWidth = width;
  state.scale = displayTabScale;
  auto tab = std::make_shared<Tab>(std::move(fixed), state);
  if (o.attachFrames) o.attachFrames(tab);

  std::optional<platform::DisplayID> display;
  if (realScreen && services->desktopDisplayID) display = services->desktopDisplayID();
  int64_t height = width;
  if (services->displays) {
    const auto bounds = services->displays->bounds(display ? *display : services->displays->mainDisplay());
    if (bounds.width > 0) height = std::llround(bounds.height * double(width) / bounds.width);
  }
  tab->noteCaptured(width, height);
  if (o.applyQuality) o.applyQuality(*tab);

  // The check and the insertion are one step: of two requests at once, one
  // inserts and the other's tab, never started, is dropped.
  const bool inserted = tabsState.with([&](TabsState& s) {
    for (const auto& t : s.tabs)
      if (t->id == EngineCore::displayTabId) return false;
    s.tabs.insert(s.tabs.begin(), tab);
    return true;
  });
  return inserted;
}

}  // namespace corvane
