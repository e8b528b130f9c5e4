// A desk snapshot of 500 Desktop files in stacks, with the icon and thumbnail
// caches warm, against listing and stat-ing the same folder alone. The
// snapshot reads each item's facts and extended attributes, asks the
// workspace for its app, sorts, groups and dresses from the caches.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "CorvaneEngine/Desk/DeskReader.h"
#include "platform/sim/SimMac.h"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

constexpr int kDeskFiles = 500;

const fs::path& desktop() {
  static const fs::path folder = [] {
    const auto dir = fs::temp_directory_path() / ("vorn-bench-desk-" + std::to_string(::getpid())) / "Desktop";
    fs::create_directories(dir);
    const char* kinds[] = {".png", ".pdf", ".txt", ".mov", ".zip"};
    for (int i = 0; i < kDeskFiles; ++i) std::ofstream(dir / ("file " + std::to_string(i) + kinds[i % 5])) << i;
    return dir;
  }();
  return folder;
}

}  // namespace

static void BM_Desk_Snapshot500Files(benchmark::State& st) {
  boost::asio::io_context ctx;
  auto mac = platform::sim::SimMac::withDefaultScene(ctx);
  DeskReader::Services s;
  s.workspace = mac->platform().workspace;
  s.thumbnailer = [](const fs::path& p, int) -> std::optional<std::string> { return p.filename().string(); };
  auto reader = DeskReader::make(ctx, desktop(), true, std::move(s));
  const FinderDesktopPreferences preferences{.stacks = true, .arrangeBy = "name"};
  std::size_t items = 0;
  for (auto _ : st) {
    auto task = [&]() -> boost::asio::awaitable<void> {
      const auto desk = co_await reader->snapshot(preferences);
      items = desk.items.size();
    };
    boost::asio::co_spawn(ctx, task, boost::asio::detached);
    ctx.restart();
    ctx.run();
    benchmark::DoNotOptimize(items);
  }
}
BENCHMARK(BM_Desk_Snapshot500Files)->Unit(benchmark::kMillisecond);

static void BM_Desk_ListAndStatBaseline(benchmark::State& st) {
  const auto dir = desktop();
  for (auto _ : st) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
      struct stat sb {};
      if (::lstat(entry.path().c_str(), &sb) == 0) ++n;
    }
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_Desk_ListAndStatBaseline)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
