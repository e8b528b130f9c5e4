#include <gtest/gtest.h>

#include <vector>

#include "TethraKit/Video/VideoRenderer.h"
#include "VideoTestKit.h"

using namespace tethra;
using corvane::HostClock;
using namespace std::chrono_literals;

namespace {

class VideoRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostClock::useVirtualTime();
    layer = std::make_shared<videotest::FakeDisplayLayer>();
    renderer = VideoRenderer::make(layer, [this](std::string_view l) { lines.emplace_back(l); });
    renderer->onKeyframeNeeded = [this] { ++requests; };
  }
  void TearDown() override { HostClock::useRealTime(); }

  std::optional<VideoPixelSize> configure(uint8_t which, bool hevc = false) {
    std::vector<std::vector<uint8_t>> sets{{which}, {9}};
    if (hevc) sets.push_back({9});
    return renderer->configure(sets, hevc);
  }
  bool frame(bool key, std::optional<uint32_t> sent = std::nullopt, bool immediate = false) {
    return renderer->enqueue({0, 0, 0, 1, 0x41}, key, sent, immediate);
  }
  VideoWindow window() { return *renderer->interruptTelemetry(HostClock::wallNow()); }
  int64_t drops(const VideoWindow& w, VideoDrop d) { return w.drops.count(d) ? w.drops.at(d) : 0; }

  std::shared_ptr<videotest::FakeDisplayLayer> layer;
  std::shared_ptr<VideoRenderer> renderer;
  std::vector<std::string> lines;
  int requests = 0;
};

}  // namespace

TEST_F(VideoRendererTest, ConfigurationsAwaitAKeyframeAndFlushByTheResizeRule) {
  // Too few sets, or sets that make no format, change nothing.
  EXPECT_FALSE(renderer->configure({{1}}, false));
  EXPECT_FALSE(renderer->configure({{1}, {9}}, true));
  EXPECT_FALSE(configure(7));
  EXPECT_EQ(layer->flushes, 0);

  // A keyframe before any format clears the wait but is still dropped, and asks for one.
  EXPECT_FALSE(frame(true));
  EXPECT_EQ(requests, 1);

  ASSERT_EQ(configure(1), (VideoPixelSize{1280, 720}));
  EXPECT_EQ(layer->flushes, 1);  // 0x0 to a size: flushed, no line
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(frame(false));
  EXPECT_TRUE(frame(true));
  EXPECT_TRUE(frame(false));

  // The same size and codec: no flush, but the next non-keyframes wait for a keyframe.
  configure(1);
  EXPECT_EQ(layer->flushes, 1);
  EXPECT_FALSE(frame(false));
  EXPECT_TRUE(frame(true));

  configure(2);
  EXPECT_EQ(layer->flushes, 2);
  EXPECT_EQ(lines.back(), "vídeo · troca de tamanho 1280x720 → 1920x1080 · com flush");

  renderer->setSmoothResize(true);
  configure(1);
  EXPECT_EQ(layer->flushes, 2);
  EXPECT_EQ(lines.back(), "vídeo · troca de tamanho 1920x1080 → 1280x720 · sem flush");
  const auto before = lines.size();
  configure(1, true);  // a codec change alone flushes without a line
  EXPECT_EQ(layer->flushes, 3);
  EXPECT_EQ(lines.size(), before);

  renderer->reset();
  EXPECT_EQ(renderer->size(), (VideoPixelSize{0, 0}));
  EXPECT_EQ(layer->flushes, 4);
  EXPECT_FALSE(frame(true));  // no format after a reset
  configure(2);               // after a reset the first format writes no line
  EXPECT_EQ(lines.size(), before);
  EXPECT_EQ(window().flushes, 5);  // the first format, a size, a codec, the reset, the format after it
}

TEST_F(VideoRendererTest, KeyframeRequestsAreThrottledToTwoASecond) {
  configure(1);
  for (int i = 0; i < 10; ++i) {
    HostClock::advanceBy(30ms);
    EXPECT_FALSE(frame(false));
  }
  EXPECT_EQ(requests, 1);
  HostClock::advanceBy(300ms);  // 0.6 s after the first request
  EXPECT_FALSE(frame(false));
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(drops(window(), VideoDrop::keyframe), 11);
}

