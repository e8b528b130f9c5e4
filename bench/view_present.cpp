// The device's picture path at 1080p 60 fps H.264: each picture handed to the
// kit's renderer, decoded on its layer's worker and taken from the presenter
// as the window's display-link tick takes it, against the same stream decoded
// by libavcodec called directly and converted to RGBA, in the same run. Both
// report the process's CPU time per picture (the "CPU" column, every thread
// counted); read the ratio of the two (target: the layer at most 1.15x).
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <condition_variable>
#include <mutex>

#include "BareH264.h"
#include "CorvaneEngine/Video/CompressionBackend.h"
#include "MovingPicture.h"
#include "TethraKit/Video/DecodingDisplayLayer.h"
#include "TethraKit/Video/VideoFrameDecoder.h"
#include "TethraKit/Video/VideoRenderer.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 120;  // two seconds at 60 fps, one keyframe at the start

struct Stream {
  std::vector<std::vector<uint8_t>> parameterSets;
  std::vector<std::vector<uint8_t>> frames;  // NAL units with 4-byte lengths
  std::vector<bool> keyframes;
};

// A window's content scrolling by: every picture moves, as a busy tab does.
const Stream& stream() {
  static const Stream made = [] {
    Stream s;
    auto backend = corvane::makeSoftwareCompressionBackend();
    auto created = backend->create(kWidth, kHeight, corvane::VideoCodec::h264);
    if (!created.session) return s;
    corvane::CompressionProperties p;
    p.averageBitRate = 12'000'000;
    p.dataRateLimitBytes = 3'000'000;
    p.expectedFrameRate = 60;
    p.profileLevel = corvane::ProfileLevel::h264HighAutoLevel;
    created.session->setProperties(p);
    created.session->prepareToEncodeFrames();
    std::mutex lock;
    std::condition_variable done;
    int finished = 0;
    for (int i = 0; i < kFrames; ++i) {
      auto picture = movingPicture(kWidth, kHeight, i);
      created.session->encodeFrame(
          picture, corvane::HostClock::time_point(std::chrono::microseconds(16'667 * i)), 60, i == 0,
          [&](int32_t, std::optional<corvane::EncodedSample> sample) {
            std::lock_guard g(lock);
            if (sample) {
              const bool key = !sample->notSync.value_or(false);
              if (key && s.parameterSets.empty())
                for (const auto& set : sample->parameterSets)
                  if (set) s.parameterSets.push_back(*set);
              s.frames.push_back(sample->data);
              s.keyframes.push_back(key);
            }
            ++finished;
            done.notify_all();
          });
    }
    std::unique_lock g(lock);
    done.wait(g, [&] { return finished == kFrames; });
    created.session->invalidate();
    return s;
  }();
  return made;
}

void BM_BareLibavcodec(benchmark::State& state) {
  const auto& s = stream();
  if (s.frames.empty() || s.parameterSets.size() < 2) {
    state.SkipWithError("the encoder made no stream");
    return;
  }
  BareH264 bare;
  AVCodecContext* ctx = bare.ctx;
  AVPacket* packet = bare.packet;
  AVFrame* frame = bare.frame;
  SwsContext* scaler = nullptr;
  std::vector<uint8_t> rgba(std::size_t(kWidth * 4 * (kHeight + 1)));
  std::vector<uint8_t> bytes;
  std::size_t i = 0;
  int64_t pictures = 0;
  for (auto _ : state) {
    const auto& unit = s.frames[i % s.frames.size()];
    bytes.clear();
    if (i % s.frames.size() == 0)
      for (const auto& set : s.parameterSets) {
        bytes.insert(bytes.end(), {0, 0, 0, 1});
        bytes.insert(bytes.end(), set.begin(), set.end());
      }
    // Length prefixes to start codes, as any consumer of this stream must.
    const auto units = tethra::VideoFrameDecoder::annexB(unit).value_or(std::vector<uint8_t>{});
    bytes.insert(bytes.end(), units.begin(), units.end());
    const std::size_t size = bytes.size();
    bytes.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet->data = bytes.data();
    packet->size = int(size);
    avcodec_send_packet(ctx, packet);
    while (avcodec_receive_frame(ctx, frame) == 0) {
      scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                    frame->height, AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr);
      uint8_t* dst[1] = {rgba.data()};
      int stride[1] = {kWidth * 4};
      sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, dst, stride);
      benchmark::DoNotOptimize(rgba.data());
      ++pictures;
      av_frame_unref(frame);
    }
    ++i;
  }
  state.counters["pictures"] = double(pictures);
  sws_freeContext(scaler);
}

void BM_LayerDecodeAndPresent(benchmark::State& state) {
  const auto& s = stream();
  if (s.frames.empty() || s.parameterSets.size() < 2) {
    state.SkipWithError("the encoder made no stream");
    return;
  }
  auto layer = std::make_shared<tethra::DecodingDisplayLayer>();
  auto renderer = tethra::VideoRenderer::make(layer, [](std::string_view) {});
  renderer->configure(s.parameterSets, false);
  std::size_t i = 0;
  int64_t shown = 0, lastSerial = 0;
  for (auto _ : state) {
    const auto at = i % s.frames.size();
    // The device counts as typing: every picture is shown at once, with no playout wait.
    renderer->enqueue(s.frames[at], s.keyframes[at], std::nullopt, true);
    layer->waitIdle();
    if (auto frame = layer->presenter().latest(corvane::HostClock::now()); frame && frame->serial != lastSerial) {
      lastSerial = frame->serial;
      benchmark::DoNotOptimize(frame->rgba.data());
      ++shown;
    }
    ++i;
  }
  state.counters["pictures"] = double(shown);
  state.counters["failed"] = double(layer->status() == tethra::SampleDisplayLayer::Status::failed);
}

}  // namespace

BENCHMARK(BM_BareLibavcodec)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(600);
BENCHMARK(BM_LayerDecodeAndPresent)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(600);
BENCHMARK_MAIN();
