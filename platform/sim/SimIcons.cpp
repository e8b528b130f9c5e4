// The stand-in Mac's type icons: plain, deterministic pictures, one per kind
// of item, so pages carry real PNG icons that tests can decode.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>

#include "platform/FileFacts.h"
#include "platform/UniformTypes.h"

#include "platform/sim/SimMac.h"
#include "platform/sim/SimModel.h"

namespace platform::sim {

namespace {

uint32_t simIconTint(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ULL;
  return static_cast<uint32_t>(h) | 0xFF000000u;
}

void simIconFill(PixelBuffer& p, int x0, int y0, int x1, int y1, uint32_t argb) {
  for (int y = std::max(0, y0); y < std::min(p.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(p.width, x1); ++x) {
      uint8_t* px = p.row(y) + x * 4;
      px[0] = argb & 0xFF;
      px[1] = (argb >> 8) & 0xFF;
      px[2] = (argb >> 16) & 0xFF;
      px[3] = (argb >> 24) & 0xFF;
    }
}

// One pixel, blended over what is there (straight alpha, 0…1 coverage).
void simIconBlend(PixelBuffer& p, int x, int y, uint32_t argb, double coverage) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height || coverage <= 0) return;
  uint8_t* px = p.row(y) + x * 4;
  const double a = std::min(1.0, coverage) * ((argb >> 24) & 0xFF) / 255.0;
  const double under = px[3] / 255.0;
  const double out = a + under * (1 - a);
  if (out <= 0) return;
  const uint8_t src[3] = {uint8_t(argb & 0xFF), uint8_t((argb >> 8) & 0xFF), uint8_t((argb >> 16) & 0xFF)};
  for (int c = 0; c < 3; ++c) px[c] = uint8_t((src[c] * a + px[c] * under * (1 - a)) / out + 0.5);
  px[3] = uint8_t(out * 255 + 0.5);
}

// How much of the pixel (x, y) a rounded rectangle covers, its edge smoothed over one pixel.
double simIconCoverage(int x, int y, double left, double top, double right, double bottom, double radius) {
  const double cx = x + 0.5, cy = y + 0.5;
  const double nx = std::clamp(cx, left + radius, right - radius), ny = std::clamp(cy, top + radius, bottom - radius);
  const double dx = cx - nx, dy = cy - ny;
  const double outside = std::sqrt(dx * dx + dy * dy) - radius;
  return std::clamp(0.5 - outside, 0.0, 1.0);
}

uint32_t simIconShade(uint32_t argb, double factor) {
  auto channel = [&](int shift) {
    const double v = ((argb >> shift) & 0xFF) * factor;
    return uint32_t(std::clamp(v, 0.0, 255.0)) << shift;
  };
  return (argb & 0xFF000000u) | channel(16) | channel(8) | channel(0);
}

// An application's icon, as a dock shows one: a rounded tile in the app's own
// colour, lit from the top, with a white window on it whose title bar and
// lines of text set it apart from a flat swatch. The colour comes from the
// app's name, so every app keeps its own.
void simAppIcon(PixelBuffer& p, const std::string& name) {
  const int s = p.width;
  const uint32_t tint = simIconTint("app:" + name);
  const double inset = s / 16.0, radius = s * 0.22;
  const double left = inset, top = inset, right = s - inset, bottom = s - inset;
  for (int y = 0; y < s; ++y) {
    // Lighter at the top, darker at the bottom.
    const double t = (y - top) / std::max(1.0, bottom - top);
    const uint32_t row = simIconShade(tint, 1.25 - 0.5 * std::clamp(t, 0.0, 1.0));
    for (int x = 0; x < s; ++x) simIconBlend(p, x, y, row, simIconCoverage(x, y, left, top, right, bottom, radius));
  }
  // The window: a white sheet with a darker title bar and three lines of text.
  const double wl = s * 0.24, wt = s * 0.28, wr = s * 0.76, wb = s * 0.72, wradius = s * 0.05;
  for (int y = int(wt); y < int(wb) + 1; ++y)
    for (int x = int(wl); x < int(wr) + 1; ++x)
      simIconBlend(p, x, y, 0xF2FFFFFFu, simIconCoverage(x, y, wl, wt, wr, wb, wradius));
  const double bar = wt + (wb - wt) * 0.2;
  for (int y = int(wt); y < int(bar); ++y)
    for (int x = int(wl); x < int(wr) + 1; ++x)
      simIconBlend(p, x, y, simIconShade(tint, 0.55), simIconCoverage(x, y, wl, wt, wr, bar + wradius, wradius));
  for (int line = 0; line < 3; ++line) {
    const double y0 = bar + (wb - bar) * (0.22 + 0.24 * line), y1 = y0 + std::max(1.0, s * 0.03);
    const double x1 = wr - (wr - wl) * (line == 2 ? 0.45 : 0.15);
    for (int y = int(y0); y < int(y1) + 1; ++y)
      for (int x = int(wl + (wr - wl) * 0.12); x < int(x1); ++x)
        simIconBlend(p, x, y, simIconShade(tint, 0.8), simIconCoverage(x, y, wl, y0, x1, y1, 0));
  }
}

}  // namespace

