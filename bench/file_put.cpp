// A 64 MiB upload from a device in 1 MiB parts through the upload receiver
// (book, partial file in an owner-only folder on the target's disk, append per
// part, the finished file moved into place), against plain writes of the same
// decoded parts into one file. Both are handed 64 separate 1 MiB parts built
// outside the timing. Target: the receiver keeps at least 0.8 of the plain rate.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <vector>

#include "CorvaneEngine/Files/FilePutService.h"

namespace {

namespace fs = std::filesystem;
constexpr int64_t kPutPart = 1'048'576;
constexpr int64_t kPutTotal = 64 * kPutPart;

struct PutScratch {
  fs::path base = fs::temp_directory_path() / ("vorn-bench-put-" + std::to_string(::getpid()));
  fs::path home = base / "owner";
  fs::path docs = home / "Documents";
  std::vector<uint8_t> part = std::vector<uint8_t>(kPutPart);
  PutScratch() {
    fs::create_directories(docs);
    for (size_t i = 0; i < part.size(); ++i) part[i] = static_cast<uint8_t>(i * 31);
  }
  ~PutScratch() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
};

}  // namespace

static void BM_FilePut_Service(benchmark::State& st) {
  PutScratch scratch;
  boost::asio::io_context ctx;
  corvane::FileOperations operations(corvane::FolderPolicy(scratch.home, scratch.base / "Volumes", std::nullopt, 501,
                                                           false),
                                     [](const auto&) { return std::map<fs::path, std::string>{}; });
  auto service = corvane::FilePutService::make(ctx, operations);
  int64_t round = 0;
  for (auto _ : st) {
    // The parts as the wire hands them over, decoded before the receiver sees them.
    st.PauseTiming();
    const std::string id = "u" + std::to_string(++round);
    std::vector<corvane::FilePutPart> parts;
    for (int64_t offset = 0; offset < kPutTotal; offset += kPutPart)
      parts.push_back(corvane::FilePutPart{id, scratch.docs.string(), "upload.bin", kPutTotal, offset, scratch.part});
    st.ResumeTiming();
    bool placed = false;
    auto upload = [&]() -> boost::asio::awaitable<void> {
      for (auto& p : parts) {
        auto answer = co_await service->receive(std::move(p), 1);
        placed = answer.path.has_value();
      }
    };
    boost::asio::co_spawn(ctx, upload, boost::asio::detached);
    ctx.run();
    ctx.restart();
    if (!placed) st.SkipWithError("the upload did not land");
    st.PauseTiming();
    fs::remove(scratch.docs / "upload.bin");
    st.ResumeTiming();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * kPutTotal);
}
BENCHMARK(BM_FilePut_Service)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_FilePut_PlainWrites(benchmark::State& st) {
  PutScratch scratch;
  const auto path = scratch.docs / "plain.bin";
  for (auto _ : st) {
    // The same decoded parts the receiver is handed.
    st.PauseTiming();
    std::vector<std::vector<uint8_t>> parts(kPutTotal / kPutPart, scratch.part);
    st.ResumeTiming();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    for (auto& part : parts) {
      if (::write(fd, part.data(), part.size()) != kPutPart) st.SkipWithError("write failed");
      std::vector<uint8_t>().swap(part);  // released once written, as the receiver releases each part
    }
    ::close(fd);
    st.PauseTiming();
    fs::remove(path);
    st.ResumeTiming();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * kPutTotal);
}
BENCHMARK(BM_FilePut_PlainWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
