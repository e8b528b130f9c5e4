#include <gtest/gtest.h>

#include <vector>

#include "CorvaneCore/Adapt/VideoFramePrefix.h"
#include "CorvaneCore/Codec/H264ParameterSets.h"
#include "TethraKit/Video/VideoIntake.h"
#include "VideoTestKit.h"

using namespace tethra;
using corvane::HostClock;
using namespace std::chrono_literals;

namespace {

class VideoIntakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sent.clear();
    lines.clear();
    rendererLines.clear();
    keyframeRequests = 0;
    timers.jobs.clear();
    activeTab = 2;
    awaited = {};
    arrivals.clear();
    typedAt.reset();
    HostClock::useVirtualTime();
    t0 = HostClock::now();
    layer = std::make_shared<videotest::FakeDisplayLayer>();
    renderer = VideoRenderer::make(layer, [this](std::string_view l) { rendererLines.emplace_back(l); });
    renderer->onKeyframeNeeded = [this] { ++keyframeRequests; };
    hooks.sendText = [this](std::string text) { sent.push_back({HostClock::now() - t0, std::move(text)}); };
    hooks.log = [this](std::string_view l) { lines.emplace_back(l); };
    hooks.onMain = [](std::function<void()> job) { job(); };
    hooks.after = [this](HostClock::duration d, std::function<void()> job) { timers.after(d, std::move(job)); };
    hooks.lastTypedAt = [this] { return typedAt; };
    intake = VideoIntake::make(renderer, hooks);
    intake->activeTab = [this] { return activeTab; };
    intake->takeAwaited = [this] { return std::exchange(awaited, VideoIntake::Awaited{}); };
    intake->onArrival = [this](const VideoIntake::Arrival& a) { arrivals.push_back(a); };
    // What a new intake expects before it is told.
    firstExpected = intake->expectedTab();
    intake->setExpectedTab(2);
  }
  void TearDown() override { HostClock::useRealTime(); }

  // A video payload: the 8-byte prefix and `picture` bytes.
  static std::vector<uint8_t> payload(uint16_t seq, uint32_t sentMs, std::size_t picture = 6, uint16_t rtt = 0) {
    auto p = corvane::VideoFramePrefix{seq, sentMs, rtt}.encoded();
    std::vector<uint8_t> out(p.begin(), p.end());
    out.resize(out.size() + picture, 0x11);
    return out;
  }
  void configure() {
    auto sets = corvane::H264ParameterSets::encode({{1, 0}, {9, 9}});
    intake->handleConfig(2, 0, sets);
  }
  void at(HostClock::duration d) { timers.runTo(t0 + d); }
  void frame(HostClock::duration when, uint16_t seq, bool key = false, std::size_t picture = 6, int tab = 2) {
    at(when);
    intake->handleVideo(tab, key ? 1 : 0, payload(seq, 1000 + seq, picture));
  }
  std::vector<std::string> acks() const {
    std::vector<std::string> out;
    for (const auto& [when, text] : sent) out.push_back(text);
    return out;
  }
  VideoWindow window() { return *renderer->interruptTelemetry(HostClock::wallNow()); }

  HostClock::time_point t0;
  VideoIntake::Hooks hooks;
  int64_t firstExpected = -1;
  std::shared_ptr<videotest::FakeDisplayLayer> layer;
  std::shared_ptr<VideoRenderer> renderer;
  std::shared_ptr<VideoIntake> intake;
  videotest::Timers timers;
  std::vector<std::pair<HostClock::duration, std::string>> sent;
  std::vector<std::string> lines, rendererLines;
  int keyframeRequests = 0;
  int64_t activeTab = 2;
  VideoIntake::Awaited awaited;  // what the owner awaits, taken by the next picture
  std::vector<VideoIntake::Arrival> arrivals;
  std::optional<HostClock::time_point> typedAt;
};

}  // namespace

