#include "platform/x11/X11WindowIcons.h"

#include <cstring>
#include <vector>

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Grabber.h"

namespace platform::x11 {

namespace {
// An icon larger than this is not one: a window that claims more is misbehaving.
constexpr uint32_t largestSide = 1024;
}  // namespace

std::optional<PixelBuffer> iconFromProperty(std::span<const uint32_t> items, int side) {
  if (side <= 0 || side > 4096) return std::nullopt;
  struct Offer {
    uint32_t width, height;
    std::size_t at;  // the first pixel
  };
  std::optional<Offer> above, below;
  std::size_t i = 0;
  while (i + 2 <= items.size()) {
    const uint32_t w = items[i], h = items[i + 1];
    if (w == 0 || h == 0 || w > largestSide || h > largestSide) break;
    const std::size_t pixels = std::size_t(w) * h;
    if (items.size() - i - 2 < pixels) break;  // cut short: what is there is no picture
    const Offer offer{w, h, i + 2};
    const uint32_t size = std::max(w, h);
    if (size >= uint32_t(side) && (!above || size < std::max(above->width, above->height))) above = offer;
    if (size < uint32_t(side) && (!below || size > std::max(below->width, below->height))) below = offer;
    i += 2 + pixels;
  }
  const auto chosen = above ? above : below;
  if (!chosen) return std::nullopt;

  // The items are ARGB words, so in memory (little-endian) each is B, G, R, A.
  PixelBuffer picture;
  picture.width = int(chosen->width);
  picture.height = int(chosen->height);
  picture.bytesPerRow = picture.width * 4;
  picture.bytes.resize(std::size_t(picture.bytesPerRow) * picture.height);
  for (std::size_t p = 0; p < std::size_t(chosen->width) * chosen->height; ++p) {
    const uint32_t argb = items[chosen->at + p];
    uint8_t* px = picture.bytes.data() + p * 4;
    px[0] = uint8_t(argb & 0xFF);
    px[1] = uint8_t((argb >> 8) & 0xFF);
    px[2] = uint8_t((argb >> 16) & 0xFF);
    px[3] = uint8_t((argb >> 24) & 0xFF);
  }
  PixelBuffer fitted;
  Rect content;
  fitInto(std::move(picture), side, side, fitted, content);
  if (int(content.width) == side && int(content.height) == side) return fitted;
  // Not square: centred on a clear square.
  PixelBuffer out;
  out.width = out.height = side;
  out.bytesPerRow = side * 4;
  out.bytes.assign(std::size_t(side) * side * 4, 0);
  const int dx = (side - int(content.width)) / 2, dy = (side - int(content.height)) / 2;
  for (int y = 0; y < int(content.height); ++y)
    std::memcpy(out.row(dy + y) + std::size_t(dx) * 4, fitted.row(y), std::size_t(content.width) * 4);
  return out;
}

std::optional<PixelBuffer> windowIcon(X11Connection& x, xcb_window_t window, int side) {
  if (!window || !x.alive()) return std::nullopt;
  const xcb_atom_t icon = x.atom("_NET_WM_ICON");
  if (!icon) return std::nullopt;
  // At most a 1024-pixel square and a few smaller ones, in 32-bit items.
  constexpr uint32_t longest = (2 + largestSide * largestSide) * 2;
  auto cookie = xcb_get_property(x.xcb(), 0, window, icon, XCB_ATOM_CARDINAL, 0, longest);
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(x.xcb(), cookie, nullptr));
  if (!reply || reply->format != 32 || reply->type != XCB_ATOM_CARDINAL) return std::nullopt;
  const auto* items = static_cast<const uint32_t*>(xcb_get_property_value(reply.p));
  const std::size_t count = std::size_t(xcb_get_property_value_length(reply.p)) / 4;
  return iconFromProperty(std::span<const uint32_t>(items, count), side);
}

}  // namespace platform::x11
