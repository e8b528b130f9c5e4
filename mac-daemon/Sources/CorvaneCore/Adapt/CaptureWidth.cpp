#include "CorvaneCore/Adapt/CaptureWidth.h"

#include <algorithm>
#include <vector>

#include "CorvaneCore/Format.h"

namespace corvane {

namespace {
int64_t evenAtLeastTwo(int64_t w) { return w <= 2 ? 2 : w & ~int64_t{1}; }
}  // namespace

RealScreenWidth RealScreenWidth::choose(std::optional<int64_t> nativePixels, std::optional<int64_t> displayPixels,
                                        int64_t areaPixels, int64_t zoom, int64_t ceiling) {
  RealScreenWidth r;
  r.areaPixels = std::max(areaPixels, minWidth);
  r.zoom = std::clamp<int64_t>(zoom, 1, maxZoom);
  r.ceiling = std::max(ceiling, minWidth);
  const int64_t wanted = r.areaPixels * r.zoom;

  struct Limit { int64_t pixels; Reason reason; };
  Limit limits[3];
  int count = 0;
  Reason fallback;
  if (nativePixels && *nativePixels > 0) {
    r.nativePixels = nativePixels;
    limits[count++] = {*nativePixels, Reason::nativePixels};
    fallback = Reason::viewerArea;
  } else {
    if (displayPixels && *displayPixels > 0) {
      r.displayPixels = displayPixels;
      limits[count++] = {*displayPixels, Reason::displayPixels};
    }
    fallback = Reason::noMonitor;
  }
  limits[count++] = {r.ceiling, Reason::hostCeiling};

  const Limit* binding = nullptr;
  for (int i = 0; i < count; ++i) {
    if (limits[i].pixels < wanted && (binding == nullptr || limits[i].pixels < binding->pixels)) binding = &limits[i];
  }
  int64_t width = binding ? binding->pixels : wanted;
  r.reason = binding ? binding->reason : fallback;
  r.width = evenAtLeastTwo(width);
  return r;
}

std::string RealScreenWidth::line() const {
  std::string monitor = nativePixels ? "zuro " + std::to_string(*nativePixels) + " px nativos"
                                     : std::string("sem monitor físico, segue o display padrão");
  std::string area = "área do aparelho " + std::to_string(areaPixels) + " px × zoom " + std::to_string(zoom) + "x";
  std::string wish = area + " pediria " + std::to_string(areaPixels * zoom) + " px";
  std::string head = "desktop · tela real · captura " + std::to_string(width) + " px";
  switch (reason) {
    case Reason::viewerArea:
    case Reason::noMonitor:
      return head + " · " + area + " · " + monitor;
    case Reason::nativePixels:
      return head + " · limitada pelos pixels nativos (" + monitor + ") · " + wish;
    case Reason::displayPixels:
      return head + " · limitada pelos pixels do display capturado (" + std::to_string(displayPixels.value_or(width)) +
             " px, sem monitor físico) · " + wish;
    case Reason::hostCeiling:
      return head + " · limitada pelo teto do host (" + std::to_string(ceiling) + " px) · " + wish + " · " + monitor;
  }
  return head;
}

std::optional<int64_t> NativeBase::width(std::span<const Mode> modes) {
  if (modes.empty()) return std::nullopt;
  std::optional<int64_t> native;
  int64_t points = modes.front().points;
  for (const Mode& m : modes) {
    if (m.native) native = native ? std::max(*native, m.pixels) : m.pixels;
    points = std::max(points, m.points);
  }
  return native ? native : std::optional<int64_t>(points);
}

int64_t CaptureSize::height(double width, double height, int64_t captureWidth) {
  int64_t h = Format::rounded(height * (static_cast<double>(captureWidth) / std::max(width, 1.0)));
  return evenAtLeastTwo(h);
}

int64_t WallpaperQuality::captureWidth(std::optional<ScreenSize> viewerScreen, int64_t displayPixelWidth) {
  int64_t width;
  if (viewerScreen && viewerScreen->width > 0 && viewerScreen->height > 0) {
    width = std::min(Format::rounded(std::max(viewerScreen->width, viewerScreen->height)), displayPixelWidth);
  } else if (displayPixelWidth >= fallbackWidth) {
    return fallbackWidth;
  } else {
    width = displayPixelWidth;
  }
  return std::clamp<int64_t>(width, 1, maxWidth);
}

int64_t WallpaperQuality::previewCaptureWidth(int64_t displayPixelWidth) {
  return std::clamp<int64_t>(displayPixelWidth, 1, previewWidth);
}

}  // namespace corvane
