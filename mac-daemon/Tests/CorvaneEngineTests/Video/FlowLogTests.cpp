// The once-a-second flow log on the stand-in Mac in virtual time, over a
// recording viewer channel: when it ticks, what a quiet tick writes and drops,
// the flow line's figures and suffixes, the resolution and thumbnail lines,
// transport samples and the tunnel traffic, and the local mirroring notice.
#include <gtest/gtest.h>

#include <chrono>

#include "PictureRoadFixture.h"

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::PictureRoadTest;
using corvane::test::pictureRoadPicture;

namespace flow_log_test {

class FlowLogTest : public PictureRoadTest {
 public:
  // Something flowed in the second that ends next.
  void flowed(int64_t videoBytes = 20 * 1024) {
    channel->traffic.sent = 1;
    channel->traffic.videoBytes = videoBytes;
  }
  std::vector<std::string> flowLines() const { return linesWith("fluxo: aba "); }
  void present() {
    engine->viewersChanged(1);
    driver->poll();
  }
  void absent() {
    engine->viewersChanged(0);
    driver->poll();
  }
};

}  // namespace flow_log_test

using namespace flow_log_test;

TEST_F(FlowLogTest, NothingTicksWithoutViewersAndTheFirstTickComesASecondAfterTheStart) {
  addTab(1);
  flowed();
  driver->runFor(5s);
  EXPECT_TRUE(flowLines().empty());

  present();
  driver->runFor(999ms);
  EXPECT_TRUE(flowLines().empty());
  driver->runFor(2ms);
  ASSERT_EQ(flowLines().size(), 1u);
  EXPECT_EQ(flowLines()[0].rfind("fluxo: aba 1 · 1920x1080@30 · fator 100 %", 0), 0u) << flowLines()[0];

  // A second start while running restarts the second; a stop ends the ticks.
  flowed();
  driver->runFor(500ms);
  present();
  driver->runFor(700ms);
  EXPECT_EQ(flowLines().size(), 1u);
  driver->runFor(400ms);
  EXPECT_EQ(flowLines().size(), 2u);
  absent();
  flowed();
  driver->runFor(5s);
  EXPECT_EQ(flowLines().size(), 2u);
}

TEST_F(FlowLogTest, AQuietTickWritesNoFlowLineAndDropsItsTallies) {
  auto [tab, capturer] = addTab(1);
  present();
  channel->acks[viewer] = AckRttTally{}.noting(40);
  tab->encodedTally.with([](EncodedTally& t) { t = t.noting(5000, true); });
  driver->runFor(1s);
  EXPECT_TRUE(flowLines().empty());
  EXPECT_TRUE(channel->acks.empty()) << "the tick's round trips are taken";
  EXPECT_EQ(tab->encodedTally.get(), EncodedTally{}) << "and its measures";
  EXPECT_FALSE(video->extrasTakenAt.get()) << "extras wait for a tick that writes";

  // Something flowed but nothing is in scene: no flow line either.
  tab->state.with([](Tab::State& s) { s.isActive = false; });
  flowed();
  driver->runFor(1s);
  EXPECT_TRUE(flowLines().empty());

  tab->state.with([](Tab::State& s) { s.isActive = true; });
  flowed();
  channel->acks[viewer] = AckRttTally{}.noting(55);
  channel->acks[30] = AckRttTally{}.noting(80);  // a viewer without a name, elsewhere
  driver->runFor(1s);
  ASSERT_EQ(flowLines().size(), 1u);
  const auto line = flowLines()[0];
  EXPECT_NE(line.find("(iPhone)"), std::string::npos) << line;
  EXPECT_NE(line.find("(dispositivo)"), std::string::npos) << line;
  EXPECT_LT(line.find("(iPhone)"), line.find("(dispositivo)")) << "the flow tab's viewer first";
}

TEST_F(FlowLogTest, AfterAStopAndAStartTheFirstLineCoversTheWholeTimeSinceTheStop) {
  addTab(1);
  present();
  flowed();
  driver->runFor(1s);
  ASSERT_EQ(flowLines().size(), 1u);
  EXPECT_NE(flowLines()[0].find(" · não-vídeo 0 kB/s"), std::string::npos) << flowLines()[0];

  absent();
  driver->runFor(6s);
  present();
  channel->wire = WireBytes{}.noting(WireCategory::thumbnails, 30 * 1024, 1);
  flowed();
  driver->runFor(1s);
  ASSERT_EQ(flowLines().size(), 2u);
  EXPECT_NE(flowLines()[1].find(" · não-vídeo 30 kB em 7 s (miniaturas 30)"), std::string::npos) << flowLines()[1];
}

TEST_F(FlowLogTest, TheFpsShownIsTheCapWhenLowerAndAResolutionLineOnlyBelowFullScale) {
  auto [tab, capturer] = addTab(1);
  present();
  flowed();
  driver->runFor(1s);
  ASSERT_EQ(flowLines().size(), 1u);
  EXPECT_NE(flowLines()[0].find("@30 · "), std::string::npos);
  EXPECT_TRUE(linesWith("resolução: aba 1").empty());

  // Under round-trip pressure, so the idle ladder the ticks run does not climb back.
  channel->pressure = clean();
  channel->pressure.rttPressured = true;
  for (int i = 0; i < 8 && video->governor.policy().ladder.fpsCap() != 20; ++i) pressGovernor(1);
  ASSERT_EQ(video->governor.policy().ladder.fpsCap(), 20);
  tab->state.with([](Tab::State& s) {
    s.resolution = ResolutionLadder(1, std::nullopt, std::nullopt);
    s.capturedScale = s.resolution.scale();
    s.lastResolution = Tab::State::Reading{};
  });
  flowed();
  driver->runFor(1s);
  const auto last = flowLines().back();
  EXPECT_NE(last.find("@20 · "), std::string::npos) << last;
  EXPECT_NE(last.find(" · res 75 %"), std::string::npos) << last;
  EXPECT_EQ(linesWith("resolução: aba 1 · 75 %").size(), 1u);
}

