// Window stills on the stand-in Mac in virtual time: pictures paced by the
// viewer's acknowledgements and its video queue, failures that let the run go
// on, runs replaced, stopped and dropped, and the stills' sizes.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Windows/WindowShotService.h"
#include "platform/sim/SimMac.h"

#include "../Engine/RecordingChannel.h"

using namespace corvane;
using namespace std::chrono_literals;

namespace window_shot_tests {

// Notes has a wide and a tall window; the host has one window of its own; 77 is not on screen.
const char* kShotScene = R"({
  "hostPid": 500,
  "displays": [{"id": 1, "name": "Main", "main": true, "origin": [0, 0],
                "modes": [{"points": [1512, 982], "pixels": [1512, 982], "refresh": 60, "current": true}]}],
  "apps": [
    {"bundleId": "com.qorm.vorn.host", "name": "Vorn", "path": "/Applications/Vorn.app",
     "running": {"pid": 500},
     "windows": [{"number": 55, "title": "Settings", "bounds": [600, 200, 400, 300]}]},
    {"bundleId": "com.example.notes", "name": "Notes", "path": "/Applications/Notes.app",
     "running": {"pid": 700, "frontmost": true},
     "windows": [{"number": 41, "title": "Doc", "bounds": [100, 100, 800, 600]},
                 {"number": 42, "title": "List", "bounds": [950, 50, 200, 900]},
                 {"number": 43, "title": "Note", "bounds": [300, 300, 600, 300]}]}
  ]
})";

// The channel of the tests: shots are recorded and reported processed at
// once; the viewer's unacknowledged video frames are scripted.
class ShotChannel : public test::RecordingChannel {
 public:
  struct Shot {
    ViewerId to;
    WindowShotPayload::Decoded payload;
    HostClock::time_point at;
  };
  std::vector<Shot> shots;
  int64_t unacked = 0;

  void sendShot(std::span<const uint8_t> data, ViewerId to, std::function<void()> processed) override {
    auto decoded = WindowShotPayload::decode(data);
    EXPECT_TRUE(decoded);
    if (decoded) shots.push_back({to, std::move(*decoded), HostClock::now()});
    if (processed) processed();
  }
  int64_t unackedFrames(ViewerId) const override { return unacked; }
};

struct WindowShotScenario : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::shared_ptr<ShotChannel> channel = std::make_shared<ShotChannel>();
  std::shared_ptr<WindowShotService> service;
  std::vector<std::string> logs;
  std::vector<HostClock::time_point> loggedAt;
  static constexpr ViewerId phone = 3, tablet = 4;

  void SetUp() override {
    ASSERT_EQ(mac->loadScene(boost::json::parse(kShotScene)), std::nullopt);
    service = WindowShotService::make(ctx, channel,
                                      std::make_shared<ScreenWindowShooter>(mac->platform().screenCapture));
    service->setLogSink([this](const std::string& line) {
      logs.push_back(line);
      loggedAt.push_back(HostClock::now());
    });
    channel->name(phone, "iPhone de Ana");
  }
  WindowShotRequest ask(std::vector<int64_t> ids, int64_t seq = 7, int64_t width = 480) {
    WindowShotRequest r;
    r.seq = seq;
    r.windowIds = std::move(ids);
    r.width = width;
    return r;
  }
  std::vector<std::string> logged(std::string_view text) const {
    std::vector<std::string> out;
    for (const auto& l : logs)
      if (l.find(text) != std::string::npos) out.push_back(l);
    return out;
  }
  std::vector<std::pair<int64_t, int64_t>> stillSizes() {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const auto& e : mac->journal("capture.still"))
      out.emplace_back(e.detail.at("width").to_number<int64_t>(), e.detail.at("height").to_number<int64_t>());
    return out;
  }
};

}  // namespace window_shot_tests

using namespace window_shot_tests;

