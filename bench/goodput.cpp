// The goodput estimator on the acknowledgement path.
//
// First a link simulation (printed): a 30 fps encoder obeying the estimator's cap
// over one FIFO bottleneck whose capacity drops from 20 to 3 Mbit/s, returns to
// 20, dips for 300 ms, then falls below the 250 kbit/s floor. Then benchmarks of
// one acknowledgement's `recording` plus `relaxing` with 120 acknowledgements kept
// (60 acks per second over the 2-s window), the work done under the viewer
// server's lock on every acknowledgement, with the heap allocations per ack.
#include <benchmark/benchmark.h>

#include "AllocationCount.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../mac-daemon/Tests/CorvaneCoreTests/Measure/GoodputLinkSim.h"
#include "CorvaneCore/Measure/AutoLinks.h"
#include "CorvaneCore/Measure/GoodputEstimator.h"

namespace {

using namespace corvane;
namespace sim = corvane::goodput_sim;

std::string kbps(std::optional<int64_t> bps) { return bps ? std::to_string(*bps / 1000) + " kbit/s" : "no cap"; }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(std::lround(p * static_cast<double>(v.size() - 1)))];
}

void printSimulation(double oneWay) {
  sim::Config cfg;
  cfg.oneWay = oneWay;
  cfg.duration = 120;
  cfg.budget = 12'000'000;
  cfg.capacity = {{0, 20e6}, {20, 3e6}, {50, 20e6}, {75, 1e6}, {75.3, 20e6}, {90, 0.2e6}};
  const auto r = sim::run(cfg);

  std::printf("\n== goodput link simulation: base RTT %.0f ms, 30 fps, budget 12 Mbit/s ==\n", oneWay * 2000);
  auto firstEvent = [&](double from, double to, auto pred) -> const sim::Event* {
    for (const auto& e : r.events)
      if (e.at >= from && e.at < to && pred(e)) return &e;
    return nullptr;
  };
  auto isStep = [](const sim::Event& e) {
    return e.change.cause == GoodputCause::measured || e.change.cause == GoodputCause::floor ||
           e.change.cause == GoodputCause::rollback;
  };
  if (auto e = firstEvent(0, 20, [](const sim::Event& e) { return e.change.cause == GoodputCause::release; }))
    std::printf("start: warm-up released the cap after %.2f s\n", e->at);

  if (auto e = firstEvent(20, 50, isStep))
    std::printf("drop 20 -> 3 Mbit/s at 20 s: first pressure step after %.0f ms (%s -> %s, goodput %s)\n",
                (e->at - 20) * 1000, kbps(e->change.fromBps).c_str(), kbps(e->change.toBps).c_str(),
                kbps(e->change.goodputBps).c_str());
  else
    std::printf("drop 20 -> 3 Mbit/s at 20 s: no pressure step\n");

  for (const auto& t : r.ticks) {
    if (t.at >= 20 && t.cap && *t.cap <= 3'300'000) {
      std::printf("  cap first within 110 %% of the capacity after %.2f s (%s)\n", t.at - 20, kbps(t.cap).c_str());
      break;
    }
  }
  auto window = [&](double from, double to) {
    std::vector<double> caps, rates, rtts;
    for (const auto& t : r.ticks) {
      if (t.at < from || t.at >= to) continue;
      rates.push_back(static_cast<double>(t.bitrate));
      if (t.cap) caps.push_back(static_cast<double>(*t.cap));
      if (t.rtt > 0) rtts.push_back(t.rtt);
    }
    double mean = 0;
    for (double x : rates) mean += x;
    mean /= std::max<std::size_t>(rates.size(), 1);
    std::printf("  encoder rate mean %.0f kbit/s (min %.0f, max %.0f), capped %zu of %zu frames, rtt p50 %.0f ms p95 %.0f ms\n",
                mean / 1000, rates.empty() ? 0 : *std::min_element(rates.begin(), rates.end()) / 1000,
                rates.empty() ? 0 : *std::max_element(rates.begin(), rates.end()) / 1000, caps.size(), rates.size(),
                percentile(rtts, 0.5) * 1000, percentile(rtts, 0.95) * 1000);
    return mean;
  };
  std::printf("  round trip after the drop:");
  for (double mark : {21.0, 22.0, 25.0, 30.0, 35.0, 40.0, 45.0, 49.9}) {
    for (const auto& t : r.ticks)
      if (t.at >= mark) {
        std::printf(" %.0f s %.0f ms,", mark, t.rtt * 1000);
        break;
      }
  }
  std::printf("\n");
  std::printf("steady at 3 Mbit/s (30-50 s):\n");
  const double steady = window(30, 50);
  std::printf("  steady rate / capacity = %.2f\n", steady / 3e6);
  int steps = 0;
  for (const auto& e : r.events) steps += (e.at >= 30 && e.at < 50 && isStep(e)) ? 1 : 0;
  std::printf("  pressure steps in 30-50 s: %d; other cap changes:", steps);
  for (auto cause : GoodputCause::allCases) {
    int count = 0;
    for (const auto& e : r.events) count += (e.at >= 30 && e.at < 50 && !isStep(e) && e.change.cause == cause) ? 1 : 0;
    if (count) std::printf(" %s %d", std::string(GoodputCause(cause).raw()).c_str(), count);
  }
  std::printf("\n");

  if (auto e = firstEvent(50, 75, [](const sim::Event& e) { return e.change.cause == GoodputCause::release; }))
    std::printf("capacity back to 20 Mbit/s at 50 s: cap released after %.2f s\n", e->at - 50);
  else
    std::printf("capacity back to 20 Mbit/s at 50 s: cap not released by 75 s\n");
  std::printf("after the return (60-75 s):\n");
  window(60, 75);

  std::printf("300 ms dip to 1 Mbit/s at 75 s:\n");
  for (const auto& e : r.events)
    if (e.at >= 75 && e.at < 90)
      std::printf("  %6.2f s  %s %s -> %s\n", e.at, std::string(e.change.cause.raw()).c_str(),
                  kbps(e.change.fromBps).c_str(), kbps(e.change.toBps).c_str());
  window(80, 90);

  std::printf("below the floor: 200 kbit/s from 90 s:\n");
  window(100, 120);
  std::optional<int64_t> minCap;
  for (const auto& t : r.ticks)
    if (t.at >= 90 && t.cap) minCap = std::min(minCap.value_or(*t.cap), *t.cap);
  std::printf("  lowest cap %s (floor 250 kbit/s); unacknowledged at the end %lld bytes\n", kbps(minCap).c_str(),
              static_cast<long long>(r.ticks.back().unackedBytes));

  // The same floor reached from a capped link: 3 Mbit/s, then 200 kbit/s from 30 s.
  sim::Config low = cfg;
  low.duration = 70;
  low.capacity = {{0, 20e6}, {10, 3e6}, {30, 0.2e6}};
  const auto f = sim::run(low);
  std::optional<int64_t> lowCap;
  std::optional<double> atFloor;
  for (const auto& t : f.ticks) {
    if (t.at < 30 || !t.cap) continue;
    lowCap = std::min(lowCap.value_or(*t.cap), *t.cap);
    if (!atFloor && *t.cap == GoodputEstimator::floor) atFloor = t.at - 30;
  }
  std::vector<double> rtts;
  for (const auto& t : f.ticks)
    if (t.at >= 60 && t.rtt > 0) rtts.push_back(t.rtt);
  std::printf("below the floor from a capped link (3 Mbit/s, then 200 kbit/s at 30 s): lowest cap %s",
              kbps(lowCap).c_str());
  if (atFloor) std::printf(", at the floor after %.2f s", *atFloor);
  std::printf("; rtt p50 %.0f ms at 60-70 s\n", percentile(rtts, 0.5) * 1000);
}

