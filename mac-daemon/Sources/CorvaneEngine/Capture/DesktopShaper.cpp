#include "CorvaneEngine/Capture/DesktopShaper.h"

#include <cmath>
#include <cstdio>

#include "CorvaneCore/Async.h"

namespace corvane {

// ---------------------------------------------------------------- the virtual display

std::shared_ptr<CorvaneVirtualDisplay> CorvaneVirtualDisplay::make(std::shared_ptr<platform::Displays> displays,
                                                                   const std::string& name, uint32_t w, uint32_t h,
                                                                   double refreshRate, uint32_t serial) {
  if (!displays) return nullptr;
  platform::VirtualDisplayDescriptor d;
  d.name = name;
  d.maxPixelsWide = w;
  d.maxPixelsHigh = h;
  d.sizeInMillimeters = {double(w) / 15.0, double(h) / 15.0};
  d.vendorID = vendorID;
  d.productID = productID;
  d.serialNum = serial;
  auto made = displays->createVirtualDisplay(d);
  if (!made) return nullptr;
  auto even = [](uint32_t v) { return v - v % 2; };
  platform::VirtualDisplaySettings settings;
  settings.hiDPI = true;
  settings.modes = {{even(w / 3), even(h / 3), refreshRate},
                    {even(w * 2 / 3), even(h * 2 / 3), refreshRate},
                    {w, h, refreshRate}};
  if (!made->applySettings(settings)) {
    made->destroy();
    return nullptr;
  }
  auto out = std::shared_ptr<CorvaneVirtualDisplay>(new CorvaneVirtualDisplay());
  out->displays_ = std::move(displays);
  out->display_ = std::move(made);
  return out;
}

platform::DisplayID CorvaneVirtualDisplay::displayID() const {
  std::lock_guard l(mutex_);
  return destroyed_ || !display_ ? 0 : display_->displayID();
}

std::optional<bool> CorvaneVirtualDisplay::applyHiDPIMode(int64_t pixelWidth, int64_t pixelHeight) {
  const platform::DisplayID id = displayID();
  if (!id) return false;
  for (const auto& m : displays_->copyAllDisplayModes(id, true)) {
    if (!(m.width < m.pixelWidth) || m.pixelWidth != pixelWidth) continue;
    if (pixelHeight != 0 && m.pixelHeight != pixelHeight) continue;
    auto err = displays_->setDisplayMode(id, m);
    if (err != platform::CGError::success) {
      std::fprintf(stderr, "[virtual] set modo %zux%zu@2x falhou: CGError %d\n", size_t(m.width), size_t(m.height),
                   int(err));
      return false;
    }
    return true;
  }
  return std::nullopt;
}

double CorvaneVirtualDisplay::currentRefreshRate() const {
  const platform::DisplayID id = displayID();
  if (!id) return 0;
  auto mode = displays_->copyDisplayMode(id);
  return mode ? mode->refreshRate : 0;
}

void CorvaneVirtualDisplay::destroy() {
  std::shared_ptr<platform::VirtualDisplay> d;
  {
    std::lock_guard l(mutex_);
    if (destroyed_) return;
    destroyed_ = true;
    d = std::move(display_);
  }
  if (d) d->destroy();
}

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
  std::optional<bool> set = display->applyHiDPIMode(shape.pixelWidth, shape.pixelHeight);
  for (int look = 1; !set && look < CorvaneVirtualDisplay::hiDPILooks; ++look) {
    (void)co_await after(CorvaneVirtualDisplay::hiDPIRetry);
    set = display->applyHiDPIMode(shape.pixelWidth, shape.pixelHeight);
  }
  const bool twoX = set.value_or(false);
  const double pointWidth = double(shape.pixelWidth / 2);
  std::function<bool()> twoXSize = [displays, id, pointWidth] { return displays->bounds(id).width == pointWidth; };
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
