// The wallpaper's picture and fingerprint on the stand-in Mac: the wallpaper
// window alone, else the desktop without its icons; the preview and full
// widths; the log lines; and the choice of display and window.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Base64.h"
#include "CorvaneEngine/Desk/WallpaperRenderer.h"
#include "platform/sim/SimMac.h"

using namespace corvane;

namespace wallpaper_renderer_test {

class WallpaperRendererTest : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  WallpaperRenderer renderer{mac->platform().screenCapture, mac->platform().displays};
  std::vector<std::string> lines;

  void SetUp() override {
    renderer.onLog = [this](const std::string& l) { lines.push_back(l); };
  }
  std::optional<std::string> capture(std::optional<WallpaperQuality::ScreenSize> screen, bool preview) {
    std::optional<std::string> out;
    boost::asio::co_spawn(
        ctx, [&]() -> boost::asio::awaitable<void> { out = co_await renderer.capture(screen, preview); },
        boost::asio::detached);
    driver.runFor(std::chrono::milliseconds(10));
    return out;
  }
  std::optional<std::vector<uint8_t>> probe() {
    std::optional<std::vector<uint8_t>> out;
    boost::asio::co_spawn(
        ctx, [&]() -> boost::asio::awaitable<void> { out = co_await renderer.probe(); }, boost::asio::detached);
    driver.runFor(std::chrono::milliseconds(10));
    return out;
  }
  std::vector<int64_t> stillWidths() const {
    std::vector<int64_t> out;
    for (const auto& e : mac->journal("capture.still")) out.push_back(e.detail.at("width").as_int64());
    return out;
  }
};

TEST_F(WallpaperRendererTest, APreviewOfTheWallpaperWindowIs720PixelsWideAndSaysSo) {
  // The default display is 3024 pixels wide; the wallpaper window 1512 × 982 points.
  const auto preview = capture(std::nullopt, true);
  ASSERT_TRUE(preview);
  EXPECT_TRUE(Base64::decode(*preview));
  EXPECT_EQ(lines, std::vector<std::string>{"wallpaper 720×468 · display 3024px · alvo 720 · prévia"});
  // A full picture for a device's screen: not a preview, and no mark.
  lines.clear();
  ASSERT_TRUE(capture(WallpaperQuality::ScreenSize{1180, 820}, false));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("prévia"), std::string::npos);
}

// Every device that comes asks for the wallpaper: its lines are bounded (100 at
// once, then one every 10 s), the count of those left out told before the next.
TEST_F(WallpaperRendererTest, CaptureLinesAreBounded) {
  for (int i = 0; i < 150; ++i) ASSERT_TRUE(capture(std::nullopt, true));
  EXPECT_EQ(lines.size(), std::size_t(RefusalLines::burst));
  driver.runFor(RefusalLines::earnBack);
  ASSERT_TRUE(capture(std::nullopt, true));
  ASSERT_EQ(lines.size(), std::size_t(RefusalLines::burst) + 2);
  EXPECT_EQ(lines[lines.size() - 2], "capturas do wallpaper · 50 linhas deixadas fora do registro");
}

TEST_F(WallpaperRendererTest, TheFingerprintFollowsTheWallpaperAndWritesNoLine) {
  const auto first = probe();
  ASSERT_TRUE(first);
  EXPECT_EQ(probe(), first);
  mac->setWallpaper(1, 0xcc3311);
  const auto changed = probe();
  ASSERT_TRUE(changed);
  EXPECT_NE(changed, first);
  EXPECT_EQ(stillWidths(), (std::vector<int64_t>{160, 160, 160}));
  EXPECT_TRUE(lines.empty());
}

TEST_F(WallpaperRendererTest, WithoutCapturePermissionNothingIsTakenOrLogged) {
  mac->inject("capture.content", {.code = -3801, .description = "The user declined."});
  EXPECT_FALSE(capture(std::nullopt, false));
  EXPECT_FALSE(probe());
  EXPECT_TRUE(lines.empty());
}

TEST_F(WallpaperRendererTest, ChoosesTheMainDisplayAndTheHighestCandidateWindow) {
  platform::ShareableContent content;
  content.displays = {{7, 800, 600, {0, 0, 800, 600}}, {9, 1000, 800, {800, 0, 1000, 800}}};
  EXPECT_EQ(WallpaperRenderer::mainDisplay(content, 9)->displayID, 9u);
  EXPECT_EQ(WallpaperRenderer::mainDisplay(content, 3)->displayID, 7u);
  EXPECT_EQ(WallpaperRenderer::mainDisplay(platform::ShareableContent{}, 3), nullptr);

  const platform::Rect display{0, 0, 1000, 800};
  const int64_t below = WallpaperRenderer::iconLayer() - 10;
  content.windows = {{30, display, std::string("Wallpaper-low"), below - 5, true, std::nullopt},
                     {31, display, std::string("Wallpaper-high"), below, true, std::nullopt},
                     {32, display, std::string("Wallpaper-also high"), below, true, std::nullopt},
                     {33, display, std::string("Wallpaper-hidden"), below + 1, false, std::nullopt}};
  EXPECT_EQ(WallpaperRenderer::wallpaperWindow(content, display)->windowID, 31u);
  content.windows = {{34, display, std::string("Desktop Picture"), below, true, std::nullopt}};
  EXPECT_EQ(WallpaperRenderer::wallpaperWindow(content, display), nullptr);
}

}  // namespace wallpaper_renderer_test
