#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KestrinCharacter/CharacterEngine/Avatar.h"
#include "KestrinCharacter/CharacterEngine/Registry.h"

namespace kestrin {
namespace {

CharacterSpec avatarSpec(std::string id = "kestrin", std::optional<GlideSpec> glide = std::nullopt) {
  return CharacterSpec(std::move(id), "Kestrin", "circle", std::nullopt, "#4a90d9", "plain", 100,
                       EyeLayout{18, 26, 56, -8, 0, 0}, std::nullopt, glide);
}

BlinkSpec noBlink() { return BlinkSpec{false, 0, 0, 0, 0, false}; }

MotionSpec motionOf(std::vector<Step> steps, BlinkSpec blink = noBlink()) {
  return MotionSpec("test", "Test", "none", "none", std::move(steps), blink);
}

CharacterConfig avatarConfig() {
  CharacterConfig c;
  c.speed = 1;
  c.motionAmount = 1;
  c.blink = true;
  c.blinkRate = 1;
  return c;
}

// Runs one frame's playback the way the frame computation orders it.
struct Played {
  int ticks = 0;
  double e = 0;
  Openness open;
};
Played frameAt(Avatar& a, double now, const CharacterConfig& config) {
  Played p;
  p.ticks = advanceClock(a, now, config.speed);
  p.e = advanceSteps(a, config);
  p.open = advanceBlink(a, config);
  advanceAmbient(a, config);
  rampHop(a, p.ticks);
  rampGlide(a, config, p.ticks);
  advanceFlush(a, config, p.ticks);
  return p;
}

TEST(CharacterGeometryTest, MeridianCountsAndKeys) {
  struct Case {
    bool dense;
    double detail;
    int meridians;
  };
  for (Case c : {Case{true, 3, 36}, Case{false, 3, 30}, Case{true, 2.5, 30}, Case{false, 0.25, 3}}) {
    auto g = getGeometry(avatarSpec("meridian-case"), c.dense, c.detail);
    EXPECT_EQ(g->meridians.size(), static_cast<std::size_t>(c.meridians)) << c.dense << " " << c.detail;
    EXPECT_EQ(g->loopsFull.size(), g->rings.size() + g->meridians.size());
    EXPECT_EQ(g->rimTab.size(), 360u);
    EXPECT_DOUBLE_EQ(g->depth, 102);
  }
  EXPECT_EQ(geometryKey(avatarSpec(), true, 3), "kestrin|d|3.0");
  EXPECT_EQ(geometryKey(avatarSpec(), true, 3.5), "kestrin|d|3.5");
  EXPECT_EQ(geometryKey(avatarSpec(), false, 0.25), "kestrin|l|0.25");
  EXPECT_EQ(geometryKey(avatarSpec(), true, 0.1), "kestrin|d|0.1");
}

TEST(CharacterGeometryTest, OneGeometryPerSpecIdShared) {
  auto a = createAvatar(avatarSpec("shared-one"), MOTIONS().front(), true, 4.3, 3);
  auto b = createAvatar(avatarSpec("shared-one"), MOTIONS().front(), true, 1.0, 3);
  EXPECT_EQ(a->geom.get(), b->geom.get());
  auto c = createAvatar(avatarSpec("shared-one"), MOTIONS().front(), true, 1.0, 3.5);
  EXPECT_NE(a->geom.get(), c->geom.get());
}

TEST(CharacterGeometryTest, DetailThatIsNotANumberNeverReachesTheCache) {
  const std::size_t before = geometryCacheSize();
  auto g = getGeometry(avatarSpec("nan-detail"), true, 3);
  const std::size_t withOne = geometryCacheSize();
  EXPECT_EQ(withOne, before + 1);
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(), 0.0, -2.0}) {
    EXPECT_EQ(getGeometry(avatarSpec("nan-detail"), true, bad).get(), g.get()) << bad;
    EXPECT_EQ(geometryKey(avatarSpec("nan-detail"), true, bad), "nan-detail|d|3.0");
    EXPECT_EQ(slabRings(bad).size(), 7u);
  }
  EXPECT_EQ(geometryCacheSize(), withOne);
  auto a = createAvatar(avatarSpec("nan-detail"), MOTIONS().front(), true, 4.3,
                        std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(a->detail, DEFAULT_DETAIL);
  EXPECT_EQ(a->geom.get(), g.get());
}

TEST(CharacterGeometryTest, SlabProfiles) {
  for (auto [d, n] : {std::pair{1.0, 7u}, {2.0, 7u}, {3.0, 7u}, {4.0, 9u}}) EXPECT_EQ(slabRings(d).size(), n) << d;
  const auto& s = slabRings(3);
  EXPECT_NEAR(s.front().x, 1 - std::cos(0.7330382858376184), 1e-15);
  EXPECT_NEAR(s.front().x, 0.2569, 1e-4);
  EXPECT_DOUBLE_EQ(s.front().y, -1);
  EXPECT_DOUBLE_EQ(s[3].x, 0);
  EXPECT_DOUBLE_EQ(s[3].y, 0);
  EXPECT_DOUBLE_EQ(s.back().y, 1);
  EXPECT_EQ(&slabRings(3), &s);  // cached
}

TEST(CharacterAvatarTest, CreationStartsAtTheNeutralPose) {
  const MotionSpec& idle = MOTIONS().front();
  auto a = createAvatar(avatarSpec(), idle, true, 4.3, 3);
  EXPECT_EQ(a->neutral, neutralPose(avatarSpec()));
  EXPECT_DOUBLE_EQ(a->neutral.widthLeft, 18);
  EXPECT_DOUBLE_EQ(a->neutral.positionYRight, -8);
  EXPECT_EQ(a->stepIndex, 0);
  EXPECT_EQ(a->lastNow, -1);
  EXPECT_EQ(a->winkSide, -1);
  EXPECT_EQ(a->nextBlinkAt, idle.blink.enabled ? idle.blink.initialDelayMs : NEVER_MS);
  EXPECT_EQ(a->glideAmt, 0);
  auto glider = createAvatar(avatarSpec("glider", GlideSpec{1, true}), idle, true, 4.3, 3);
  EXPECT_EQ(glider->glideAmt, 1);
}

TEST(CharacterAvatarTest, ClockAdvancesInCappedTicks) {
  auto a = createAvatar(avatarSpec(), motionOf({Step("neutral", 100, "smooth", 100)}), true, 4.3, 3);
  CharacterConfig config = avatarConfig();
  EXPECT_EQ(advanceClock(*a, 1000, 1), 0);  // the first frame advances nothing
  EXPECT_EQ(a->clock, 0);
  EXPECT_EQ(advanceClock(*a, 6000, 1), 24);  // 5 s late: 100 ms only
  EXPECT_NEAR(a->clock, 100, 1e-9);
  EXPECT_EQ(advanceClock(*a, 6002, 1), 0);  // less than a tick: kept for later
  EXPECT_EQ(advanceClock(*a, 6005, 1), 1);
  EXPECT_DOUBLE_EQ(a->clock, a->clockSteps * AVATAR_TICK_MS);

  auto frozen = createAvatar(avatarSpec(), MOTIONS().front(), true, 4.3, 3);
  config.speed = 0;
  for (double t = 0; t < 3000; t += 16) frameAt(*frozen, t, config);
  EXPECT_EQ(frozen->clock, 0);
  EXPECT_EQ(frozen->basePose, frozen->neutral);
  EXPECT_FALSE(frozen->blinking);
}

TEST(CharacterAvatarTest, ATimeOrSpeedThatIsNotANumberLeavesTheClockRunning) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double now;    // the bad frame's time
    double speed;  // the bad frame's speed
  };
  for (const Case& c : {Case{"time NaN", nan, 1}, Case{"time +inf", inf, 1}, Case{"speed NaN", 1016, nan},
                        Case{"speed +inf", 1016, inf}, Case{"speed -inf", 1016, -inf}}) {
    auto a = createAvatar(avatarSpec(), motionOf({Step("neutral", 100, "smooth", 100)}), true, 4.3, 3);
    advanceClock(*a, 1000, 1);
    EXPECT_EQ(advanceClock(*a, c.now, c.speed), 0) << c.what;
    EXPECT_TRUE(std::isfinite(a->clock) && std::isfinite(a->acc)) << c.what;
    // The next good frames run the clock as before.
    EXPECT_GT(advanceClock(*a, 1050, 1), 0) << c.what;
    EXPECT_EQ(advanceClock(*a, 1100, 1), 12) << c.what;  // 50 ms: twelve ticks
    EXPECT_DOUBLE_EQ(a->clock, a->clockSteps * AVATAR_TICK_MS) << c.what;
  }
}

