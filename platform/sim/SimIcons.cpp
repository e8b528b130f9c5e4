// The stand-in Mac's type icons: plain, deterministic pictures, one per kind
// of item, so pages carry real PNG icons that tests can decode.
#include <algorithm>
#include <cstdint>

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

}  // namespace

std::optional<PixelBuffer> SimMac::typeIcon(const TypeIconRequest& request, int side) {
  if (side <= 0 || side > 1024) return std::nullopt;
  const bool dark = darkAppearance_.load();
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
      simIconFill(p, s / 8, s / 8, s * 7 / 8, s * 7 / 8, simIconTint("app:" + request.name));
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

}  // namespace platform::sim