TEST_F(VideoIntakeTest, PacesAcknowledgementsOfBursts) {
  struct Frame {
    HostClock::duration at;
    bool key;
  };
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    std::vector<std::pair<HostClock::duration, std::string>> want;
    int64_t coalesced;
  };
  const std::vector<Case> cases{
      {"0, 10 and 20 ms: the third replaces the second and leaves at 25 ms",
       {{0ms, false}, {10ms, false}, {20ms, false}},
       {{0ms, R"({"type":"ack","seq":0,"sent":1000})"}, {25ms, R"({"type":"ack","seq":2,"sent":1002,"held":5})"}},
       1},
      {"two frames 10 ms apart: the second is held 15 ms",
       {{0ms, false}, {10ms, false}},
       {{0ms, R"({"type":"ack","seq":0,"sent":1000})"}, {25ms, R"({"type":"ack","seq":1,"sent":1001,"held":15})"}},
       0},
      {"a keyframe goes at once and drops the held stamp",
       {{0ms, false}, {5ms, false}, {10ms, true}},
       {{0ms, R"({"type":"ack","seq":0,"sent":1000})"}, {10ms, R"({"type":"ack","seq":2,"sent":1002})"}},
       1},
  };
  for (const auto& c : cases) {
    SetUp();
    for (std::size_t i = 0; i < c.frames.size(); ++i) frame(c.frames[i].at, uint16_t(i), c.frames[i].key);
    at(100ms);
    EXPECT_EQ(sent, c.want) << c.name;
    auto w = window();
    EXPECT_EQ(w.acks, int64_t(c.want.size())) << c.name;
    EXPECT_EQ(w.coalescedAcks, c.coalesced) << c.name;
    EXPECT_TRUE(timers.jobs.empty()) << c.name;
    TearDown();
  }
}

