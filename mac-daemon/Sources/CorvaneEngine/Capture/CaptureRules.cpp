#include "CorvaneEngine/Capture/CaptureRules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace corvane {

using platform::Point;
using platform::Rect;
using platform::Size;

// ---------------------------------------------------------------- FrameDiff

std::vector<int> FrameDiff::candidateTiles(int columns, int rows, const std::optional<std::vector<Rect>>& within) {
  std::vector<int> out;
  if (columns <= 0 || rows <= 0) return out;
  if (!within || within->empty()) {
    out.resize(size_t(columns) * size_t(rows));
    for (size_t i = 0; i < out.size(); ++i) out[i] = int(i);
    return out;
  }
  std::vector<char> marked(size_t(columns) * size_t(rows), 0);
  for (const Rect& r : *within) {
    if (!(r.width > 0) || !(r.height > 0) || !std::isfinite(r.x) || !std::isfinite(r.y) ||
        !std::isfinite(r.maxX()) || !std::isfinite(r.maxY()))
      continue;
    // Hints far outside the frame must not overflow the integer conversions.
    auto clampInt = [](double v) { return int(std::clamp(v, -1e9, 1e9)); };
    int c0 = std::max(0, clampInt(std::trunc(r.minX()))) / tile;
    int c1 = std::min(clampInt(std::ceil(r.maxX())) / tile, columns - 1);
    int r0 = std::max(0, clampInt(std::trunc(r.minY()))) / tile;
    int r1 = std::min(clampInt(std::ceil(r.maxY())) / tile, rows - 1);
    for (int row = r0; row <= r1; ++row)
      for (int col = c0; col <= c1; ++col) marked[size_t(row) * size_t(columns) + size_t(col)] = 1;
  }
  for (size_t i = 0; i < marked.size(); ++i)
    if (marked[i]) out.push_back(int(i));
  return out;
}

std::vector<Rect> FrameDiff::changedRects(const uint8_t* a, std::size_t strideA, const uint8_t* b,
                                          std::size_t strideB, int width, int height,
                                          const std::optional<std::vector<Rect>>& within) {
  std::vector<Rect> out;
  if (width <= 0 || height <= 0 || !a || !b) return out;
  const int columns = (width + tile - 1) / tile, rows = (height + tile - 1) / tile;
  std::vector<char> changed(size_t(columns) * size_t(rows), 0);
  for (int index : candidateTiles(columns, rows, within)) {
    const int r = index / columns, c = index % columns;
    const int yEnd = std::min(r * tile + tile, height), xEnd = std::min(c * tile + tile, width);
    int hits = 0;
    for (int y = r * tile; y < yEnd && hits < minHits; y += step) {
      const uint8_t* pa = a + size_t(y) * strideA;
      const uint8_t* pb = b + size_t(y) * strideB;
      for (int x = c * tile; x < xEnd; x += step) {
        const uint8_t* qa = pa + size_t(x) * 4;
        const uint8_t* qb = pb + size_t(x) * 4;
        uint32_t wa, wb;
        std::memcpy(&wa, qa, 4);
        std::memcpy(&wb, qb, 4);
        if (((wa ^ wb) & 0x00FFFFFFu) == 0) continue;  // blue, green and red equal: the common case
        if (std::abs(int(qa[0]) - int(qb[0])) > threshold || std::abs(int(qa[1]) - int(qb[1])) > threshold ||
            std::abs(int(qa[2]) - int(qb[2])) > threshold) {
          if (++hits >= minHits) break;
        }
      }
    }
    if (hits >= minHits) changed[size_t(index)] = 1;
  }
  for (int r = 0; r < rows; ++r) {
    int c = 0;
    while (c < columns) {
      if (!changed[size_t(r) * size_t(columns) + size_t(c)]) {
        ++c;
        continue;
      }
      int s = c;
      while (c < columns && changed[size_t(r) * size_t(columns) + size_t(c)]) ++c;
      const int x0 = s * tile, x1 = std::min(c * tile, width);
      const int y0 = r * tile, y1 = std::min(r * tile + tile, height);
      out.push_back(Rect{double(x0), double(y0), double(x1 - x0), double(y1 - y0)});
    }
  }
  return out;
}

// ---------------------------------------------------------------- FrameFill