TEST(CharacterAvatarTest, DwellStretchesHoldsOnlyOfTheMotionItNames) {
  CharacterConfig config = avatarConfig();
  config.motionParams["happy"]["dwell"] = 2;
  const std::vector<Step> steps = {Step("neutral", 100, "smooth", 200), Step("happy", 100, "smooth", 200)};
  struct Case {
    const char* id;
    double secondStepAt;  // blend plus hold, the hold scaled by the motion's dwell
  };
  for (const Case& c : {Case{"happy", 100 + 2 * 200}, Case{"calm", 100 + 200}}) {
    auto a = createAvatar(avatarSpec(), MotionSpec(c.id, c.id, "none", "none", steps, noBlink()), true, 4.3, 3);
    double t = 0;
    for (; a->stepIndex == 0 && t < 2000; t += 1000.0 / 240) frameAt(*a, t, config);
    EXPECT_EQ(a->stepIndex, 1) << c.id;
    EXPECT_DOUBLE_EQ(a->stepStart, c.secondStepAt) << c.id;
  }
  // The other tuning numbers of "happy" stay 1.
  EXPECT_EQ(config.motionParam("happy", "hopHeight"), 1);
  EXPECT_EQ(config.motionParam("happy", "gaze"), 1);
}

TEST(CharacterAvatarTest, AtMostSixtyFourStepsAFrame) {
  auto a = createAvatar(avatarSpec(), motionOf({Step("happy", 0, "smooth", 0), Step("sad", 1, "smooth", 0)}), true,
                        4.3, 3);
  EXPECT_EQ(a->transMs, 1);  // a blend of 0 behaves as 1 ms
  CharacterConfig config = avatarConfig();
  frameAt(*a, 0, config);
  frameAt(*a, 100, config);  // 100 ms holds 100 steps of 1 ms; only 64 run
  EXPECT_EQ(a->stepIndex, 0);  // 64 steps of a two-step motion end where they began
  EXPECT_DOUBLE_EQ(a->stepStart, 64);
  frameAt(*a, 100.0001, config);
  EXPECT_EQ(a->stepIndex, 0);
}

