// One item appended to the turn store's current segment, which holds 400
// items near its byte cap (each append drops the oldest), against the core's
// atomic write of the same encoded bytes. The figure to read is the ratio of
// the two times per operation (target: at most 1.5): an append encodes and
// writes its segment, and never reads or decodes its file again. The append
// runs on the store's queue; the write is measured both on the calling thread
// and handed to a queue the same way, whose hop between threads weighs a lot on
// a loaded machine. The counter "allocs" is the number of heap allocations per
// operation (on the calling thread).
#include <benchmark/benchmark.h>

#include "AllocationCount.h"

#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Files.h"
#include "CorvaneEngine/Rodazi/AgentTurnStore.h"

namespace {

using namespace corvane;
namespace fs = std::filesystem;

HostClock::WallTime benchTime(int64_t s) { return HostClock::WallTime(std::chrono::seconds(1'797'501'600 + s)); }

// An item of cost 64 + 590 + 8: 400 of them come to 264,800, just over the cap, so the segment
// stays at its cap and every append drops one.
AgentTurnItem heavyStep(int64_t i) {
  return AgentTurnItem(benchTime(i), AgentTurnItem::Kind::step, std::string(590, 's'), "step-" + std::to_string(i % 1000),
                       {}, std::nullopt);
}

struct Folder {
  fs::path path;
  Folder() {
    char pattern[] = "/tmp/bench-turns-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// A window in the distant past: the lookup lists the folder and opens no file, so it only waits
// for the queued append.
const AgentConversationWindow kNoFile{benchTime(-1'000'000'000), benchTime(-999'999'999)};

void BM_TurnStoreAppendAtCap(benchmark::State& state) {
  Folder folder;
  Runtime runtime(1);
  runtime.start();
  {
    AgentTurnStore store(runtime.context(), folder.path / "agent-turns", 120);
    int64_t n = 0;
    for (; n < 420; ++n) store.record(heavyStep(n));
    store.items(kNoFile);
    const int64_t before = gAllocations.load();
    for (auto _ : state) {
      store.record(heavyStep(n++));
      store.items(kNoFile);
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(gAllocations.load() - before), benchmark::Counter::kAvgIterations);
  }
  runtime.stop();
}
BENCHMARK(BM_TurnStoreAppendAtCap)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_AtomicWriteSameBytes(benchmark::State& state) {
  Folder folder;
  AgentTurnSegment segment(benchTime(0), {});
  for (int64_t n = 0; n < 421; ++n) segment = segment.appending(heavyStep(n));
  const std::string bytes = segment.encoded();
  const auto file = folder.path / "agent-turns" / "000000000000000-00000000.json";
  const int64_t before = gAllocations.load();
  for (auto _ : state) {
    if (Files::writeAtomically(file, bytes)) state.SkipWithError("write failed");
  }
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(gAllocations.load() - before), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_AtomicWriteSameBytes)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same write handed to a serial queue on another thread and waited for, as the store's
// append is: the hop between threads costs the same on both sides, so the ratio to read under
// load is the store's append against this one.
void BM_AtomicWriteSameBytesOnAQueue(benchmark::State& state) {
  Folder folder;
  AgentTurnSegment segment(benchTime(0), {});
  for (int64_t n = 0; n < 421; ++n) segment = segment.appending(heavyStep(n));
  const std::string bytes = segment.encoded();
  const auto file = folder.path / "agent-turns" / "000000000000000-00000000.json";
  Runtime runtime(1);
  runtime.start();
  {
    SerialQueue queue(runtime.context(), "bench.write");
    for (auto _ : state) {
      std::promise<bool> written;
      queue.post([&] { written.set_value(!Files::writeAtomically(file, bytes)); });
      if (!written.get_future().get()) state.SkipWithError("write failed");
    }
  }
  runtime.stop();
}
BENCHMARK(BM_AtomicWriteSameBytesOnAQueue)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The append's own work without the file: the bounded copy and the encoding.
void BM_SegmentAppendAndEncode(benchmark::State& state) {
  AgentTurnSegment segment(benchTime(0), {});
  int64_t n = 0;
  for (; n < 421; ++n) segment = segment.appending(heavyStep(n));
  for (auto _ : state) {
    segment = segment.appending(heavyStep(n++));
    benchmark::DoNotOptimize(segment.encoded());
  }
}
BENCHMARK(BM_SegmentAppendAndEncode)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