std::pair<FrameFill::Run, FrameFill::Verdict> FrameFill::Run::noting(bool incomplete,
                                                                     HostClock::WallTime at) const {
  if (!incomplete) return {Run{}, Verdict::keep};
  if (gaveUp) return {*this, Verdict::keep};
  if (!began) return {Run{at, false}, Verdict::dropFirst};
  if (at - *began >= patience) return {Run{began, true}, Verdict::keepStale};
  return {*this, Verdict::drop};
}

Size FrameFill::coveredPixels(const Rect& contentRect, double scaleFactor) {
  return {contentRect.width * scaleFactor, contentRect.height * scaleFactor};
}

Size FrameFill::expectedPixels(const Size& window, int frameWidth, int frameHeight) {
  if (window.width > 0 && window.height > 0) {
    double f = std::min(double(frameHeight) / window.height, double(frameWidth) / window.width);
    return {window.width * f, window.height * f};
  }
  return {double(frameWidth), double(frameHeight)};
}

bool FrameFill::isIncomplete(const std::optional<Rect>& contentRect, std::optional<double> scaleFactor,
                             const Size& window, int frameWidth, int frameHeight) {
  if (!contentRect || !scaleFactor || !(*scaleFactor > 0) || !(contentRect->width > 0) ||
      !(contentRect->height > 0))
    return false;
  Size expected = expectedPixels(window, frameWidth, frameHeight);
  Size covered = coveredPixels(*contentRect, *scaleFactor);
  return expected.width - covered.width > tolerance || expected.height - covered.height > tolerance;
}

// ---------------------------------------------------------------- CaptureRegion

CaptureRegion CaptureRegion::started(const Rect& frame, Point origin) {
  return {origin, localRect(frame, origin)};
}

Rect CaptureRegion::localRect(const Rect& rect, Point origin) {
  return {rect.x - origin.x, rect.y - origin.y, rect.width, rect.height};
}

Point CaptureRegion::liveOrigin(const Rect& displayBounds, Point recorded) {
  return displayBounds.width > 0 ? displayBounds.origin() : recorded;
}

CaptureRegion CaptureRegion::resizing(const Rect& frame, const Rect& liveDisplayBounds) const {
  return {displayOrigin, localRect(frame, liveOrigin(liveDisplayBounds, displayOrigin))};
}

CaptureRegion::Resize CaptureRegion::proposingResize(const Rect& frame, const Rect& liveDisplayBounds) const {
  return {*this, resizing(frame, liveDisplayBounds)};
}

// ---------------------------------------------------------------- DesktopShape

std::optional<DesktopShape> DesktopShape::fromArea(int64_t w, int64_t h) {
  if (w <= 0 || h <= 0) return std::nullopt;
  double longSide = double(std::max(w, h)), shortSide = double(std::min(w, h));
  double down = double(maxLongSide) / longSide, up = double(minShortSide) / shortSide;
  double f = up >= 1 ? (down < 1 ? down : up) : std::min(down, 1.0);
  auto width = int64_t(std::round(f * double(w)));  // std::round halves away from zero
  auto height = int64_t(std::round(f * double(h)));
  if (width < 2 || height < 2) return std::nullopt;
  width -= width % 2;
  height -= height % 2;
  if (std::max(width, height) > maxLongSide) return std::nullopt;
  return DesktopShape{width, height};
}

std::optional<DesktopShape> DesktopShapePlan::wanted(const std::optional<DesktopShape>& requested, bool desktopOpen,
                                                     bool requesterDrives) {
  if (!keepsRequest(requested, desktopOpen, requesterDrives) || !requested->isPortrait()) return std::nullopt;
  return requested;
}

DesktopShapePlan::Step DesktopShapePlan::step(const std::optional<DesktopShape>& wanted,
                                              const std::optional<DesktopShape>& current) {
  if (!wanted) return current ? Step::removing() : Step::keeping();
  if (wanted->sameOrientation(current)) return Step::keeping();
  return Step::applying(*wanted);
}

// ---------------------------------------------------------------- CursorShape

std::string_view rawValue(CursorShape s) { return s == CursorShape::text ? "text" : "arrow"; }

std::optional<CursorShape> cursorShape(std::string_view raw) {
  if (raw == "arrow") return CursorShape::arrow;
  if (raw == "text") return CursorShape::text;
  return std::nullopt;
}

}  // namespace corvane
