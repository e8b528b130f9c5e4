// The send-rate controller on a simulated bottleneck: link utilisation and p95 queueing delay in
// steady state, and the time to get back under 100 ms of added delay after the capacity halves,
// for three capacities and two base round trips. Also times one controller step per
// acknowledgement (the hot path).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "../mac-daemon/Tests/CorvaneCoreTests/Adapt/LinkSimulator.h"

using namespace corvane;

namespace {

void printFigures() {
  std::printf("%-10s %-8s %-12s %-14s %-12s %-14s %-14s\n", "C Mbit/s", "RTT ms", "util steady", "p95 wait ms",
              "recovery s", "util after", "p95 after ms");
  for (int64_t c : {20'000'000LL, 8'000'000LL, 3'000'000LL}) {
    for (double rtt : {0.02, 0.08}) {
      sim::LinkConfig cfg;
      cfg.capacityBps = c;
      cfg.baseRtt = rtt;
      sim::LinkReport r = sim::LinkSimulator(cfg).run();
      std::printf("%-10.0f %-8.0f %-12.1f %-14.1f %-12.2f %-14.1f %-14.1f\n", static_cast<double>(c) / 1e6,
                  rtt * 1000, r.utilisation * 100, r.p95Wait * 1000, r.recovery, r.utilisationAfter * 100,
                  r.p95WaitAfter * 1000);
    }
  }
  std::printf("targets: utilisation >= 85 %%, p95 added delay < 66.7 ms (2 frames at 30 fps), recovery <= 1 s\n");
}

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
