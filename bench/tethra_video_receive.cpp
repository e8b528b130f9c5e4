// 300 encoded 1080p H.264 pictures received by a device: through the kit
// (the adopted link's receive loop, the binary demultiplexer with its
// acknowledgement, the parameter sets and the kit's decoder) against decoding
// the same access units straight with libavcodec. The link is in memory, so
// the figure is the kit's own cost on top of the decoder; read the ratio of
// the two times (target: at most 1.1). BM_Renderer is the renderer's own decode
// path (playout clock, telemetry, the decoding layer's worker and RGBA
// pictures for the presenter), one picture at a time, against the same BM_Direct.
#include <benchmark/benchmark.h>

#include "BareH264.h"
#include "MovingPicture.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/json.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <deque>
#include <future>
#include <mutex>

#include "CorvaneCore/Adapt/VideoFramePrefix.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Codec/H264ParameterSets.h"
#include "CorvaneCore/Link/Frames.h"
#include "CorvaneEngine/Video/CompressionBackend.h"
#include "CorvaneEngine/Video/VideoEncoder.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Video/DecodingDisplayLayer.h"
#include "TethraKit/Video/VideoFrameDecoder.h"
#include "TethraKit/Video/VideoRenderer.h"

namespace {

constexpr int kPictures = 300;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int64_t kTab = 3;

struct Stream {
  std::vector<std::vector<uint8_t>> parameterSets;
  std::vector<std::vector<uint8_t>> accessUnits;  // length-prefixed NAL units, as the host sends them
};

// A moving picture encoded once by the host's own encoder, one picture at a time.
const Stream& stream() {
  static const Stream s = [] {
    Stream out;
    corvane::Runtime runtime{1};
    auto encoder = corvane::VideoEncoder::create(runtime.context(), corvane::makeSoftwareCompressionBackend(),
                                                 12'000'000, 60);
    std::mutex lock;
    std::promise<void> next;
    encoder->onFrame = [&](const corvane::EncodedVideoFrame& f) {
      std::lock_guard l(lock);
      if (f.isKeyframe && out.parameterSets.empty()) out.parameterSets = f.parameterSets;
      out.accessUnits.push_back(f.data);
      next.set_value();
    };
    runtime.start();
    for (int i = 0; i < kPictures; ++i) {
      auto picture = movingPicture(kWidth, kHeight, i);
      {
        std::lock_guard l(lock);
        next = std::promise<void>();
      }
      auto done = next.get_future();
      encoder->encode(picture);
      done.wait();
    }
    runtime.stop();
    return out;
  }();
  return s;
}

// The adopted link in memory: the Mac's answer, then every video frame as the host frames it.
class MemoryLink : public tethra::MirrorLink {
 public:
  MemoryLink(boost::asio::io_context& ctx, std::deque<tethra::MirrorLinkMessage> messages)
      : ctx_(ctx), messages_(std::move(messages)) {}
  std::string label() const override { return "memory"; }
  tethra::MirrorPath path() const override { return tethra::MirrorPath::localNetwork; }
  void resume() override {}
  void sendText(std::string, tethra::LinkCompletion completion) override { completion(std::nullopt); }
  void sendData(std::vector<uint8_t>, tethra::LinkCompletion completion) override { completion(std::nullopt); }
  void receive(tethra::LinkReceiver receiver) override {
    if (messages_.empty()) {
      ctx_.stop();  // everything was delivered
      return;
    }
    auto message = std::move(messages_.front());
    messages_.pop_front();
    boost::asio::post(ctx_, [receiver = std::move(receiver), message = std::move(message)]() mutable {
      receiver(std::move(message));
    });
  }
  void sendPing(tethra::LinkCompletion completion) override { completion(std::nullopt); }
  void cancel() override {}

