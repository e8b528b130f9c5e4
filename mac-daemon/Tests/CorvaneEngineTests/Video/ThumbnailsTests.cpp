// Thumbnails of tabs out of scene and the assistant's window gallery on the
// stand-in Mac in virtual time: who gets which picture, how wide and how often,
// the catch-up tiles and capture cadence when a device opens or closes the
// gallery, the last thumbnail of a tab leaving the scene, and the tally.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <chrono>

#include "CorvaneCore/Wire/ClientMessage.h"
#include "CorvaneEngine/Geometry/WindowZoom.h"
#include "PictureRoadFixture.h"

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::PictureRoadChannel;
using corvane::test::PictureRoadTest;
using corvane::test::pictureRoadPicture;

namespace thumbnails_test {

// The assistant holding the listed tabs, and nothing else.
class HeldTabs final : public AgentAiming {
 public:
  std::set<int64_t> held;
  AgentAim agentAim(ViewerId, double, double) override { return AgentAim::notAimed(); }
  void keepAgentWindowInFront(ViewerId) override {}
  std::shared_ptr<Tab> agentRoutingTab(ViewerId) override { return nullptr; }
  std::set<int64_t> agentHeldTabIds() override { return held; }
  boost::asio::awaitable<bool> waitForAgentClicks(ViewerId) override { co_return true; }
};

struct ThumbSize {
  int width = 0;
  int height = 0;
  bool operator==(const ThumbSize&) const = default;
};

ThumbSize thumbSize(const std::vector<uint8_t>& jpeg) {
  tjhandle h = tjInitDecompress();
  int w = 0, ht = 0, sub = 0, cs = 0;
  const int rc =
      tjDecompressHeader3(h, const_cast<unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()), &w,
                          &ht, &sub, &cs);
  tjDestroy(h);
  return rc == 0 ? ThumbSize{w, ht} : ThumbSize{};
}

class ThumbnailsTest : public PictureRoadTest {
 public:
  static constexpr ViewerId watcher = 8, other = 9;
  std::shared_ptr<HeldTabs> held = std::make_shared<HeldTabs>();

  void SetUp() override {}
  // Three viewers: the fixture's one (7) and two more; `trials` set first.
  void start(bool galleryOnlyToWatchers) {
    trials.galleryOnlyToWatchers = galleryOnlyToWatchers;
    agent = held;
    build();
    channel->authenticate(watcher);
    channel->authenticate(other);
  }
  // The thumbnails sent so far, and forgetting them.
  std::vector<PictureRoadChannel::SentFrame> takeThumbnails() {
    std::vector<PictureRoadChannel::SentFrame> out;
    for (auto& f : channel->frames)
      if (f.kind == FrameKind::thumbnail) out.push_back(std::move(f));
    channel->frames.clear();
    return out;
  }
  // The thumbnails one viewer received (listed or broadcast).
  static std::vector<PictureRoadChannel::SentFrame> to(const std::vector<PictureRoadChannel::SentFrame>& sent,
                                                       ViewerId v) {
    std::vector<PictureRoadChannel::SentFrame> out;
    for (const auto& f : sent)
      if (f.broadcast || std::find(f.to.begin(), f.to.end(), v) != f.to.end()) out.push_back(f);
    return out;
  }
  void openGallery(ViewerId v, bool on = true) {
    engine->handle(v, ClientMessage{client::AgentGallery{on}});
    driver->poll();
  }
};

}  // namespace thumbnails_test

using namespace thumbnails_test;

TEST_F(ThumbnailsTest, SwitchOffBroadcastsEveryOutOfScenePictureCountedAsGalleryWhenHeldAndOpen) {
  start(false);
  auto [tab, capturer] = addTab(2, /*active=*/false, /*focused=*/false);
  capturer->frame(pictureRoadPicture(300, 200));
  capturer->frame(pictureRoadPicture(300, 200));
  auto sent = takeThumbnails();
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& f : sent) {
    EXPECT_TRUE(f.broadcast);
    EXPECT_EQ(f.tab, 2);
    EXPECT_EQ(thumbSize(f.data), (ThumbSize{300, 200})) << "at the capture's own width";
  }
  auto tally = video->thumbnailTally.get();
  EXPECT_EQ(tally.plain.count, 2);
  EXPECT_EQ(tally.plain.deliveries, 6) << "three authenticated viewers each";
  EXPECT_EQ(tally.gallery.count, 0);

  // Held by the assistant with the gallery open: the same broadcast, counted as gallery.
  held->held = {2};
  openGallery(watcher);
  takeThumbnails();
  capturer->frame(pictureRoadPicture(300, 200));
  sent = takeThumbnails();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].broadcast);
  tally = video->thumbnailTally.get();
  EXPECT_EQ(tally.gallery.count, 2) << "the catch-up tile and this one";
  EXPECT_EQ(tally.plain.count, 2);

  // A tab the assistant does not hold is broadcast as before, counted plain.
  auto [free, freeCapturer] = addTab(3, false, false);
  freeCapturer->frame(pictureRoadPicture(300, 200));
  sent = takeThumbnails();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].broadcast);
  EXPECT_EQ(video->thumbnailTally.get().plain.count, 3);
}

