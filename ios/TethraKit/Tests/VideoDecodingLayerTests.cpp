// The renderer on the kit's decoding layer, with clips that x264 and x265
// encode in the test: decoded sizes, drops until a keyframe after every
// configuration, a decoder failure recovered by the next keyframe.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "CorvaneEngine/Video/CompressionBackend.h"
#include "TethraKit/Video/DecodingDisplayLayer.h"
#include "TethraKit/Video/ParameterSetSize.h"
#include "TethraKit/Video/VideoRenderer.h"

using namespace tethra;
using corvane::HostClock;
using namespace std::chrono_literals;

namespace {

struct Clip {
  std::vector<std::vector<uint8_t>> parameterSets;
  std::vector<std::vector<uint8_t>> frames;  // NAL units with 4-byte lengths
  std::vector<bool> keyframes;
};

// `count` pictures of a moving gradient; keyframes at 0 and at `secondKey`.
Clip encode(int64_t width, int64_t height, corvane::VideoCodec codec, int count, int secondKey) {
  auto backend = corvane::makeSoftwareCompressionBackend();
  auto created = backend->create(width, height, codec);
  EXPECT_TRUE(created.session);
  Clip clip;
  if (!created.session) return clip;
  corvane::CompressionProperties p;
  p.averageBitRate = 2'000'000;
  p.dataRateLimitBytes = 1'000'000;
  p.expectedFrameRate = 30;
  p.profileLevel = codec == corvane::VideoCodec::hevc ? corvane::ProfileLevel::hevcMainAutoLevel
                                                      : corvane::ProfileLevel::h264HighAutoLevel;
  created.session->setProperties(p);
  created.session->prepareToEncodeFrames();
  std::mutex lock;
  std::condition_variable done;
  int finished = 0;
  for (int i = 0; i < count; ++i) {
    auto picture = corvane::PixelBuffer::make(width, height);
    auto* px = picture.mutableBytes();
    for (int64_t y = 0; y < height; ++y)
      for (int64_t x = 0; x < width; ++x) {
        auto* q = px + y * int64_t(picture.stride) + x * 4;
        q[0] = uint8_t(x + i * 4);
        q[1] = uint8_t(y * 2);
        q[2] = uint8_t(128 + i);
        q[3] = 255;
      }
    const auto status = created.session->encodeFrame(
        picture, HostClock::time_point(std::chrono::milliseconds(33 * i)), 30, i == 0 || i == secondKey,
        [&](int32_t, std::optional<corvane::EncodedSample> sample) {
          std::lock_guard g(lock);
          if (sample) {
            const bool key = !sample->notSync.value_or(false);
            if (key && clip.parameterSets.empty())
              for (const auto& set : sample->parameterSets)
                if (set) clip.parameterSets.push_back(*set);
            clip.frames.push_back(sample->data);
            clip.keyframes.push_back(key);
          }
          ++finished;
          done.notify_all();
        });
    EXPECT_EQ(status, corvane::CompressionStatus::ok);
  }
  std::unique_lock g(lock);
  done.wait_for(g, 20s, [&] { return finished == count; });
  created.session->invalidate();
  return clip;
}

}  // namespace

