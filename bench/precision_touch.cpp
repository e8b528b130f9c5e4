// The precise-tap decision with 2, 10 and 40 elements read around the touch, each paired in the
// same run with the aim masses of one target on the same grid, so that load from elsewhere on the
// machine falls on both alike. The ratio (decision / one target) is printed per size; the goal is
// 40 elements within 8 times the one target.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "CorvaneCore/Policies/PrecisionTouch.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

const platform::Rect kWindow{0, 0, 1200, 800};
const platform::Point kTouch{400, 300};

PrecisionTouchFinger benchFinger() {
  PrecisionTouchFinger f;
  f.sigma = PrecisionTouchFinger::phoneSigma;
  f.required = 0.99;   // uncertain taps take the whole road: candidates, skipped kinds, region
  f.displayScale = 0.5;  // a phone showing the window at half size: the aim spans about 49 points
  f.skipped = {PrecisionTouchKind::text};
  return f;
}

// What the probe reads around a touch in a busy window: rows of buttons, fields and links of mixed
// sizes, every fifth element a group around its neighbours, and some elements read twice.
std::vector<PrecisionTouchReading> benchReadings(int count) {
  static const char* roles[] = {"AXButton", "AXTextField", "AXLink", "AXPopUpButton", "AXStaticText"};
  std::vector<PrecisionTouchReading> out;
  for (int k = 0; out.size() < std::size_t(count); ++k) {
    const double col = (k % 6) - 2.5, row = (k / 6) % 7 - 3.0;
    platform::Rect frame{kTouch.x + col * 22 - 10, kTouch.y + row * 14 - 6, 18.0 + (k * 7) % 40, 12.0 + (k * 5) % 14};
    std::string role = roles[k % 5];
    if (k % 5 == 4) {
      frame = frame.insetBy(-30, -20);
      role = "AXGroup";
    }
    const bool direct = frame.contains(kTouch);
    out.emplace_back(frame, std::nullopt, role, direct, 1 + k % 3, k % 7 == 0, "e" + std::to_string(k));
    if (k % 9 == 3 && out.size() < std::size_t(count)) {
      out.emplace_back(frame.insetBy(1, 1), std::nullopt, role, false, 1, true, "e" + std::to_string(k));
    }
  }
  return out;
}

std::map<int, double> gRatios;

void BM_DecideAgainstOneTarget(benchmark::State& st) {
  const int count = int(st.range(0));
  const auto readings = benchReadings(count);
  const auto finger = benchFinger();
  // The baseline: one target, the element under the touch, on the same grid.
  const std::vector<PrecisionTouchReading> one{PrecisionTouchReading({390, 292, 30, 16}, std::nullopt, "AXButton", true)};
  Clock::duration decideTime{}, oneTime{};
  int64_t i = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    auto masses = PrecisionTouchRule::aimMasses(kTouch, finger.macSigma(), one, kWindow);
    benchmark::DoNotOptimize(masses.data());
    auto t1 = Clock::now();
    auto d = PrecisionTouchRule::decide(++i, 1, kTouch.x / kWindow.width, kTouch.y / kWindow.height, kTouch, finger,
                                        readings, kWindow, 2400, 1600);
    benchmark::DoNotOptimize(d.candidates.data());
    auto t2 = Clock::now();
    oneTime += t1 - t0;
    decideTime += t2 - t1;
  }
  const double ratio = double(decideTime.count()) / double(std::max<Clock::rep>(oneTime.count(), 1));
  const double n = double(std::max<int64_t>(i, 1));
  st.counters["ratio"] = ratio;
  st.counters["decide_us"] = std::chrono::duration<double, std::micro>(decideTime).count() / n;
  st.counters["one_target_us"] = std::chrono::duration<double, std::micro>(oneTime).count() / n;
  st.counters["targets"] = double(PrecisionTouchRule::targets(kTouch, finger.searchRadius(), readings, kWindow).size());
  gRatios[count] = ratio;
}

}  // namespace

BENCHMARK(BM_DecideAgainstOneTarget)->Arg(2)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [count, ratio] : gRatios) {
    std::printf("decide with %d readings / aim masses of one target: %.2f%s\n", count, ratio,
                count == 40 ? (ratio <= 8 ? " (goal: at most 8, met)" : " (goal: at most 8, missed)") : "");
  }
  return 0;
}
