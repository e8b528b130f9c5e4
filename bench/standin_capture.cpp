// One captured picture of the stand-in Mac's default desktop (1512 x 982
// points, at one and at two pixels a point), its text drawn through FreeType
// and HarfBuzz against the earlier block glyphs, in the same run. A stream at
// 60 fps has 16.7 ms a frame; the picture should take under half of that.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>

#include "CorvaneCore/Async.h"
#include "platform/sim/SimMac.h"
#include "platform/sim/SimText.h"

namespace {

void desktopPicture(benchmark::State& state) {
  const bool blocks = state.range(0) != 0;
  const int scale = int(state.range(1));
  platform::sim::simTextUseBlocks(blocks);
  boost::asio::io_context ctx;
  corvane::VirtualTimeDriver driver{ctx};
  auto mac = platform::sim::SimMac::withDefaultScene(ctx);
  driver.runFor(std::chrono::seconds(2));
  platform::ContentFilter filter;
  filter.kind = platform::ContentFilter::Kind::displayExcludingWindows;
  filter.display = 1;
  platform::StreamConfiguration config;
  config.width = 1512 * scale;
  config.height = 982 * scale;
  int64_t pictures = 0;
  for (auto _ : state) {
    mac->captureSample(filter, config, [&](platform::Result<platform::FrameSample> r) {
      if (r.ok()) ++pictures;
    });
    driver.runUntilIdle();
  }
  platform::sim::simTextUseBlocks(false);
  if (pictures != int64_t(state.iterations())) state.SkipWithError("a picture failed");
  state.SetLabel(std::string(blocks ? "block glyphs" : "FreeType") + ", " + std::to_string(config.width) + "x" +
                 std::to_string(config.height));
}

}  // namespace

BENCHMARK(desktopPicture)->Args({1, 1})->Args({0, 1})->Args({1, 2})->Args({0, 2})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
