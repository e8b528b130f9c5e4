// The streaming reply's glyph fade: one frame of a 2,000-glyph reply with the
// fade window mid-text (revealed lines and runs in one call each, the window
// glyph by glyph, nothing past the head) against drawing the same
// QTextLayout plainly (the target: at most 1.5x), each with the clearing of
// the frame measured apart. Also laying the reply out
// with its glyph runs, which happens when its text changes, not per frame.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <string>

#include "TethraKitUI/GlyphFadeRenderer.h"
#include "TethraKitUI/KitStyle.h"

namespace {

QGuiApplication& gui() {
  static int argc = 1;
  static char name[] = "bench_reply_fade";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QGuiApplication app(argc, argv);
  return app;
}

QString replyText() {
  const std::string sentence =
      "Rodazi opened the invoice in Preview and found the total, the due date and the sender's address. ";
  std::string text;
  while (text.size() < 2300) text += sentence;
  return QString::fromStdString(text);
}

struct Fixture {
  QString text = replyText();
  tethra::ui::FadeLayout layout{text, tethra::ui::font(tethra::ui::TextStyle::body), 340};
  QImage target{360 * 2, int(layout.size().height() * 2) + 8, QImage::Format_ARGB32_Premultiplied};
};

Fixture& fixture() {
  gui();
  static Fixture f;
  return f;
}

// The frame's clearing alone, the floor under the three drawings.
void BM_ClearOnly(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    f.target.fill(Qt::transparent);
    benchmark::DoNotOptimize(f.target.constBits());
  }
}

void BM_PlainLayout(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    f.target.fill(Qt::transparent);
    QPainter p(&f.target);
    p.scale(2, 2);
    p.setPen(Qt::white);
    f.layout.layout().draw(&p, QPointF(0, 0));
    p.end();
    benchmark::DoNotOptimize(f.target.constBits());
  }
  state.counters["glyphs"] = double(f.layout.glyphs());
}

void BM_FadeMidText(benchmark::State& state) {
  auto& f = fixture();
  const auto total = int64_t(f.text.size());
  tethra::ui::GlyphFadeRenderer::Drawn drawn;
  for (auto _ : state) {
    f.target.fill(Qt::transparent);
    QPainter p(&f.target);
    p.scale(2, 2);
    p.setPen(Qt::white);
    drawn = tethra::ui::GlyphFadeRenderer{double(total) / 2, total}.draw(p, f.layout, QPointF(0, 0));
    p.end();
    benchmark::DoNotOptimize(f.target.constBits());
  }
  state.counters["lines"] = drawn.lines;
  state.counters["runs"] = drawn.runs;
  state.counters["single"] = drawn.glyphs;
}

// The whole text revealed but the window still on its last glyphs: the worst case of the fade path.
void BM_FadeAtTheEnd(benchmark::State& state) {
  auto& f = fixture();
  const auto total = int64_t(f.text.size());
  const double n = double(f.layout.glyphs());
  for (auto _ : state) {
    f.target.fill(Qt::transparent);
    QPainter p(&f.target);
    p.scale(2, 2);
    p.setPen(Qt::white);
    tethra::ui::GlyphFadeRenderer{(n + 5) / (n + 10) * double(total), total}.draw(p, f.layout, QPointF(0, 0));
    p.end();
    benchmark::DoNotOptimize(f.target.constBits());
  }
}

void BM_LayOut(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    tethra::ui::FadeLayout layout(f.text, tethra::ui::font(tethra::ui::TextStyle::body), 340);
    benchmark::DoNotOptimize(layout.glyphs());
  }
}

}  // namespace

BENCHMARK(BM_ClearOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FadeMidText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FadeAtTheEnd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayOut)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
