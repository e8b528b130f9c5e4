// Glass to glass on loopback: a 1280×720 picture encoded by the host's encoder,
// sent by the host's viewer server over TLS to the kit's client, taken in by
// its receive loop and video intake, decoded by its renderer's layer, until
// its RGBA picture is ready — against encoding and decoding the same pictures
// in the same run with nothing between. One picture in flight at a time; the
// times are per picture. Read the difference of the two (target: at most 2 ms).
// BM_GlassToGlassOnTicks takes the picture as a view on the display link does,
// at its next 60 Hz tick, which is when it reaches the screen: read it against
// encode + decode + one frame interval (16.7 ms).
// The device counts as typing, so a picture is ready when it is decoded rather
// than after the playout clock's smoothing wait.
#include <benchmark/benchmark.h>

#include "MovingPicture.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Wire/ClientMessage.h"
#include "CorvaneEngine/Identity/TLSIdentity.h"
#include "CorvaneEngine/Server/ServiceAdvertiser.h"
#include "CorvaneEngine/Server/WebSocketServer.h"
#include "CorvaneEngine/Video/CompressionBackend.h"
#include "CorvaneEngine/Video/VideoDelivery.h"
#include "CorvaneEngine/Video/VideoEncoder.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Video/DecodingDisplayLayer.h"
#include "TethraKit/Video/VideoFrameDecoder.h"
#include "TethraKit/Video/VideoIntake.h"

namespace {

namespace sm = corvane::sm;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kPictures = 60;  // distinct pictures, played round
constexpr int64_t kTab = 3;

const std::vector<corvane::PixelBuffer>& pictures() {
  static const auto all = [] {
    std::vector<corvane::PixelBuffer> out;
    for (int i = 0; i < kPictures; ++i) {
      auto picture = movingPicture(kWidth, kHeight, i);
      out.push_back(std::move(picture));
    }
    return out;
  }();
  return all;
}

std::shared_ptr<corvane::VideoEncoder> makeEncoder(boost::asio::io_context& ctx) {
  return corvane::VideoEncoder::create(ctx, corvane::makeSoftwareCompressionBackend(), 8'000'000, 60);
}

// The host: its viewer server with a TLS identity, and an encoder whose pictures it sends to its one viewer.
struct Host {
  corvane::Runtime runtime{2};
  std::filesystem::path folder = std::filesystem::temp_directory_path() / ("glass-" + std::to_string(::getpid()));
  std::optional<corvane::TLSIdentity> identity;
  std::shared_ptr<corvane::WebSocketServer> server;
  std::shared_ptr<corvane::VideoEncoder> encoder = makeEncoder(runtime.context());
  std::atomic<int64_t> viewer{-1};
  std::string token = "glass-token";

  Host() {
    auto made = corvane::TLSIdentity::loadOrCreate(folder);
    if (auto* id = std::get_if<corvane::TLSIdentity>(&made)) identity = *id;
    corvane::WebSocketServer::Options options;
    options.host = "127.0.0.1";
    options.port = 0;
    if (identity)
      options.identity = corvane::TlsServerIdentity{
          {}, {}, [id = *identity](ssl_ctx_st* ctx, std::string* error) { return id.configure(ctx, error); }};
    std::string error;
    server = corvane::WebSocketServer::make(runtime.context(), options,
                                            std::make_shared<corvane::RecordingAdvertiser>(), error);
    server->onControl = [this](corvane::ViewerId id, const corvane::ClientMessage& m) {
      // The device's acknowledgements keep it among the viewers the server sends to, as the engine's video does.
      if (auto* ack = m.as<corvane::client::Ack>()) {
        server->recordAck(id, ack->seq, corvane::VideoDelivery::ackSendTime(ack->sentAtMs, ack->heldMs), ack->heldMs);
        return;
      }
      auto* hello = m.as<corvane::client::Hello>();
      if (!hello || hello->token != token) return;
      server->markAuthed(id, hello->protocolVersion);
      sm::AuthOk ok;
      ok.hostName = "Studio";
      ok.version = "1.0 (400)";
      server->send(id, ok);
      viewer = int64_t(id);
    };
    encoder->onFrame = [this](const corvane::EncodedVideoFrame& f) {
      if (auto v = viewer.load(); v >= 0) server->broadcastVideo(f, kTab, {corvane::ViewerId(v)});
    };
    server->start();
    runtime.start();
  }
  ~Host() {
    server->disconnectAll();
    runtime.stop();
    std::filesystem::remove_all(folder);
  }
};

// The device: the kit's client on a main thread of its own.
struct Device {
  boost::asio::io_context main;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard = boost::asio::make_work_guard(main);
  std::shared_ptr<tethra::MirrorClient> client = tethra::MirrorClient::make(main, tethra::ConnectionRole::local);
  std::thread thread{[this] { main.run(); }};