TEST_F(ThumbnailsTest, SwitchOnGivesTheWatcherEveryPictureAndTheOthersOnePacedSmallOneWithTheNewestTrailing) {
  start(true);
  held->held = {2};
  auto [tab, capturer] = addTab(2, false, false);
  // The assistant's own link asked for the gallery too: it is not a watcher.
  engine->core().withViewer(other, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });
  video->galleryChanged(other, true);
  openGallery(watcher);
  takeThumbnails();

  // Four pictures within 0.6 s, the last one of another shape.
  for (int i = 0; i < 3; ++i) {
    capturer->frame(pictureRoadPicture(640, 400));
    driver->runFor(200ms);
  }
  capturer->frame(pictureRoadPicture(640, 200));
  auto sent = takeThumbnails();
  const auto toWatcher = to(sent, watcher);
  ASSERT_EQ(toWatcher.size(), 4u) << "every picture to the watcher";
  for (const auto& f : toWatcher) {
    EXPECT_EQ(f.to, std::vector<ViewerId>{watcher});
    EXPECT_EQ(thumbSize(f.data).width, 640) << "at full capture size";
  }
  for (ViewerId v : {PictureRoadTest::viewer, other}) {
    const auto got = to(sent, v);
    ASSERT_EQ(got.size(), 1u) << v;
    EXPECT_EQ(thumbSize(got[0].data), (ThumbSize{300, 188})) << "the first one at once, 300 wide";
  }

  // The trailing one comes at the end of the second, from the newest picture.
  driver->runFor(1s);
  sent = takeThumbnails();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].to, (std::vector<ViewerId>{PictureRoadTest::viewer, other}));
  EXPECT_EQ(thumbSize(sent[0].data), (ThumbSize{300, 94}));
  const auto tally = video->thumbnailTally.get();
  EXPECT_EQ(tally.gallery.count, 4);
  EXPECT_EQ(tally.gallery.deliveries, 4);
  EXPECT_EQ(tally.plain.count, 2);
  EXPECT_EQ(tally.plain.deliveries, 4);
}

TEST_F(ThumbnailsTest, TrailingThumbnailOfATabThatCameIntoSceneIsNotSent) {
  start(true);
  held->held = {2};
  auto [tab, capturer] = addTab(2, false, false);
  openGallery(watcher);
  capturer->frame(pictureRoadPicture(640, 400));
  capturer->frame(pictureRoadPicture(640, 400));
  takeThumbnails();
  tab->state.with([](Tab::State& s) { s.isActive = true; });
  driver->runFor(2s);
  EXPECT_TRUE(to(takeThumbnails(), other).empty());
  EXPECT_FALSE(tab->plainThumbnail.get().isPending) << "the throttle is free again";
}

TEST_F(ThumbnailsTest, OpeningTheGallerySendsCatchUpTilesAndRecapturesHeldTabsUntilTheLastCloses) {
  start(true);
  held->held = {2, 3};
  auto [shown, shownCapturer] = addTab(2, /*active=*/true, /*focused=*/false);
  auto [resting, restingCapturer] = addTab(3, false, false);
  auto [mine, mineCapturer] = addTab(4, false, false);
  shown->lastFrame.set(pictureRoadPicture(1920, 1080));
  resting->lastFrame.set(pictureRoadPicture(300, 200));
  mine->lastFrame.set(pictureRoadPicture(300, 200));

  openGallery(watcher);
  EXPECT_EQ(channel->typesTo(watcher), std::vector<std::string>{"agent_windows"});
  auto sent = takeThumbnails();
  ASSERT_EQ(sent.size(), 2u) << "one tile per held tab with a picture";
  EXPECT_EQ(sent[0].tab, 2);
  EXPECT_EQ(sent[1].tab, 3);
  for (const auto& f : sent) EXPECT_EQ(f.to, std::vector<ViewerId>{watcher}) << "to the opener alone";
  EXPECT_EQ(thumbSize(sent[0].data).width, 640);
  EXPECT_EQ(thumbSize(sent[1].data).width, 300) << "never enlarged";
  EXPECT_EQ(restingCapturer->reconfigured, (std::vector<std::pair<int, int>>{{640, 2}}));
  EXPECT_TRUE(shownCapturer->reconfigured.empty()) << "the tab in scene keeps its capture";
  EXPECT_TRUE(mineCapturer->reconfigured.empty()) << "not the assistant's";

  // A second device opens and closes; the gallery stays open for the first.
  openGallery(other);
  openGallery(other, false);
  restingCapturer->reconfigured.clear();
  openGallery(watcher, false);
  EXPECT_EQ(restingCapturer->reconfigured, (std::vector<std::pair<int, int>>{{300, 1}}));
  EXPECT_TRUE(takeThumbnails().size() == 2u) << "only the second opener's catch-up";

  // The assistant's own link asking for it changes nothing.
  engine->core().withViewer(other, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });
  openGallery(other);
  EXPECT_FALSE(engine->core().viewer(other)->wantsGallery);
}

