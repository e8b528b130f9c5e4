// A clipboard upload from a device, 256 KiB at a time, through the upload
// bookkeeping, against appending the same parts to one vector. The
// bookkeeping grows the held bytes in place, so its cost per byte stays that
// of the plain append as the upload grows (the sizes run 10, 20 and 40 MiB).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "CorvaneCore/Transfers/ClipboardUpload.h"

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
BENCHMARK_MAIN();
