// A device that shows the whole desktop may give the Mac's desktop its own
// portrait shape: the owner's monitor mirrors a display of the device's size.
// One request for the whole host, held 10 s after its device left. Part of
// WindowGeometry.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <algorithm>
#include <chrono>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Capture/DesktopShaper.h"
#include "CorvaneEngine/Capture/FrameShade.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Geometry/WindowGeometry.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/VideoEncoder.h"

namespace corvane {

namespace desktopshapefile {
int64_t millis(HostClock::duration d) {
  return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}
}  // namespace desktopshapefile

void WindowGeometry::joinDesktopShape() {
  std::weak_ptr<WindowGeometry> weak = weak_from_this();
  core_.route(ClientKind::desktopShape, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* asked = message.as<client::DesktopShape>();
    if (self && asked) self->receiveDesktopShape(viewer, asked->on, asked->width, asked->height, asked->seq);
  });
  core_.hooks.clearDesktopShapeRequest = [weak] {
    if (auto self = weak.lock()) self->desktopShapeRequest.set(std::nullopt);
  };
  core_.hooks.removeDesktopShape = [weak]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    auto shaper = self->shaper_.get();
    if (shaper) co_await shaper->remove();
  };
}

std::shared_ptr<DesktopShaper> WindowGeometry::desktopShaper() {
  std::weak_ptr<WindowGeometry> weak = weak_from_this();
  return shaper_.with([&](std::shared_ptr<DesktopShaper>& shaper) {
    if (!shaper)
      shaper = std::make_shared<DesktopShaper>(services_.displays, [weak](const std::string& line) {
        if (auto self = weak.lock()) self->core_.log(line);
      });
    return shaper;
  });
}

std::optional<DesktopShape> WindowGeometry::liveDesktopShape() const {
  if (auto shaper = shaper_.get())
    if (auto live = shaper->liveShape()) return live;
  if (services_.desktopShapeWidth)
    if (auto width = services_.desktopShapeWidth()) return DesktopShape{*width, 0};
  return std::nullopt;
}

std::shared_ptr<Tab> WindowGeometry::desktopTab() const {
  auto* list = services_.windowTabs ? services_.windowTabs() : nullptr;
  return list ? list->tab(EngineCore::displayTabId) : nullptr;
}

void WindowGeometry::tellShape(ViewerId viewer, bool on) const {
  sm::DesktopShape message;
  message.on = on;
  core_.channel->send(viewer, message);
}

void WindowGeometry::receiveDesktopShape(ViewerId viewer, bool on, int64_t width, int64_t height, int64_t seq) {
  const auto shape = on ? DesktopShape::fromArea(width, height) : std::nullopt;
  desktopShapeRequest.set(shape ? std::optional<DesktopShapeRequest>(DesktopShapeRequest{viewer, *shape, std::nullopt})
                                : std::nullopt);
  core_.log("desktop no formato do aparelho · " +
            (shape ? "pedido " + std::to_string(shape->pixelWidth) + "x" + std::to_string(shape->pixelHeight) + " px"
                   : std::string("desligado")) +
            " por " + core_.deviceName(viewer) + " · seq " + std::to_string(seq));
  std::weak_ptr<WindowGeometry> weak = weak_from_this();
  core_.serial.enqueue([weak, seq]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    co_await self->reconcileDesktopShape(std::nullopt);
    // The answer waits for frames on its own, without holding up the chain.
    if (seq > 0)
      boost::asio::co_spawn(
          self->core_.context,
          [weak, seq]() -> boost::asio::awaitable<void> {
            if (auto geometry = weak.lock()) co_await geometry->answerDesktopShape(seq);
          },
          boost::asio::detached);
  });
}

