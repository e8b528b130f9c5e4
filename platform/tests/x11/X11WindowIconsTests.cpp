// The icon a window sets on itself, read from its _NET_WM_ICON items: the
// size picked, the colour order, a non-square icon centred, and lists that
// are no picture at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/x11/X11WindowIcons.h"

namespace platform::x11 {
namespace {

// One offered size, every pixel `argb`.
void offer(std::vector<uint32_t>& items, uint32_t width, uint32_t height, uint32_t argb) {
  items.push_back(width);
  items.push_back(height);
  items.insert(items.end(), std::size_t(width) * height, argb);
}

// The pixel at (x, y) as ARGB.
uint32_t argbAt(const PixelBuffer& p, int x, int y) {
  const uint8_t* px = p.row(y) + x * 4;
  return uint32_t(px[3]) << 24 | uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0];
}

TEST(X11WindowIcons, TheSizeNearestAboveIsTakenElseTheLargest) {
  // Three sizes, each its own colour, offered out of order.
  std::vector<uint32_t> items;
  offer(items, 48, 48, 0xFF00FF00u);
  offer(items, 16, 16, 0xFFFF0000u);
  offer(items, 128, 128, 0xFF0000FFu);
  struct Case {
    int side;
    uint32_t colour;
  } cases[] = {
      {16, 0xFFFF0000u},   // exactly offered
      {32, 0xFF00FF00u},   // the smallest at or above: 48
      {48, 0xFF00FF00u},
      {100, 0xFF0000FFu},  // 128
      {256, 0xFF0000FFu},  // none above: the largest
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    const auto icon = iconFromProperty(items, c.side);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, c.side);
    EXPECT_EQ(icon->height, c.side);
    EXPECT_EQ(argbAt(*icon, c.side / 2, c.side / 2), c.colour) << std::hex << argbAt(*icon, c.side / 2, c.side / 2);
  }
}

TEST(X11WindowIcons, ATallIconIsCentredOnAClearSquare) {
  std::vector<uint32_t> items;
  offer(items, 16, 32, 0xFF336699u);
  const auto icon = iconFromProperty(items, 32);
  ASSERT_TRUE(icon);
  EXPECT_EQ(argbAt(*icon, 16, 16), 0xFF336699u);
  EXPECT_EQ(argbAt(*icon, 1, 16) >> 24, 0u) << "clear beside it";
  EXPECT_EQ(argbAt(*icon, 30, 16) >> 24, 0u);
}

TEST(X11WindowIcons, ListsThatAreNoPictureGiveNothing) {
  std::vector<uint32_t> cutShort{4, 4, 0xFFFFFFFFu, 0xFFFFFFFFu};  // 2 of 16 pixels
  std::vector<uint32_t> zero{0, 16};
  std::vector<uint32_t> huge{100000, 100000, 0};
  std::vector<uint32_t> lonely{16};
  for (const auto* items : {&cutShort, &zero, &huge, &lonely}) EXPECT_FALSE(iconFromProperty(*items, 32));
  EXPECT_FALSE(iconFromProperty({}, 32));
  // A good size before a broken one is still read.
  std::vector<uint32_t> thenBroken;
  offer(thenBroken, 8, 8, 0xFF112233u);
  thenBroken.insert(thenBroken.end(), {64, 64, 1, 2, 3});
  const auto icon = iconFromProperty(thenBroken, 8);
  ASSERT_TRUE(icon);
  EXPECT_EQ(argbAt(*icon, 4, 4), 0xFF112233u);
  std::vector<uint32_t> fine;
  offer(fine, 8, 8, 0xFF112233u);
  EXPECT_FALSE(iconFromProperty(fine, 0)) << "no size asked";
}

}  // namespace
}  // namespace platform::x11
