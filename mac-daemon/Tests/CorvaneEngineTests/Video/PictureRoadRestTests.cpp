// The sharp refresh of a resting picture on the stand-in Mac in virtual time:
// the plain refresh and its refusals, and under automatic quality the rise of a
// shrunk tab, the refresh with the chosen encoding, and the landing on motion.
#include <gtest/gtest.h>

#include <chrono>

#include "PictureRoadFixture.h"

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::PictureRoadTest;
using corvane::test::pictureRoadPicture;

namespace picture_road_rest_test {

StreamLimits restLimits(StreamPriority priority, bool wantsAuto) {
  return StreamLimits(std::nullopt, std::nullopt, 1.0, priority, wantsAuto);
}

EncodedVideoFrame restFrame(int64_t bytes, bool keyframe, int64_t w, int64_t h) {
  EncodedVideoFrame f;
  f.data.assign(std::size_t(bytes), 0x11);
  f.isKeyframe = keyframe;
  f.width = w;
  f.height = h;
  return f;
}

bool sessionsGotQP(const corvane::testing::FakeCompressionBackend& backend, int64_t qp) {
  for (const auto& s : backend.sessions)
    for (auto q : s->qps)
      if (q == qp) return true;
  return false;
}

}  // namespace picture_road_rest_test

using namespace picture_road_rest_test;