TEST(VideoDecodingLayer, PlaysX264AndX265ClipsAcrossSizesAndRecoversFromAFailure) {
  HostClock::useVirtualTime();
  for (auto codec : {corvane::VideoCodec::h264, corvane::VideoCodec::hevc}) {
    const bool hevc = codec == corvane::VideoCodec::hevc;
    auto layer = std::make_shared<DecodingDisplayLayer>();
    std::vector<std::string> lines;
    auto renderer = VideoRenderer::make(layer, [&](std::string_view l) { lines.emplace_back(l); });
    int requests = 0;
    renderer->onKeyframeNeeded = [&] { ++requests; };
    int64_t serial = 0;
    int64_t seen = 0;  // pictures a look at the presenter found new
    for (auto [w, h] : std::vector<std::pair<int64_t, int64_t>>{{320, 240}, {640, 360}}) {
      SCOPED_TRACE(std::string(hevc ? "hevc " : "h264 ") + std::to_string(w) + "x" + std::to_string(h));
      Clip clip = encode(w, h, codec, 8, 4);
      ASSERT_EQ(clip.frames.size(), 8u);
      ASSERT_TRUE(clip.keyframes[0]);
      ASSERT_TRUE(clip.keyframes[4]);
      EXPECT_EQ(ParameterSetSize::of(clip.parameterSets, hevc), (VideoPixelSize{double(w), double(h)}));
      ASSERT_EQ(renderer->configure(clip.parameterSets, hevc), (VideoPixelSize{double(w), double(h)}));
      HostClock::advanceBy(1s);
      const int requestsBefore = requests;

      // Frames wait for a keyframe after the configuration; the wait asks for one.
      EXPECT_FALSE(renderer->enqueue(clip.frames[1], false, std::nullopt, false));
      EXPECT_EQ(requests, requestsBefore + 1);
      for (int i : {0, 1, 2}) EXPECT_TRUE(renderer->enqueue(clip.frames[std::size_t(i)], i == 0, std::nullopt, false));
      layer->waitIdle();
      auto shown = layer->presenter().latest(HostClock::now());
      ASSERT_TRUE(shown);
      EXPECT_EQ(shown->width, w);
      EXPECT_EQ(shown->height, h);
      EXPECT_EQ(shown->rgba.size(), std::size_t(w * h * 4));
      EXPECT_GT(shown->serial, serial);
      serial = shown->serial;
      ++seen;

      // A picture that fails to decode: the renderer finds the decoder failed (right after handing it
      // the picture, or with the next frame), flushes and waits for a keyframe.
      HostClock::advanceBy(600ms);
      layer->failNextDecode("forced failure");
      const bool took = renderer->enqueue(clip.frames[3], false, std::nullopt, false);
      layer->waitIdle();
      if (took) {
        EXPECT_EQ(layer->status(), SampleDisplayLayer::Status::failed);
        EXPECT_FALSE(renderer->enqueue(clip.frames[5], false, std::nullopt, false));
      }
      EXPECT_EQ(lines.back(), "vídeo · o decodificador falhou (forced failure) · pedindo quadro-chave");
      EXPECT_EQ(requests, requestsBefore + 2);
      for (int i = 0; i < 10; ++i) EXPECT_FALSE(renderer->enqueue(clip.frames[6], false, std::nullopt, false));
      HostClock::advanceBy(300ms);
      EXPECT_FALSE(renderer->enqueue(clip.frames[6], false, std::nullopt, false));
      EXPECT_EQ(requests, requestsBefore + 2);  // at most two a second
      for (int i : {4, 5, 6, 7}) EXPECT_TRUE(renderer->enqueue(clip.frames[std::size_t(i)], i == 4, std::nullopt, false));
      layer->waitIdle();
      EXPECT_NE(layer->status(), SampleDisplayLayer::Status::failed);
      shown = layer->presenter().latest(HostClock::now());
      ASSERT_TRUE(shown);
      EXPECT_GT(shown->serial, serial);
      serial = shown->serial;
      ++seen;
    }
    std::optional<LayerReading> reading;
    renderer->loadPerformance([&](std::optional<LayerReading> r) { reading = r; });
    ASSERT_TRUE(reading);
    // Shown is what a look found; the pictures decoded between two looks were passed over.
    EXPECT_EQ(reading->performance.frames, seen);
    EXPECT_EQ(reading->performance.frames + reading->performance.dropped, serial);
    EXPECT_EQ(reading->performance.corrupted, 2);
    EXPECT_EQ(renderer->interruptTelemetry(HostClock::wallNow())->decodeFailures, 2);
  }
  HostClock::useRealTime();
}