std::optional<PixelBuffer> SimMac::typeIcon(const TypeIconRequest& request, int side) {
  if (side <= 0 || side > 1024) return std::nullopt;
  const bool dark = isDarkAppearance();
  PixelBuffer p;
  p.width = p.height = side;
  p.bytesPerRow = side * 4;
  p.bytes.assign(static_cast<std::size_t>(side) * side * 4, 0);  // transparent
  const int s = side;
  switch (request.kind) {
    case TypeIconRequest::Kind::folder:
      simIconFill(p, s / 10, s / 5, s / 2, s * 3 / 10, dark ? 0xFF2F7FC0u : 0xFF5AB4F0u);  // the tab
      simIconFill(p, s / 10, s * 3 / 10, s * 9 / 10, s * 17 / 20, dark ? 0xFF3A8FD0u : 0xFF6EC6FAu);
      break;
    case TypeIconRequest::Kind::volume:
      simIconFill(p, s / 10, s * 3 / 10, s * 9 / 10, s * 7 / 10, dark ? 0xFF707070u : 0xFFB0B0B0u);
      simIconFill(p, s / 10, s * 6 / 10, s * 9 / 10, s * 7 / 10, dark ? 0xFF404040u : 0xFF808080u);
      break;
    case TypeIconRequest::Kind::application:
      simAppIcon(p, request.name);
      break;
    case TypeIconRequest::Kind::document:
      simIconFill(p, s / 5, s / 10, s * 4 / 5, s * 9 / 10, dark ? 0xFFD8D8D8u : 0xFFFFFFFFu);
      if (!request.extension.empty())
        simIconFill(p, s / 5, s * 6 / 10, s * 4 / 5, s * 3 / 4, simIconTint("doc:" + request.extension));
      break;
  }
  {
    std::lock_guard l(s_->mutex);
    s_->note("workspace.icon", {{"kind", static_cast<int>(request.kind)},
                                {"name", request.name},
                                {"extension", request.extension},
                                {"side", side},
                                {"dark", dark}});
  }
  return p;
}

std::optional<PixelBuffer> SimMac::fileIcon(const std::string& path, int side) {
  namespace fs = std::filesystem;
  using Kind = TypeIconRequest::Kind;
  const fs::path item(path);
  const auto name = item.filename().string();
  TypeIconRequest r;
  if (name == "TrashIcon.icns" || name == "FullTrashIcon.icns") {
    // The Trash's two icons: an empty and a full bin, told apart by a band.
    auto p = typeIcon(TypeIconRequest{Kind::volume, name, ""}, side);
    if (p && name.starts_with("Full")) simIconFill(*p, side / 10, side / 5, side * 9 / 10, side * 3 / 10, 0xFF8A5A2Au);
    return p;
  }
  std::optional<std::string> modelApp;
  {
    // The stand-in's own applications live in its model, not on disk: their
    // bundles draw as an application, not as a missing document.
    std::lock_guard l(s_->mutex);
    for (auto& a : s_->apps)
      if (!a.installed.path.empty() && a.installed.path == path) {
        modelApp = a.installed.bundleIdentifier.empty() ? name : a.installed.bundleIdentifier;
        break;
      }
  }
  std::error_code ec;
  if (modelApp) {
    r = {Kind::application, *modelApp, ""};
  } else if (fs::is_directory(item, ec)) {
    if (FileFacts::isMountPoint(item)) {
      r = {Kind::volume, name, ""};
    } else if (name.ends_with(".app")) {
      r = {Kind::application, FileFacts::bundleIdentifier(item).value_or(name), ""};
    } else {
      r = {Kind::folder, name, ""};
    }
  } else {
    r.kind = Kind::document;
    const auto ext = UniformTypes::pathExtension(name);
    std::string lower(ext);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    r.extension = lower;
  }
  return typeIcon(r, side);
}

std::optional<PixelBuffer> SimMac::appIcon(Pid pid, int side) {
  TypeIconRequest r{TypeIconRequest::Kind::application, "", ""};
  {
    std::lock_guard l(s_->mutex);
    auto* app = s_->runningApp(pid);
    if (!app) return std::nullopt;
    r.name = app->info.bundleIdentifier.value_or(app->info.localizedName.value_or(""));
  }
  return typeIcon(r, side);
}

}  // namespace platform::sim
