// The assistant panel's two costly pictures, each against its floor:
// - one orb frame at 192 points (smoke, rim, shine, eyes and glow) against the
//   same layers without the smoke's two blurs (the target: at most 2x);
// - one screen-wave frame over a 1920 x 1080 still against QPainter drawing
//   the still alone (the target: at most 2x); BM_WaveOverStill times both
//   alternately in one run, its "ratio" counter the figure to read.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "TethraKitUI/ChromaticWave.h"
#include "TethraKitUI/KitStyle.h"
#include "TethraKitUI/OrbFace.h"

namespace {

QGuiApplication& gui() {
  static int argc = 1;
  static char name[] = "bench_assistant_panel";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QGuiApplication app(argc, argv);
  return app;
}

tethra::ui::OrbFace orbAt(double t) {
  tethra::ui::OrbFace f;
  f.side = 192;
  f.time = t;
  return f;
}

void orbFrame(benchmark::State& state, bool blurred) {
  gui();
  QImage target(192 * 2, 192 * 2, QImage::Format_ARGB32_Premultiplied);
  double t = 800000000;
  for (auto _ : state) {
    target.fill(Qt::transparent);
    QPainter p(&target);
    const auto face = orbAt(t += 1.0 / 60);
    if (blurred) face.paint(p, QPointF(192, 192), 1);
    else face.paintUnblurred(p, QPointF(192, 192), 1);
    benchmark::DoNotOptimize(target.constBits());
  }
}
void BM_OrbFrame(benchmark::State& s) { orbFrame(s, true); }
void BM_OrbFrameWithoutSmokeBlurs(benchmark::State& s) { orbFrame(s, false); }
BENCHMARK(BM_OrbFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrbFrameWithoutSmokeBlurs)->Unit(benchmark::kMillisecond);

tethra::KitImage screenStill() {
  auto img = std::make_shared<tethra::DecodedImage>();
  img->width = 1920;
  img->height = 1080;
  img->rgba.resize(1920u * 1080u * 4u);
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x) {
      uint8_t* px = img->rgba.data() + (static_cast<size_t>(y) * 1920 + x) * 4;
      px[0] = static_cast<uint8_t>(x);
      px[1] = static_cast<uint8_t>(y);
      px[2] = static_cast<uint8_t>(x ^ y);
      px[3] = 255;
    }
  return img;
}

void BM_WaveFrame(benchmark::State& state) {
  gui();
  using namespace std::chrono_literals;
  const corvane::HostClock::time_point t0{};
  tethra::ui::WaveFrames wave(tethra::ui::WaveStart{{1700, 980}, t0, screenStill(), 1.7});
  QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  int frame = 0;
  for (auto _ : state) {
    QPainter p(&target);
    // Progress through the wave's first 65 %, where the still is wholly shown.
    const auto now = t0 + std::chrono::milliseconds((frame++ * 17) % 1100);
    wave.draw(p, QSizeF(1920, 1080), QPointF(0, 0), now);
    benchmark::DoNotOptimize(target.constBits());
  }
}
void BM_StillAlone(benchmark::State& state) {
  gui();
  const tethra::KitImage still = screenStill();
  QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter p(&target);
    p.drawImage(QRectF(0, 0, 1920, 1080), tethra::ui::wrap(still));
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_WaveFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StillAlone)->Unit(benchmark::kMillisecond);

// The wave frame and its floor in one run, alternating, so that the ratio is taken under the same
// load (real time: Qt draws a large picture on its own worker threads). "ratio" is against the
// still drawn as the device holds it (the goal's floor); "ratio_prepared" against the still
// already in the painter's own format, a plain copy of its pixels.
void BM_WaveOverStill(benchmark::State& state) {
  gui();
  const corvane::HostClock::time_point t0{};
  const tethra::KitImage still = screenStill();
  const QImage held = tethra::ui::wrap(still);
  const QImage prepared = held.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  tethra::ui::WaveFrames wave(tethra::ui::WaveStart{{1700, 980}, t0, still, 1.7});
  QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  using Clock = std::chrono::steady_clock;
  Clock::duration waveTime{}, stillTime{}, preparedTime{};
  int frame = 0;
  for (auto _ : state) {
    const auto a = Clock::now();
    {
      QPainter p(&target);
      p.drawImage(QRectF(0, 0, 1920, 1080), held);
    }
    benchmark::DoNotOptimize(target.constBits());
    const auto b = Clock::now();
    {
      QPainter p(&target);
      p.drawImage(QRectF(0, 0, 1920, 1080), prepared);
    }
    benchmark::DoNotOptimize(target.constBits());
    const auto c = Clock::now();
    {
      QPainter p(&target);
      const auto now = t0 + std::chrono::milliseconds((frame++ * 17) % 1100);
      wave.draw(p, QSizeF(1920, 1080), QPointF(0, 0), now);
    }
    benchmark::DoNotOptimize(target.constBits());
    const auto d = Clock::now();
    stillTime += b - a;
    preparedTime += c - b;
    waveTime += d - c;
  }
  const double n = double(state.iterations());
  state.counters["wave_ms"] = std::chrono::duration<double, std::milli>(waveTime).count() / n;
  state.counters["still_ms"] = std::chrono::duration<double, std::milli>(stillTime).count() / n;
  state.counters["prepared_ms"] = std::chrono::duration<double, std::milli>(preparedTime).count() / n;
  state.counters["ratio"] = double(waveTime.count()) / double(stillTime.count());
  state.counters["ratio_prepared"] = double(waveTime.count()) / double(preparedTime.count());
}
BENCHMARK(BM_WaveOverStill)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
