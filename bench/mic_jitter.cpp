// The microphone jitter buffer's pull, which runs on the audio device's
// real-time thread: 512 frames out of a primed buffer against a bare copy of
// 512 floats, with the heap allocations counted per pull (it must make none).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "AllocationCount.h"
#include "CorvaneCore/Mic/MicJitterBuffer.h"

namespace {

constexpr std::size_t kFrames = 512;
// Pulls per timed batch: the buffer is refilled between batches, outside the time.
constexpr int kBatch = 16;

std::vector<uint8_t> micBenchFrame() {
  std::vector<uint8_t> bytes(kFrames * 2);
  for (std::size_t i = 0; i < kFrames; ++i) {
    const auto s = static_cast<uint16_t>(static_cast<int16_t>((i * 97) % 20000 - 10000));
    bytes[2 * i] = static_cast<uint8_t>(s & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(s >> 8);
  }
  return bytes;
}

void JitterPull512(benchmark::State& state) {
  corvane::MicJitterBuffer buffer;
  const auto frame = micBenchFrame();
  std::vector<float> out(kFrames);
  int64_t allocations = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) buffer.push(frame);  // 8192 frames: primed, below the ceiling
    const auto before = gAllocations.load(std::memory_order_relaxed);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
      buffer.pull(out);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    const auto end = std::chrono::steady_clock::now();
    allocations += gAllocations.load(std::memory_order_relaxed) - before;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count() / kBatch);
  }
  state.counters["allocs_per_pull"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations() * kBatch));
  state.counters["underruns"] = static_cast<double>(buffer.underruns());
}
BENCHMARK(JitterPull512)->UseManualTime()->Iterations(200000);

void BareCopy512(benchmark::State& state) {
  std::vector<float> ring(48000, 0.25f);
  std::vector<float> out(kFrames);
  std::size_t head = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
      std::copy(ring.data() + head, ring.data() + head + kFrames, out.data());
      head = (head + kFrames) % (48000 - kFrames);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count() / kBatch);
  }
}
BENCHMARK(BareCopy512)->UseManualTime()->Iterations(200000);

}  // namespace

BENCHMARK_MAIN();
