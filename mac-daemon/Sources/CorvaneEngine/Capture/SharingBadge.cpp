#include "CorvaneEngine/Capture/SharingBadge.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvane {

using platform::Rect;
using platform::Size;

std::vector<SharingBadge::Window> SharingBadge::onScreenWindows(platform::WindowServer& server) {
  std::vector<Window> out;
  auto list = server.copyWindowInfo(platform::kCGWindowListOptionOnScreenOnly |
                                        platform::kCGWindowListExcludeDesktopElements,
                                    platform::kCGNullWindowID);
  if (!list) return out;
  for (const auto& record : *list) {
    auto pid = record.ownerPid();
    auto number = record.number();
    auto layer = record.layer();
    auto bounds = record.bounds();
    if (!pid || !number || !layer || !bounds) continue;
    out.push_back({*pid, *number, *layer, *bounds});
  }
  return out;
}

std::vector<Rect> SharingBadge::offsets(const std::vector<Window>& windows, int64_t pid, int64_t windowId) {
  std::vector<Rect> out;
  auto target = std::find_if(windows.begin(), windows.end(), [&](const Window& w) { return w.id == windowId; });
  if (target == windows.end()) return out;
  const Rect frame = target->frame;
  for (const Window& w : windows) {
    if (w.pid != pid || w.layer != 0) continue;
    if (std::abs(w.frame.width - badgeWidth) > slack || std::abs(w.frame.height - badgeHeight) > slack) continue;
    if (!frame.contains(w.frame)) continue;
    out.push_back(w.frame.offsetBy(-frame.minX(), -frame.minY()));
  }
  return out;
}

std::optional<SharingBadge::PixelArea> SharingBadge::pixelArea(const Rect& rect, const Size& windowSize,
                                                               int frameWidth, int frameHeight) {
  if (!(windowSize.width > 0) || !(windowSize.height > 0)) return std::nullopt;
  const double sx = double(frameWidth) / windowSize.width, sy = double(frameHeight) / windowSize.height;
  // Clamp in doubles first so that a far-away rectangle cannot overflow the integers.
  auto toInt = [](double v, int hi) { return int(std::clamp(v, -1.0, double(hi) + 1)); };
  int x0 = toInt(std::floor(sx * rect.minX()), frameWidth), y0 = toInt(std::floor(sy * rect.minY()), frameHeight);
  int x1 = toInt(std::ceil(sx * rect.maxX()), frameWidth), y1 = toInt(std::ceil(sy * rect.maxY()), frameHeight);
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, frameWidth);
  y1 = std::min(y1, frameHeight);
  if (x0 < x1 && y0 < y1) return PixelArea{x0, y0, x1 - x0, y1 - y0};
  return std::nullopt;
}

void SharingBadge::cover(const CaptureBuffer& buffer, const std::vector<Rect>& offsets, const Size& windowSize) {
  std::vector<PixelArea> areas;
  for (const Rect& r : offsets)
    if (auto a = pixelArea(r, windowSize, buffer.width(), buffer.height())) areas.push_back(*a);
  cover(buffer, areas);
}

void SharingBadge::cover(const CaptureBuffer& buffer, const std::vector<PixelArea>& areas) {
  std::vector<Fill> fills;
  fills.reserve(areas.size());
  for (const PixelArea& a : areas) fills.push_back({a, a.x, a.y});
  paint(buffer, fills);
}

void SharingBadge::coverBeside(const CaptureBuffer& buffer, const Rect& offset, const Size& windowSize) {
  auto a = pixelArea(offset, windowSize, buffer.width(), buffer.height());
  if (!a) return;
  paint(buffer, {Fill{*a, std::min(a->x + a->width, buffer.width() - 1), a->y + a->height / 2}});
}

void SharingBadge::paint(const CaptureBuffer& buffer, const std::vector<Fill>& fills) {
  if (fills.empty() || !buffer.isBGRA()) return;
  uint8_t* base = buffer.mutableBase();
  if (!base) return;
  const int w = buffer.width(), h = buffer.height();
  const size_t stride = size_t(buffer.bytesPerRow());
  for (const Fill& f : fills) {
    if (f.area.height <= 0 || f.area.width <= 0) continue;
    // Areas come from pixelArea and lie inside the frame; anything else is clipped.
    if (f.sampleX < 0 || f.sampleX >= w || f.sampleY < 0 || f.sampleY >= h) continue;
    uint32_t colour;
    std::memcpy(&colour, base + size_t(f.sampleY) * stride + size_t(f.sampleX) * 4, 4);
    const int x0 = std::max(0, f.area.x), x1 = std::min(w, f.area.x + f.area.width);
    const int y0 = std::max(0, f.area.y), y1 = std::min(h, f.area.y + f.area.height);
    for (int y = y0; y < y1; ++y) {
      uint8_t* row = base + size_t(y) * stride;
      for (int x = x0; x < x1; ++x) std::memcpy(row + size_t(x) * 4, &colour, 4);
    }
  }
}

}  // namespace corvane