 private:
  boost::asio::io_context& ctx_;
  std::deque<tethra::MirrorLinkMessage> messages_;
};

std::deque<tethra::MirrorLinkMessage> wireMessages(const Stream& s) {
  std::deque<tethra::MirrorLinkMessage> out;
  out.push_back(tethra::MirrorLinkMessage::ofText(R"j({"type":"auth_ok","name":"Studio","version":"1.0 (400)"})j"));
  out.push_back(tethra::MirrorLinkMessage::ofData(corvane::FrameHeader::tagged(
      corvane::H264ParameterSets::encode(s.parameterSets), kTab, corvane::FrameKind::videoConfig, 0)));
  uint16_t seq = 0;
  for (const auto& au : s.accessUnits) {
    corvane::VideoFramePrefix prefix{seq++, 1000, 5};
    std::vector<uint8_t> body(prefix.encoded().size());
    const auto encoded = prefix.encoded();
    std::copy(encoded.begin(), encoded.end(), body.begin());
    body.insert(body.end(), au.begin(), au.end());
    out.push_back(tethra::MirrorLinkMessage::ofData(corvane::FrameHeader::tagged(body, kTab, corvane::FrameKind::video, 0)));
  }
  return out;
}

void BM_Kit(benchmark::State& state) {
  const auto& s = stream();
  int64_t decoded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    boost::asio::io_context main;
    auto client = tethra::MirrorClient::make(main, tethra::ConnectionRole::local);
    auto messages = wireMessages(s);
    client->setLinkMaker([&messages](boost::asio::io_context& ctx, std::string, std::shared_ptr<tethra::CertificatePinner>) {
      return std::make_shared<MemoryLink>(ctx, std::move(messages));
    });
    auto decoder = std::make_shared<tethra::VideoFrameDecoder>();
    tethra::MirrorClient::MediaSink sink;
    sink.configure = [decoder](std::vector<std::vector<uint8_t>> sets, bool hevc) { decoder->configure(sets, hevc); };
    sink.video = [decoder, &main](int64_t, uint8_t, std::vector<uint8_t> au) {
      decoder->decode(au, false);
      if (decoder->picturesDecoded() >= kPictures) main.stop();
    };
    client->setMediaSink(std::move(sink));
    client->setExpectedTab(kTab);
    state.ResumeTiming();
    client->connect("127.0.0.1", 4820, "token", std::string("fp"));
    main.run();
    benchmark::DoNotOptimize(decoder->picturesDecoded());
    decoded = decoder->picturesDecoded();
    state.PauseTiming();
    client.reset();
    state.ResumeTiming();
  }
  state.counters["pictures"] = double(decoded);
}

void BM_Direct(benchmark::State& state) {
  const auto& s = stream();
  // The same units in start-code form, prepared outside the timing.
  std::vector<std::vector<uint8_t>> units;
  std::vector<uint8_t> sets;
  for (const auto& set : s.parameterSets) {
    sets.insert(sets.end(), {0, 0, 0, 1});
    sets.insert(sets.end(), set.begin(), set.end());
  }
  for (std::size_t i = 0; i < s.accessUnits.size(); ++i) {
    auto u = tethra::VideoFrameDecoder::annexB(s.accessUnits[i]).value_or(std::vector<uint8_t>{});
    if (i == 0) u.insert(u.begin(), sets.begin(), sets.end());
    u.resize(u.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    units.push_back(std::move(u));
  }
  int64_t decoded = 0;
  for (auto _ : state) {
    BareH264 bare;
    decoded = 0;
    for (auto& u : units) {
      bare.packet->data = u.data();
      bare.packet->size = int(u.size() - AV_INPUT_BUFFER_PADDING_SIZE);
      avcodec_send_packet(bare.ctx, bare.packet);
      while (avcodec_receive_frame(bare.ctx, bare.frame) == 0) {
        ++decoded;
        av_frame_unref(bare.frame);
      }
    }
    benchmark::DoNotOptimize(decoded);
  }
  state.counters["pictures"] = double(decoded);
}

void BM_Renderer(benchmark::State& state) {
  const auto& s = stream();
  int64_t shown = 0;
  for (auto _ : state) {
    auto layer = std::make_shared<tethra::DecodingDisplayLayer>();
    auto renderer = tethra::VideoRenderer::make(layer, [](std::string_view) {});
    renderer->configure(s.parameterSets, false);
    for (std::size_t i = 0; i < s.accessUnits.size(); ++i) {
      renderer->enqueue(s.accessUnits[i], i == 0, std::nullopt, false);
      layer->waitIdle();  // one picture at a time, as the direct decoder runs
    }
    auto frame = layer->presenter().latest(corvane::HostClock::now());
    shown = frame ? frame->serial : 0;
    benchmark::DoNotOptimize(shown);
  }
  state.counters["pictures"] = double(shown);
}

}  // namespace

BENCHMARK(BM_Renderer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Direct)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Kit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