TEST_F(WindowShotScenario, EachPictureWaitsForTheAcknowledgementOfThePreviousOne) {
  service->request(ask({41, 43, 42}), phone);
  driver.runFor(1s);
  ASSERT_EQ(channel->shots.size(), 1u);
  const auto& first = channel->shots[0];
  EXPECT_EQ(first.to, phone);
  EXPECT_EQ(first.payload.windowId, 41u);
  EXPECT_EQ(first.payload.seq, 7);
  ASSERT_GE(first.payload.jpeg.size(), 4u);
  EXPECT_EQ(first.payload.jpeg[0], 0xFF);
  EXPECT_EQ(first.payload.jpeg[1], 0xD8);
  EXPECT_EQ(service->awaited(phone), (std::pair<int64_t, int64_t>{41, 7}));
  EXPECT_EQ(logged("visão: 3 fotos pedidas por iPhone de Ana · 480 px · seq 7").size(), 1u);
  ASSERT_EQ(logged("foto janela 41 · ").size(), 1u);
  EXPECT_NE(logged("foto janela 41 · ")[0].find(" ms captura · "), std::string::npos);

  // Stale acknowledgements (another window, another seq) open nothing.
  service->acknowledge(phone, 43, 7);
  service->acknowledge(phone, 41, 8);
  service->acknowledge(tablet, 41, 7);
  driver.runFor(500ms);
  EXPECT_EQ(channel->shots.size(), 1u);

  const auto ackAt = HostClock::now();
  service->acknowledge(phone, 41, 7);
  driver.runFor(100ms);
  ASSERT_EQ(channel->shots.size(), 2u);
  EXPECT_EQ(channel->shots[1].payload.windowId, 43u);
  EXPECT_LE(channel->shots[1].at - ackAt, WindowShotService::roomPoll);
  service->acknowledge(phone, 43, 7);
  driver.runUntilIdle();
  ASSERT_EQ(channel->shots.size(), 3u);
  EXPECT_EQ(channel->shots[2].payload.windowId, 42u);
  service->acknowledge(phone, 42, 7);
  driver.runUntilIdle();
  EXPECT_FALSE(service->running(phone));
  // The wide window at the asked width; the tall one capped at twice that height, narrowed in proportion.
  EXPECT_EQ(stillSizes(), (std::vector<std::pair<int64_t, int64_t>>{{480, 360}, {480, 240}, {213, 960}}));
}

TEST_F(WindowShotScenario, NoAcknowledgementStopsTheRunAfterTwoSeconds) {
  service->request(ask({41, 43}), phone);
  driver.runFor(100ms);
  ASSERT_EQ(channel->shots.size(), 1u);
  const auto sentAt = channel->shots[0].at;
  service->acknowledge(phone, 41, 6);  // the right window, another seq
  driver.runUntilIdle();
  EXPECT_EQ(channel->shots.size(), 1u);
  const auto stopped = logged("fotos paradas: a fila do vídeo não esvaziou em 2 s · seq 7");
  ASSERT_EQ(stopped.size(), 1u);
  ASSERT_EQ(logs.back(), stopped[0]);
  EXPECT_GE(loggedAt.back() - sentAt, 2s);
  EXPECT_LT(loggedAt.back() - sentAt, 2s + 5 * WindowShotService::roomPoll);
  EXPECT_FALSE(service->running(phone));
}

// The 2 s limit counts a sleep of the Mac: a run waiting for its acknowledgement
// when the Mac sleeps gives up at wake.
TEST_F(WindowShotScenario, ASleepThroughTheRoomWaitEndsTheRunAtWake) {
  service->request(ask({41, 43}), phone);
  driver.runFor(100ms);
  ASSERT_EQ(channel->shots.size(), 1u);
  driver.runFor(500ms);
  driver.sleepMachine(10s);
  const auto wokeAt = HostClock::now();
  driver.runFor(100ms);
  const auto stopped = logged("fotos paradas: a fila do vídeo não esvaziou em 2 s · seq 7");
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_LE(loggedAt.back() - wokeAt, WindowShotService::roomPoll);
  EXPECT_EQ(channel->shots.size(), 1u);
  EXPECT_FALSE(service->running(phone));
}

TEST_F(WindowShotScenario, AFullVideoQueueHoldsThePictureUntilItDrains) {
  struct Case {
    int64_t unacked;
    bool ships;
  } cases[] = {{0, true}, {1, true}, {2, false}, {5, false}};
  for (const auto& c : cases) {
    channel->shots.clear();
    logs.clear();
    channel->unacked = c.unacked;
    service->request(ask({41}, 9), phone);
    driver.runFor(1s);
    EXPECT_EQ(channel->shots.size(), c.ships ? 1u : 0u) << c.unacked;
    if (!c.ships) {
      channel->unacked = 1;  // it drains before the 2 s are out
      driver.runFor(100ms);
      EXPECT_EQ(channel->shots.size(), 1u) << c.unacked;
    }
    service->acknowledge(phone, 41, 9);
    driver.runUntilIdle();
    EXPECT_FALSE(service->running(phone));
    EXPECT_TRUE(logged("fotos paradas").empty()) << c.unacked;
  }
}

