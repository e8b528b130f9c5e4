#pragma once
// An engine over the stand-in Mac in virtual time, with a viewer channel whose
// delivery readings (goodput caps, video viewers, declared frame rates) the
// test sets, and tabs the test builds and puts in the tab list.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../Engine/EngineFixture.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Capture/ScreenCapturer.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/VideoDelivery.h"
#include "FakeCompressionBackend.h"
#include "platform/sim/SimMac.h"

namespace corvane::test {

class SteeringChannel final : public RecordingChannel {
 public:
  struct AckCall {
    ViewerId id = 0;
    int64_t seq = 0, sentAtMs = 0, heldMs = 0;
  };
  // The goodput cap for a ceiling; unset: no cap measured.
  std::function<std::optional<int64_t>(int64_t ceiling)> cap;
  std::optional<int64_t> proven;
  std::set<ViewerId> video;   // take video
  std::set<ViewerId> paused;  // of those, paused
  std::optional<int64_t> declaredFps;
  bool hevc = false;
  std::vector<AckCall> acks;
  std::vector<std::pair<ViewerId, int64_t>> maxFpsSet;
  std::vector<std::set<VideoCodec>> codecsSet;
  int everyFrameMarks = 0;
  int capQuestions = 0;

  std::optional<int64_t> goodputCap(const std::vector<ViewerId>&, int64_t ceiling) override {
    ++capQuestions;
    return cap ? cap(ceiling) : std::nullopt;
  }
  std::optional<int64_t> provenGoodputCap(const std::vector<ViewerId>&) const override { return proven; }
  std::vector<ViewerId> videoViewers(const std::vector<ViewerId>& among) const override {
    std::vector<ViewerId> out;
    for (auto id : among)
      if (video.count(id)) out.push_back(id);
    return out;
  }
  std::vector<ViewerId> watchingVideoViewers(const std::vector<ViewerId>& among) const override {
    std::vector<ViewerId> out;
    for (auto id : videoViewers(among))
      if (!paused.count(id)) out.push_back(id);
    return out;
  }
  std::optional<int64_t> maxFps(const std::vector<ViewerId>&) const override { return declaredFps; }
  bool allDecodeHEVC(const std::vector<ViewerId>&) const override { return hevc; }
  using RecordingChannel::recordAck;
  void recordAck(ViewerId id, int64_t seq, int64_t sentAtMs, int64_t heldMs) override {
    acks.push_back({id, seq, sentAtMs, heldMs});
  }
  void setMaxFps(ViewerId id, int64_t fps) override { maxFpsSet.emplace_back(id, fps); }
  void setCodecs(ViewerId, std::set<VideoCodec> codecs) override { codecsSet.push_back(std::move(codecs)); }
  void noteAcksEveryFrame(ViewerId) override { ++everyFrameMarks; }
};

inline DaemonConfig steeringConfig(int64_t fps = 60, int64_t bitrate = 8'000'000) {
  return DaemonConfig("0123456789abcdef0123", "127.0.0.1", 4820, fps, 1000, 0.6, bitrate, std::nullopt, 180, 10);
}

class SteeringTest : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  std::unique_ptr<VirtualTimeDriver> driver = std::make_unique<VirtualTimeDriver>(ctx);
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  std::shared_ptr<SteeringChannel> channel = std::make_shared<SteeringChannel>();
  HostTrials trials;  // set before `build`
  // The encoders' own thread, so that their settings can be read back; it
  // outlives the engine and the tabs that hold the encoders.
  std::unique_ptr<Runtime> encoderThread;
  std::shared_ptr<Engine> engine;
  VideoDelivery* video = nullptr;
  WindowTabs* tabs = nullptr;
  std::vector<std::string> lines;
  std::vector<EngineStatus> statuses;
  std::vector<std::shared_ptr<ScreenCapturer>> capturers;

  void build(DaemonConfig config = steeringConfig()) {
    Engine::Collaborators c;
    c.server = channel;
    c.sleepAssertions = std::make_shared<RecordingSleepAssertions>();
    c.platform = mac->platform();
    c.trials = trials;
    engine = Engine::make(ctx, std::move(config), std::move(c));
    engine->callbacks().onLog = [this](const std::string& l) { lines.push_back(l); };
    engine->callbacks().onStatus = [this](const EngineStatus& s) { statuses.push_back(s); };
    video = engine->component<VideoDelivery>();
    ladderAt.reset();
    tabs = engine->component<WindowTabs>();
  }