TEST(CharacterAvatarTest, AnglesTakeTheShorterWayUnlessTheyspin) {
  auto a = createAvatar(avatarSpec(), motionOf({Step("neutral", 100, "smooth", 0)}), true, 4.3, 3);
  Pose from = a->neutral;
  from.headY = -170;
  a->EXPR["turned"] = a->neutral;
  a->EXPR["turned"].headY = 170;
  a->motion = motionOf({Step("turned", 400, "linear", 0)});
  beginStep(*a, 0, 0, from);
  EXPECT_DOUBLE_EQ(a->targetPose.headY, -190);

  a->motion = motionOf({Step("turned", 400, "linear", 0, std::nullopt, std::map<int, double>{{1, 360}, {5, 90}})});
  beginStep(*a, 0, 0, from);
  EXPECT_DOUBLE_EQ(a->targetPose.headY, -170 + 360);  // a full turn during the blend
  EXPECT_DOUBLE_EQ(a->targetPose.widthLeft, a->neutral.widthLeft);  // index 5 is no angle

  a->motion = motionOf({Step("missing-expression", 10, "smooth", 0)});
  beginStep(*a, 0, 0, from);
  EXPECT_DOUBLE_EQ(a->targetPose.headY, 0);  // neutral, reached from −170 the short way
}

TEST(CharacterAvatarTest, PoseBlendsAndPlayKeepsThePose) {
  auto a = createAvatar(avatarSpec(), motionOf({Step("neutral", 10, "smooth", 100000)}), true, 4.3, 3);
  a->EXPR["up"] = a->neutral;
  a->EXPR["up"].headX = 40;
  CharacterConfig config = avatarConfig();
  frameAt(*a, 0, config);
  frameAt(*a, 50, config);
  play(*a, motionOf({Step("up", 200, "smooth", 100000)}));
  EXPECT_EQ(a->startPose, a->basePose);
  EXPECT_DOUBLE_EQ(a->stepStart, a->clock);
  Played mid = frameAt(*a, 150, config);  // 100 ms into a 200 ms blend
  EXPECT_NEAR(mid.e, 0.5, 0.03);
  EXPECT_NEAR(a->basePose.headX, 40 * mid.e, 1e-9);
  EXPECT_DOUBLE_EQ(a->eyeMorph, mid.e);
  for (double t = 250; t <= 400; t += 50) frameAt(*a, t, config);
  EXPECT_DOUBLE_EQ(a->basePose.headX, 40);
  // A new motion starts from the pose shown, not from neutral.
  play(*a, motionOf({Step("neutral", 200, "smooth", 0)}));
  EXPECT_DOUBLE_EQ(a->startPose.headX, 40);
  EXPECT_DOUBLE_EQ(frameAt(*a, 400, config).e, 0);
  EXPECT_DOUBLE_EQ(a->basePose.headX, 40);
}