TEST_F(WindowShotScenario, WindowsNotOnScreenOrTheHostsOwnFailAndTheRunGoesOn) {
  service->request(ask({55, 77, 41}, 12), phone);
  driver.runFor(1s);
  const auto failed = channel->objectsTo(phone);
  ASSERT_EQ(failed.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(failed[i].at("type").as_string(), "window_shot_failed");
    EXPECT_EQ(failed[i].at("windowId").as_int64(), i == 0 ? 55 : 77);
    EXPECT_EQ(failed[i].at("seq").as_int64(), 12);
    EXPECT_EQ(failed[i].at("reason").as_string(), "the window is not on the Mac's screen");
  }
  EXPECT_EQ(logged("foto falhou 55: fora da tela").size(), 1u);
  EXPECT_EQ(logged("foto falhou 77: fora da tela").size(), 1u);
  ASSERT_EQ(channel->shots.size(), 1u);
  EXPECT_EQ(channel->shots[0].payload.windowId, 41u);
  EXPECT_TRUE(stillSizes().size() == 1u) << "the host's own window is never captured";
}

TEST_F(WindowShotScenario, UnavailableCaptureFailsEveryWindow) {
  mac->inject("capture.content", platform::sim::Fault{-3801, "declined"});
  service->request(ask({41, 43}), phone);
  driver.runUntilIdle();
  EXPECT_TRUE(channel->shots.empty());
  EXPECT_EQ(channel->typesTo(phone), (std::vector<std::string>{"window_shot_failed", "window_shot_failed"}));
  EXPECT_FALSE(service->running(phone));
}

TEST_F(WindowShotScenario, ASecondRequestReplacesTheFirstAndStopAndDropEndRuns) {
  service->request(ask({41, 43}, 1), phone);
  driver.runFor(100ms);
  ASSERT_EQ(channel->shots.size(), 1u);
  // The new run starts at once: the first run's awaited picture is forgotten.
  service->request(ask({43, 42}, 2), phone);
  driver.runFor(100ms);
  ASSERT_EQ(channel->shots.size(), 2u);
  EXPECT_EQ(channel->shots[1].payload.windowId, 43u);
  EXPECT_EQ(channel->shots[1].payload.seq, 2);
  // The first run's end leaves the second alone, and never logs a stop.
  driver.runFor(3s);
  EXPECT_TRUE(logged("fotos paradas: a fila do vídeo não esvaziou em 2 s · seq 1").empty());
  EXPECT_EQ(logged("fotos paradas: a fila do vídeo não esvaziou em 2 s · seq 2").size(), 1u);

  // A pick stops the run with its line; a viewer without a run logs nothing.
  service->request(ask({41, 43}, 3), phone);
  driver.runFor(100ms);
  logs.clear();
  service->stop(phone);
  service->stop(tablet);
  EXPECT_EQ(logs, std::vector<std::string>{"fotos paradas: escolha chegou · seq 3"});
  service->acknowledge(phone, 41, 3);
  driver.runUntilIdle();
  EXPECT_EQ(channel->shots.size(), 3u) << "nothing after the stop";

  // A departing viewer: its wait and its run go, silently.
  logs.clear();
  service->request(ask({41, 43}, 4), tablet);
  driver.runFor(100ms);
  EXPECT_EQ(service->drop(tablet), 4);
  EXPECT_EQ(service->awaited(tablet), std::nullopt);
  EXPECT_EQ(service->drop(tablet), std::nullopt);
  driver.runUntilIdle();
  EXPECT_EQ(channel->shots.size(), 4u);
  EXPECT_TRUE(logged("fotos paradas").empty());
}

TEST_F(WindowShotScenario, AServiceGoneMidRunEndsQuietly) {
  service->request(ask({41, 43}), phone);
  driver.runFor(100ms);
  service.reset();
  driver.runUntilIdle();
  EXPECT_EQ(channel->shots.size(), 1u);
}
