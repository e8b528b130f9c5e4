// One frame of the pairing sphere at side 340 (the model's circles and their
// painting) against painting as many circles whose centres were worked out
// beforehand, in the same way: the frame's own arithmetic is what the first
// costs beyond the second.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "CorvaneApp/Dashboard/PairingRing.h"
#include "CorvaneShell/PairingRingView.h"

namespace {

using namespace corvane;

constexpr double side = 340;
const VornPairingSecret secret{0x9C41'07E2'B35Dull};
constexpr double start = 820'000'000.0;

void BM_RingFrame(benchmark::State& state) {
  QImage canvas(340, 340, QImage::Format_ARGB32_Premultiplied);
  PairingRing::Frame frame;
  double now = start;
  for (auto _ : state) {
    canvas.fill(Qt::black);
    QPainter p(&canvas);
    PairingRing::frame(frame, now, secret, std::nullopt, side, side);
    PairingRingPaint::paint(p, frame, side);
    p.end();
    now += 1.0 / 60;
    benchmark::DoNotOptimize(canvas.constBits());
  }
}
BENCHMARK(BM_RingFrame)->Unit(benchmark::kMicrosecond);

void BM_PrecomputedCircles(benchmark::State& state) {
  QImage canvas(340, 340, QImage::Format_ARGB32_Premultiplied);
  PairingRing::Frame frame;
  PairingRing::frame(frame, start, secret, std::nullopt, side, side);
  std::size_t circles = 0;
  for (const auto& l : frame.sphere) circles += l.circles.size();
  for (const auto& l : frame.code) circles += l.circles.size();
  for (auto _ : state) {
    canvas.fill(Qt::black);
    QPainter p(&canvas);
    PairingRingPaint::paint(p, frame, side);
    p.end();
    benchmark::DoNotOptimize(canvas.constBits());
  }
  state.counters["circles"] = static_cast<double>(circles);
}
BENCHMARK(BM_PrecomputedCircles)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