TEST_F(ThumbnailsTest, ACadenceFailureIsLoggedAndTheOtherTabsGoOn) {
  start(false);
  held->held = {2, 3};
  auto [a, aCapturer] = addTab(2, false, false);
  auto [b, bCapturer] = addTab(3, false, false);
  aCapturer->reconfigureFails = CaptureError::noStream;
  openGallery(watcher);
  EXPECT_EQ(linesWith("erro ao ajustar a miniatura da aba 2: ").size(), 1u);
  EXPECT_EQ(bCapturer->reconfigured, (std::vector<std::pair<int, int>>{{640, 2}}));
}

TEST_F(ThumbnailsTest, HeldTabInSceneSendsAGalleryTileAtMostEveryHalfSecondAt60Fps) {
  start(true);
  held->held = {2};
  auto [tab, capturer] = addTab(2, true, true);
  openGallery(watcher);
  takeThumbnails();
  std::vector<HostClock::time_point> tiles;
  for (int i = 0; i < 120; ++i) {
    capturer->frame(pictureRoadPicture(1280, 720));
    for (const auto& f : takeThumbnails()) {
      EXPECT_EQ(f.to, std::vector<ViewerId>{watcher});
      EXPECT_EQ(thumbSize(f.data).width, 640);
      tiles.push_back(HostClock::now());
    }
    driver->runFor(std::chrono::microseconds(16667));
  }
  ASSERT_EQ(tiles.size(), 4u) << "two seconds at 60 fps";
  for (std::size_t i = 1; i < tiles.size(); ++i) EXPECT_GE(tiles[i] - tiles[i - 1], 500ms);

  // With the gallery closed, the tab in scene sends no tile at all.
  openGallery(watcher, false);
  driver->runFor(1s);
  capturer->frame(pictureRoadPicture(1280, 720));
  EXPECT_TRUE(takeThumbnails().empty());
}

TEST_F(ThumbnailsTest, ATabLeavingTheSceneSendsItsLastPictureSmallToEveryone) {
  start(false);
  held->held = {3};
  auto [plain, plainCapturer] = addTab(2, true, true);
  auto [hers, hersCapturer] = addTab(3, true, false);
  plain->lastFrame.set(pictureRoadPicture(1920, 1080));
  hers->lastFrame.set(pictureRoadPicture(1920, 1080));
  openGallery(watcher);
  takeThumbnails();
  auto* zoom = engine->component<WindowZoom>();
  ASSERT_NE(zoom, nullptr);

  auto run = [&](std::shared_ptr<Tab> t) {
    bool done = false;
    boost::asio::co_spawn(
        ctx, [&]() -> boost::asio::awaitable<void> { co_await zoom->standDown(t); done = true; },
        boost::asio::detached);
    driver->runUntilIdle();
    EXPECT_TRUE(done);
  };
  run(plain);
  auto sent = takeThumbnails();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].broadcast);
  EXPECT_EQ(thumbSize(sent[0].data), (ThumbSize{300, 169}));
  EXPECT_EQ(plainCapturer->reconfigured, (std::vector<std::pair<int, int>>{{300, 1}}));
  EXPECT_EQ(video->thumbnailTally.get().plain.count, 1);

  run(hers);
  EXPECT_EQ(takeThumbnails().size(), 1u);
  EXPECT_EQ(hersCapturer->reconfigured, (std::vector<std::pair<int, int>>{{640, 2}})) << "the gallery's cadence";
}

TEST_F(ThumbnailsTest, ADeviceSpectatingTheAssistantsTabIsFocusedOnItAndToldInTheLog) {
  start(true);
  held->held = {2};
  channel->name(watcher, "iPad");
  auto [tab, capturer] = addTab(2, false, false);
  boost::asio::co_spawn(ctx, video->spectate(tab, watcher), boost::asio::detached);
  driver->runFor(3s);
  EXPECT_EQ(linesWith("iPad assiste a aba 'Zuro' da Rodazi").size(), 1u);
  EXPECT_EQ(engine->core().viewer(watcher)->focusedTab, 2);
  const auto types = channel->typesTo(watcher);
  EXPECT_NE(std::find(types.begin(), types.end(), "tabs"), types.end()) << "the snapshot went out";
}
