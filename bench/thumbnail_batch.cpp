// A batch of 40 large thumbnails answering a device's request: how long the
// client's main strand is held at most while the batch is decoded, against
// the decode time of one picture in the same run. The figure to read is the
// counter "ratio" (the longest turn of the main strand ÷ one picture's
// decode; target: at most 0.1): pictures decode on the kit's worker, so no
// turn of the main strand waits for them.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/json/serialize.hpp>

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "CorvaneCore/Base64.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Tabs/ImageCodec.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int pictures = 40;
constexpr int side = 1600;

// A photo-sized picture, `side` pixels square, with smooth shapes as a thumbnail of a photo has.
std::vector<uint8_t> largeJpeg() {
  std::vector<uint8_t> pixels(std::size_t(side) * side * 3);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      auto* p = &pixels[(std::size_t(y) * side + std::size_t(x)) * 3];
      p[0] = static_cast<uint8_t>(x / 7);
      p[1] = static_cast<uint8_t>(y / 7);
      p[2] = static_cast<uint8_t>(((x / 40) ^ (y / 40)) * 37);
    }
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(handle, pixels.data(), side, 0, side, TJPF_RGB, &out, &size, TJSAMP_420, 85, 0);
  std::vector<uint8_t> jpeg(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  return jpeg;
}

void ThumbnailBatchHoldsTheMainStrand(benchmark::State& state) {
  ::setenv("VORN_VIEWER_LOG", "/dev/null", 1);
  const auto jpeg = largeJpeg();
  const std::string text = corvane::Base64::encode(std::span<const uint8_t>(jpeg));

  // One picture's decode, the best of five, on this thread.
  double decodeMs = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    auto image = tethra::ImageCodec::standard().decode(jpeg);
    benchmark::DoNotOptimize(image);
    decodeMs = std::min(decodeMs, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }

  boost::asio::io_context main;
  auto guard = boost::asio::make_work_guard(main);
  auto client = tethra::MirrorClient::make(main, tethra::ConnectionRole::local);
  std::mutex lock;
  std::string askedId;
  client->onSendForTests([&](const boost::json::object& m) {
    if (m.at("type").as_string() != "thumbnails") return;
    std::lock_guard g(lock);
    askedId = std::string(m.at("id").as_string());
  });
  client->handleControl(R"({"type":"auth_ok","name":"Mac","version":"1.0"})");

  // The main strand, one handler at a time, each timed.
  std::atomic<bool> measuring{false}, stop{false};
  std::atomic<double> longestMs{0};
  std::thread mainThread([&] {
    while (!stop) {
      const auto start = Clock::now();
      if (main.poll_one() == 0) {
        std::this_thread::yield();
        continue;
      }
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (measuring && ms > longestMs) longestMs = ms;
    }
  });

  double batchMs = 0;
  for (auto _ : state) {
    {
      std::lock_guard g(lock);
      askedId.clear();
    }
    std::atomic<int> got{-1};
    std::vector<std::string> paths;
    for (int i = 0; i < pictures; ++i) paths.push_back("/Users/o/Pictures/p" + std::to_string(i) + ".jpg");
    boost::asio::post(main, [&] {
      boost::asio::co_spawn(
          main,
          [&]() -> boost::asio::awaitable<void> {
            auto images = co_await client->requestThumbnails(paths);
            got = images.index() == 0 ? int(std::get<0>(images).size()) : 0;
          },
          boost::asio::detached);
    });
    std::string id;
    while (id.empty()) {
      std::this_thread::yield();
      std::lock_guard g(lock);
      id = askedId;
    }
    boost::json::object items;
    for (const auto& p : paths) items[p] = text;
    const auto reply = boost::json::serialize(boost::json::object{{"type", "thumbnails"}, {"id", id}, {"items", items}});
    longestMs = 0;
    measuring = true;
    const auto start = Clock::now();
    // As the link's thread hands it over.
    client->handleControl(reply);
    while (got < 0) std::this_thread::yield();
    batchMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    measuring = false;
    if (got != pictures) state.SkipWithError("the batch did not decode whole");
  }
  stop = true;
  mainThread.join();
  state.counters["decode_ms"] = decodeMs;
  state.counters["longest_turn_ms"] = longestMs.load();
  state.counters["batch_ms"] = batchMs;
  state.counters["ratio"] = longestMs.load() / decodeMs;
}
BENCHMARK(ThumbnailBatchHoldsTheMainStrand)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
