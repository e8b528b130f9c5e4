// The automatic quality planner's per-tab work: one decision for a tab with
// four viewers, one second through the resolution ladder, and one status line.
// Each reports its heap allocations per call; the decision and the ladder step
// are meant to allocate nothing.
#include <benchmark/benchmark.h>

#include "AllocationCount.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "CorvaneCore/Auto/AutoLadderSecond.h"
#include "CorvaneCore/Auto/AutoLine.h"
#include "CorvaneCore/Auto/AutoResolutionLadder.h"
#include "CorvaneCore/Auto/AutoTabPlan.h"

using namespace corvane;

namespace {

const HostClock::time_point kStart = HostClock::time_point{} + std::chrono::hours(1);

AutoTabInputs fourViewers() {
  AutoTabInputs in;
  in.nominal = 8'000'000;
  for (int i = 0; i < 4; ++i) {
    AutoTabInputs::Viewer v;
    v.reading.phase = RatePhase::steady;
    v.reading.isLinkBound = i % 2 == 0;
    v.reading.estimate = 4'000'000 + i * 500'000;
    v.reading.pace = 3'800'000 + i * 500'000;
    v.reading.peak = i == 0 ? std::optional<int64_t>(4'200'000) : std::nullopt;
    v.reading.baseline = 0.02;
    v.reading.delivered = 3'500'000;
    v.unackedBytes = 10'000 * i;
    v.oldestUnackedAge = 0.05 * i;
    v.ackDelayP90 = 0.08;
    v.isReturning = i == 3;
    in.viewers.push_back(v);
  }
  in.pressure.inFlight = 1;
  in.pressure.queue = QueueState{30'000, 0.1, 0.02, 2, QueueGate::legacyGate()};
  in.counters.previousFrameAt = kStart;
  in.fps = 60;
  in.presetMaxQP = 32;
  in.at = kStart;
  return in;
}

void BM_Decide(benchmark::State& st) {
  AutoTabInputs in = fourViewers();
  AutoTabState state = AutoTabState::initial;
  const int64_t before = gAllocations.load();
  int64_t calls = 0;
  for (auto _ : st) {
    in.at += std::chrono::milliseconds(16);
    in.counters.previousFrameAt = in.at - std::chrono::milliseconds(16);
    in.counters.freshFrames += 1;
    in.counters.encodedBytes += 9'000;
    auto decided = AutoTabPlan::decide(in, state);
    state = decided.state;
    benchmark::DoNotOptimize(decided.decision);
    ++calls;
  }
  st.counters["allocs/call"] = static_cast<double>(gAllocations.load() - before) / static_cast<double>(calls);
}
BENCHMARK(BM_Decide);

void BM_LadderSecond(benchmark::State& st) {
  const std::array<int64_t, 7> widths{1280, 960, 640, 448, 320, 230, 160};
  AutoResolutionLadder ladder;
  HostClock::time_point at = kStart;
  int64_t second = 0;
  // Warm: the healthy list reaches its working size once.
  const auto next = [&] {
    at += std::chrono::seconds(1);
    ++second;
    // Mostly healthy, a tight pair now and then: the ladder climbs and steps down.
    const bool tight = second % 17 == 0 || second % 17 == 1;
    return AutoLadderSecond(at, 60, tight ? 40 : 60, tight ? 20 : 0, 0, 60, true, true, true, 3e6, 0.1, true,
                            false, false, 3.2e6, false);
  };
  for (int i = 0; i < 200; ++i) ladder = std::move(ladder).observing(next(), widths);
  const int64_t before = gAllocations.load();
  int64_t calls = 0;
  for (auto _ : st) {
    ladder = std::move(ladder).observing(next(), widths);
    benchmark::DoNotOptimize(ladder.index);
    ++calls;
  }
  st.counters["allocs/call"] = static_cast<double>(gAllocations.load() - before) / static_cast<double>(calls);
}
BENCHMARK(BM_LadderSecond);

void BM_StatusLine(benchmark::State& st) {
  RateReading r;
  r.phase = RatePhase::steady;
  r.isLinkBound = true;
  r.estimate = 5'120'000;
  r.pace = 4'800'000;
  r.baseline = 0.018;
  r.queueDelay = 0.004;
  const AutoLine line{3, "pad", 7, r, 96'000, 12'000, 64'000, 4'200'000, 6'000'000, 30, 0.75, 0.97, {28, 30, 2, 0},
                      {1, 0, 0}};
  const int64_t before = gAllocations.load();
  int64_t calls = 0;
  for (auto _ : st) {
    auto text = line.text();
    benchmark::DoNotOptimize(text);
    ++calls;
  }
  st.counters["allocs/call"] = static_cast<double>(gAllocations.load() - before) / static_cast<double>(calls);
}
BENCHMARK(BM_StatusLine);

}  // namespace

BENCHMARK_MAIN();
