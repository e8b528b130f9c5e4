#pragma once
// An engine over the stand-in Mac in virtual time with one viewer focusing a
// tab whose encoder runs over the scripted compression facility and whose
// capturer is scripted too; the viewer channel's pressure, goodput caps,
// keyframe-in-transit answer, stalled viewers and codecs are set by the test,
// and every video, audio and still it is asked to send is recorded.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../Engine/EngineFixture.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Capture/JpegEncoder.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Input/AgentAiming.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/StillRefresher.h"
#include "CorvaneEngine/Video/VideoDelivery.h"
#include "CorvaneEngine/Video/VideoEncoder.h"
#include "FakeCompressionBackend.h"
#include "platform/sim/SimMac.h"
#include "../Capture/NoStreamCapturer.h"

namespace corvane::test {

class PictureRoadChannel final : public RecordingChannel {
 public:
  struct SentVideo {
    int64_t tab = 0;
    std::vector<ViewerId> to;
    bool keyframe = false;
    int64_t bytes = 0;
  };
  VideoPressure pressure;
  std::optional<int64_t> cap;     // the goodput cap (never above the ceiling asked with)
  std::optional<int64_t> proven;  // the proven cap
  bool keyframeGoing = false;
  std::set<ViewerId> stalled;
  std::set<ViewerId> video;   // take video
  std::set<ViewerId> paused;  // of those, paused
  std::set<ViewerId> jpeg;    // take JPEG stills
  std::vector<SentVideo> videoSent;
  std::vector<int64_t> audioSent;  // bytes per packet
  std::vector<std::vector<ViewerId>> stillsSent;
  int goodputResets = 0;
  bool viewersGone = false;  // every viewer left

  bool hasViewers() const override { return !viewersGone && RecordingChannel::hasViewers(); }

  VideoPressure videoPressure(const std::vector<ViewerId>&) const override { return pressure; }
  std::optional<int64_t> goodputCap(const std::vector<ViewerId>&, int64_t ceiling) override {
    if (!cap) return std::nullopt;
    return std::min(*cap, ceiling);
  }
  std::optional<int64_t> provenGoodputCap(const std::vector<ViewerId>&) const override { return proven; }
  bool keyframeInTransit(const std::vector<ViewerId>&, HostClock::time_point) const override { return keyframeGoing; }
  bool isStalled(ViewerId id) const override { return stalled.count(id) > 0; }
  ViewerCodecs viewerCodecs() const override { return {!jpeg.empty(), !video.empty()}; }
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
  std::vector<ViewerId> jpegViewers(const std::vector<ViewerId>& among) const override {
    std::vector<ViewerId> out;
    for (auto id : among)
      if (jpeg.count(id)) out.push_back(id);
    return out;
  }
  void broadcastVideo(const EncodedVideoFrame& f, int64_t tab, const std::vector<ViewerId>& to) override {
    videoSent.push_back({tab, to, f.isKeyframe, int64_t(f.data.size())});
  }
  void broadcastAudio(std::span<const uint8_t> data, int64_t) override { audioSent.push_back(int64_t(data.size())); }
  // Every still and thumbnail, listed or broadcast (to: empty), with its bytes.
  struct SentFrame {
    int64_t tab = 0;
    FrameKind kind = FrameKind::full;
    std::vector<ViewerId> to;
    bool broadcast = false;
    std::vector<uint8_t> data;
  };
  std::vector<SentFrame> frames;
  void sendFrame(std::span<const uint8_t> data, int64_t tab, FrameKind kind, const std::vector<ViewerId>& to) override {
    stillsSent.push_back(to);
    frames.push_back({tab, kind, to, false, {data.begin(), data.end()}});
  }
  void broadcastFrame(std::span<const uint8_t> data, int64_t tab, FrameKind kind, bool) override {
    frames.push_back({tab, kind, {}, true, {data.begin(), data.end()}});
  }
  // The flow log's takes: the server's own traffic and acknowledgement round
  // trips (handed over once), and the transport sample each link answers with.
  FlowMeter traffic;
  std::map<ViewerId, AckRttTally> acks;
  std::map<ViewerId, TransferSample> transfers;
  WireBytes wire;
  FlowMeter takeTraffic() override { return std::exchange(traffic, FlowMeter{}); }
  std::map<ViewerId, AckRttTally> takeAckRtt() override { return std::exchange(acks, {}); }
  WireBytes takeWireBytes() override { return std::exchange(wire, WireBytes{}); }
  void collectTransfer(ViewerId id, std::function<void(TransferSample)> done) override {
    if (auto it = transfers.find(id); it != transfers.end() && done) done(it->second);
  }
  void resetGoodput() override { ++goodputResets; }
  // A pause message moves the viewer in or out of `paused`; some viewer
  // watches while an authenticated one is not paused.
  void setVideoPaused(ViewerId id, bool on) override {
    if (on)
      paused.insert(id);
    else
      paused.erase(id);
  }
  bool hasUnpausedViewers() const override {
    if (!hasViewers()) return false;
    for (auto id : authedIDs())
      if (!paused.count(id)) return true;
    return false;
  }
};

// A capturer whose handlers the test fires; re-applications answer the width
// asked at the size's aspect and are counted.
class PictureRoadCapturer final : public test::NoStreamCapturer {
 public:
  FrameHandler frame;
  DirtyHandler dirty;
  AudioHandler audio;
  LogHandler log;
  std::vector<std::pair<int, int>> reconfigured;  // (width, fps)
  double aspect = 1080.0 / 1920.0;