// 120 acknowledgements within the 2-s window, one every 1/60 s.
GoodputEstimator filled(GoodputEstimator::time_point& at, bool delayed) {
  GoodputEstimator e = GoodputEstimator::starting(at);
  for (int i = 0; i < 120; ++i) {
    at += std::chrono::microseconds(16'600);
    e = std::move(e).recording(20'000, delayed && i % 2 == 0, !delayed, at, at - std::chrono::milliseconds(40),
                               false);
  }
  return e;
}

template <bool Delayed, bool InPlace>
void BM_RecordAndRelax(benchmark::State& st) {
  GoodputEstimator::time_point at = GoodputEstimator::time_point{} + std::chrono::hours(1);
  GoodputEstimator e = filled(at, Delayed);
  int64_t i = 0;
  const int64_t allocBefore = gAllocations.load();
  for (auto _ : st) {
    at += std::chrono::microseconds(16'600);
    const bool delayed = Delayed && (++i % 2 == 0);
    if constexpr (InPlace) {
      e = std::move(e).recording(20'000, delayed, !delayed, at, at - std::chrono::milliseconds(40), false);
      e = std::move(e).relaxing(at, 20'000'000);
    } else {
      e = e.recording(20'000, delayed, !delayed, at, at - std::chrono::milliseconds(40), false);
      e = e.relaxing(at, 20'000'000);
    }
    benchmark::DoNotOptimize(e.cap);
  }
  st.counters["acks_kept"] = static_cast<double>(e.acks.size());
  st.counters["allocs_per_ack"] =
      static_cast<double>(gAllocations.load() - allocBefore) / static_cast<double>(std::max<int64_t>(1, st.iterations()));
}
BENCHMARK(BM_RecordAndRelax<false, true>)->Name("recording+relaxing/clean/in_place");
BENCHMARK(BM_RecordAndRelax<true, true>)->Name("recording+relaxing/half_delayed/in_place");
BENCHMARK(BM_RecordAndRelax<false, false>)->Name("recording+relaxing/clean/copying");
BENCHMARK(BM_RecordAndRelax<true, false>)->Name("recording+relaxing/half_delayed/copying");

// One acknowledgement through the per-link automatic rate registry (lookup, fold
// into the link's rate controller, store), with three frames in flight at 60 fps.
void BM_AutoLinksNoteAck(benchmark::State& st) {
  AutoLinks links(10.0);
  links.setAuto(1, true);
  HostClock::time_point at = HostClock::time_point{} + std::chrono::hours(1);
  SendLedger ledger;
  uint16_t seq = 0;
  for (int i = 0; i < 3; ++i) ledger = std::move(ledger).sending(seq++, 20'000, at + std::chrono::milliseconds(17 * i), false);
  at += std::chrono::milliseconds(60);
  const int64_t allocBefore = gAllocations.load();
  int64_t i = 0;
  for (auto _ : st) {
    at += std::chrono::microseconds(16'600);
    const uint16_t acked = static_cast<uint16_t>(seq - 3);
    SendLedger before = ledger;
    ledger = std::move(ledger).acknowledging(acked);
    links.noteAck(1, acked, before, ledger, 0.045, at);
    ledger = std::move(ledger).sending(seq++, 20'000 + (++i % 7) * 100, at, false);
  }
  st.counters["allocs_per_ack"] =
      static_cast<double>(gAllocations.load() - allocBefore) / static_cast<double>(std::max<int64_t>(1, st.iterations()));
}
BENCHMARK(BM_AutoLinksNoteAck)->Name("AutoLinks::noteAck/3_in_flight");

}  // namespace

int main(int argc, char** argv) {
  printSimulation(0.02);
  printSimulation(0.04);
  std::printf("\n");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
