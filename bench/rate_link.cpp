// The send-rate controller on a simulated bottleneck: link utilisation and p95 queueing delay in
// steady state, and, after the capacity halves, how soon the encoder's frames shrink, the worst
// queueing and the time to get back under 100 ms of added delay; for three capacities and two base
// round trips. Also the cost of one controller step per acknowledgement (the hot path) and the
// heap allocations it makes once its lists have reached their working size.
#include <benchmark/benchmark.h>

#include "AllocationCount.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "../mac-daemon/Tests/CorvaneCoreTests/Adapt/LinkSimulator.h"
#include "CorvaneCore/Adapt/LatencyMonitor.h"
#include "CorvaneCore/Adapt/StreamPolicy.h"

using namespace corvane;

namespace {

const HostClock::time_point kStart = HostClock::time_point{} + std::chrono::hours(1);

// A steady 30 fps stream on a link that delivers each 20 kB frame in 20 ms, 40 ms round trip.
DeliverySample steadySample(int64_t i) {
  DeliverySample s;
  s.bytes = 20'000;
  s.largestFrame = 20'000;
  s.oldestSentAt = kStart + HostClock::fromSeconds(static_cast<double>(i) / 30.0);
  s.ackedAt = s.oldestSentAt + HostClock::fromSeconds(0.06);
  s.rtt = 0.06;
  s.backlogBefore = 20'000;
  s.framesBefore = 1;
  s.drainedAfter = true;
  return s;
}

void printFigures() {
  std::printf("%-9s %-7s %-12s %-12s %-11s %-12s %-11s %-11s %-12s\n", "C Mbit/s", "RTT ms", "util steady",
              "p95 wait ms", "reaction s", "peak wait ms", "recovery s", "util after", "p95 after ms");
  for (int64_t c : {20'000'000LL, 8'000'000LL, 3'000'000LL}) {
    for (double rtt : {0.02, 0.08}) {
      sim::LinkConfig cfg;
      cfg.capacityBps = c;
      cfg.baseRtt = rtt;
      sim::LinkReport r = sim::LinkSimulator(cfg).run();
      std::printf("%-9.0f %-7.0f %-12.1f %-12.1f %-11.2f %-12.0f %-11.2f %-11.1f %-12.1f\n", static_cast<double>(c) / 1e6,
                  rtt * 1000, r.utilisation * 100, r.p95Wait * 1000, r.reaction, r.peakWaitAfter * 1000, r.recovery,
                  r.utilisationAfter * 100, r.p95WaitAfter * 1000);
    }
  }
  std::printf("steady window 10-30 s, capacity halves at 30 s, after-window 35-60 s; 30 fps encoder at the pace\n");
  std::printf("targets: utilisation >= 85 %%, p95 added delay < 66.7 ms (2 frames), recovery <= 1 s\n");

  RateController c;
  for (int64_t i = 0; i < 600; ++i) c = std::move(c).recording(steadySample(i), std::nullopt, std::nullopt, std::nullopt);
  int64_t before = gAllocations.load();
  for (int64_t i = 600; i < 900; ++i) c = std::move(c).recording(steadySample(i), std::nullopt, std::nullopt, std::nullopt);
  std::printf("heap allocations per acknowledgement in steady state: %.3f\n",
              static_cast<double>(gAllocations.load() - before) / 300.0);

  // The viewer server's per-frame book-keeping: enter the frame, decide on it, take its
  // acknowledgement into the ledger and the latency monitor.
  SendLedger ledger;
  LatencyMonitor monitor;
  StreamPolicy policy = StreamPolicy::withMaxBitrate(8'000'000);
  auto frame = [&](int64_t i) {
    auto now = kStart + HostClock::fromSeconds(static_cast<double>(i) / 30.0);
    auto seq = static_cast<uint16_t>(i);
    QueueState queue{ledger.unackedBytes(), ledger.oldestAge(now).value_or(0), monitor.baseline().value_or(0),
                     ledger.unacked(), QueueGate::ageGate(0.05)};
    policy = policy.deciding(ledger.unacked(), monitor.isPressured(), queue, 8'000'000, now).policy;
    ledger = std::move(ledger).sending(seq, 20'000, now, i % 60 == 0);
    ledger = std::move(ledger).acknowledging(seq);
    monitor = std::move(monitor).recording(0.04 + 0.01 * static_cast<double>(i % 3), now);
  };
  for (int64_t i = 0; i < 900; ++i) frame(i);
  before = gAllocations.load();
  for (int64_t i = 900; i < 1800; ++i) frame(i);
  std::printf("heap allocations per frame (ledger, policy, latency monitor) in steady state: %.3f\n",
              static_cast<double>(gAllocations.load() - before) / 900.0);
}

void BM_ControllerAck(benchmark::State& state) {
  RateController c;
  int64_t i = 0;
  for (; i < 600; ++i) c = std::move(c).recording(steadySample(i), std::nullopt, std::nullopt, std::nullopt);
  for (auto _ : state) {
    c = std::move(c).recording(steadySample(i++), std::nullopt, std::nullopt, std::nullopt);
    benchmark::DoNotOptimize(c.retained);
  }
}
BENCHMARK(BM_ControllerAck);

// One minute of a simulated 8 Mbit/s link: about 1,800 frames and acknowledgements.
void BM_SimulatedMinute(benchmark::State& state) {
  sim::LinkConfig cfg;
  cfg.capacityBps = 8'000'000;
  for (auto _ : state) {
    sim::LinkReport r = sim::LinkSimulator(cfg).run();
    benchmark::DoNotOptimize(r.finalPace);
  }
  state.SetItemsProcessed(state.iterations() * 1800);
}
BENCHMARK(BM_SimulatedMinute)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  printFigures();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
