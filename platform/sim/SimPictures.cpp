// The reference pictures of a scene and their checksums.
#include "platform/sim/SimPictures.h"

#include <cstdio>

namespace platform::sim {

namespace {

std::optional<PixelBuffer> stillOf(SimMac& mac, corvane::VirtualTimeDriver& driver, const ContentFilter& filter,
                                   int width, int height) {
  StreamConfiguration config;
  config.width = width;
  config.height = height;
  config.showsCursor = false;
  std::optional<PixelBuffer> got;
  mac.captureSample(filter, config, [&](Result<FrameSample> r) {
    if (r.ok() && r.value().image) got = *r.value().image;
  });
  driver.runUntilIdle();
  return got;
}

}  // namespace

std::vector<SimPicture> simReferencePictures(SimMac& mac, corvane::VirtualTimeDriver& driver) {
  std::vector<SimPicture> out;
  std::optional<ShareableContent> content;
  mac.shareableContent(false, true, [&](Result<ShareableContent> r) {
    if (r.ok()) content = r.value();
  });
  driver.runUntilIdle();
  if (!content || content->displays.empty()) return out;
  const auto& display = content->displays.front();
  ContentFilter desktop;
  desktop.kind = ContentFilter::Kind::displayExcludingWindows;
  desktop.display = display.displayID;
  if (auto image = stillOf(mac, driver, desktop, int(display.width), int(display.height)))
    out.push_back({"desktop", std::move(*image)});
  for (const auto& w : content->windows) {
    if (w.windowLayer != 0 || !w.isOnScreen) continue;
    ContentFilter alone;
    alone.kind = ContentFilter::Kind::desktopIndependentWindow;
    alone.window = w.windowID;
    if (auto image = stillOf(mac, driver, alone, int(w.frame.width * 2), int(w.frame.height * 2)))
      out.push_back({"window-" + std::to_string(w.windowID), std::move(*image)});
  }
  return out;
}

std::string simPictureChecksum(const PixelBuffer& image) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* row = image.row(y);
    for (int i = 0; i < image.width * 4; ++i) {
      h ^= row[i];
      h *= 0x100000001b3ull;
    }
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

}  // namespace platform::sim