TEST(VideoDecodingLayer, PresenterHoldsPicturesUntilTheirTime) {
  HostClock::useVirtualTime();
  const auto t0 = HostClock::now();
  VideoPresenter presenter;
  auto picture = [](int64_t w) {
    DecodedPicture p;
    p.width = w;
    p.height = 1;
    p.rgba.assign(std::size_t(w * 4), 0);
    return p;
  };
  presenter.offer(picture(1), t0 + 40ms, false);
  EXPECT_FALSE(presenter.latest(t0 + 39ms));
  presenter.offer(picture(2), t0 + 90ms, false);
  EXPECT_EQ(presenter.latest(t0 + 40ms)->width, 1);
  // Immediate: shown at once, and the older picture still waiting is stale.
  presenter.offer(picture(3), t0 + 500ms, true);
  EXPECT_EQ(presenter.latest(t0 + 40ms)->width, 3);
  EXPECT_EQ(presenter.latest(t0 + 90ms)->width, 3);
  presenter.offer(picture(4), t0 + 1s, false);
  presenter.dropPending();
  EXPECT_EQ(presenter.latest(t0 + 2s)->width, 3);
  auto c = presenter.counters();
  EXPECT_EQ(c.frames, 2);
  EXPECT_EQ(c.dropped, 2);  // picture 2 passed over, picture 4 flushed

  // A reader that looks late sees only the newest due picture; those passed
  // over and one replaced before anyone looked are dropped, never shown.
  const auto serial = presenter.latest(t0 + 2s)->serial;
  presenter.offer(picture(5), t0 + 2010ms, false);
  presenter.offer(picture(6), t0 + 2020ms, false);
  presenter.offer(picture(7), t0 + 2030ms, false);
  const auto late = presenter.latest(t0 + 2100ms);
  EXPECT_EQ(late->width, 7);
  EXPECT_EQ(late->serial, serial + 1);
  presenter.offer(picture(8), t0, true);  // replaced unseen by 9
  presenter.offer(picture(9), t0, true);
  EXPECT_EQ(presenter.latest(t0 + 2100ms)->width, 9);
  c = presenter.counters();
  EXPECT_EQ(c.frames, 4);
  EXPECT_EQ(c.dropped, 5);
  // Pictures 1, 3, 7 and 9 were seen 0, 40, 70 and 2,100 ms after their time.
  EXPECT_EQ(c.delayMs, 2210);
  HostClock::useRealTime();
}

TEST(ParameterSetSize, RefusesWhatDoesNotRead) {
  EXPECT_FALSE(ParameterSetSize::of({}, false));
  EXPECT_FALSE(ParameterSetSize::of({{0x67}}, false));            // an SPS cut after its header
  EXPECT_FALSE(ParameterSetSize::of({{0x68, 0xFF, 0xFF}}, false));  // a PPS only
  EXPECT_FALSE(ParameterSetSize::of({{0x42, 0x01}}, true));
  // An SPS claiming 1,024 macroblocks a row (16,384 pixels) reads; 1,025 (16,400) is refused.
  auto sps = [](uint32_t widthMbsMinus1) {
    // Baseline profile: profile 66, flags, level, sps id ue(0), log2 frame num ue(0), poc type ue(2),
    // refs ue(1), gaps 0, width ue(n), height ue(0), frame_mbs_only 1, direct8x8 1, cropping 0.
    std::vector<bool> bits;
    auto ue = [&](uint32_t v) {
      const uint32_t x = v + 1;
      int n = 0;
      while ((x >> n) > 1) ++n;
      for (int i = 0; i < n; ++i) bits.push_back(false);
      for (int i = n; i >= 0; --i) bits.push_back((x >> i) & 1);
    };
    ue(0);
    ue(0);
    ue(2);
    ue(1);
    bits.push_back(false);
    ue(widthMbsMinus1);
    ue(0);
    bits.push_back(true);
    bits.push_back(true);
    bits.push_back(false);
    bits.push_back(true);  // stop bit
    std::vector<uint8_t> out{0x67, 66, 0, 30};
    for (std::size_t i = 0; i < bits.size(); i += 8) {
      uint8_t b = 0;
      for (std::size_t j = 0; j < 8; ++j) b = uint8_t((b << 1) | (i + j < bits.size() && bits[i + j]));
      out.push_back(b);
    }
    return out;
  };
  EXPECT_EQ(ParameterSetSize::of({sps(1023)}, false), (VideoPixelSize{16'384, 16}));
  EXPECT_FALSE(ParameterSetSize::of({sps(1024)}, false));
}
