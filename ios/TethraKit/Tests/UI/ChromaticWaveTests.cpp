#include <gtest/gtest.h>

#include <QPainter>

#include "CorvaneQtBase/OffscreenFixture.h"
#include "TethraKitUI/ChromaticWave.h"
#include "TethraKitUI/KitStyle.h"

namespace tethra::ui {
namespace {

using namespace std::chrono_literals;

KitImage blackStillWithLine(int w, int h, int lineX) {
  auto img = std::make_shared<DecodedImage>();
  img->width = w;
  img->height = h;
  img->rgba.assign(static_cast<size_t>(w) * h * 4, 0);
  for (int y = 0; y < h; ++y) {
    uint8_t* px = img->rgba.data() + (static_cast<size_t>(y) * w + lineX) * 4;
    px[0] = px[1] = px[2] = 255;
  }
  for (size_t i = 3; i < img->rgba.size(); i += 4) img->rgba[i] = 255;
  return img;
}

TEST(ChromaticWave, ProgressAndTheFadeOverTheLastThirtyFivePercent) {
  const corvane::HostClock::time_point t0{std::chrono::seconds(100)};
  const WaveStart s{{0, 0}, t0, blackStillWithLine(4, 4, 1), 2.0};
  EXPECT_EQ(ChromaticWave::progress(s, t0 - 1s), 0);
  EXPECT_DOUBLE_EQ(ChromaticWave::progress(s, t0 + 1s), 0.5);
  EXPECT_EQ(ChromaticWave::progress(s, t0 + 9s), 1);
  const struct {
    double progress, opacity;
  } cases[] = {{0, 1}, {0.5, 1}, {0.65, 1}, {0.825, 0.5}, {1, 0}, {1.5, 0}};
  for (const auto& c : cases) EXPECT_NEAR(ChromaticWave::opacity(c.progress), c.opacity, 1e-12) << c.progress;
}

TEST(ChromaticWave, StartsAreEqualByInstantAndPointOnly) {
  const corvane::HostClock::time_point t0{std::chrono::seconds(5)};
  const WaveStart a{{10, 20}, t0, blackStillWithLine(4, 4, 1), 1.7};
  const WaveStart b{{10, 20}, t0, blackStillWithLine(8, 8, 2), 3};
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a == (WaveStart{{11, 20}, t0, a.snapshot, 1.7}));
  EXPECT_FALSE(a == (WaveStart{{10, 20}, t0 + 1ms, a.snapshot, 1.7}));
}

TEST(ChromaticWave, ALineInTheStillMovesAtMostEightyPoints) {
  const int w = 600, h = 200, lineX = 300;
  const KitImage still = blackStillWithLine(w, h, lineX);
  const QImage in = wrap(still);
  bool moved = false;
  for (double progress : {0.05, 0.15, 0.3, 0.5, 0.8}) {
    for (double scale : {1.0, 2.0}) {
      const QImage out = rodaziWave::apply(in, QPointF(lineX / scale - 40, 100 / scale), progress, scale);
      ASSERT_EQ(out.size(), in.size());
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const QRgb p = out.pixel(x, y);
          if ((p & 0xffffff) == 0) continue;
          EXPECT_LE(std::abs(x - lineX), 80 * scale) << progress << " at " << x << "," << y;
          if (x != lineX) moved = true;
        }
    }
  }
  EXPECT_TRUE(moved);  // the wave did move the line somewhere
  // Colours split: somewhere a channel moved without the others.
  const QImage split = rodaziWave::apply(in, QPointF(260, 100), 0.15);
  bool coloured = false;
  for (int y = 0; y < h && !coloured; ++y)
    for (int x = 0; x < w; ++x) {
      const QColor c = split.pixelColor(x, y);
      if (c.red() != c.blue()) coloured = true;
    }
  EXPECT_TRUE(coloured);
}

TEST(ChromaticWave, TheViewGetsTheOriginInItsOwnPointsAndFadesOut) {
  corvane::qttest::application();
  const corvane::HostClock::time_point t0{std::chrono::seconds(50)};
  const WaveStart s{{1340, 100}, t0, blackStillWithLine(200, 200, 100), 1.0};
  WaveFrames frames(s);
  auto frame = [&](corvane::HostClock::time_point now, QPointF frameOrigin) {
    QImage img(200, 200, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    frames.draw(p, QSizeF(200, 200), frameOrigin, now);
    return img;
  };
  // A view at x 1200 of its window: the origin is 140 points into it, just as a view at 0 with origin 140.
  const WaveStart local{{140, 100}, t0, s.snapshot, 1.0};
  QImage atZero(200, 200, QImage::Format_ARGB32_Premultiplied);
  atZero.fill(Qt::transparent);
  {
    QPainter p(&atZero);
    WaveFrames(local).draw(p, QSizeF(200, 200), QPointF(0, 0), t0 + 300ms);
  }
  EXPECT_EQ(frame(t0 + 300ms, QPointF(1200, 0)), atZero);
  // Before its start the wave shows the still itself, though an earlier frame rippled it.
  const QImage before = frame(t0 - 1s, QPointF(1200, 0));
  EXPECT_EQ(before.convertToFormat(QImage::Format_RGB32), wrap(s.snapshot).convertToFormat(QImage::Format_RGB32));
  EXPECT_EQ(frame(t0 + 1s, QPointF(1200, 0)).pixelColor(10, 10).alpha(), 0);           // gone at the end
  EXPECT_NEAR(frame(t0 + 825ms, QPointF(1200, 0)).pixelColor(10, 10).alpha(), 128, 2);
}

TEST(WaveMotion, PreparesItsTablesOnce) {
  WaveMotion::prepareShader();
  EXPECT_TRUE(WaveMotion::shaderReady());
  WaveMotion::prepareShader();  // returns at once
  EXPECT_TRUE(WaveMotion::shaderReady());
}

}  // namespace
}  // namespace tethra::ui
