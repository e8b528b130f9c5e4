// The encoding step of one captured picture of the tab in scene (pressure,
// budget, governor decision, budget and resolution following, admission and
// the hand-over to the encoder), with 1 and 8 viewers focusing the tab, against
// x264 encoding the same 1080p picture in the same run. A compression facility
// that answers at once stands behind the step's encoder, so only the step is
// timed; its frames are delivered between timed steps. The paired benchmark
// alternates the two picture by picture and reports step ÷ encode (target at
// most 1 %).
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <vector>

#include "../mac-daemon/Tests/CorvaneEngineTests/Engine/RecordingChannel.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/CompressionBackend.h"
#include "CorvaneEngine/Video/StillRefresher.h"
#include "CorvaneEngine/Video/VideoDelivery.h"
#include "CorvaneEngine/Video/VideoEncoder.h"

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int64_t kBitrate = 8'000'000;
constexpr int kFps = 60;

// Answers every picture at once with a tiny frame.
class InstantSession final : public CompressionSession {
 public:
  int32_t setProperties(const CompressionProperties&) override { return 0; }
  int32_t setAverageBitRate(int64_t) override { return 0; }
  int32_t setDataRateLimits(int64_t, double) override { return 0; }
  int32_t setMaxAllowedFrameQP(int64_t) override { return 0; }
  int32_t setExpectedFrameRate(int64_t) override { return 0; }
  int32_t prepareToEncodeFrames() override { return 0; }
  int32_t encodeFrame(const PixelBuffer& picture, HostClock::time_point, int64_t, bool forceKeyFrame,
                      Completion done) override {
    EncodedSample s;
    s.data = {0, 0, 0, 3, 0x65, 0x01, 0x02};
    s.notSync = !forceKeyFrame;
    s.parameterSets = {std::vector<uint8_t>{0x67, 0x01}, std::vector<uint8_t>{0x68, 0x02}};
    s.width = picture.width;
    s.height = picture.height;
    done(0, std::move(s));
    return 0;
  }
  void invalidate() override {}
};

class InstantBackend final : public CompressionBackend {
 public:
  Created create(int64_t, int64_t, VideoCodec) override { return {std::make_shared<InstantSession>(), 0}; }
};

CaptureBuffer benchPicture() {
  auto pixels = std::make_shared<platform::PixelBuffer>();
  pixels->width = kWidth;
  pixels->height = kHeight;
  pixels->bytesPerRow = kWidth * 4;
  pixels->bytes.resize(std::size_t(kWidth) * kHeight * 4);
  for (std::size_t i = 0; i < pixels->bytes.size(); i += 4) {
    const auto p = i / 4;
    const auto x = p % kWidth, y = p / kWidth;
    const uint8_t base = ((y / 14) % 3 == 0 && (x / 3 + y) % 7 < 3) ? 30 : uint8_t(220 - (y * 40) / kHeight);
    pixels->bytes[i] = base;
    pixels->bytes[i + 1] = base;
    pixels->bytes[i + 2] = uint8_t(base + (x * 20) / kWidth);
    pixels->bytes[i + 3] = 255;
  }
  return CaptureBuffer(pixels);
}

// An engine with one active 1080p tab that `viewers` viewers focus.
struct StepRig {
  boost::asio::io_context ctx;
  std::shared_ptr<test::RecordingChannel> channel = std::make_shared<test::RecordingChannel>();
  std::shared_ptr<Engine> engine;
  VideoDelivery* video = nullptr;
  std::shared_ptr<Tab> tab;
  CaptureBuffer picture = benchPicture();

  explicit StepRig(int viewers) {
    Engine::Collaborators c;
    c.server = channel;
    engine = Engine::make(ctx,
                          DaemonConfig("0123456789abcdef0123", "127.0.0.1", 4820, kFps, 1000, 0.6, kBitrate,
                                       std::nullopt, 180, 10),
                          std::move(c));
    video = engine->component<VideoDelivery>();
    Tab::Fixed f;
    f.id = 1;
    f.video = VideoEncoder::create(ctx, std::make_shared<InstantBackend>(), kBitrate, kFps);
    f.still = StillRefresher::create(ctx);
    Tab::State s;
    s.isActive = true;
    s.started = true;
    s.fullWidth = s.nominalWidth = kWidth;
    s.fullHeight = kHeight;
    tab = std::make_shared<Tab>(std::move(f), s);
    engine->component<WindowTabs>()->appendTab(tab);
    video->attachFrames(tab);
    for (ViewerId id = 1; id <= ViewerId(viewers); ++id) {
      channel->authenticate(id);
      engine->core().withViewer(id, [](Viewer& v) { v.focusedTab = 1; });
    }
  }
  ~StepRig() {
    tab.reset();
    engine.reset();
    ctx.restart();
    ctx.poll();
  }
  // One timed step; the encoder's work runs afterwards, untimed.
  Clock::duration step() {
    const auto t0 = Clock::now();
    video->encodeVideo(picture, tab);
    const auto t1 = Clock::now();
    ctx.restart();
    ctx.poll();
    return t1 - t0;
  }
};

// x264 on the same picture, through the product's compression facility.
struct X264Rig {
  std::shared_ptr<CompressionSession> session;
  PixelBuffer picture = benchPicture().picture();
  int64_t frames = 0;

  X264Rig() {
    auto created = makeSoftwareCompressionBackend()->create(kWidth, kHeight, VideoCodec::h264);
    session = created.session;
    VideoEncoder::SessionSpec spec;
    spec.key = VideoEncoder::Key{kWidth, kHeight, VideoCodec::h264};
    spec.bitrate = kBitrate;
    spec.fps = kFps;
    session->setProperties(VideoEncoder::properties(spec));
    session->prepareToEncodeFrames();
  }
  Clock::duration encode() {
    const auto t0 = Clock::now();
    session->encodeFrame(picture, HostClock::now(), kFps, false, [&](int32_t, std::optional<EncodedSample>) { ++frames; });
    return Clock::now() - t0;
  }
};

void BM_Step(benchmark::State& st) {
  StepRig rig(int(st.range(0)));
  for (auto _ : st) st.SetIterationTime(std::chrono::duration<double>(rig.step()).count());
  st.counters["encoded"] = double(rig.video->flow.get().encoded);
}

void BM_X264(benchmark::State& st) {
  X264Rig rig;
  for (auto _ : st) st.SetIterationTime(std::chrono::duration<double>(rig.encode()).count());
}

// Step and encode in turn on each picture, so that load from elsewhere falls on both alike.
void BM_Paired(benchmark::State& st) {
  StepRig step(int(st.range(0)));
  X264Rig x264;
  Clock::duration steps{}, encodes{};
  int64_t n = 0;
  for (auto _ : st) {
    const auto s = step.step();
    const auto e = x264.encode();
    steps += s;
    encodes += e;
    st.SetIterationTime(std::chrono::duration<double>(s + e).count());
    ++n;
  }
  const double stepUs = std::chrono::duration<double, std::micro>(steps).count() / double(std::max<int64_t>(n, 1));
  const double encodeUs = std::chrono::duration<double, std::micro>(encodes).count() / double(std::max<int64_t>(n, 1));
  st.counters["step_us"] = stepUs;
  st.counters["x264_us"] = encodeUs;
  st.counters["step_percent_of_x264"] = encodeUs > 0 ? 100.0 * stepUs / encodeUs : 0;
}

}  // namespace

BENCHMARK(BM_Step)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_X264)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_Paired)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

BENCHMARK_MAIN();