TEST_F(PictureRoadTest, RestingShrunkTabIsRaisedRefreshedAndLandedBackOnMotion) {
  auto [tab, capturer] = addTab(1);
  engine->core().withViewer(viewer, [](Viewer& v) { v.limits = restLimits(StreamPriority::smooth, true); });
  ASSERT_TRUE(video->runsAuto(*tab));
  tab->state.with([](Tab::State& s) {
    s.autoRun.runs = true;
    s.resolution = ResolutionLadder(2, std::nullopt, std::nullopt);
  });
  capturer->frame(pictureRoadPicture(1920, 1080));
  completeAll();
  channel->pressure = clean();
  const auto rest = video->stillRefreshAction(tab);
  lines.clear();

  // First call: raised to full scale, the capture re-applied, no refresh yet.
  rest();
  EXPECT_EQ(linesWith("auto: aba 1 · resolução"),
            std::vector<std::string>{"auto: aba 1 · resolução → 100 % · tela parada"});
  EXPECT_EQ(tab->state.get().resolution.index(), 0);
  EXPECT_EQ(tab->state.get().autoRun.rise.motionIndex, 2);
  EXPECT_EQ(tab->refreshEncodes.get(), 0);
  driver->runFor(100ms);
  ASSERT_EQ(capturer->reconfigured.size(), 1u) << "the raise re-captures";

  // The capture now runs at its new size; its picture rests.
  const auto size = tab->state.get();
  capturer->frame(pictureRoadPicture(int(size.fullWidth), int(size.fullHeight)));
  completeAll();
  const auto sentBefore = channel->videoSent.size();
  rest();
  EXPECT_EQ(tab->refreshEncodes.get(), 1) << "calm and raised: the refresh goes";
  completeAll();
  EXPECT_TRUE(sessionsGotQP(*backend, 20)) << "no link estimate: the full refresh encoding";
  const auto idr = linesWith("descanso nítido");
  ASSERT_EQ(idr.size(), 1u);
  EXPECT_EQ(idr[0].rfind("IDR: aba 1", 0), 0u) << idr[0];
  EXPECT_EQ(channel->videoSent.size(), sentBefore + 1);

  // Motion: a frame far above a tenth of a second of the budget lands the tab back.
  lines.clear();
  tab->video->onFrame(restFrame(2'000'000, false, size.fullWidth, size.fullHeight));
  EXPECT_EQ(tab->state.get().resolution.index(), 2);
  EXPECT_EQ(linesWith("auto: aba 1 · resolução"),
            std::vector<std::string>{"auto: aba 1 · resolução → 50 % · movimento · quadro de 2000000 B"});
  driver->runFor(100ms);
  EXPECT_EQ(capturer->reconfigured.size(), 2u) << "the landing re-captures";
  // The following frames wait for a keyframe.
  tab->video->onFrame(restFrame(3000, false, size.fullWidth, size.fullHeight));
  EXPECT_EQ(channel->videoSent.size(), sentBefore + 1);
  tab->video->onFrame(restFrame(90'000, true, size.fullWidth, size.fullHeight));
  EXPECT_EQ(channel->videoSent.size(), sentBefore + 2);
  EXPECT_TRUE(channel->videoSent.back().keyframe);
}

TEST_F(PictureRoadTest, RestRefreshRefusalsAskAgainTwoSecondsLater) {
  struct Case {
    const char* name;
    bool automatic;
    std::function<void(PictureRoadTest&)> setup;
  };
  const std::vector<Case> cases{
      {"plain, ladder at 0.5", false, [](PictureRoadTest& t) { t.pressGovernor(2); }},
      {"automatic, ladder at 0.5", true, [](PictureRoadTest& t) { t.pressGovernor(2); }},
      {"plain, smooth with a known cap", false,
       [](PictureRoadTest& t) {
         t.engine->core().withViewer(viewer, [](Viewer& v) { v.limits = restLimits(StreamPriority::smooth, false); });
         t.channel->proven = 3'000'000;
       }},
      {"plain, a frame unacknowledged", false, [](PictureRoadTest& t) { t.channel->pressure.unacked = 1; }},
      {"automatic, a keyframe in transit", true, [](PictureRoadTest& t) { t.channel->keyframeGoing = true; }},
  };
  for (const auto& c : cases) {
    TearDown();
    channel = std::make_shared<corvane::test::PictureRoadChannel>();
    build();
    auto made = addTab(1);
    if (c.automatic) {
      engine->core().withViewer(viewer, [](Viewer& v) { v.limits = restLimits(StreamPriority::smooth, true); });
      made.tab->state.with([](Tab::State& s) { s.autoRun.runs = true; });
    }
    c.setup(*this);
    int calls = 0;
    const auto rest = video->stillRefreshAction(made.tab);
    made.tab->still->start([&] {
      ++calls;
      rest();
    });
    made.capturer->frame(pictureRoadPicture(1920, 1080));
    completeAll();
    driver->runFor(5500ms);  // rests after 1 s, then every refusal waits 2 s
    made.tab->still->stop();
    EXPECT_EQ(calls, 3) << c.name;
    EXPECT_EQ(made.tab->refreshEncodes.get(), 0) << c.name;
  }
}

TEST_F(PictureRoadTest, PlainRestRefreshIsSharpAndGoesOncePerRest) {
  auto [tab, capturer] = addTab(1);
  int calls = 0;
  const auto rest = video->stillRefreshAction(tab);
  tab->still->start([&] {
    ++calls;
    rest();
  });
  capturer->frame(pictureRoadPicture(1920, 1080));
  completeAll();
  driver->runFor(5500ms);
  tab->still->stop();
  completeAll();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(tab->refreshEncodes.get(), 1);
  EXPECT_TRUE(sessionsGotQP(*backend, 20));
  EXPECT_EQ(linesWith("descanso nítido").size(), 1u);
}

// A window at rest whose kept picture counts as older than the window (a fit or
// a new scale resized its capture) sends no picture of its own: its rest takes a
// one-off capture of the window and sharpens that, rather than putting the
// sharp picture off for good.
TEST_F(PictureRoadTest, ARestingWindowWhoseKeptPictureIsStaleIsCapturedAgainAndSharpened) {
  auto [tab, capturer] = addTab(1);
  capturer->frame(pictureRoadPicture(1920, 1080, 0x40));
  completeAll();
  tab->markKeptFrameStale();
  const auto now = pictureRoadPicture(1920, 1080, 0x90);
  capturer->shots = {now};
  const auto rest = video->stillRefreshAction(tab);
  tab->still->start(rest);
  tab->still->noteFrame(HostClock::now());
  driver->runFor(1500ms);
  completeAll();
  tab->still->stop();
  EXPECT_EQ(capturer->snapshots, 1);
  ASSERT_TRUE(tab->latestFrame());
  EXPECT_EQ(tab->latestFrame()->id(), now.id()) << "the one-off capture is what is sharpened";
  EXPECT_FALSE(tab->keptFrameMayBeStale());
  EXPECT_EQ(tab->refreshEncodes.get(), 1);
  EXPECT_TRUE(sessionsGotQP(*backend, 20));
  EXPECT_EQ(linesWith("descanso nítido").size(), 1u);
}

// A keyframe a device asks for is the keyframe asked for, whether the tab's
// picture just changed or rests; a resting tab does not answer it with its
// sharp picture instead.
TEST_F(PictureRoadTest, AKeyframeAskedOfATabAtRestIsAKeyframeAsAsked) {
  auto [tab, capturer] = addTab(1);
  tab->still->start(video->stillRefreshAction(tab));
  capturer->frame(pictureRoadPicture(1920, 1080));
  completeAll();
  auto ask = [&] {
    engine->core().handler(ClientKind::keyframe)(viewer, ClientMessage{client::Keyframe{}});
    driver->runFor(1ms);
    completeAll();
  };
  // Changing: the keyframe goes as asked.
  ask();
  const auto asked = linesWith("pedido").size();
  EXPECT_GE(asked, 1u);
  EXPECT_TRUE(linesWith("descanso nítido").empty());
  // At rest (its own sharp picture followed): a request is the keyframe at the stream's settings.
  driver->runFor(1500ms);
  completeAll();
  ASSERT_EQ(linesWith("descanso nítido").size(), 1u);
  ask();
  EXPECT_EQ(linesWith("descanso nítido").size(), 1u) << "not answered with the sharp picture";
  EXPECT_GT(linesWith("pedido").size(), asked) << "the keyframe asked for";
  tab->still->stop();
}

// A window whose only picture came before its tab entered the scene never
// sends another one; its rest starts when the tab comes in, so that picture
// still goes out sharply once. A tab with no picture yet has nothing to rest.
TEST_F(PictureRoadTest, ATabEnteringTheSceneWithAPictureRestsFromThatMoment) {
  auto held = addTab(1, /*active=*/false);
  held.capturer->frame(pictureRoadPicture(1920, 1080));
  completeAll();
  ASSERT_TRUE(held.tab->latestFrame());
  auto empty = addTab(2, /*active=*/false, /*focused=*/false);

  for (auto* made : {&held, &empty}) {
    made->tab->state.with([](Tab::State& s) { s.isActive = true; });
    video->startStill(made->tab);
  }
  driver->runFor(1500ms);
  completeAll();
  driver->runFor(3000ms);
  completeAll();
  held.tab->still->stop();
  empty.tab->still->stop();
  completeAll();

  EXPECT_EQ(held.tab->refreshEncodes.get(), 1);
  EXPECT_EQ(empty.tab->refreshEncodes.get(), 0);
  EXPECT_EQ(linesWith("descanso nítido").size(), 1u);
}

TEST_F(PictureRoadTest, RestRefreshSkipsInactiveTabsNoVideoAndFastQuality) {
  struct Case {
    const char* name;
    std::function<void(PictureRoadTest&, Tab&)> setup;
  };
  const std::vector<Case> cases{
      {"inactive", [](PictureRoadTest&, Tab& tab) { tab.state.with([](Tab::State& s) { s.isActive = false; }); }},
      {"nobody takes video", [](PictureRoadTest& t, Tab&) { t.channel->video.clear(); }},
      {"fast quality",
       [](PictureRoadTest& t, Tab&) {
         t.engine->core().withViewer(viewer, [](Viewer& v) { v.quality = StreamQuality::fast; });
       }},
  };
  for (const auto& c : cases) {
    TearDown();
    channel = std::make_shared<corvane::test::PictureRoadChannel>();
    build();
    auto made = addTab(1);
    made.capturer->frame(pictureRoadPicture(1920, 1080));
    completeAll();
    c.setup(*this, *made.tab);
    video->stillRefreshAction(made.tab)();
    EXPECT_EQ(made.tab->refreshEncodes.get(), 0) << c.name;
  }
}

// A newly shown tab opens on a picture encoded as the rest refresh would encode
// it (quantiser at most 20, within the viewers' own ceiling), so its first
// picture reads; a fast tab, whose resting pictures are never sharpened, opens
// at the stream's own settings.
TEST_F(PictureRoadTest, ANewlyShownTabOpensOnARestRefreshEncoding) {
  struct Case {
    const char* name;
    std::optional<int64_t> maxKbps;
    StreamQuality quality;
    bool sharp;
  };
  for (const Case c : {Case{"balanced", std::nullopt, StreamQuality::balanced, true},
                       Case{"a viewer's ceiling of 3 Mbit/s", 3000, StreamQuality::balanced, true},
                       Case{"fast", std::nullopt, StreamQuality::fast, false}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    channel = std::make_shared<corvane::test::PictureRoadChannel>();
    backend = std::make_shared<corvane::testing::FakeCompressionBackend>();
    build();
    lines.clear();
    engine->core().withViewer(viewer, [&](Viewer& v) {
      v.quality = c.quality;
      v.limits = StreamLimits(c.maxKbps, std::nullopt, 1.0, StreamPriority::balanced, false);
    });
    auto made = addTab(1);
    video->startStill(made.tab);
    made.capturer->frame(pictureRoadPicture(1920, 1080));
    completeAll();
    ASSERT_FALSE(backend->sessions.empty());
    const auto& opened = *backend->sessions.front();
    ASSERT_FALSE(opened.properties.empty());
    if (c.sharp) {
      EXPECT_EQ(opened.qps, (std::vector<int64_t>{20}));
      if (c.maxKbps) EXPECT_EQ(opened.properties[0].averageBitRate, *c.maxKbps * 1000);
      EXPECT_EQ(linesWith("QP ≤ 20").size(), 1u);
    } else {
      EXPECT_TRUE(opened.qps.empty() || opened.qps.front() != 20);
      EXPECT_TRUE(linesWith("QP ≤ 20").empty());
    }
    ASSERT_FALSE(channel->videoSent.empty()) << "the opening picture goes out";
  }
}