TEST_F(FlowLogTest, TransportSamplesAreLoggedAndOnlyTunnelSamplesCountTowardTheDevicesTraffic) {
  addTab(1);
  engine->core().withViewer(viewer, [](Viewer& v) { v.deviceId = "DEV-1"; });
  TransferSample tcp;
  tcp.sentBytes = 100 * 1024;
  tcp.retransmittedBytes = 2048;
  tcp.smoothedRttMs = 30;
  channel->transfers[viewer] = tcp;
  present();
  flowed();
  driver->runFor(1s);
  EXPECT_EQ(linesWith("tcp: iPhone · retx 2 kB").size(), 1u) << "asked of every watcher on a tick that writes";
  EXPECT_TRUE(engine->tunnelTraffic().empty());

  TransferSample quic = tcp;
  quic.transport = TransferTransport::quic;
  quic.quicPath = QuicPathSample(30, 64000, 1, 2, false, std::nullopt);
  video->transferArrived(viewer, quic);
  EXPECT_EQ(linesWith("quic: iPhone · perda 2 kB").size(), 1u);
  ASSERT_EQ(engine->tunnelTraffic().count("DEV-1"), 1u);
  EXPECT_EQ(engine->tunnelTraffic().at("DEV-1").directBytes, 100 * 1024);

  // A viewer without a device id and without a name: logged only, as "dispositivo".
  constexpr ViewerId unnamed = 30;
  video->transferArrived(unnamed, quic);
  EXPECT_EQ(linesWith("quic: dispositivo · perda").size(), 1u);
  EXPECT_EQ(engine->tunnelTraffic().size(), 1u);
  EXPECT_EQ(engine->tunnelTraffic().at("DEV-1").directBytes, 100 * 1024);
}

TEST_F(FlowLogTest, TheLocalMirroringNoticeGoesOnlyOnAChange) {
  constexpr ViewerId local = 40;
  channel->makeLocal(local);
  auto notices = [&] {
    std::vector<bool> out;
    for (const auto& o : channel->objectsTo(local))
      if (o.at("type").as_string() == "local_mirroring") out.push_back(o.at("active").as_bool());
    return out;
  };
  addTab(1);
  present();
  driver->runFor(3s);
  EXPECT_EQ(notices(), std::vector<bool>{true}) << "one notice for three ticks";
  channel->paused = {viewer};
  driver->runFor(2s);
  EXPECT_EQ(notices(), (std::vector<bool>{true, false}));
  absent();
  driver->runFor(2s);
  EXPECT_EQ(notices(), (std::vector<bool>{true, false})) << "a stop while nobody watches sends nothing";
  EXPECT_FALSE(video->localMirroring.get());
}

TEST_F(FlowLogTest, ThumbnailsAreToldAtMostEveryTenSecondsAndOnlyWhenSomeWereSent) {
  auto [tab, capturer] = addTab(2, /*active=*/false, /*focused=*/false);
  present();
  capturer->frame(pictureRoadPicture(300, 200));
  driver->runFor(9s);
  EXPECT_TRUE(linesWith("miniaturas · ").empty());
  driver->runFor(1s);
  const auto lines = linesWith("miniaturas · ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("miniaturas · 10 s · comuns 1 peça(s)", 0), 0u) << lines[0];
  driver->runFor(20s);
  EXPECT_EQ(linesWith("miniaturas · ").size(), 1u) << "nothing sent, nothing told";
}

// Beside the flow tab, measured every second, another tab in scene that stood
// idle is measured at most every 10 s; busy it is measured every second, and
// falling idle again, or after the log stopped, its first idle line comes at once.
TEST_F(FlowLogTest, AnIdleTabBesideTheFlowTabIsMeasuredEveryTenSeconds) {
  addTab(1);
  auto [other, otherCapturer] = addTab(2, /*active=*/true, /*focused=*/false);
  present();
  auto tick = [&] {
    flowed();
    driver->runFor(1s);
  };
  auto measured = [&](int64_t tab) { return linesWith("medida: aba " + std::to_string(tab) + " ").size(); };

  tick();
  ASSERT_EQ(flowLines().size(), 1u);
  EXPECT_EQ(measured(1), 1u);
  EXPECT_EQ(measured(2), 1u) << "first seen idle: measured at once";
  for (int i = 0; i < 9; ++i) tick();
  EXPECT_EQ(measured(1), 10u) << "the flow tab every second";
  EXPECT_EQ(measured(2), 1u) << "9 s later still dropped";
  tick();
  EXPECT_EQ(measured(2), 2u) << "10 s after its first line";

  // Busy, it is measured every second; idle again, at once.
  other->encodedTally.with([](EncodedTally& t) { t = t.noting(5000, false); });
  tick();
  EXPECT_EQ(measured(2), 3u);
  tick();
  EXPECT_EQ(measured(2), 4u) << "idle again after a busy second";
  tick();
  EXPECT_EQ(measured(2), 4u);

  // A stop forgets the pacing.
  absent();
  driver->runFor(2s);
  present();
  tick();
  EXPECT_EQ(measured(2), 5u);
}