boost::asio::awaitable<void> WindowGeometry::reconcileDesktopShape(std::optional<int64_t> activating) {
  const auto request = desktopShapeRequest.get();
  if (core_.trials.usesRealScreen) {
    co_await keepRealScreen(request);
    co_return;
  }
  if (request && request->goneAt && HostClock::now() - *request->goneAt < DesktopShape::dropGrace) co_return;
  const auto desktop = desktopTab();
  const bool open = activating == EngineCore::displayTabId || (desktop && desktop->isStarted());
  const bool drives = request && core_.drives(request->viewer);
  const auto requested = request ? std::optional<DesktopShape>(request->shape) : std::nullopt;
  const auto wanted = DesktopShapePlan::wanted(requested, open, drives);
  auto shaper = desktopShaper();
  const auto live = shaper->liveShape();
  if (wanted) {
    if (live && live->isPortrait()) co_return;
    std::optional<platform::DisplayID> owner;
    if (services_.displays)
      if (auto found = DisplayInventory::ownerMonitor(services_.displays->mainDisplay(), onlineScreens(*services_.displays)))
        owner = found->id;
    if (!owner) {
      core_.log("desktop no formato do aparelho · sem monitor para espelhar");
      refuseDesktopShape(request);
      co_return;
    }
    const double rate = std::max<double>(static_cast<double>(core_.config.fps), leastRefreshRate);
    if (!co_await shaper->apply(*wanted, *owner, rate)) {
      refuseDesktopShape(request);
      co_return;
    }
    if (request) tellShape(request->viewer, desktopShapeRequest.get().has_value());
  } else if (live) {
    co_await shaper->remove();
    if (request && !DesktopShapePlan::keepsRequest(requested, open, drives)) desktopShapeRequest.set(std::nullopt);
    if (request) tellShape(request->viewer, desktopShapeRequest.get().has_value());
  } else {
    co_return;
  }
  co_await reseatParkedWindows(std::string(shapeReason));
  co_await repointDesktopCapture();
}

void WindowGeometry::refuseDesktopShape(std::optional<DesktopShapeRequest> request) {
  desktopShapeRequest.set(std::nullopt);
  if (!request) return;
  auto shaper = shaper_.get();
  tellShape(request->viewer, shaper && shaper->isLive());
}

boost::asio::awaitable<void> WindowGeometry::keepRealScreen(std::optional<DesktopShapeRequest> refusing) {
  auto shaper = shaper_.get();
  const bool wasLive = shaper && shaper->isLive();
  if (wasLive) {
    co_await shaper->remove();
    core_.log("desktop · tela real · formato do aparelho desfeito");
  }
  if (refusing) {
    core_.log("desktop · tela real · formato do aparelho recusado para " + core_.deviceName(refusing->viewer) + " (" +
              std::string(HostTrials::realScreenKey) + " ligado)");
    refuseDesktopShape(refusing);
  }
  if (wasLive) {
    co_await reseatParkedWindows(std::string(shapeReason));
    co_await repointDesktopCapture();
  }
}

void WindowGeometry::holdDesktopShape(ViewerId after) {
  const bool held = desktopShapeRequest.with([&](std::optional<DesktopShapeRequest>& request) {
    if (!request || request->viewer != after) return false;
    request->goneAt = HostClock::now();
    return true;
  });
  if (!held) return;
  core_.log("desktop no formato do aparelho · aparelho saiu · o monitor espera " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(DesktopShape::dropGrace).count()) +
            " s antes de voltar");
  std::weak_ptr<WindowGeometry> weak = weak_from_this();
  boost::asio::co_spawn(
      core_.context,
      [weak, after]() -> boost::asio::awaitable<void> {
        // The grace counts a sleep of the Mac.
        (void)co_await corvane::afterCountingSleep(DesktopShape::dropGrace);
        auto self = weak.lock();
        if (!self) co_return;
        self->core_.serial.enqueue([weak, after]() -> boost::asio::awaitable<void> {
          auto geometry = weak.lock();
          if (geometry && geometry->dropHeldDesktopShape(after)) co_await geometry->reconcileDesktopShape(std::nullopt);
        });
      },
      boost::asio::detached);
}

bool WindowGeometry::dropHeldDesktopShape(ViewerId of) {
  return desktopShapeRequest.with([&](std::optional<DesktopShapeRequest>& request) {
    if (!request || request->viewer != of || !request->goneAt) return false;
    request.reset();
    return true;
  });
}

