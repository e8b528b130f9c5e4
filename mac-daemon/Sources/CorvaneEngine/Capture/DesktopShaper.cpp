#include "CorvaneEngine/Capture/DesktopShaper.h"

#include <cmath>
#include <cstdio>

#include "CorvaneCore/Async.h"

namespace corvane {

// ---------------------------------------------------------------- the shaper

DesktopShaper::DesktopShaper(std::shared_ptr<platform::Displays> displays, Log log)
    : displays_(std::move(displays)), log_(std::move(log)) {}

bool DesktopShaper::isLive() const {
  std::lock_guard l(mutex_);
  return live_ != nullptr;
}

std::optional<DesktopShape> DesktopShaper::liveShape() const {
  std::lock_guard l(mutex_);
  if (!live_) return std::nullopt;
  return live_->shape;
}

std::optional<platform::DisplayID> DesktopShaper::liveDisplayID() const {
  std::lock_guard l(mutex_);
  if (!live_) return std::nullopt;
  return live_->id;
}

bool DesktopShaper::mirror(platform::DisplayID display, platform::DisplayID master) {
  auto config = displays_->beginConfiguration();
  if (!config) return false;
  if (displays_->configureMirror(*config, display, master) != platform::CGError::success) {
    displays_->cancelConfiguration(*config);
    return false;
  }
  return displays_->completeConfiguration(*config, platform::ConfigureOption::forAppOnly) ==
         platform::CGError::success;
}

boost::asio::awaitable<bool> DesktopShaper::waitUntil(HostClock::duration limit, std::function<bool()> done) {
  const auto deadline = HostClock::now() + limit;
  while (true) {
    const bool late = HostClock::now() >= deadline;
    if (done()) co_return true;
    if (late) co_return false;
    (void)co_await after(pollEvery);  // a cancelled wait only shortens one poll
  }
}

namespace {
int64_t elapsedMs(HostClock::WallTime since) {
  return int64_t(std::chrono::duration<double, std::milli>(HostClock::wallNow() - since).count());
}
}  // namespace

boost::asio::awaitable<bool> DesktopShaper::apply(DesktopShape shape, platform::DisplayID physical,
                                                  double refreshRate) {
  const auto started = HostClock::wallNow();
  std::shared_ptr<const Live> previous;
  {
    std::lock_guard l(mutex_);
    previous = live_;
  }
  const uint32_t serial = previous && previous->serial == firstSerial ? secondSerial : firstSerial;
  const platform::DisplayID monitor = previous ? previous->physical : physical;
  const auto w = uint32_t(std::max<int64_t>(shape.pixelWidth, 0));
  const auto h = uint32_t(std::max<int64_t>(shape.pixelHeight, 0));
  auto display = CorvaneVirtualDisplay::make(displays_, displayName, w, h, refreshRate, serial);
  if (!display && refreshRate != 60) display = CorvaneVirtualDisplay::make(displays_, displayName, w, h, 60, serial);
  if (!display) {
    log_("desktop no formato do aparelho · não consegui criar o display " + std::to_string(shape.pixelWidth) + "x" +
         std::to_string(shape.pixelHeight));
    co_return false;
  }
  const platform::DisplayID id = display->displayID();
  auto displays = displays_;
  std::function<bool()> appeared = [displays, id] { return displays->bounds(id).width > 0; };
  const bool registered = co_await waitUntil(registrationWait, std::move(appeared));
  if (!registered) {
    log_("desktop no formato do aparelho · o display " + std::to_string(id) + " não registrou");
    display->destroy();
    co_return false;
  }
  const bool twoX = co_await display->switchToHiDPI(shape.pixelWidth, shape.pixelHeight);
  const double pointWidth = double(shape.pixelWidth / 2);
  std::function<bool()> twoXSize = [displays, id, pointWidth] { return displays->bounds(id).width == pointWidth; };
  // The wait for the 2x width runs whatever the switch answered; its outcome changes nothing that follows.
  (void)co_await waitUntil(modeWait, std::move(twoXSize));

  bool ok = mirror(monitor, id);
  if (ok) {
    std::function<bool()> isMain = [displays, id] { return displays->mainDisplay() == id; };
    ok = co_await waitUntil(mainWait, std::move(isMain));
  }
  if (!ok) {
    log_("desktop no formato do aparelho · o corvane de " + std::to_string(monitor) + " em " + std::to_string(id) +
         " não firmou");
    (void)mirror(monitor, previous ? previous->id : platform::kCGNullDirectDisplay);
    display->destroy();
    co_return false;
  }
  auto live = std::make_shared<Live>(Live{display, display->displayID(), shape, monitor, serial});
  {
    std::lock_guard l(mutex_);
    live_ = live;
  }
  if (previous) previous->display->destroy();
  const platform::Rect b = displays_->bounds(live->id);
  log_("desktop no formato do aparelho · " + std::to_string(int64_t(b.width)) + "x" +
       std::to_string(int64_t(b.height)) + " pt (HiDPI " + (twoX ? "2x" : "1x") + ") · " +
       std::to_string(int64_t(display->currentRefreshRate())) + " Hz (pedido " +
       std::to_string(int64_t(refreshRate)) + ") · monitor " + std::to_string(monitor) + " espelha o display " +
       std::to_string(live->id) + " · " + std::to_string(elapsedMs(started)) + " ms");
  co_return true;
}

boost::asio::awaitable<void> DesktopShaper::remove() {
  std::shared_ptr<const Live> record;
  {
    std::lock_guard l(mutex_);
    record.swap(live_);
  }
  if (!record) co_return;
  const auto started = HostClock::wallNow();
  (void)mirror(record->physical, platform::kCGNullDirectDisplay);
  auto displays = displays_;
  const platform::DisplayID physical = record->physical;
  std::function<bool()> monitorIsMain = [displays, physical] { return displays->mainDisplay() == physical; };
  const bool settled = co_await waitUntil(mainWait, std::move(monitorIsMain));
  record->display->destroy();
  const platform::Rect b = displays_->bounds(physical);
  log_("desktop de volta ao formato do monitor · " + std::to_string(int64_t(b.width)) + "x" +
       std::to_string(int64_t(b.height)) + " pt · " + (settled ? "firmou" : "não firmou") + " em " +
       std::to_string(elapsedMs(started)) + " ms");
}

}  // namespace corvane