TEST_F(VideoRendererTest, PlayoutWaitsAndImmediateFrames) {
  configure(1);
  ASSERT_TRUE(frame(true));
  EXPECT_TRUE(layer->enqueued.back().displayImmediately);
  // Jitter of 60 ms on every other frame gives a delay; an on-time frame then waits it.
  const auto start = HostClock::now();
  const int64_t base = VideoRenderer::mediaMs(start);
  for (int i = 0; i < 10; ++i) {
    HostClock::advanceTo(start + std::chrono::milliseconds(33 * (i + 1) + (i % 2 ? 60 : 0)));
    frame(false, uint32_t(base + 33 * (i + 1)));
  }
  EXPECT_EQ(renderer->playoutDelayMs(), 60);
  // A frame without a send time is not recorded and waits nothing.
  const auto clockBefore = renderer->playoutDelayMs();
  ASSERT_TRUE(frame(false));
  EXPECT_TRUE(layer->enqueued.back().displayImmediately);
  EXPECT_EQ(renderer->playoutDelayMs(), clockBefore);
  // The earliest frame yet waits the full delay; the same marked immediate waits nothing.
  const uint32_t early = uint32_t(VideoRenderer::mediaMs(HostClock::now()) + 10'000);
  ASSERT_TRUE(frame(false, early));
  EXPECT_FALSE(layer->enqueued.back().displayImmediately);
  EXPECT_EQ(layer->enqueued.back().presentAt - HostClock::now(), std::chrono::milliseconds(renderer->playoutDelayMs()));
  ASSERT_TRUE(frame(false, early + 1, true));
  EXPECT_TRUE(layer->enqueued.back().displayImmediately);
  const auto w = window();
  EXPECT_GT(w.waitedPercent, 0);
  EXPECT_EQ(w.targetMs, renderer->playoutDelayMs());
}

TEST_F(VideoRendererTest, DecoderFlushesAndFailures) {
  configure(1);
  ASSERT_TRUE(frame(true));

  layer->needsFlush = true;
  EXPECT_TRUE(frame(true));
  EXPECT_EQ(lines.back(), "vídeo · o decodificador pediu flush · retomado num quadro-chave");
  layer->needsFlush = true;
  EXPECT_FALSE(frame(false));
  EXPECT_EQ(lines.back(), "vídeo · o decodificador pediu flush · esperando quadro-chave");
  EXPECT_FALSE(frame(false));  // now awaiting a keyframe
  EXPECT_TRUE(frame(true));

  layer->nextStatus = videotest::FakeDisplayLayer::Status::failed;
  layer->failure = "bitstream error";
  HostClock::advanceBy(1s);
  const int requestsBefore = requests;
  EXPECT_FALSE(frame(true));
  EXPECT_EQ(lines.back(), "vídeo · o decodificador falhou (bitstream error) · pedindo quadro-chave");
  EXPECT_EQ(requests, requestsBefore + 1);
  layer->nextStatus = videotest::FakeDisplayLayer::Status::rendering;
  EXPECT_FALSE(frame(false));
  EXPECT_TRUE(frame(true));  // recovered by the next keyframe

  layer->notice();  // the layer's notice of a picture that did not decode
  const auto w = window();
  EXPECT_EQ(drops(w, VideoDrop::flush), 1);
  EXPECT_EQ(drops(w, VideoDrop::failed), 1);
  EXPECT_EQ(w.decodeFailures, 1);
  EXPECT_EQ(w.flushes, 4);  // the first format, two asked for, one after the failure
}

TEST_F(VideoRendererTest, ResumeOnlyActsOnAStuckDecoder) {
  configure(1);
  const int flushes = layer->flushes;
  renderer->resume();
  EXPECT_EQ(layer->flushes, flushes);
  EXPECT_TRUE(lines.empty());
  layer->failNow();
  renderer->resume();
  EXPECT_EQ(lines.back(), "vídeo · de volta à frente com o decodificador falho · pedindo quadro-chave");
  HostClock::advanceBy(1s);
  layer->needsFlush = true;
  const int requestsBefore = requests;
  renderer->resume();
  EXPECT_EQ(lines.back(), "vídeo · de volta à frente com o decodificador pedindo flush · pedindo quadro-chave");
  EXPECT_EQ(requests, requestsBefore + 1);
  EXPECT_EQ(layer->flushes, flushes + 2);
}

TEST_F(VideoRendererTest, LayerReadingsAgainstThePreviousOne) {
  std::vector<std::optional<LayerReading>> got;
  auto keep = [&](std::optional<LayerReading> r) { got.push_back(r); };
  renderer->loadPerformance(keep);  // the layer gives none
  layer->performance = VideoPerformance{10, 1, 0, 10, 40};
  renderer->loadPerformance(keep);
  layer->performance = VideoPerformance{25, 1, 0, 25, 70};
  renderer->loadPerformance(keep);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_FALSE(got[0]);
  EXPECT_EQ(got[1]->performance, (VideoPerformance{10, 1, 0, 10, 40}));
  EXPECT_EQ(got[2]->performance, (VideoPerformance{15, 0, 0, 15, 30}));

  // A renderer that is gone answers none.
  std::function<void(std::optional<VideoPerformance>)> held;
  struct Later : videotest::FakeDisplayLayer {
    std::function<void(std::optional<VideoPerformance>)>* slot = nullptr;
    void loadPerformance(std::function<void(std::optional<VideoPerformance>)> done) override { *slot = done; }
  };
  auto later = std::make_shared<Later>();
  later->slot = &held;
  auto gone = VideoRenderer::make(later, [](std::string_view) {});
  std::optional<std::optional<LayerReading>> answer;
  gone->loadPerformance([&](std::optional<LayerReading> r) { answer = r; });
  gone.reset();
  held(VideoPerformance{1, 0, 0, 1, 0});
  ASSERT_TRUE(answer);
  EXPECT_FALSE(*answer);
}