  void TearDown() override {
    for (auto& c : capturers) boost::asio::co_spawn(ctx, c->stopIfNeeded(), [](std::exception_ptr) {});
    driver->runUntilIdle();
  }

  // An encoder over the scripted compression facility, on the encoders' thread.
  std::shared_ptr<VideoEncoder> makeEncoder() {
    if (!encoderThread) {
      encoderThread = std::make_unique<Runtime>(1);
      encoderThread->start();
    }
    return VideoEncoder::create(encoderThread->context(), std::make_shared<testing::FakeCompressionBackend>(),
                                8'000'000, 60);
  }

  struct TabSpec {
    int64_t id = 0;
    int64_t width = 1920, height = 1200;
    double capturedScale = 1.0;
    bool active = true;
    bool started = true;
    std::optional<std::string> app;  // a window tab of this app; none: the desktop or a tab without window
    bool capture = false;            // start a display capture on the stand-in Mac at `width`
    std::shared_ptr<VideoEncoder> encoder;
  };

  std::shared_ptr<Tab> addTab(const TabSpec& spec) {
    Tab::Fixed f;
    f.id = spec.id;
    if (spec.app) {
      WindowInfo w;
      w.id = 100 + spec.id;
      w.app = *spec.app;
      f.info = w;
    }
    f.video = spec.encoder;
    Tab::State s;
    s.isActive = spec.active;
    s.started = spec.started;
    s.fullWidth = spec.width;
    s.fullHeight = spec.height;
    s.nominalWidth = spec.width;
    s.capturedScale = spec.capturedScale;
    s.requestedScale = spec.capturedScale;
    if (spec.capture) {
      auto capturer = ScreenCapturer::make(ctx, mac->platform());
      capturers.push_back(capturer);
      f.capturer = capturer;
      std::optional<CaptureResult<PixelSize>> started;
      auto run = [](std::shared_ptr<ScreenCapturer> c, int width,
                    std::optional<CaptureResult<PixelSize>>* into) -> boost::asio::awaitable<void> {
        into->emplace(co_await c->startDisplay(width, 30));
      };
      boost::asio::co_spawn(ctx, run(capturer, int(spec.width), &started), [](std::exception_ptr) {});
      driver->runUntilIdle();
      EXPECT_TRUE(started && started->ok()) << "the stand-in Mac starts the capture";
      if (started && started->ok()) {
        s.fullWidth = started->value().width;
        s.fullHeight = started->value().height;
        s.nominalWidth = s.fullWidth;
      }
    }
    auto tab = std::make_shared<Tab>(std::move(f), std::move(s));
    tabs->appendTab(tab);
    return tab;
  }

  // A connected person focusing a tab, with its limits and quality.
  void focus(ViewerId viewer, std::optional<int64_t> tab, StreamLimits limits = StreamLimits::none(),
             StreamQuality quality = StreamQuality::balanced) {
    channel->authenticate(viewer);
    engine->core().withViewer(viewer, [&](Viewer& v) {
      v.focusedTab = tab;
      v.limits = limits;
      v.quality = quality;
    });
  }

  // Pressure on every picture, one more second per rung, steps the governor's ladder down.
  void stepLadderDown(int rungs) {
    if (!ladderAt) {
      ladderAt = HostClock::now();
      video->governor.decide(0, true, std::nullopt, 1'000'000, *ladderAt);
    }
    for (int i = 0; i < rungs; ++i) {
      *ladderAt += std::chrono::seconds(1);
      video->governor.decide(0, true, std::nullopt, 1'000'000, *ladderAt);
    }
  }
  std::optional<HostClock::time_point> ladderAt;

  int captureUpdates() const { return int(mac->journal("capture.update").size()); }

  std::vector<std::string> linesWith(std::string_view part) const {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) out.push_back(l);
    return out;
  }
};

}  // namespace corvane::test
