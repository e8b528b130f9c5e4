// The first page of a 10,000-file folder, sorted by name, with every icon
// already held by the device, against a bare directory walk that stats the
// same files. The page reads each item's facts, sorts by collation keys and
// converts 200 entries; the target is at most three times the bare walk.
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

#include "CorvaneEngine/Folders/FolderReader.h"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

constexpr int kPageFiles = 10'000;

const fs::path& pageFolder() {
  static const fs::path folder = [] {
    const auto home = fs::temp_directory_path() / ("vorn-bench-folder-" + std::to_string(::getpid()));
    const auto dir = home / "Many";
    fs::create_directories(dir);
    for (int i = 0; i < kPageFiles; ++i) std::ofstream(dir / ("file" + std::to_string(i) + ".txt")) << i;
    return dir;
  }();
  return folder;
}

boost::asio::awaitable<void> pageInto(std::optional<FolderResult<FolderPage>>& out,
                                      boost::asio::awaitable<FolderResult<FolderPage>> work) {
  out.emplace(co_await std::move(work));
}

}  // namespace

static void BM_FolderPage_FirstPageByName(benchmark::State& st) {
  const auto dir = pageFolder();
  boost::asio::io_context ctx;
  FolderReader::Options options;
  options.policy = FolderPolicy(dir.parent_path(), dir.parent_path() / "Volumes", std::nullopt, ::getuid(), false);
  options.runBlocking = [](std::function<void()> job) { job(); };
  options.icons = [](FolderIconSource) -> boost::asio::awaitable<std::optional<std::string>> { co_return "png"; };
  auto reader = FolderReader::make(ctx, std::move(options));
  // Every key the page shows is already held.
  const std::set<std::string> held = {"public.plain-text"};
  const auto request = FolderRequest::make(dir.native(), FolderSort::name, true, 0, std::nullopt, true);
  for (auto _ : st) {
    std::optional<FolderResult<FolderPage>> page;
    boost::asio::co_spawn(ctx, pageInto(page, reader->page(request, held)), boost::asio::detached);
    ctx.restart();
    ctx.run();
    if (!page || !*page || page->value().items.size() != 200) st.SkipWithError("no page");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_FolderPage_FirstPageByName)->Unit(benchmark::kMillisecond);

static void BM_FolderPage_BareWalkWithStat(benchmark::State& st) {
  const auto dir = pageFolder();
  for (auto _ : st) {
    int64_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
      struct stat s {};
      if (::lstat(entry.path().c_str(), &s) == 0) bytes += s.st_size;
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_FolderPage_BareWalkWithStat)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