TEST_F(VideoIntakeTest, BigFramesAreUrgentOnlyUnderAutomaticQuality) {
  for (bool big : {true, false}) {
    SetUp();
    intake->setBigFramesNow(big);
    frame(0ms, 0);
    frame(5ms, 1, false, 32'000);
    frame(10ms, 2, false, 31'999);
    // With big frames on, the 32,000-byte picture went at once; the 31,999 one is held either way.
    EXPECT_EQ(acks().size(), big ? 2u : 1u) << big;
    at(50ms);
    EXPECT_EQ(acks().back(), big ? R"({"type":"ack","seq":2,"sent":1002,"held":20})"
                                 : R"({"type":"ack","seq":2,"sent":1002,"held":15})");
    TearDown();
  }
}

// A new intake expects tab 0: its configuration and frames play before any tab is chosen.
TEST_F(VideoIntakeTest, ANewIntakeExpectsTabZero) {
  EXPECT_EQ(firstExpected, 0);
  auto fresh = VideoIntake::make(renderer, hooks);
  fresh->activeTab = [] { return int64_t(0); };
  fresh->handleConfig(0, 0, corvane::H264ParameterSets::encode({{1, 0}, {9, 9}}));
  fresh->handleVideo(0, 1, payload(0, 1000));
  EXPECT_EQ(layer->enqueued.size(), 1u);
}

TEST_F(VideoIntakeTest, ForeignFramesAreAcknowledgedCountedAndNoticedSparingly) {
  configure();
  frame(0ms, 0, true, 6, 5);  // tab byte 5 while tab 2 plays
  intake->setExpectedTab(-1);
  frame(1s, 1, true);
  frame(3s, 2, true);
  frame(5s, 3, true);
  EXPECT_EQ(acks().size(), 4u);
  EXPECT_EQ(lines, (std::vector<std::string>{"vídeo · quadro da aba 5 descartado · esperando a aba 2",
                                             "vídeo · quadro da aba 2 descartado · esperando a aba -1"}));
  EXPECT_EQ(window().drops.at(VideoDrop::tab), 4);
  EXPECT_TRUE(layer->enqueued.empty());

  // 261 plays on tab byte 5; an 8-byte payload is neither acknowledged nor played.
  intake->setExpectedTab(261);
  intake->handleConfig(5, 0, corvane::H264ParameterSets::encode({{1, 0}, {9, 9}}));
  frame(6s, 4, true, 6, 5);
  EXPECT_EQ(layer->enqueued.size(), 1u);
  intake->handleVideo(5, 1, payload(5, 5000, 0));
  EXPECT_EQ(acks().size(), 5u);
  EXPECT_EQ(layer->enqueued.size(), 1u);
}

TEST_F(VideoIntakeTest, LateFramesAndTypingShowAtOnce) {
  configure();
  struct Case {
    HostClock::duration gap;
    bool logs;
  };
  for (auto [gap, logs] : std::vector<Case>{{283ms, false}, {284ms, true}}) {
    lines.clear();
    intake->freshLink();
    const auto start = HostClock::now() - t0;
    at(start);
    intake->handleVideo(2, 1, payload(0, 1000));
    at(start + gap);
    intake->handleVideo(2, 1, payload(1, 1033));
    EXPECT_EQ(!lines.empty(), logs) << gap.count();
    if (logs) EXPECT_EQ(lines[0], "vídeo: quadro atrasou 251 ms");
  }

  // Steady jitter gives the playout clock a delay; a frame on time then waits, unless the owner typed lately.
  auto jitter = [&](HostClock::duration base, std::optional<HostClock::duration> typedBefore) {
    const auto baseMs = uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(base).count());
    for (int i = 0; i < 10; ++i) {
      at(base + i * 33ms + (i % 2 ? 60ms : 0ms));
      intake->handleVideo(2, 1, payload(uint16_t(i), 50'000 + baseMs + uint32_t(i * 33)));
    }
    typedAt = typedBefore ? std::optional(t0 + base + 330ms - *typedBefore) : std::nullopt;
    at(base + 330ms);
    intake->handleVideo(2, 1, payload(10, 50'000 + baseMs + 330));
    return layer->enqueued.back().displayImmediately;
  };
  EXPECT_FALSE(jitter(10s, std::nullopt));
  EXPECT_GT(renderer->playoutDelayMs(), 0);
  EXPECT_TRUE(jitter(20s, 1500ms));
  EXPECT_FALSE(jitter(30s, 2s));
}

TEST_F(VideoIntakeTest, ReadoutsFirstPictureAndFrameRate) {
  configure();
  auto& r = intake->readouts();
  awaited = {true, VideoIntake::FirstFrame{t0 + 100ms, 7, t0}};
  at(180ms + std::chrono::microseconds(700));
  intake->handleVideo(2, 1, payload(0, 1000, 6, 42));
  EXPECT_EQ(lines, (std::vector<std::string>{"primeiro quadro · aba 2 · +180 ms após openTab · +80 ms após meta"}));
  EXPECT_EQ(r.firstFrameGeneration, 1);
  EXPECT_EQ(r.settledViewport, 7);
  EXPECT_EQ(r.framesArrived, 1);
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_EQ(arrivals[0].size, (VideoPixelSize{1280, 720}));
  EXPECT_EQ(arrivals[0].rttMs, 42);
  EXPECT_EQ(arrivals[0].bytes, 6);
  intake->expectFrameAfterResume();
  frame(200ms, 1);
  EXPECT_EQ(lines.size(), 1u);  // the next picture logs nothing
  EXPECT_EQ(r.resumeFrameGeneration, 1);
  EXPECT_FALSE(r.awaitingResumeFrame);

  for (int i = 0; i < 30; ++i) frame(1s + i * 33ms, uint16_t(10 + i), true);
  EXPECT_EQ(r.fps, 30);
  frame(3s, 50, true);
  EXPECT_EQ(r.fps, 1);
}
