// The device reading a desk message of 500 items whose icons are 20 distinct
// texts (files of one type share their icon), against decoding those 20
// icons alone. The snapshot decodes each distinct text once, so the figure to
// read is the ratio of the two (target: at most 1.3).
#include <benchmark/benchmark.h>

#include <boost/json/object.hpp>

#include <turbojpeg.h>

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

}  // namespace

BENCHMARK_MAIN();