  void setOnFrame(FrameHandler fn) override { frame = std::move(fn); }
  void setOnDirty(DirtyHandler fn) override { dirty = std::move(fn); }
  void setOnAudio(AudioHandler fn) override { audio = std::move(fn); }
  void setOnLog(LogHandler fn) override { log = std::move(fn); }
  platform::Rect displayBounds() const override { return {0, 0, 1920, 1080}; }
  std::optional<CaptureError> reconfigureFails;
  Task<CaptureResult<PixelSize>> reconfigure(int width, int fps) override {
    reconfigured.emplace_back(width, fps);
    if (reconfigureFails) co_return *reconfigureFails;
    co_return PixelSize{width, int(double(width) * aspect + 0.5)};
  }
  void mute() override { ++mutes; }
  // One-off captures answer from `shots` in order, then with nothing.
  Task<CaptureBuffer> snapshot() override {
    ++snapshots;
    if (shots.empty()) co_return CaptureBuffer{};
    CaptureBuffer next = shots.front();
    shots.erase(shots.begin());
    co_return next;
  }
  std::vector<CaptureBuffer> shots;
  int snapshots = 0;
  int mutes = 0;
};

inline CaptureBuffer pictureRoadPicture(int w, int h, uint8_t level = 0x40) {
  auto pixels = std::make_shared<platform::PixelBuffer>();
  pixels->width = w;
  pixels->height = h;
  pixels->bytesPerRow = w * 4;
  pixels->bytes.assign(std::size_t(w) * std::size_t(h) * 4, level);
  return CaptureBuffer(pixels);
}

class PictureRoadTest : public ::testing::Test {
 public:
  static constexpr ViewerId viewer = 7;
  boost::asio::io_context ctx;
  std::unique_ptr<VirtualTimeDriver> driver = std::make_unique<VirtualTimeDriver>(ctx);
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  std::shared_ptr<PictureRoadChannel> channel = std::make_shared<PictureRoadChannel>();
  std::shared_ptr<corvane::testing::FakeCompressionBackend> backend =
      std::make_shared<corvane::testing::FakeCompressionBackend>();
  HostTrials trials;  // set before `build`
  std::shared_ptr<AgentAiming> agent;  // set before `build`; none: no assistant
  std::shared_ptr<Engine> engine;
  VideoDelivery* video = nullptr;
  WindowTabs* tabs = nullptr;
  std::vector<std::string> lines;

  // The assistant's history file (and the turn store beside it); none unless a test sets one.
  std::optional<std::filesystem::path> historyFile;

  void SetUp() override { build(); }

  void build() {
    Engine::Collaborators c;
    c.server = channel;
    c.sleepAssertions = std::make_shared<RecordingSleepAssertions>();
    c.platform = mac->platform();
    c.trials = trials;
    c.agentHistoryFile = historyFile;
    c.assistant.agent = agent;
    engine = Engine::make(ctx, DaemonConfig("0123456789abcdef0123", "127.0.0.1", 4820, 30, 1000, 0.6, 8'000'000,
                                            std::nullopt, 180, 10),
                          std::move(c));
    engine->callbacks().onLog = [this](const std::string& l) { lines.push_back(l); };
    video = engine->component<VideoDelivery>();
    tabs = engine->component<WindowTabs>();
    channel->authenticate(viewer);
    channel->name(viewer, "iPhone");
    channel->video = {viewer};
  }

  void TearDown() override {
    engine.reset();
    driver->runUntilIdle();
  }

  struct Made {
    std::shared_ptr<Tab> tab;
    std::shared_ptr<PictureRoadCapturer> capturer;
  };
  // A tab of 1920 × 1080 in the list, focused by the viewer when `focused`,
  // with its callbacks attached.
  Made addTab(int64_t id, bool active = true, bool focused = true) {
    auto capturer = std::make_shared<PictureRoadCapturer>();
    Tab::Fixed f;
    f.id = id;
    f.capturer = capturer;
    f.video = VideoEncoder::create(ctx, backend, 8'000'000, 30);
    f.still = StillRefresher::create(ctx);
    f.encoder = std::make_shared<JpegEncoder>();
    Tab::State s;
    s.isActive = active;
    s.started = true;
    s.fullWidth = s.nominalWidth = 1920;
    s.fullHeight = 1080;
    auto tab = std::make_shared<Tab>(std::move(f), s);
    tabs->appendTab(tab);
    video->attachFrames(tab);
    if (focused) engine->core().withViewer(viewer, [&](Viewer& v) { v.focusedTab = id; });
    return {tab, capturer};
  }

  std::vector<std::string> linesWith(const std::string& part) const {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) out.push_back(l);
    return out;
  }
  int submitted() const {
    int n = 0;
    for (const auto& s : backend->sessions) n += s->submitted;
    return n;
  }
  // Completes every picture inside the scripted facility, delivering their frames.
  void completeAll() {
    driver->poll();
    for (auto& s : backend->sessions)
      while (!s->inside.empty()) {
        backend->complete(s->id);
        driver->poll();
      }
  }
  // Steps the governor's ladder down under round-trip pressure, one rung per second.
  void pressGovernor(int rungs) {
    auto now = HostClock::now();
    video->governor.decide(0, true, std::nullopt, 0, now);
    for (int i = 0; i < rungs; ++i) {
      driver->runFor(std::chrono::milliseconds(1001));
      video->governor.decide(0, true, std::nullopt, 0, HostClock::now());
    }
  }
  static VideoPressure clean(int64_t rttMs = 40, int64_t baselineMs = 30) {
    VideoPressure p;
    p.rttMs = rttMs;
    p.baselineMs = baselineMs;
    return p;
  }
};

}  // namespace corvane::test
