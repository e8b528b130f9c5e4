#include "CorvanePrivate/CorvaneVirtualDisplay.h"

#include <algorithm>
#include <cstdio>

#include "CorvaneCore/Async.h"

namespace corvane {

namespace {
std::atomic<uint32_t> virtualDisplaySerials{CorvaneVirtualDisplay::firstSerial};
uint32_t evenDown(uint32_t v) { return v - v % 2; }
bool anyHiDPI(const std::vector<platform::DisplayMode>& modes) {
  return std::any_of(modes.begin(), modes.end(), [](const platform::DisplayMode& m) { return m.isHiDPI(); });
}
}  // namespace

uint32_t CorvaneVirtualDisplay::nextSerial() { return virtualDisplaySerials.fetch_add(1); }

platform::VirtualDisplayDescriptor CorvaneVirtualDisplay::descriptor(const std::string& name, uint32_t w, uint32_t h,
                                                                     uint32_t serial) {
  platform::VirtualDisplayDescriptor d;
  d.name = name;
  d.maxPixelsWide = w;
  d.maxPixelsHigh = h;
  d.sizeInMillimeters = {double(w) / pixelsPerMillimetre, double(h) / pixelsPerMillimetre};
  d.vendorID = vendorID;
  d.productID = productID;
  d.serialNum = serial;
  return d;
}

platform::VirtualDisplaySettings CorvaneVirtualDisplay::settings(uint32_t w, uint32_t h, double refreshRate) {
  platform::VirtualDisplaySettings s;
  s.hiDPI = true;
  s.modes = {{evenDown(w / 3), evenDown(h / 3), refreshRate},
             {evenDown(uint32_t(uint64_t(w) * 2 / 3)), evenDown(uint32_t(uint64_t(h) * 2 / 3)), refreshRate},
             {w, h, refreshRate}};
  return s;
}

std::shared_ptr<CorvaneVirtualDisplay> CorvaneVirtualDisplay::make(std::shared_ptr<platform::Displays> displays,
                                                                   const std::string& name, uint32_t w, uint32_t h,
                                                                   double refreshRate) {
  return make(std::move(displays), name, w, h, refreshRate, nextSerial());
}

std::shared_ptr<CorvaneVirtualDisplay> CorvaneVirtualDisplay::make(std::shared_ptr<platform::Displays> displays,
                                                                   const std::string& name, uint32_t w, uint32_t h,
                                                                   double refreshRate, uint32_t serial) {
  if (!displays) return nullptr;
  auto made = displays->createVirtualDisplay(descriptor(name, w, h, serial));
  if (!made) return nullptr;
  if (!made->applySettings(settings(w, h, refreshRate))) {
    made->destroy();
    return nullptr;
  }
  auto out = std::shared_ptr<CorvaneVirtualDisplay>(new CorvaneVirtualDisplay());
  out->displays_ = std::move(displays);
  out->display_ = std::move(made);
  out->pixelWidth_ = w;
  out->requestedRefreshRate_ = refreshRate;
  return out;
}

platform::DisplayID CorvaneVirtualDisplay::displayID() const {
  std::lock_guard l(mutex_);
  return destroyed_ || !display_ ? 0 : display_->displayID();
}

std::optional<bool> CorvaneVirtualDisplay::applyHiDPIMode(int64_t pixelWidth, int64_t pixelHeight) {
  const platform::DisplayID id = displayID();
  if (!id) return false;
  const auto modes = displays_->copyAllDisplayModes(id, true);
  for (const auto& m : modes) {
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

boost::asio::awaitable<bool> CorvaneVirtualDisplay::switchToHiDPI(int64_t pixelWidth, int64_t pixelHeight) {
  for (int look = 0; look < hiDPILooks; ++look) {
    if (look > 0) (void)co_await after(hiDPIRetry);
    if (auto set = applyHiDPIMode(pixelWidth, pixelHeight)) co_return *set;
  }
  co_return false;
}

bool CorvaneVirtualDisplay::mayTurnHiDPI() const {
  const platform::DisplayID id = displayID();
  if (!id) return false;
  const auto modes = displays_->copyAllDisplayModes(id, true);
  return modes.empty() || anyHiDPI(modes);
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

}  // namespace corvane
