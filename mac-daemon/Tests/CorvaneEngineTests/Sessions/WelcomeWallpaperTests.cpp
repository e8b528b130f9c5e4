// The desktop picture after a hello: skipped by content id, previewed then
// sent in full, and nothing more for a viewer that left.
#include "CorvaneEngine/Sessions/WelcomeWallpaper.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "../Engine/EngineFixture.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Records/HeavyId.h"
#include "LinkChannel.h"

namespace corvane::test {
namespace {

const std::string kFull(4096, 'F');
const std::string kPreview = "preview";

class WelcomeWallpaperTest : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  std::unique_ptr<VirtualTimeDriver> driver = std::make_unique<VirtualTimeDriver>(ctx);
  std::shared_ptr<LinkChannel> channel = std::make_shared<LinkChannel>();
  EngineCore core{ctx, testConfig(), HostTrials{}, channel};
  std::vector<std::string> lines;
  std::vector<std::string> renders;  // what the renderer was asked for
  std::unique_ptr<WelcomeWallpaper> wallpaper;

  void SetUp() override {
    core.callbacks.onLog = [this](const std::string& l) { lines.push_back(l); };
    wallpaper = std::make_unique<WelcomeWallpaper>(
        core,
        [this](std::optional<Viewer::Size> screen, bool preview) -> boost::asio::awaitable<std::optional<std::string>> {
          renders.push_back(std::string(preview ? "preview " : "full ") +
                            (screen ? std::to_string(static_cast<int>(screen->width)) : "-"));
          co_return preview ? kPreview : kFull;
        });
    channel->rec.authenticate(1);
    core.withViewer(1, [](Viewer& v) { v.have.history = "hist-1"; });
  }

  std::vector<std::string> pictures(ViewerId id) const {
    std::vector<std::string> out;
    for (const auto& s : channel->sent()) {
      auto o = boost::json::parse(s.json).as_object();
      if (s.to == id && o.at("type").as_string() == "wallpaper") out.emplace_back(o.at("image").as_string());
    }
    return out;
  }
};

TEST_F(WelcomeWallpaperTest, ADeviceWithoutAPictureGetsThePreviewThenTheFullPicture) {
  wallpaper->sendHelloWallpaper(1, Viewer::Size{1180, 820}, HeavyHave::PreviewThenFull{});
  driver->poll();
  EXPECT_EQ(pictures(1), std::vector<std::string>{kPreview});
  driver->runFor(WelcomeWallpaper::fullPictureAfter - std::chrono::milliseconds(1));
  EXPECT_EQ(pictures(1).size(), 1u);
  driver->runFor(std::chrono::milliseconds(1));
  EXPECT_EQ(pictures(1), (std::vector<std::string>{kPreview, kFull}));
  EXPECT_EQ(renders, (std::vector<std::string>{"preview 1180", "full 1180"}));
  // The record now holds the full picture's id, and its history id is kept.
  const auto have = core.viewer(1)->have;
  EXPECT_EQ(have.wallpaper, HeavyId::ofText(kFull));
  EXPECT_EQ(have.history, std::optional<std::string>("hist-1"));

  // A later hello naming that id gets nothing.
  wallpaper->sendHelloWallpaper(1, std::nullopt, have.wallpaperPlan());
  driver->runFor(WelcomeWallpaper::fullPictureAfter);
  EXPECT_EQ(pictures(1).size(), 2u);
  EXPECT_EQ(lines, std::vector<std::string>{"papel de parede igual ao do aparelho · 4 kB poupados"});
}

// The wait for the full picture starts once the preview was sent: a slow
// preview never lands after the full picture.
TEST_F(WelcomeWallpaperTest, TheFullPictureWaitsSixSecondsAfterASlowPreview) {
  wallpaper = std::make_unique<WelcomeWallpaper>(
      core, [](std::optional<Viewer::Size>, bool preview) -> boost::asio::awaitable<std::optional<std::string>> {
        if (preview) (void)co_await after(std::chrono::seconds(8));
        co_return preview ? kPreview : kFull;
      });
  wallpaper->sendHelloWallpaper(1, std::nullopt, HeavyHave::PreviewThenFull{});
  driver->runFor(std::chrono::seconds(7));
  EXPECT_TRUE(pictures(1).empty());
  driver->runFor(std::chrono::seconds(1));
  EXPECT_EQ(pictures(1), std::vector<std::string>{kPreview});
  driver->runFor(WelcomeWallpaper::fullPictureAfter - std::chrono::milliseconds(1));
  EXPECT_EQ(pictures(1).size(), 1u);
  driver->runFor(std::chrono::milliseconds(1));
  EXPECT_EQ(pictures(1), (std::vector<std::string>{kPreview, kFull}));
}

TEST_F(WelcomeWallpaperTest, ADeviceHoldingAnotherPictureGetsTheNewOneOnlyAfterTheWait) {
  wallpaper->sendHelloWallpaper(1, std::nullopt, HeavyHave::FullIfDifferent{"0000000000000000"});
  driver->poll();
  EXPECT_TRUE(pictures(1).empty());
  driver->runFor(WelcomeWallpaper::fullPictureAfter);
  EXPECT_EQ(pictures(1), std::vector<std::string>{kFull});
  EXPECT_TRUE(lines.empty());
}

// The 6 s count a sleep of the Mac: a wait the Mac slept through sends the full picture at wake.
TEST_F(WelcomeWallpaperTest, TheWaitBeforeTheFullPictureCountsASleepOfTheMac) {
  wallpaper->sendHelloWallpaper(1, std::nullopt, HeavyHave::FullIfDifferent{"0000000000000000"});
  driver->runFor(std::chrono::seconds(1));
  driver->sleepMachine(std::chrono::seconds(6));
  driver->runFor(std::chrono::milliseconds(1));
  EXPECT_EQ(pictures(1), std::vector<std::string>{kFull});
}

TEST_F(WelcomeWallpaperTest, AViewerThatIsNoLongerAuthenticatedGetsNothingMore) {
  // Viewer 3 is not (or no longer) authenticated when the wait ends.
  wallpaper->sendHelloWallpaper(3, std::nullopt, HeavyHave::PreviewThenFull{});
  wallpaper->sendHelloWallpaper(3, std::nullopt, HeavyHave::FullIfDifferent{"0000000000000000"});
  driver->runFor(WelcomeWallpaper::fullPictureAfter);
  EXPECT_EQ(pictures(3), std::vector<std::string>{kPreview});
  EXPECT_EQ(renders, std::vector<std::string>{"preview -"});

  // Once the component is gone its pending picture never goes out.
  wallpaper->sendHelloWallpaper(1, std::nullopt, HeavyHave::FullIfDifferent{"0000000000000000"});
  wallpaper.reset();
  driver->runFor(WelcomeWallpaper::fullPictureAfter);
  EXPECT_TRUE(pictures(1).empty());
}

}  // namespace
}  // namespace corvane::test