boost::asio::awaitable<void> WindowGeometry::answerDesktopShape(int64_t seq) {
  auto tab = desktopTab();
  if (!tab) co_return;
  // The answer's 4 s are measured on the clock that counts a sleep of the Mac.
  const auto began = SleepCountingClock::now();
  bool seen = false;
  while (true) {
    const auto s = tab->state.get();
    // A fitting frame counts unless it is found black: one whose shade cannot be told still shows the shape.
    if (auto frame = tab->latestFrame())
      if (frame->width() == s.fullWidth && frame->height() == s.fullHeight && FrameShade::isBlack(*frame) != true) {
        seen = true;
        break;
      }
    if (SleepCountingClock::now() - began >= shapeAnswerLimit) break;
    (void)co_await afterCountingSleep(shapeAnswerPoll);
  }
  tab->keyframeCauses.with([](KeyframeCauses& c) { c = c.requesting(shapeKeyframeCause); });
  if (tab->video) tab->video->requestKeyframe();
  announceTab(tab, seq);
  const auto s = tab->state.get();
  core_.log("desktop no formato do aparelho · viewport " + std::to_string(seq) + " respondido " +
            (seen ? "com quadro" : "sem quadro novo") + " em " +
            std::to_string(desktopshapefile::millis(SleepCountingClock::now() - began)) + " ms · " +
            std::to_string(s.fullWidth) + "x" + std::to_string(s.fullHeight));
}

boost::asio::awaitable<void> WindowGeometry::repointDesktopCapture() {
  auto tab = desktopTab();
  if (!tab) co_return;
  // Chosen outside the state's lock: on the real screen the choice is logged.
  const int64_t width = desktopCaptureWidth(tab->state.get().scale);
  const auto started = tab->state.with([&](Tab::State& s) {
    s.nominalWidth = width;
    return s.started;
  });
  if (!started || !tab->capturer) co_return;
  const auto settings = captureSettings(*tab);
  std::optional<platform::DisplayID> display;
  if (services_.desktopDisplayID) display = services_.desktopDisplayID();
  else if (auto shaper = shaper_.get()) display = shaper->liveDisplayID();
  auto result = co_await tab->capturer->startDisplay(display, static_cast<int>(settings.width),
                                                     static_cast<int>(settings.fps));
  if (!result) {
    core_.log("desktop no formato do aparelho · erro ao repontar a captura: " + result.failure().description());
    co_return;
  }
  const auto captured = result.value();
  tab->noteCaptured(captured.width, captured.height);
  if (services_.applyQuality) co_await services_.applyQuality(tab);
  if (tab->isActive()) {
    tab->keyframeCauses.with([](KeyframeCauses& c) { c = c.requesting(shapeKeyframeCause); });
    if (tab->video) tab->video->requestKeyframe();
    announceTab(tab, std::nullopt);
  }
}

std::optional<RealScreenWidth> WindowGeometry::realScreenWidthChange(const Tab& tab) {
  const auto s = tab.state.get();
  const auto choice = realScreenChoice(s.scale);
  if (liveDesktopShape()) return std::nullopt;
  if (!choice.changes(s.nominalWidth)) return std::nullopt;
  core_.log(choice.line() + " · área do aparelho mudou");
  return choice;
}

boost::asio::awaitable<void> WindowGeometry::recaptureRealScreen(std::shared_ptr<Tab> tab) {
  if (!tab) co_return;
  const auto change = realScreenWidthChange(*tab);
  if (!change) co_return;
  const bool paused = services_.capturePaused && services_.capturePaused();
  if (!tab->isStarted() || !tab->isActive() || paused || !tab->capturer) {
    tab->state.with([&](Tab::State& s) { s.nominalWidth = change->width; });
    co_return;
  }
  tab->capturer->mute();
  tab->state.with([&](Tab::State& s) { s.nominalWidth = change->width; });
  const auto settings = captureSettings(*tab);
  auto result = co_await tab->capturer->reconfigure(static_cast<int>(settings.width), static_cast<int>(settings.fps));
  if (!result) {
    core_.log("desktop · tela real · erro ao recapturar na área nova: " + result.failure().description());
    co_return;
  }
  const auto captured = result.value();
  tab->noteCaptured(captured.width, captured.height);
  if (services_.applyQuality) co_await services_.applyQuality(tab);
  announceTab(tab, std::nullopt);
}

}  // namespace corvane
