// The device reading a desk message of 500 items whose icons are 20 distinct
// texts (files of one type share their icon), against decoding those 20
// icons alone. The snapshot decodes each distinct text once, so the figure to
// read is the ratio of the two (target: at most 1.3), the counters of
// DeskOverTheIcons, which times both alternately in one run: "ratio" against
// the 20 pictures decoded and held together, as a snapshot must end holding
// them, and "ratio_alone" against each decoded and dropped before the next,
// which never holds more than one picture's memory, and "ratio_cpu" as
// "ratio" on the thread's processor time, which other work on a shared
// machine does not stretch. Every icon text shared
// by a later item is still compared whole with the first (a sampled hash
// picks the candidate; only equal texts may share a picture). Under glibc
// most of what the snapshot costs beyond the decodes is page faults: the
// snapshot's freed heap goes back to the system each round and is faulted in
// again; with GLIBC_TUNABLES=glibc.malloc.trim_threshold=268435456:
// glibc.malloc.mmap_threshold=268435456 the allocator keeps it, as a running
// device's heap stays warm, and the ratio reads what the reading itself costs.
#include <benchmark/benchmark.h>

#include <boost/json/object.hpp>

#include <turbojpeg.h>

#include <time.h>

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "CorvaneCore/Base64.h"
#include "TethraKit/Desk/DeskSnapshot.h"

namespace {

constexpr int kItems = 500;
constexpr int kIcons = 20;

// A 128-pixel icon of its own colours, as Base64 text: smooth shading, as
// icons are drawn, or noise, which makes the text long for its decode time.
std::string iconText(int shade, bool noisy) {
  constexpr int side = 128;
  std::vector<uint8_t> pixels(std::size_t(side) * side * 3);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      for (int c = 0; c < 3; ++c) {
        const auto i = (std::size_t(y) * side + std::size_t(x)) * 3 + std::size_t(c);
        pixels[i] = noisy ? uint8_t(shade * 11 + i % 251) : uint8_t(shade * 12 + x * (c + 1) + y * (3 - c));
      }
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(handle, pixels.data(), side, 0, side, TJPF_RGB, &out, &size, TJSAMP_420, 85, 0);
  std::string text = corvane::Base64::encode(std::span<const uint8_t>(out, size));
  tjFree(out);
  tjDestroy(handle);
  return text;
}

std::vector<std::string> icons(bool noisy) {
  std::vector<std::string> out;
  for (int i = 0; i < kIcons; ++i) out.push_back(iconText(i, noisy));
  return out;
}

boost::json::object deskMessage(const std::vector<std::string>& icons) {
  boost::json::array items;
  for (int i = 0; i < kItems; ++i)
    items.push_back(boost::json::object{{"name", "file " + std::to_string(i)},
                                        {"path", "/Users/o/Desktop/file " + std::to_string(i)},
                                        {"kind", "file"},
                                        {"icon", icons[std::size_t(i % kIcons)]},
                                        {"modified", "2024-03-01T10:00:00Z"}});
  return boost::json::object{{"type", "desk"}, {"items", std::move(items)}, {"stacks", true}};
}

// range(0): drawn icons; range(1): noise.
void DeskOf500ItemsSharing20Icons(benchmark::State& state) {
  const auto message = deskMessage(icons(state.range(0) != 0));
  for (auto _ : state) {
    auto snapshot = tethra::DeskSnapshot::json(message);
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(DeskOf500ItemsSharing20Icons)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void The20IconsAlone(benchmark::State& state) {
  const auto texts = icons(state.range(0) != 0);
  state.counters["textBytes"] = double(texts.front().size());
  for (auto _ : state) {
    for (const auto& text : texts) {
      auto bytes = corvane::Base64::decode(text);
      auto image = tethra::ImageCodec::standard().decode(*bytes);
      benchmark::DoNotOptimize(image);
    }
  }
}
BENCHMARK(The20IconsAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Where the rest goes: the same 500 items with no icon (reading the items
// alone), and the 20 icons decoded and held together as a snapshot holds them
// (their pages taken from the system afresh each round, as the snapshot's are).
void DeskOf500ItemsWithoutIcons(benchmark::State& state) {
  auto message = deskMessage(icons(false));
  for (auto& v : message["items"].as_array()) v.as_object().erase("icon");
  for (auto _ : state) {
    auto snapshot = tethra::DeskSnapshot::json(message);
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(DeskOf500ItemsWithoutIcons)->Unit(benchmark::kMicrosecond);

void The20IconsAloneHeld(benchmark::State& state) {
  const auto texts = icons(state.range(0) != 0);
  for (auto _ : state) {
    std::vector<tethra::KitImage> held;
    for (const auto& text : texts) {
      auto bytes = corvane::Base64::decode(text);
      held.push_back(tethra::ImageCodec::standard().decode(*bytes));
    }
    benchmark::DoNotOptimize(held);
  }
}
BENCHMARK(The20IconsAloneHeld)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The desk and the 20 decodes in one run, alternating, so that the ratios are taken under the
// same load: "ratio" against the 20 pictures decoded and held together (what a snapshot must
// end with, its memory taken from the system afresh as the snapshot's is), "ratio_alone"
// against the 20 decoded one after another, each dropped before the next (one picture's memory,
// warm in the cache, serves all 20).
void DeskOverTheIcons(benchmark::State& state) {
  const auto texts = icons(state.range(0) != 0);
  const auto message = deskMessage(texts);
  using Clock = std::chrono::steady_clock;
  Clock::duration desk{}, held{}, alone{};
  // The same on this thread's processor time, which a machine shared with other work leaves unskewed.
  double deskCpu = 0, heldCpu = 0, aloneCpu = 0;
  const auto cpuNow = [] {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  };
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const double c0 = cpuNow();
    {
      std::vector<tethra::KitImage> pictures;
      for (const auto& text : texts) pictures.push_back(tethra::ImageCodec::standard().decode(*corvane::Base64::decode(text)));
      benchmark::DoNotOptimize(pictures);
    }
    const auto t1 = Clock::now();
    const double c1 = cpuNow();
    for (const auto& text : texts) {
      auto image = tethra::ImageCodec::standard().decode(*corvane::Base64::decode(text));
      benchmark::DoNotOptimize(image);
    }
    const auto t2 = Clock::now();
    const double c2 = cpuNow();
    {
      auto snapshot = tethra::DeskSnapshot::json(message);
      benchmark::DoNotOptimize(snapshot);
    }
    const auto t3 = Clock::now();
    const double c3 = cpuNow();
    held += t1 - t0;
    alone += t2 - t1;
    desk += t3 - t2;
    heldCpu += c1 - c0;
    aloneCpu += c2 - c1;
    deskCpu += c3 - c2;
  }
  const double n = double(state.iterations());
  state.counters["desk_us"] = std::chrono::duration<double, std::micro>(desk).count() / n;
  state.counters["held_us"] = std::chrono::duration<double, std::micro>(held).count() / n;
  state.counters["alone_us"] = std::chrono::duration<double, std::micro>(alone).count() / n;
  state.counters["ratio"] = double(desk.count()) / double(held.count());
  state.counters["ratio_alone"] = double(desk.count()) / double(alone.count());
  state.counters["ratio_cpu"] = deskCpu / heldCpu;
}
BENCHMARK(DeskOverTheIcons)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
