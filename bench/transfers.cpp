// Also: a device fetching a 200 MiB shelved copy in 4 MiB parts through the
// shelf, against a bare pread loop over the same file (target: at most 1.2x).
//
// A clipboard upload from a device, 256 KiB at a time, through the upload
// bookkeeping, against appending the same parts to one vector. The
// bookkeeping grows the held bytes in place, so its cost per byte stays that
// of the plain append as the upload grows (the sizes run 10, 20 and 40 MiB).
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "CorvaneCore/Transfers/ClipboardUpload.h"
#include "CorvaneEngine/Files/AgentShelf.h"

namespace {

constexpr int64_t kClipPart = 262'144;

std::vector<uint8_t> clipPart() {
  std::vector<uint8_t> part(kClipPart);
  for (size_t i = 0; i < part.size(); ++i) part[i] = static_cast<uint8_t>(i * 31);
  return part;
}

}  // namespace

static void BM_ClipboardUpload_Receiving(benchmark::State& st) {
  const int64_t total = st.range(0) * 1'048'576;
  const auto part = clipPart();
  const auto at = corvane::HostClock::time_point{};
  for (auto _ : st) {
    corvane::ClipboardUploads uploads;
    for (int64_t offset = 0; offset < total; offset += kClipPart) {
      auto turn = std::move(uploads).receiving("clip", 1, offset, total, "public.png", part, at);
      uploads = std::move(turn.uploads);
    }
    auto taken = std::move(uploads).taking("clip", 1);
    benchmark::DoNotOptimize(taken.upload->data.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * total);
}
BENCHMARK(BM_ClipboardUpload_Receiving)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

static void BM_ClipboardUpload_PlainAppend(benchmark::State& st) {
  const int64_t total = st.range(0) * 1'048'576;
  const auto part = clipPart();
  for (auto _ : st) {
    std::vector<uint8_t> data;
    for (int64_t offset = 0; offset < total; offset += kClipPart) data.insert(data.end(), part.begin(), part.end());
    benchmark::DoNotOptimize(data.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * total);
}
BENCHMARK(BM_ClipboardUpload_PlainAppend)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);
namespace {

constexpr int64_t kShelfCopy = 200 * 1'048'576;
constexpr int64_t kShelfPart = 4'194'304;

// One shelf holding one 200 MiB copy, made once for the run.
struct ShelfBench {
  std::filesystem::path base;
  boost::asio::io_context ctx;
  std::shared_ptr<corvane::AgentShelf> shelf;
  std::string id;
  std::filesystem::path copy;

  ShelfBench() {
    namespace fs = std::filesystem;
    base = fs::temp_directory_path() / ("vorn-bench-shelf-" + std::to_string(::getpid()));
    const auto home = base / "home";
    fs::create_directories(home / "Documents");
    const auto source = home / "Documents" / "big.bin";
    {
      std::ofstream out(source, std::ios::binary);
      std::vector<char> block(1'048'576);
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = char(i * 13);
      for (int64_t written = 0; written < kShelfCopy; written += int64_t(block.size())) out.write(block.data(), std::streamsize(block.size()));
    }
    corvane::AgentShelf::Options options;
    options.runBlocking = [](std::function<void()> job) { job(); };
    shelf = corvane::AgentShelf::make(ctx.get_executor(), base / "shelf", std::nullopt,
                                      corvane::FolderPolicy(home, base / "Volumes", std::nullopt, ::getuid(), false),
                                      corvane::AgentShelf::maxFileBytes, options);
    auto task = [this, source]() -> boost::asio::awaitable<void> {
      std::function<void(double)> quiet;
      auto card = co_await shelf->shelve(source.string(), corvane::AgentShelf::findMaxBytes, std::move(quiet));
      if (auto* made = std::get_if<corvane::AgentCard>(&card)) id = made->id.value_or("");
    };
    boost::asio::co_spawn(ctx, std::move(task), boost::asio::detached);
    ctx.run();
    copy = base / "shelf" / id / "big.bin";
    fs::remove(source);
  }
  ~ShelfBench() { std::filesystem::remove_all(base); }
};

ShelfBench& shelfBench() {
  static ShelfBench bench;
  return bench;
}

}  // namespace

static void BM_ShelfPartReads(benchmark::State& st) {
  auto& b = shelfBench();
  if (b.id.empty()) {
    st.SkipWithError("the copy was not shelved");
    return;
  }
  for (auto _ : st) {
    auto task = [&b]() -> boost::asio::awaitable<void> {
      for (int64_t offset = 0; offset < kShelfCopy; offset += kShelfPart) {
        auto part = co_await b.shelf->part(b.id, offset, kShelfPart);
        benchmark::DoNotOptimize(std::get<corvane::ShelfPart>(part).data.data());
      }
    };
    b.ctx.restart();
    boost::asio::co_spawn(b.ctx, std::move(task), boost::asio::detached);
    b.ctx.run();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * kShelfCopy);
}
BENCHMARK(BM_ShelfPartReads)->Unit(benchmark::kMillisecond);

static void BM_ShelfPartBarePread(benchmark::State& st) {
  auto& b = shelfBench();
  std::vector<uint8_t> buffer(kShelfPart);
  for (auto _ : st) {
    const int fd = ::open(b.copy.c_str(), O_RDONLY | O_CLOEXEC);
    for (int64_t offset = 0; offset < kShelfCopy; offset += kShelfPart) {
      benchmark::DoNotOptimize(::pread(fd, buffer.data(), buffer.size(), off_t(offset)));
    }
    ::close(fd);
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * kShelfCopy);
}
BENCHMARK(BM_ShelfPartBarePread)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
