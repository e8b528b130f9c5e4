#include "CorvaneEngine/Sessions/DisplayWaker.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Sessions/LockState.h"

namespace corvane {

std::shared_ptr<DisplayWaker> DisplayWaker::make(EngineCore& core, Services services) {
  return std::make_shared<DisplayWaker>(core, std::move(services));
}

DisplayWaker::DisplayWaker(EngineCore& core, Services services) : core_(core), services_(std::move(services)) {}

std::optional<platform::DisplayID> DisplayWaker::desktopDisplayID() const {
  if (core_.trials.usesRealScreen) {
    if (!services_.displays) return std::nullopt;
    auto main = services_.displays->mainDisplay();
    auto owner = services_.ownerMonitor ? services_.ownerMonitor(main) : std::nullopt;
    return owner.value_or(main);
  }
  return services_.virtualDisplay ? services_.virtualDisplay() : std::nullopt;
}

int64_t DisplayWaker::displayCaptureWidth(int64_t configWidth, int64_t scale) {
  int64_t s = std::max<int64_t>(scale, 1);
  return std::min(configWidth * s, configWidth * 4) & ~int64_t{1};
}

int64_t DisplayWaker::captureTarget(int64_t nominalWidth, const StreamLimits& viewerLimits, double ladderScale) {
  int64_t shared = viewerLimits.scaledWidth(nominalWidth);
  StreamLimits ladder = viewerLimits;
  ladder.resolution = ladderScale;
  return ladder.scaledWidth(shared);
}

void DisplayWaker::declareActivity() const {
  if (services_.displays) services_.displays->declareUserActivity(std::string(LockState::wakeAssertion));
}

boost::asio::awaitable<CaptureResult<PixelSize>> DisplayWaker::startDisplayWakingIfNeeded(DesktopTab tab) {
  std::weak_ptr<DisplayWaker> weak = weak_from_this();
  displayWakeGeneration_.with([](int64_t& g) { ++g; });
  if (core_.trials.usesRealScreen && tab.takeRealScreenWidth) tab.takeRealScreenWidth();
  if (services_.lockState) services_.lockState->wakeDisplayIfLocked();
  for (int start = 1;; ++start) {
    std::optional<platform::DisplayID> display;
    int width = 0, fps = 0;
    {
      auto self = weak.lock();
      if (!self) co_return CaptureError::noDisplay;
      display = self->desktopDisplayID();
      width = tab.captureWidth ? tab.captureWidth() : 0;
      fps = tab.fps ? tab.fps() : 0;
    }
    auto result = co_await tab.capturer->startDisplay(display, width, fps);
    if (result.ok() || !result.failure().is(CaptureError::noDisplay) || start == maxStarts) co_return result;
    {
      auto self = weak.lock();
      if (!self) co_return result;
      if (start == 1) self->core_.log("display apagado · acordando para capturar");
      self->declareActivity();
    }
    co_await after(retryWait);  // a cancelled wait goes on all the same
  }
}

void DisplayWaker::keepWakingDisplay(DesktopTab tab) {
  int64_t generation = displayWakeGeneration_.get();
  core_.log("zuro continua apagada · sigo acordando por até " + std::to_string(keepWakingFor.count()) + " s");
  boost::asio::co_spawn(core_.context, keepWaking(weak_from_this(), std::move(tab), generation),
                        boost::asio::detached);
}

boost::asio::awaitable<void> DisplayWaker::keepWaking(std::weak_ptr<DisplayWaker> weak, DesktopTab tab,
                                                      int64_t generation) {
  const auto began = HostClock::now();
  std::optional<std::string> lastReport;
  for (;;) {
    co_await after(keepWakingPoll);
    std::optional<platform::DisplayID> display;
    int width = 0, fps = 0;
    {
      auto self = weak.lock();
      if (!self) co_return;
      const bool watched = self->core_.channel && self->core_.channel->hasUnpausedViewers();
      if (!DisplayWakeRetry::stillWanted(generation, self->displayWakeGeneration_.get(),
                                         !tab.isActive || tab.isActive(), tab.started && tab.started(), watched))
        co_return;
      self->declareActivity();
      display = self->desktopDisplayID();
      width = tab.captureWidth ? tab.captureWidth() : 0;
      fps = tab.fps ? tab.fps() : 0;
    }
    auto result = co_await tab.capturer->startDisplay(display, width, fps);
    auto self = weak.lock();
    if (!self) co_return;
    if (result.ok()) {
      if (tab.began) tab.began(result.value(), std::string(wokeReason));
      auto waited = std::chrono::duration_cast<std::chrono::seconds>(HostClock::now() - began).count();
      self->core_.log("zuro acordou · captura da aba " + std::to_string(tab.id) + " começou depois de " +
                      std::to_string(waited) + " s");
      co_return;
    }
    if (!result.failure().is(CaptureError::noDisplay)) {
      auto text = result.failure().description();
      if (text != lastReport) {
        self->core_.log("captura da aba " + std::to_string(tab.id) + " ainda não começou: " + text + " · sigo tentando");
        lastReport = text;
      }
    }
    if (!DisplayWakeRetry::keepsTrying(HostClock::now() - began)) {
      self->core_.log("zuro não acordou em " + std::to_string(keepWakingFor.count()) + " s · desisti de capturar a aba " +
                      std::to_string(tab.id));
      co_return;
    }
  }
}

}  // namespace corvane
