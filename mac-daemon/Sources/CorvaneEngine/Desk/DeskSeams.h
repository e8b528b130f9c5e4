#pragma once
// What the desk's feeds reach: the desktop picture, the pasteboard and the
// owner's Dock order. Each is replaceable on its own.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneEngine/Core/Viewer.h"

namespace corvane {

class ClipboardAccess;
class DockOrderKeeping;

struct DeskSeams {
  // The desktop picture as sent to devices, and its small fingerprint by
  // which a change is noticed; unset: the wallpaper capture over the
  // platform's screen capture (none without one: devices get no picture).
  std::function<boost::asio::awaitable<std::optional<std::string>>(std::optional<Viewer::Size> screen, bool preview)>
      wallpaper;
  std::function<boost::asio::awaitable<std::optional<std::vector<uint8_t>>>()> wallpaperProbe;
  // The Mac's general pasteboard; none: the system clipboard over the platform's pasteboard.
  std::shared_ptr<ClipboardAccess> clipboard;
  // The owner's Dock order; none: "vorn.dockOrder" in the host's defaults.
  std::shared_ptr<DockOrderKeeping> dockOrders;
};

}  // namespace corvane
