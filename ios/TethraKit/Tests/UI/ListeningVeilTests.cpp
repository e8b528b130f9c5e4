#include <gtest/gtest.h>

#include <QFontInfo>

#include <QPainter>

#include "CorvaneQtBase/OffscreenFixture.h"
#include <QFontMetricsF>

#include "TethraKitUI/KitStyle.h"
#include "TethraKitUI/ListeningVeil.h"

namespace tethra::ui {
namespace {

QImage glowAt(float level, double shownFor = 0) {
  QImage img(400, 300, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::black);
  QPainter p(&img);
  SiriGlow{level}.paint(p, QRectF(0, 0, 400, 300), shownFor);
  return img;
}

TEST(SiriGlow, RisesFromTheBottomAndSwellsWithTheLevel) {
  const QImage quiet = glowAt(0), loud = glowAt(1);
  // Level 0: the centre glow reaches 34 % of the height above its centre 5 % under the edge.
  EXPECT_GT(quiet.pixelColor(200, 295).blue(), 60);
  EXPECT_EQ(quiet.pixelColor(200, 180).blue(), 0);
  EXPECT_EQ(quiet.pixelColor(200, 20), QColor(Qt::black));
  // Level 1 reaches 66 %.
  EXPECT_GT(loud.pixelColor(200, 180).blue(), 20);
  EXPECT_GT(loud.pixelColor(200, 295).blue(), quiet.pixelColor(200, 295).blue());
  EXPECT_EQ(loud.pixelColor(200, 20), QColor(Qt::black));
}

TEST(SiriGlow, ItsLevelIsNotClampedAndItDriftsAndBreathes) {
  EXPECT_GT(glowAt(2).pixelColor(200, 120).blue(), glowAt(1).pixelColor(200, 120).blue());
  SiriGlow g;
  EXPECT_EQ(g.opacity(0), 0.75);
  EXPECT_NEAR(g.opacity(1.6), 1, 1e-9);
  EXPECT_NEAR(g.opacity(3.2), 0.75, 1e-9);
  EXPECT_NEAR(g.drift(2.6), 1, 1e-9);
  EXPECT_NEAR(g.drift(5.2), 0, 1e-9);
  // The sky glow crosses from the right to the left.
  EXPECT_GT(glowAt(0, 0).pixelColor(290, 296).green(), glowAt(0, 2.6).pixelColor(290, 296).green());
}

TEST(ListeningWords, ShowsTheHintTheWaitOrTheWords) {
  const struct {
    const char* text;
    bool cancelling;
    const char* line;
    bool dimmed;
  } cases[] = {{"", false, "Listening\u2026", true},
               {"open my mail", false, "open my mail", false},
               {"open my mail", true, "Release to cancel", true},
               {"", true, "Release to cancel", true}};
  for (const auto& c : cases) {
    ListeningWords w{QString::fromUtf8(c.text), c.cancelling};
    EXPECT_EQ(w.line(), QString::fromUtf8(c.line));
    EXPECT_EQ(w.color().alpha() < 255, c.dimmed) << c.line;
  }
}

TEST(ListeningWords, AreSetInTheRoundedFace) {
  corvane::qttest::application();
  const QFontInfo info(ListeningWords::font());
  EXPECT_EQ(info.family(), "Quicksand");
  EXPECT_EQ(ListeningWords::font().pixelSize(), 26);
  EXPECT_EQ(ListeningWords::font().weight(), QFont::DemiBold);
}

TEST(ListeningWords, SitAboveTheInsetAndStopAtFiveLines) {
  corvane::qttest::application();
  auto inked = [](const QImage& img) {
    int top = img.height(), bottom = -1;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (qAlpha(img.pixel(x, y)) > 0) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    return std::pair{top, bottom};
  };
  auto render = [](const QString& text) {
    QImage img(420, 600, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    ListeningWords{text, false, 104}.paint(p, QRectF(0, 0, 420, 600));
    return img;
  };
  const auto [top1, bottom1] = inked(render("hello"));
  EXPECT_LE(bottom1, 600 - 104);
  EXPECT_GT(bottom1, 600 - 104 - 40);
  QString longText;
  for (int i = 0; i < 60; ++i) longText += "word ";
  const auto [top5, bottom5] = inked(render(longText));
  // Five lines tall, no more: the ink starts within the fifth line above the inset.
  const double lineHeight = QFontMetricsF(ListeningWords::font()).lineSpacing();
  EXPECT_GE(top5, 600 - 104 - 5 * lineHeight);
  EXPECT_LT(top5, 600 - 104 - 4 * lineHeight);
  EXPECT_LT(top1, 600 - 104);
}

TEST(ListeningWords, NewWordsTakeOverFromTheOldOnesInAFifthOfASecond) {
  using namespace std::chrono_literals;
  const auto t0 = corvane::HostClock::time_point{} + 10s;
  WordsChange w;
  w.reset("open");
  EXPECT_EQ(w.progress(t0), 1) << "a hold's first words show at once";
  w.show("open", t0);
  EXPECT_FALSE(w.isAnimating(t0)) << "the same words again change nothing";

  w.show("open my mail", t0);
  EXPECT_EQ(w.from(), "open");
  EXPECT_EQ(w.text(), "open my mail");
  EXPECT_EQ(w.progress(t0), 0);
  // An ease-out: more than half way at half the time, done at 0.2 s.
  EXPECT_GT(w.progress(t0 + 100ms), 0.5);
  EXPECT_LT(w.progress(t0 + 100ms), 1);
  EXPECT_TRUE(w.isAnimating(t0 + 150ms));
  EXPECT_EQ(w.progress(t0 + 200ms), 1);
  EXPECT_FALSE(w.isAnimating(t0 + 200ms));
}

TEST(ListeningWords, TheOldLineFadesAsTheNewOneComesIn) {
  corvane::qttest::application();
  const QRectF frame(0, 0, 420, 300);
  auto render = [&](auto&& draw) {
    QImage img(420, 300, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    draw(p);
    return img;
  };
  const QImage before = render([&](QPainter& p) { ListeningWords{"open", false}.paint(p, frame); });
  const QImage after = render([&](QPainter& p) { ListeningWords{"close it", false}.paint(p, frame); });
  auto changing = [&](double progress, bool cancelling = false) {
    return render(
        [&](QPainter& p) { ListeningWords{"close it", cancelling}.paint(p, frame, "open", progress); });
  };
  EXPECT_EQ(changing(0), before);
  EXPECT_EQ(changing(1), after);
  const QImage half = changing(0.5);
  EXPECT_NE(half, before);
  EXPECT_NE(half, after);
  // Ink of both lines, each fainter than it is alone.
  int fainter = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 420; ++x)
      if (qAlpha(before.pixel(x, y)) > 200 && qAlpha(after.pixel(x, y)) == 0)
        fainter += qAlpha(half.pixel(x, y)) > 0 && qAlpha(half.pixel(x, y)) < 200;
  EXPECT_GT(fainter, 0);
  // Under the cancel hint both are the same line: it stays as it is.
  EXPECT_EQ(changing(0.5, true), render([&](QPainter& p) { ListeningWords{"close it", true}.paint(p, frame); }));
}

// The words come and go with their card by the blur-replace: blurred, faded and
// shrunk about their middle when hidden, growing back out of the blur as they enter.
TEST(ListeningWords, ComeAndGoOutOfABlur) {
  struct Case {
    double shown, blur, scale, opacity;
  } cases[] = {
      {0, 8, 0.8, 0}, {0.5, 4, 0.9, 0.5}, {1, 0, 1, 1}, {-0.5, 8, 0.8, 0}, {1.4, 0, 1, 1},
  };
  for (const auto& c : cases) {
    const auto r = ListeningWords::replace(c.shown);
    EXPECT_NEAR(r.blur, c.blur, 1e-9) << c.shown;
    EXPECT_NEAR(r.scale, c.scale, 1e-9) << c.shown;
    EXPECT_NEAR(r.opacity, c.opacity, 1e-9) << c.shown;
  }

  corvane::qttest::application();
  const QRectF frame(0, 0, 420, 300);
  const ListeningWords words{"open my mail and find the invoice", false};
  auto render = [&](double shown) {
    QImage img(420, 300, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    words.paint(p, frame, words.text, 1, shown);
    return img;
  };
  struct Ink {
    int peak = 0, left = 420, right = -1;
  };
  auto ink = [](const QImage& img) {
    Ink k;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const int a = qAlpha(img.pixel(x, y));
        k.peak = std::max(k.peak, a);
        if (a > 40) k.left = std::min(k.left, x), k.right = std::max(k.right, x);
      }
    return k;
  };
  QImage plain(420, 300, QImage::Format_ARGB32_Premultiplied);
  plain.fill(Qt::transparent);
  {
    QPainter p(&plain);
    words.paint(p, frame);
  }
  const QImage standing = render(1);
  EXPECT_EQ(standing, plain) << "standing, the words are drawn as they are";
  const Ink whole = ink(standing), half = ink(render(0.5));
  EXPECT_EQ(whole.peak, 255);
  // Half way: at half opacity and blurred, so fainter than half the crisp ink.
  EXPECT_LT(half.peak, 110);
  EXPECT_GT(half.peak, 20);
  // Shrunk about their middle: narrower, on the same centre.
  EXPECT_LT(half.right - half.left, (whole.right - whole.left) - 10);
  EXPECT_NEAR((half.left + half.right) / 2.0, (whole.left + whole.right) / 2.0, 2);
  EXPECT_TRUE(render(0.5).save(QString::fromStdString(testing::TempDir() + "listening-words-half.png")));
  // Gone, nothing is drawn.
  EXPECT_EQ(ink(render(0)).peak, 0);
}

}  // namespace
}  // namespace tethra::ui