  ~Device() {
    boost::asio::post(main, [this] { client->disconnect(); });
    guard.reset();
    boost::asio::post(main, [this] { main.stop(); });
    thread.join();
  }
  std::shared_ptr<tethra::DecodingDisplayLayer> layer() const {
    return std::dynamic_pointer_cast<tethra::DecodingDisplayLayer>(client->videoIntake()->renderer()->layer());
  }
  template <class F>
  auto onMain(F f) {
    std::promise<decltype(f())> done;
    auto result = done.get_future();
    boost::asio::post(main, [&] {
      if constexpr (std::is_void_v<decltype(f())>) {
        f();
        done.set_value();
      } else {
        done.set_value(f());
      }
    });
    return result.get();
  }
};

// Waits until the layer shows a picture after `serial`; nothing when none comes within a second.
std::optional<int64_t> nextShown(tethra::DecodingDisplayLayer& layer, int64_t serial) {
  const auto giveUp = Clock::now() + std::chrono::seconds(1);
  while (Clock::now() < giveUp) {
    auto shown = layer.presenter().latest(corvane::HostClock::now());
    if (shown && shown->serial > serial) return shown->serial;
    std::this_thread::yield();
  }
  return std::nullopt;
}

// The same, looking only at the ticks of a 60 Hz display link that started at `origin`.
std::optional<int64_t> nextShownOnTicks(tethra::DecodingDisplayLayer& layer, int64_t serial, Clock::time_point origin) {
  constexpr auto tick = std::chrono::nanoseconds(16'666'667);
  const auto giveUp = Clock::now() + std::chrono::seconds(1);
  while (Clock::now() < giveUp) {
    const auto ticks = (Clock::now() - origin) / tick + 1;
    std::this_thread::sleep_until(origin + ticks * tick);
    auto shown = layer.presenter().latest(corvane::HostClock::now());
    if (shown && shown->serial > serial) return shown->serial;
  }
  return std::nullopt;
}

void glassToGlass(benchmark::State& state, bool onTicks) {
  Host host;
  Device device;
  const auto fingerprint = host.identity ? std::optional(host.identity->fingerprint()) : std::nullopt;
  device.onMain([&] { device.client->connect("127.0.0.1", host.server->port(), host.token, fingerprint); });
  const auto giveUp = Clock::now() + std::chrono::seconds(10);
  while (!device.onMain([&] { return device.client->isConnected(); }) && Clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!device.onMain([&] { return device.client->isConnected(); })) {
    state.SkipWithError("the device did not connect");
    return;
  }
  device.client->setExpectedTab(kTab);
  auto layer = device.layer();
  int64_t serial = 0;
  int i = 0;
  int64_t lost = 0;
  const auto origin = Clock::now();
  for (auto _ : state) {
    device.client->noteTyped();
    const auto start = Clock::now();
    host.encoder->encode(pictures()[std::size_t(i++ % kPictures)]);
    auto shown = onTicks ? nextShownOnTicks(*layer, serial, origin) : nextShown(*layer, serial);
    const auto took = std::chrono::duration<double>(Clock::now() - start).count();
    if (!shown) {
      ++lost;
      host.encoder->requestKeyframe();
    } else {
      serial = *shown;
    }
    state.SetIterationTime(took);
  }
  state.counters["lost"] = double(lost);
}

void BM_GlassToGlass(benchmark::State& state) { glassToGlass(state, false); }
void BM_GlassToGlassOnTicks(benchmark::State& state) { glassToGlass(state, true); }

void BM_EncodeDecode(benchmark::State& state) {
  corvane::Runtime runtime{1};
  auto encoder = makeEncoder(runtime.context());
  std::mutex lock;
  std::promise<corvane::EncodedVideoFrame> next;
  encoder->onFrame = [&](const corvane::EncodedVideoFrame& f) {
    std::lock_guard l(lock);
    next.set_value(f);
  };
  runtime.start();
  tethra::VideoFrameDecoder decoder;
  int i = 0;
  int64_t decoded = 0;
  double encodeSeconds = 0;
  int64_t keyframes = 0;
  double bytes = 0;
  for (auto _ : state) {
    std::future<corvane::EncodedVideoFrame> encoded;
    {
      std::lock_guard l(lock);
      next = std::promise<corvane::EncodedVideoFrame>();
      encoded = next.get_future();
    }
    const auto start = Clock::now();
    encoder->encode(pictures()[std::size_t(i++ % kPictures)]);
    auto frame = encoded.get();
    const auto encodedAt = Clock::now();
    keyframes += frame.isKeyframe;
    bytes += double(frame.data.size());
    if (frame.isKeyframe) decoder.configure(frame.parameterSets, false);
    // Decoded on a thread of its own, as the kit's layer does: on the benchmark's
    // own thread the conversion to RGBA ran several times slower.
    decoded += std::async(std::launch::async, [&] {
                 return decoder.decode(frame.data, true, tethra::PixelLayout::rgba).has_value();
               }).get();
    const auto end = Clock::now();
    encodeSeconds += std::chrono::duration<double>(encodedAt - start).count();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  runtime.stop();
  state.counters["decoded"] = double(decoded);
  state.counters["encode_ms"] = encodeSeconds * 1000 / double(state.iterations());
  state.counters["keyframes"] = double(keyframes);
  state.counters["kB"] = bytes / 1000 / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_EncodeDecode)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(300);
BENCHMARK(BM_GlassToGlass)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(300);
BENCHMARK(BM_GlassToGlassOnTicks)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(300);
BENCHMARK_MAIN();
