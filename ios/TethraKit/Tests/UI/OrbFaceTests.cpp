#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <QPainter>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneQtBase/OffscreenFixture.h"
#include "TethraKitUI/OrbFace.h"
#include "TethraKitUI/OrbView.h"

namespace tethra::ui {
namespace {

constexpr double orbSide = 192;
constexpr double R = orbSide / 2;

QColor at(const QImage& img, double x, double y) {
  return QColor::fromRgba(img.pixel(static_cast<int>(x), static_cast<int>(y)));
}

bool nearWhite(const QColor& c) { return c.red() > 215 && c.green() > 215 && c.blue() > 215; }

OrbFace restingFace(double t) {
  OrbFace f;
  f.side = orbSide;
  f.time = t;
  return f;
}

TEST(OrbFace, AtRestTheCentreIsBlueTheCornersClearAndTheEyesWhite) {
  corvane::qttest::application();
  for (double t : {0.0, 12.5, 800000000.0}) {
    SCOPED_TRACE(t);
    const QImage img = restingFace(t).stack(1);
    ASSERT_EQ(img.width(), 192);
    const QColor centre = at(img, R, R + 0.25 * R);  // below the eyes, inside the smoke
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_GT(centre.blue(), centre.red() + 60);
    EXPECT_GT(centre.blue(), 150);
    for (auto [x, y] : {std::pair{1.0, 1.0}, {190.0, 1.0}, {1.0, 190.0}, {190.0, 190.0}})
      EXPECT_EQ(at(img, x, y).alpha(), 0) << x << "," << y;
    // The eyes sit at (±0.2846 R, −0.0811 R) from the centre.
    EXPECT_TRUE(nearWhite(at(img, R - 0.2846 * R, R - 0.0811 * R))) << at(img, R - 0.2846 * R, R - 0.0811 * R).name().toStdString();
    EXPECT_TRUE(nearWhite(at(img, R + 0.2846 * R, R - 0.0811 * R)));
    EXPECT_FALSE(nearWhite(at(img, R, R - 0.0811 * R)));  // between them
  }
}

TEST(OrbFace, ListeningShowsTheBarsAndNoEyesEvenWhileSpeaking) {
  corvane::qttest::application();
  for (bool speaking : {false, true}) {
    OrbFace f = restingFace(3);
    f.listening = true;
    f.speaking = speaking;
    f.level = 0.6;
    const QImage img = f.stack(1);
    EXPECT_TRUE(nearWhite(at(img, R, R)));  // the middle bar
    EXPECT_FALSE(nearWhite(at(img, R - 0.2846 * R, R - 0.15 * R)));
    EXPECT_FALSE(nearWhite(at(img, R, R + 0.379 * R + 0.5)));  // no mouth
  }
}

TEST(OrbFace, SpeakingOpensAMouthUnderTheEyes) {
  corvane::qttest::application();
  OrbFace f = restingFace(0);
  f.speaking = true;
  f.level = 1;
  EXPECT_TRUE(nearWhite(at(f.stack(1), R, R + 0.379 * R)));
  f.speaking = false;
  EXPECT_FALSE(nearWhite(at(f.stack(1), R, R + 0.379 * R)));
}

TEST(OrbFace, TheVoiceSwellsTheBreathingAndTheGlowUpToItsClamp) {
  OrbFace f = restingFace(0);
  EXPECT_DOUBLE_EQ(f.breathing(), 1);
  EXPECT_DOUBLE_EQ(f.glowOpacity(), 0.5);
  EXPECT_DOUBLE_EQ(f.glowRadius(), orbSide * 0.15);
  f.listening = true;
  f.level = 3;  // above 1 behaves as 1
  EXPECT_DOUBLE_EQ(f.breathing(), 1.08);
  EXPECT_DOUBLE_EQ(f.glowOpacity(), 0.7);
  EXPECT_DOUBLE_EQ(f.glowRadius(), orbSide * 0.23);
  f.level = -1;  // below 0 as 0
  EXPECT_DOUBLE_EQ(f.breathing(), 1);
}

TEST(OrbFace, ASmallOrbStillDrawsItsEdge) {
  corvane::qttest::application();
  OrbFace f = restingFace(0);
  f.side = 8;
  const QImage img = f.stack(4);
  EXPECT_GT(at(img, 16, 0.5).alpha(), 0);  // the top of the rim
}

// The ribbons' start angle grows with the time since 2001: today it is some
// 3e8 radians, and the arc must still lie on its circle, the same arc as the
// start within one turn gives.
TEST(OrbFace, ARibbonsArcStaysOnItsCircleAtTodaysAngles) {
  const QRectF box(10, 10, 48, 48);
  for (const double start : {1.3, 3.08e8 + 0.7, -2.5e9}) {
    SCOPED_TRACE(start);
    const QPainterPath arc = OrbFace::ribbonArc(box, start, 1.2);
    EXPECT_TRUE(box.adjusted(-1, -1, 1, 1).contains(arc.controlPointRect())) << arc.controlPointRect().width();
    const QPainterPath within = OrbFace::ribbonArc(box, std::remainder(start, 2 * std::numbers::pi), 1.2);
    ASSERT_EQ(arc.elementCount(), within.elementCount());
    for (int i = 0; i < arc.elementCount(); ++i) {
      EXPECT_NEAR(arc.elementAt(i).x, within.elementAt(i).x, 1e-3);
      EXPECT_NEAR(arc.elementAt(i).y, within.elementAt(i).y, 1e-3);
    }
  }
}

// A face's changes ease from one frame to the next: the bars and the eyes
// trade places on the face's morph (the listening shade with them), the mouth
// comes in on it too, the voice's level follows on 0.1 s and a new
// expression's look bounces in on its spring, which passes its end.
TEST(OrbEasing, ChangesOfTheFaceEaseOnTheirSprings) {
  corvane::qttest::application();
  using namespace std::chrono_literals;
  const corvane::HostClock::time_point t0{};
  OrbEasing easing;
  OrbFace f = restingFace(3);
  OrbFace shown = easing.eased(f, t0);
  EXPECT_EQ(shown.barsShown, 0);
  EXPECT_FALSE(easing.isAnimating(t0)) << "the first frame shows as it is";

  // Listening at a loud level: part of the way, the eyes still show as the bars come in.
  f.listening = true;
  f.level = 0.8;
  easing.eased(f, t0);
  shown = easing.eased(f, t0 + 60ms);
  ASSERT_TRUE(shown.barsShown);
  EXPECT_GT(*shown.barsShown, 0.05);
  EXPECT_LT(*shown.barsShown, 0.9);
  EXPECT_GT(shown.level, 0.05);
  EXPECT_LT(shown.level, 0.8) << "the level eases up";
  EXPECT_NEAR(easing.eased(f, t0 + 100ms).level, 0.8, 1e-9) << "within a tenth of a second";
  const QImage midway = shown.stack(1);
  OrbFace eyes = restingFace(3), bars = f;
  bars.level = shown.level;
  const QImage eyesOnly = eyes.stack(1), barsOnly = bars.stack(1);
  const QPointF leftEye(R - 0.2846 * R, R - 0.0811 * R);
  const int eyeLight = at(midway, leftEye.x(), leftEye.y()).lightness();
  EXPECT_LT(eyeLight, at(eyesOnly, leftEye.x(), leftEye.y()).lightness() - 10) << "the eyes fade";
  EXPECT_GT(eyeLight, at(barsOnly, leftEye.x(), leftEye.y()).lightness() + 10) << "but still show";
  EXPECT_TRUE(easing.isAnimating(t0 + 60ms));
  shown = easing.eased(f, t0 + 2s);
  EXPECT_FALSE(easing.isAnimating(t0 + 2s));
  EXPECT_EQ(shown.barsShown, 1);
  EXPECT_EQ(shown.stack(1), f.stack(1)) << "settled, the face is the listening one";

  // Speaking after listening: the mouth comes in as the bars go.
  f.listening = false;
  f.speaking = true;
  easing.eased(f, t0 + 3s);
  shown = easing.eased(f, t0 + 3s + 60ms);
  EXPECT_GT(*shown.mouthShown, 0.05);
  EXPECT_LT(*shown.mouthShown, 0.9);
  EXPECT_GT(*shown.barsShown, 0.1);

  // A new expression's look bounces past its end and settles on it.
  f.speaking = false;
  f.expression = OrbExpression::neutral;
  easing.eased(f, t0 + 5s);
  f.expression = OrbExpression::happy;
  double most = 0;
  for (int ms = 0; ms <= 1000; ms += 10) most = std::max(most, easing.eased(f, t0 + 5s + std::chrono::milliseconds(ms)).look->happy);
  EXPECT_GT(most, 1.02) << "the bounce overshoots";
  EXPECT_EQ(*easing.eased(f, t0 + 7s).look, OrbExpression::look(OrbExpression::happy));

  // A paused orb takes every change at once.
  f.listening = true;
  EXPECT_EQ(easing.eased(f, t0 + 8s, false).barsShown, 1);
}

TEST(RodaziOrb, TheActivityPicksTheEyesAndReduceMotionStopsTime) {
  RodaziOrb orb;
  orb.side = 100;
  const OrbGaze gaze = OrbGaze::resting();
  orb.activity = OrbActivity::asleep;
  OrbFace f = orb.face(5, {0, 0}, gaze);
  EXPECT_EQ(f.eyes.x, 0);
  EXPECT_EQ(f.eyes.y, 0.35);
  EXPECT_EQ(f.openness, 1);
  orb.activity = OrbActivity::thinking;
  f = orb.face(0, {0, 0}, gaze);
  EXPECT_DOUBLE_EQ(f.eyes.x, -0.45);
  EXPECT_DOUBLE_EQ(f.eyes.y, -0.55);
  orb.activity = OrbActivity::speaking;
  EXPECT_TRUE(orb.face(0, {0, 0}, gaze).speaking);
  orb.reduceMotion = true;
  f = orb.face(1234.5, {0, 0}, gaze);
  EXPECT_EQ(f.time, 0);
  EXPECT_EQ(f.openness, 1);
}

TEST(RodaziOrb, AShakeWobblesForTwoPointSixSecondsAndNotBeforeItsStamp) {
  RodaziOrb orb;
  OrbGaze gaze;
  gaze.shakenAt = 100;
  EXPECT_EQ(orb.face(99, {0, 0}, gaze).wobble, 0);
  EXPECT_NEAR(orb.face(100.1, {0, 0}, gaze).wobble, 12 * (1 - 0.1 / 2.6) * std::sin(1.4), 1e-9);
  EXPECT_EQ(orb.face(102.7, {0, 0}, gaze).wobble, 0);
  orb.reduceMotion = true;
  EXPECT_EQ(orb.face(100.1, {0, 0}, gaze).wobble, 0);
}

TEST(RodaziOrb, WakingStampsTheTimeButTheFirstActivityDoesNot) {
  RodaziOrb orb;
  orb.setActivity(OrbActivity::thinking, 10);
  EXPECT_FALSE(orb.wokeAt);
  orb.setActivity(OrbActivity::asleep, 11);
  orb.setActivity(OrbActivity::idle, 12);
  EXPECT_EQ(orb.wokeAt, 12);
}

struct OrbViewClock : ::testing::Test {
  void SetUp() override {
    corvane::qttest::application();
    corvane::HostClock::useVirtualTime();
  }
  void TearDown() override { corvane::HostClock::useRealTime(); }
};

TEST_F(OrbViewClock, APausedOrbHoldsNoLinkAndStaysTheSame) {
  boost::asio::io_context ctx;
  auto link = corvane::QtDisplayLink::make(ctx.get_executor());
  TouchGaze gaze;
  RodaziOrb orb;
  orb.side = 96;
  OrbView view(orb, link, gaze);
  view.show();
  EXPECT_TRUE(view.holdsLink());
  const QImage moving = corvane::qttest::grab(view);
  corvane::HostClock::advanceBy(std::chrono::milliseconds(700));
  EXPECT_NE(corvane::qttest::grab(view), moving);  // the smoke turns with time

  view.setPaused(true);
  EXPECT_FALSE(view.holdsLink());
  EXPECT_FALSE(link->ticking());
  const QImage still = corvane::qttest::grab(view);
  corvane::HostClock::advanceBy(std::chrono::seconds(3));
  EXPECT_EQ(corvane::qttest::grab(view), still);

  view.setPaused(false);
  EXPECT_TRUE(link->ticking());
  view.hide();
  EXPECT_FALSE(link->ticking());
}

// The orb sits in a frame of glass: where the breathing face is at its
// smallest, the glass shows between it and the frame's edge.
TEST_F(OrbViewClock, TheOrbSitsInAFrameOfGlass) {
  // At 1.7 t = 3π/2 (and whole turns after it) the face breathes at its smallest, 0.975.
  const double t = (1.5 * std::numbers::pi + 2 * std::numbers::pi * 100000) / 1.7;
  corvane::HostClock::useVirtualTime(corvane::HostClock::time_point{}, corvane::fromReferenceSeconds(t));
  boost::asio::io_context ctx;
  auto link = corvane::QtDisplayLink::make(ctx.get_executor());
  TouchGaze gaze;
  RodaziOrb orb;
  orb.side = 96;
  OrbView view(orb, link, gaze);  // 24 points of bleed: the frame is a circle of 48 about (72, 72)
  view.show();
  const QImage img = corvane::qttest::grab(view);
  // Between the face's edge (46.8 from the centre) and the frame's (48): the glass, under the glow.
  const QColor glass = img.pixelColor(72, 72 + 47);
  EXPECT_GT(glass.alpha(), 160);
  EXPECT_LT(img.pixelColor(72, 72 + 50).alpha(), glass.alpha() - 40) << "beyond the frame, the glow alone";
}

// The gaze is fed in window points, so the orb measures its centre there too:
// a window moved across the screen does not turn the eyes away from a pointer
// that stays put over the window.
TEST_F(OrbViewClock, TheOrbComparesTheGazeInItsWindowsPoints) {
  boost::asio::io_context ctx;
  auto link = corvane::QtDisplayLink::make(ctx.get_executor());
  TouchGaze gaze;
  QWidget window;
  window.setGeometry(300, 200, 400, 300);
  RodaziOrb orb;
  orb.side = 96;
  OrbView view(orb, link, gaze, 24, &window);
  view.move(10, 20);
  window.show();
  corvane::qttest::settle();
  const MotionPoint c = view.centre();
  EXPECT_DOUBLE_EQ(c.x, 10 + 72);
  EXPECT_DOUBLE_EQ(c.y, 20 + 72);
  // A pointer resting to the orb's right, in the window, draws an idle orb's eyes to the right.
  const double t = 1000;
  gaze.look({c.x + 150, c.y}, false, t);
  EXPECT_GT(orb.face(t, view.centre(), gaze.gaze()).eyes.x, 0.2);
}

TEST_F(OrbViewClock, TheOrbRedrawsFromTheDisplayLinkOnly) {
  boost::asio::io_context ctx;
  corvane::VirtualTimeDriver driver(ctx);
  auto link = corvane::QtDisplayLink::make(ctx.get_executor());
  TouchGaze gaze;
  OrbView view(RodaziOrb{}, link, gaze);
  view.show();
  corvane::qttest::settle();
  const int before = view.frames();
  driver.runFor(std::chrono::milliseconds(100));
  corvane::qttest::settle();
  // Qt folds the updates asked for between two paints; at least one came of the ticks.
  EXPECT_GT(view.frames(), before);
  EXPECT_GE(link->ticks(), 5u);
}

}  // namespace
}  // namespace tethra::ui