TEST(CharacterAvatarTest, WinksAlternateFromTheLeft) {
  MotionSpec wink = motionOf({Step("neutral", 10, "smooth", 100000)}, BlinkSpec{true, 100, 300, 300, 100, false});
  wink.wink = true;
  auto a = createAvatar(avatarSpec(), wink, true, 4.3, 3);
  CharacterConfig config = avatarConfig();
  std::vector<char> closed;  // which eye each closing moment closed
  double t = 0;
  for (; t < 1500; t += 5) {
    Played p = frameAt(*a, t, config);
    if (p.open.left < 0.2) closed.push_back('L');
    if (p.open.right < 0.2) closed.push_back('R');
    EXPECT_TRUE(p.open.left == 1 || p.open.right == 1);
  }
  std::string order;
  for (char c : closed) {
    if (order.empty() || order.back() != c) order += c;
  }
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order.substr(0, 3), "LRL");
}

TEST(CharacterAvatarTest, DoubleBlinkPausesOneHundredFiftyMs) {
  MotionSpec m = motionOf({Step("neutral", 10, "smooth", 100000)}, BlinkSpec{true, 100, 2000, 2000, 100, true});
  auto a = createAvatar(avatarSpec(), m, true, 4.3, 3);
  CharacterConfig config = avatarConfig();
  config.blinkRate = 2;  // the random pause is halved
  std::vector<std::pair<double, double>> blinks;  // clock at each blink's start and end
  bool was = false;
  for (double t = 0; t < 3000; t += 1000.0 / 240) {
    frameAt(*a, t, config);
    if (a->blinking && !was) blinks.push_back({a->clock, 0});
    if (!a->blinking && was) blinks.back().second = a->clock;
    was = a->blinking;
  }
  ASSERT_GE(blinks.size(), 3u);
  EXPECT_NEAR(blinks[0].first, 100, 5);
  EXPECT_NEAR(blinks[1].first - blinks[0].second, 150, 5);
  EXPECT_NEAR(blinks[2].first - blinks[1].second, 1000, 5);  // 2000 / blinkRate
  // The lid is fully closed at 42 % of the duration.
  MotionSpec one = motionOf({Step("neutral", 10, "smooth", 100000)}, BlinkSpec{true, 0, 5000, 5000, 100, false});
  auto b = createAvatar(avatarSpec(), one, true, 4.3, 3);
  frameAt(*b, 0, config);
  b->clockSteps = 0;
  b->clock = 42;
  b->blinking = true;
  b->blinkStart = 0;
  EXPECT_DOUBLE_EQ(advanceBlink(*b, config).left, 0);
}

TEST(CharacterAvatarTest, BlinkOffDefersTheNextBlink) {
  MotionSpec m = motionOf({Step("neutral", 10, "smooth", 100000)}, BlinkSpec{true, 0, 300, 300, 100, false});
  auto a = createAvatar(avatarSpec(), m, true, 4.3, 3);
  CharacterConfig config = avatarConfig();
  config.blink = false;
  frameAt(*a, 0, config);
  frameAt(*a, 50, config);
  EXPECT_DOUBLE_EQ(a->nextBlinkAt, a->clock + 2000);  // a zero delay counts as 2 s
}

TEST(CharacterAvatarTest, RampsReachTheSameLevelsAtAnyFrameRate) {
  MotionSpec hop = motionOf({Step("neutral", 10, "smooth", 100000, std::nullopt, std::nullopt, 1.0)});
  hop.flush = FlushSpec{"cheeks", "#ff6688", std::nullopt, std::nullopt, 200};
  MotionSpec still = motionOf({Step("neutral", 10, "smooth", 100000)});
  still.hop = true;
  struct Levels {
    double hop, glide, flush;
  };
  // The levels after every frame, by the avatar time (in ticks) the frame ended at.
  auto run = [&](double fps) {
    auto a = createAvatar(avatarSpec("ramp", GlideSpec{1, false}), still, true, 4.3, 3);
    CharacterConfig config = avatarConfig();
    config.glide = false;
    double t = 0;
    frameAt(*a, t, config);
    play(*a, hop);  // hop off, flush on
    std::map<double, Levels> byTick;
    while (a->clock < 400) {
      frameAt(*a, t += 1000 / fps, config);
      byTick[a->clockSteps] = Levels{a->hopAmt, a->glideAmt, a->flush};
    }
    return byTick;
  };
  // Whatever the frame rate, the levels follow the avatar time alone: hop and glide fall by 1 per 320 ms,
  // the flush rises with its 200 ms time constant.
  for (double fps : {30.0, 60.0, 144.0, 240.0}) {
    const auto byTick = run(fps);
    EXPECT_GE(byTick.size(), 10u) << fps;
    for (const auto& [tick, l] : byTick) {
      const double ms = tick * AVATAR_TICK_MS;
      EXPECT_NEAR(l.hop, std::max(0.0, 1 - ms / 320), 1e-12) << fps << " at tick " << tick;
      EXPECT_NEAR(l.glide, std::max(0.0, 1 - ms / 320), 1e-12) << fps << " at tick " << tick;
      EXPECT_NEAR(l.flush, 1 - std::exp(-ms / 200), 1e-12) << fps << " at tick " << tick;
    }
  }
  // 30 frames a second land on 200 ms (48 ticks) exactly.
  EXPECT_TRUE(run(30).contains(48));
}

