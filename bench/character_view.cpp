// One painted frame of the built-in character at 300 x 300 points (2 pixels
// per point), as its view draws it on every display refresh: the avatar's
// frame, the fitting and every layer, with and without a saying (the
// impression's offscreen blur and threshold). Goal: well inside a 60 Hz
// frame (16.7 ms).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>

#include "KestrinCharacterView/KestrinCharacter.h"

namespace {

QApplication& gui() {
  static int argc = 1;
  static char name[] = "bench_character_view";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication app(argc, argv);
  return app;
}

void paintedFrame(benchmark::State& state, std::optional<std::string> says) {
  gui();
  kestrin::KestrinCharacter entry;
  entry.says = std::move(says);
  kestrin::ui::KestrinCharacter view(entry, nullptr);
  double now = 1000;
  view.advance(now);
  for (auto _ : state) {
    // Cycle through the whole impression so every phase is measured.
    now += 1000.0 / 60;
    view.advance(now);
    QImage frame = view.render(QSize(300, 300), 2);
    benchmark::DoNotOptimize(frame.constBits());
  }
  state.SetLabel(view.impressionShown() ? "with impression" : "no impression");
}

void BM_CharacterFrame(benchmark::State& state) { paintedFrame(state, std::nullopt); }
void BM_CharacterFrameSaying(benchmark::State& state) { paintedFrame(state, "zzz"); }

BENCHMARK(BM_CharacterFrame)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_CharacterFrameSaying)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