TEST(CharacterAvatarTest, AStepWithoutAFlushLetsTheBlushFadeWithTheMotionsTimeConstant) {
  MotionSpec m = motionOf({Step("neutral", 10, "smooth", 100, std::nullopt, std::nullopt, 1.0),
                           Step("neutral", 10, "smooth", 100000)});
  m.flush = FlushSpec{"cheeks", "#ff6688", std::nullopt, std::nullopt, 50};
  auto a = createAvatar(avatarSpec(), m, true, 4.3, 3);
  CharacterConfig config = avatarConfig();
  config.flush = true;
  double t = 0;
  for (; a->stepIndex == 0; t += 1000.0 / 240) frameAt(*a, t, config);
  EXPECT_EQ(a->flushT, 0);  // the second step names no flush
  const double peak = a->flush;
  ASSERT_GT(peak, 0.8);
  const double fadeStart = a->clock;
  for (int i = 0; i < 12; ++i) frameAt(*a, t += 1000.0 / 240, config);
  EXPECT_NEAR(a->flush, peak * std::exp(-(a->clock - fadeStart) / 50), 1e-9);
  // Switched off in the configuration, the level stays where it was.
  config.flush = false;
  const double held = a->flush;
  for (int i = 0; i < 12; ++i) frameAt(*a, t += 1000.0 / 240, config);
  EXPECT_EQ(a->flush, held);
}

TEST(CharacterAvatarTest, ANewMotionRestartsBlinkTimingAndKeepsTheLevels) {
  MotionSpec hopper = motionOf({Step("neutral", 10, "smooth", 100000)}, BlinkSpec{true, 500, 300, 300, 100, false});
  hopper.hop = true;
  auto a = createAvatar(avatarSpec(), hopper, true, 4.3, 3);
  EXPECT_EQ(a->hopAmt, 1);  // a hopping motion starts at full hop
  EXPECT_EQ(a->nextBlinkAt, 500);
  CharacterConfig config = avatarConfig();
  for (double t = 0; t <= 560; t += 1000.0 / 240) frameAt(*a, t, config);
  ASSERT_TRUE(a->blinking);
  a->winkSide = 1;
  MotionSpec calm = motionOf({Step("neutral", 10, "smooth", 100000)}, BlinkSpec{true, 700, 300, 300, 100, false});
  play(*a, calm);
  EXPECT_FALSE(a->blinking);
  EXPECT_EQ(a->winkSide, -1);
  EXPECT_DOUBLE_EQ(a->nextBlinkAt, a->clock + 700);
  EXPECT_EQ(a->hopAmt, 1);  // the hop ramps down in later frames, not at the switch
  MotionSpec still = motionOf({Step("neutral", 10, "smooth", 100000)});
  play(*a, still);
  EXPECT_EQ(a->nextBlinkAt, NEVER_MS);
}

TEST(CharacterAvatarTest, AmbientMotionRecomputesThirtyTimesASecond) {
  MotionSpec m = motionOf({Step("neutral", 10, "smooth", 100000)});
  m.bodyMotion = "slowDrift";
  m.eyeMotion = "microSaccades";
  auto a = createAvatar(avatarSpec(), m, true, 4.3, 3);
  CharacterConfig config = avatarConfig();
  frameAt(*a, 0, config);
  EXPECT_EQ(a->ambStep, 0);
  frameAt(*a, 20, config);
  EXPECT_EQ(a->ambStep, 0);  // 20 ms is within the first ambient tick
  const double hx = a->ambHX;
  frameAt(*a, 40, config);
  EXPECT_EQ(a->ambStep, 1);
  EXPECT_NE(a->ambHX, hx);
  config.motionParams["test"]["driftAmount"] = 0;
  config.motionParams["test"]["gaze"] = 0;
  frameAt(*a, 80, config);
  EXPECT_EQ(a->ambHX, 0);
  EXPECT_EQ(a->ambPX, 0);
}

}  // namespace
}  // namespace kestrin
