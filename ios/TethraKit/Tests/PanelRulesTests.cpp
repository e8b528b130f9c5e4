// The assistant panel's pure rules: animation curves, the orb's gaze,
// expressions, blink and geometry, the bar's status line and send rule, and
// the outside-provider consent with its alert.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "TethraKit/Assistant/AgentTranscript.h"
#include "TethraKit/Motion/Motion.h"
#include "TethraKit/Panel/AIConsent.h"
#include "TethraKit/Panel/OrbMotion.h"
#include "TethraKit/Panel/RodaziBar.h"
#include "platform/UserDefaults.h"

using namespace tethra;

namespace panelrulestest {

using E = OrbExpression;
using namespace std::chrono_literals;

// ---- Motion

TEST(PanelMotion, CurvesRunFromZeroToOneAlongTheirShape) {
  const auto lin = Motion::linear(2);
  EXPECT_DOUBLE_EQ(lin.progress(-1), 0);
  EXPECT_DOUBLE_EQ(lin.progress(0.5), 0.25);
  EXPECT_DOUBLE_EQ(lin.progress(5), 1);
  // The web's "ease" curve is 0.8024 at half time.
  EXPECT_NEAR(Motion::timingCurve(0.25, 0.1, 0.25, 1, 1).progress(0.5), 0.8024, 1e-3);
  const auto out = Motion::easeOut(0.5), in = Motion::easeIn(0.5);
  EXPECT_GT(out.progress(0.25), 0.5);
  EXPECT_LT(in.progress(0.25), 0.5);
  EXPECT_NEAR(Motion::easeInOut(1).progress(0.5), 0.5, 1e-9);
  double last = 0;
  for (double t = 0; t <= 0.5; t += 0.01) {
    EXPECT_GE(out.progress(t), last - 1e-12) << t;
    last = out.progress(t);
  }
  EXPECT_DOUBLE_EQ(out.progress(0.5), 1);
}

TEST(PanelMotion, SpringsFollowTheDampedOscillator) {
  // Critical damping: 1 − e^{−ωt}(1 + ωt) with ω = 2π / response, never past 1.
  const auto critical = Motion::spring(0.45, 1);
  const double w = 2 * std::numbers::pi / 0.45;
  EXPECT_NEAR(critical.progress(0.1), 1 - std::exp(-w * 0.1) * (1 + w * 0.1), 1e-12);
  const auto bouncy = Motion::spring(0.28, 0.55);
  double peakCritical = 0, peakBouncy = 0;
  for (double t = 0; t < 2; t += 0.005) {
    peakCritical = std::max(peakCritical, critical.progress(t));
    peakBouncy = std::max(peakBouncy, bouncy.progress(t));
  }
  EXPECT_LE(peakCritical, 1.0);
  EXPECT_GT(peakBouncy, 1.1);  // an under-damped spring overshoots
  EXPECT_TRUE(bouncy.finished(bouncy.duration()));
  EXPECT_DOUBLE_EQ(bouncy.progress(bouncy.duration() + 1), 1);
  EXPECT_NEAR(Motion::spring(0.5, 2).progress(0.3), Motion::spring(0.5, 2).progress(0.3), 0);
  EXPECT_LT(Motion::spring(0.5, 2).progress(0.3), critical.progress(0.3));  // overdamped is slower
}

TEST(PanelMotion, RepeatsReverseAndKeyframesChain) {
  const auto forever = Motion::linear(1).repeatingForever();
  EXPECT_FALSE(forever.finished(1e6));
  EXPECT_DOUBLE_EQ(forever.progress(0.25), 0.25);
  EXPECT_DOUBLE_EQ(forever.progress(1.25), 0.75);
  EXPECT_DOUBLE_EQ(forever.progress(2.25), 0.25);
  EXPECT_DOUBLE_EQ(Motion::linear(1).repeatingForever(false).progress(1.25), 0.25);

  KeyframeTrack<double> track(0);
  track.then(10, Motion::linear(1)).then(4, Motion::linear(2));
  EXPECT_DOUBLE_EQ(track.duration(), 3);
  EXPECT_DOUBLE_EQ(track.value(-1), 0);
  EXPECT_DOUBLE_EQ(track.value(0.5), 5);
  EXPECT_DOUBLE_EQ(track.value(2), 7);
  EXPECT_DOUBLE_EQ(track.value(9), 4);
}

TEST(PanelMotion, AnimatedRetargetsFromWhatShows) {
  const auto t0 = corvane::HostClock::time_point(100s);
  Animated<double> squeeze(1);
  squeeze.animate(0.8, Motion::easeOut(0.5), t0);
  EXPECT_DOUBLE_EQ(squeeze.value(t0), 1);
  EXPECT_DOUBLE_EQ(squeeze.target(), 0.8);
  const auto mid = t0 + 250ms;
  const double shown = squeeze.value(mid);
  EXPECT_GT(shown, 0.8);
  EXPECT_LT(shown, 0.9);
  squeeze.animate(1, Motion::spring(0.28, 0.55), mid);
  EXPECT_DOUBLE_EQ(squeeze.value(mid), shown);  // no jump at the new target
  EXPECT_TRUE(squeeze.isAnimating(mid + 100ms));
  EXPECT_DOUBLE_EQ(squeeze.value(mid + 10s), 1);
  EXPECT_FALSE(squeeze.isAnimating(mid + 10s));
  Animated<MotionPoint> p(MotionPoint{0, 0});
  p.animate({10, 20}, Motion::linear(1), t0);
  EXPECT_EQ(p.value(t0 + 500ms), (MotionPoint{5, 10}));
}

// ---- gaze, attention, expressions

constexpr double T0 = 800'000'000;  // an instant in 2026, seconds since 2001

TEST(OrbGazeRules, AttentionRisesHoldsAndFallsAfterTheLastMove) {
  const auto rest = OrbGaze::resting();
  EXPECT_EQ(rest.attention(T0), 0);
  EXPECT_FALSE(rest.point(T0));
  const auto g = rest.looking({50, 60}, false, T0);
  EXPECT_FALSE(g.from);
  EXPECT_EQ(g.point(T0), (MotionPoint{50, 60}));  // the first look jumps at once
  struct Case {
    double after, attention;
  } cases[] = {{0, 0}, {0.175, 0.5}, {0.35, 1}, {1.0, 1}, {2.2, 1}, {2.65, 0.5}, {3.1, 0}, {40, 0}};
  for (auto c : cases) EXPECT_NEAR(g.attention(T0 + c.after), c.attention, 1e-6) << c.after;
  // Hover only never lifts, so the orb does not get sleepy.
  EXPECT_EQ(E::at(T0 + 60, g, OrbActivity::idle, std::nullopt), E::neutral);
  // A second look glides from the first point over 0.22 s, ease-out.
  const auto g2 = g.looking({150, 60}, false, T0 + 1);
  EXPECT_EQ(g2.from, (MotionPoint{50, 60}));
  EXPECT_DOUBLE_EQ(g2.riseFrom, 1);
  EXPECT_NEAR(g2.point(T0 + 1.11)->x, 50 + 100 * (1 - 0.125), 1e-4);
  EXPECT_EQ(g2.point(T0 + 1.5), (MotionPoint{150, 60}));
  // A look in the middle of a glide starts from where the eyes were.
  const auto g3 = g2.looking({150, 160}, false, T0 + 1.11);
  EXPECT_NEAR(g3.from->x, 137.5, 1e-4);
}

TEST(OrbGazeRules, PressesStampOnceAndOnlyJumpsAboveFourPointsCount) {
  auto g = OrbGaze::resting().looking({0, 0}, false, T0);
  g = g.looking({0, 0}, true, T0 + 2);
  EXPECT_EQ(g.pressedAt, T0 + 2);
  EXPECT_DOUBLE_EQ(g.quietBefore, 2);
  EXPECT_FALSE(g.movedAt);
  EXPECT_EQ(g.attention(T0 + 30), 1);  // full while down
  g = g.looking({4, 0}, true, T0 + 2.1);  // exactly 4 points
  EXPECT_FALSE(g.movedAt);
  g = g.looking({8.01, 0}, true, T0 + 2.2);
  EXPECT_EQ(g.movedAt, T0 + 2.2);
  EXPECT_EQ(g.pressedAt, T0 + 2);  // stamped once per press
  g = g.looking({8.01, 0}, false, T0 + 3);
  EXPECT_EQ(g.liftedAt, T0 + 3);
  EXPECT_DOUBLE_EQ(g.riseFrom, 1);
  g = g.looking({8.01, 0}, true, T0 + 3.5);
  EXPECT_FALSE(g.movedAt);  // a new press starts without a move
  EXPECT_EQ(g.liftedAt, T0 + 3);  // kept until the next lift
}

TEST(OrbGazeRules, PickHashesTheStampInUnsignedArithmetic) {
  struct Case {
    double seed;
    E::Value press, hold, lift;
  } cases[] = {
      {0, E::surprised, E::curious, E::happy},  // seed 0: the first of each list
      {0.002, E::curious, E::focused, E::wink},
      {0.003, E::wink, E::curious, E::happy},
      {102, E::wink, E::curious, E::neutral},
      {-0.0005, E::happy, E::focused, E::happy},  // rounds away from zero to −1; the product wraps
      {-5, E::surprised, E::curious, E::happy},
  };
  for (auto c : cases) {
    EXPECT_EQ(E::pick(E::pressReactions, c.seed), c.press) << c.seed;
    EXPECT_EQ(E::pick(E::holdReactions, c.seed), c.hold) << c.seed;
    EXPECT_EQ(E::pick(E::liftReactions, c.seed), c.lift) << c.seed;
  }
}

TEST(OrbGazeRules, ExpressionsOverAScriptedHoverPressHoldAndLift) {
  // Press stamps chosen so the reactions are known: 102 s after T0's thousandths.
  const double p0 = 102;  // pick(press) wink, pick(hold) curious
  auto g = OrbGaze::resting().looking({10, 10}, false, p0 - 3);
  EXPECT_EQ(E::at(p0 - 2, g, OrbActivity::idle, std::nullopt), E::neutral);
  g = g.looking({10, 10}, true, p0);  // after 3 s of stillness: a startled reaction
  struct Step {
    double t;
    E::Value want;
  } held[] = {{p0, E::wink}, {p0 + 0.44, E::wink}, {p0 + 0.45, E::focused}, {p0 + 0.79, E::focused},
              {p0 + 0.81, E::curious}};
  for (auto s : held) EXPECT_EQ(E::at(s.t, g, OrbActivity::idle, std::nullopt), s.want) << s.t - p0;
  g = g.looking({30, 10}, true, p0 + 1);  // a jump brings back focus for 0.25 s
  EXPECT_EQ(E::at(p0 + 1.2, g, OrbActivity::idle, std::nullopt), E::focused);
  EXPECT_EQ(E::at(p0 + 1.25, g, OrbActivity::idle, std::nullopt), E::curious);
  const double lift = 105;  // pick(lift) of 105 is wink
  g = g.looking({30, 10}, false, lift);
  EXPECT_EQ(E::at(lift + 1.19, g, OrbActivity::idle, std::nullopt), E::wink);
  EXPECT_EQ(E::at(lift + 1.2, g, OrbActivity::idle, std::nullopt), E::neutral);
  EXPECT_EQ(E::at(lift + 25.5, g, OrbActivity::idle, std::nullopt), E::sleepy);
  g = g.looking({31, 10}, false, lift + 26);
  EXPECT_EQ(E::at(lift + 27.3, g, OrbActivity::idle, std::nullopt), E::neutral);
  // A press after less than 1.5 s of stillness goes straight to focused.
  g = g.looking({31, 10}, true, lift + 27);
  EXPECT_EQ(E::at(lift + 27.1, g, OrbActivity::idle, std::nullopt), E::focused);

  // Activities, waking and the dizzy spell.
  const auto rest = OrbGaze::resting();
  EXPECT_EQ(E::at(3.4 * 1000 + 0.44, rest, OrbActivity::speaking, std::nullopt), E::happy);
  EXPECT_EQ(E::at(3.4 * 1000 + 0.5, rest, OrbActivity::speaking, std::nullopt), E::talking);
  EXPECT_EQ(E::at(T0, rest, OrbActivity::asleep, std::nullopt), E::asleep);
  EXPECT_EQ(E::at(T0, rest, OrbActivity::celebrating, std::nullopt), E::happy);
  EXPECT_EQ(E::at(T0, rest, OrbActivity::thinking, T0), E::thinking);
  EXPECT_EQ(E::at(T0, rest, OrbActivity::idle, T0 - 1), E::surprised);
  EXPECT_EQ(E::at(T0, rest, OrbActivity::idle, T0 - 1.4), E::neutral);
  EXPECT_EQ(E::at(T0, rest, OrbActivity::idle, T0 + 1), E::neutral);  // a wake in the future
  auto shaken = rest;
  shaken.shakenAt = T0;
  EXPECT_EQ(E::at(T0 + 2.5, shaken, OrbActivity::speaking, std::nullopt), E::dizzy);
  EXPECT_EQ(E::at(T0 + 2.6, shaken, OrbActivity::asleep, std::nullopt), E::asleep);
  EXPECT_EQ(E::look(E::curious), (OrbEyeLook{1.0, 1.12, 0.8, 0, 7, 0, 0}));
  EXPECT_EQ(E::look(E::thinking).tilt, -5);
}

TEST(OrbGazeRules, EyeShiftBlendsWanderAndPull) {
  const auto rest = OrbGaze::resting();
  const auto w = rest.eyeShift({0, 0}, 10, 0);
  EXPECT_DOUBLE_EQ(w.x, 0);
  EXPECT_DOUBLE_EQ(w.y, 0.18 * std::sin(1.1));
  auto down = rest.looking({70, 0}, true, 0);  // attention 1: only the pull
  auto full = down.eyeShift({0, 0}, 10, 0);
  EXPECT_NEAR(full.x, 1, 1e-12);  // seven radii away: all the way
  EXPECT_NEAR(full.y, 0, 1e-12);
  down = rest.looking({0, 17.5}, true, 0);
  EXPECT_NEAR(down.eyeShift({0, 0}, 10, 0).y, 0.5, 1e-12);  // 1.75 radii: half way
  EXPECT_EQ(down.eyeShift({0, 17.5}, 10, 0), (MotionPoint{0, 0}));  // on the centre: no pull
  EXPECT_EQ(down.eyeShift({0, 0}, 0, 0), (MotionPoint{0, 0}));
}

TEST(OrbGazeRules, BlinkCyclesWithFloorDivision) {
  struct Case {
    double t, open;
  } cases[] = {
      {4.6 * 0 + 0.09, 0.08}, {4.6 * 0 + 0.2, 1}, {4.6 * 0 + 0.37, 1},  // cycle 0: one blink
      {4.6 * 2 + 0.09, 0.08}, {4.6 * 2 + 0.2, 1}, {4.6 * 2 + 0.37, 0.08},  // cycle 2: a second blink
      {4.6 * 5 + 0.37, 0.08},
      {-4.6 + 0.09, 0.08},  // before the epoch: cycle −1 still blinks
      {-4.6 + 0.37, 1},     // and its remainder −1 is not 2
      {-4.6 * 4 + 0.37, 1}, {4.6 * 2 + 3, 1},
  };
  for (auto c : cases) EXPECT_NEAR(OrbBlink::openness(c.t), c.open, 1e-9) << c.t;
}

TEST(OrbGazeRules, ProjectionLobesRibbonsAndVoiceBars) {
  for (double yaw : {-0.36, 0.36}) {
    const auto eye = OrbEyeProjection::project(yaw, -0.1);
    EXPECT_NEAR(eye.x, std::copysign(0.2846, yaw), 1e-4);
    EXPECT_NEAR(eye.y, -0.0811, 1e-4);
    EXPECT_NEAR(eye.scaleX, 1, 1e-12);
    EXPECT_NEAR(eye.scaleY, 1, 1e-12);
  }
  const auto rim = OrbEyeProjection::project(1.4, 0.8);
  EXPECT_LT(rim.scaleX, 0.5);
  EXPECT_LE(OrbEyeProjection::project(0, 0).scaleX, 1);  // facing out never grows

  const auto lobes = OrbMotion::lobes(0);
  EXPECT_EQ(lobes[0], (OrbLobe{{0.3, 0}, {1.05, 0.72}, std::numbers::pi / 2, 1}));
  EXPECT_EQ(lobes[4].tone, 3);
  const auto ribbons = OrbMotion::ribbons(0);
  EXPECT_EQ(ribbons[0], (OrbRibbon{{0.14, 0}, 0.62, 0, 2.2, 0.1, 4}));
  EXPECT_NEAR(ribbons[3].center.x, 0.14 * std::cos(1.7 * 3), 1e-12);  // 0.95 − 0.7 = 0.25, held to 0.14

  const auto quiet = OrbVoice::heights(0, 0);
  EXPECT_DOUBLE_EQ(quiet[0], 0.25);  // w = 0.5
  for (double h : quiet) {
    EXPECT_GE(h, 0.22);
    EXPECT_LE(h, 0.28);
  }
  const auto loud = OrbVoice::heights(1, 0);
  EXPECT_NEAR(loud[2], 0.22 + 0.78 * (0.65 + 0.35 * (0.5 + 0.5 * std::sin(2.8))), 1e-12);
  // The middle bar at full level swings from 0.727 (w = 0) to 1 (w = 1).
  const double wTop = std::asin(1) - 2.8, wBottom = -std::asin(1) - 2.8;  // 9t + 2.8 = ±π/2
  EXPECT_NEAR(OrbVoice::heights(1, wTop / 9)[2], 1.0, 1e-12);
  EXPECT_NEAR(OrbVoice::heights(1, wBottom / 9)[2], 0.727, 1e-12);
  EXPECT_EQ(OrbVoice::heights(7, 0.3), OrbVoice::heights(1, 0.3));
  EXPECT_EQ(OrbVoice::heights(-2, 0.3), OrbVoice::heights(0, 0.3));
}

TEST(OrbGazeRules, TheTrackerStaysSilentOnEqualWrites) {
  TouchGaze tracker;
  int announced = 0;
  auto watch = tracker.registrar()->observe("gaze", [&](std::string_view, ObservationRegistrar::Phase p) {
    if (p == ObservationRegistrar::Phase::didSet) ++announced;
  });
  tracker.setGaze(OrbGaze::resting());
  EXPECT_EQ(announced, 0);
  tracker.look({5, 5}, false, T0);
  EXPECT_EQ(announced, 1);
  tracker.setGaze(tracker.gaze());
  EXPECT_EQ(announced, 1);
  tracker.look({5, 5}, false, T0 + 1);  // a new stamp is a change
  EXPECT_EQ(announced, 2);
  EXPECT_EQ(&TouchGaze::shared(), &TouchGaze::shared());
}

// ---- bar status and send rule

AgentLine line(int64_t id, AgentLine::Role role, std::string text) {
  AgentLine l;
  l.id = id;
  l.role = role;
  l.text = std::move(text);
  return l;
}

TEST(BarStatusRules, StatusLineFromTheTranscript) {
  using R = AgentLine::Role;
  auto busy = [](std::vector<AgentLine> lines) {
    AgentTranscript t;
    t.isBusy = true;
    t.lines = std::move(lines);
    return t;
  };
  auto question = line(3, R::question, "Which one?");
  auto thinking = busy({line(1, R::user, "hi"), line(2, R::step, "web_search \u00b7 x")});
  thinking.isThinking = true;
  auto streaming = busy({line(1, R::user, "hi"), line(2, R::rodazi, "Hel")});
  streaming.streamingLineId = 2;
  AgentTranscript idle;
  idle.lines = {question};
  struct Case {
    const char* name;
    AgentTranscript t;
    RodaziBarStatus want;
  } cases[] = {
      {"question", busy({line(1, R::user, "hi"), line(2, R::step, "web_search"), question}),
       {true, true, "Waiting for your answer"}},
      {"status step", busy({line(2, R::step, "vorn_status \u00b7  Reading your mail \n")}),
       {true, false, "Reading your mail"}},
      {"blank status step", busy({line(2, R::step, "web_search"), line(4, R::step, "vorn_status \u00b7 ")}),
       {true, false, "Working on the Mac\u2026"}},  // the status step's own phrase
      {"tool step", busy({line(2, R::step, "web_search \u00b7 weather")}), {true, false, "Searching the web\u2026"}},
      {"thinking", thinking, {true, false, "Thinking\u2026"}},
      {"streaming", streaming, {true, false, "Answering\u2026"}},
      {"idle", idle, {false, false, "Thinking\u2026"}},
  };
  for (const auto& c : cases) EXPECT_EQ(RodaziBarStatus(c.t), c.want) << c.name;
}

TEST(BarStatusRules, SendRule) {
  struct Case {
    RodaziBarStatus status;
    const char* draft;
    bool connected, want;
  } cases[] = {
      {{}, "hi", true, true},
      {{}, "  \n\t ", true, false},
      {{}, "hi", false, false},
      {{true, false, "x"}, "hi", true, false},
      {{true, true, "x"}, "the blue one", true, true},
      {{true, true, "x"}, "the blue one", false, false},
      {{false, true, "x"}, " ", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RodaziBar::canSend(c.status, c.draft, c.connected), c.want) << c.draft << c.status.isBusy;
}

// ---- consent

namespace C = ThirdPartyAIConsent;

TEST(ConsentRules, NeedsUntilTheSameProviderIsAllowed) {
  auto d = platform::makeMemoryDefaults();
  for (auto k : {C::Kind::voice, C::Kind::messages})
    for (auto p : {std::optional<std::string>("openai"), std::optional<std::string>("anthropic"),
                   std::optional<std::string>()})
      EXPECT_TRUE(C::needs(k, p, *d));
  C::allow(C::Kind::voice, "OpenAI", *d);
  EXPECT_EQ(d->text("rodazi.ai.consent.voice"), "openai");
  EXPECT_FALSE(C::needs(C::Kind::voice, "openai", *d));
  EXPECT_TRUE(C::needs(C::Kind::messages, "openai", *d));  // each kind on its own
  C::allow(C::Kind::messages, std::nullopt, *d);
  EXPECT_EQ(d->text("rodazi.ai.consent.messages"), "unknown");
  EXPECT_FALSE(C::needs(C::Kind::messages, std::nullopt, *d));
  EXPECT_TRUE(C::needs(C::Kind::messages, "kimi", *d));  // no longer counts once a provider is named
  C::allow(C::Kind::messages, "anthropic", *d);
  EXPECT_TRUE(C::needs(C::Kind::messages, "deepseek", *d));
  // Values that are not the expected text: another type or another word.
  d->set("rodazi.ai.consent.voice", platform::StoredValue(int64_t(1)));
  EXPECT_TRUE(C::needs(C::Kind::voice, "openai", *d));
  d->set("rodazi.ai.consent.voice", platform::StoredValue(true));
  EXPECT_TRUE(C::needs(C::Kind::voice, "openai", *d));
  d->set("rodazi.ai.consent.voice", platform::StoredValue(std::string("OpenAI")));
  EXPECT_TRUE(C::needs(C::Kind::voice, "openai", *d));
  EXPECT_EQ(C::kind("voice"), C::Kind::voice);
  EXPECT_EQ(C::kind("Voice"), std::nullopt);
}

TEST(ConsentRules, TextsAreByteExact) {
  EXPECT_EQ(C::title(C::Kind::voice), "Share microphone audio with OpenAI?");
  EXPECT_EQ(C::title(C::Kind::messages), "Share messages with the AI provider?");
  EXPECT_EQ(C::actionTitle(C::Kind::voice), "Allow Audio Sharing");
  EXPECT_EQ(C::actionTitle(C::Kind::messages), "Allow Message Sharing");
  const std::string voice =
      "Your microphone audio is sent to OpenAI for real-time transcription and voice responses. Wendrel does not "
      "store the audio.";
  EXPECT_EQ(C::message(C::Kind::voice, "anthropic"), voice);  // always OpenAI
  EXPECT_EQ(C::message(C::Kind::messages, "KIMI"),
            "Your messages and conversation context are sent to Moonshot AI (Kimi) to generate Rodazi's "
            "responses. Do not send information you do not want that provider to process.");
  struct Case {
    std::optional<std::string> id;
    const char* name;
  } names[] = {{"minimax", "MiniMax"},     {"DeepSeek", "DeepSeek"}, {"anthropic", "Anthropic"},
               {"openai", "OpenAI"},       {"kimi", "Moonshot AI (Kimi)"},
               {"mistral", "the configured provider (Moonshot AI/Kimi, MiniMax, DeepSeek or Anthropic)"},
               {std::nullopt, "the configured provider (Moonshot AI/Kimi, MiniMax, DeepSeek or Anthropic)"}};
  for (const auto& n : names) EXPECT_EQ(C::providerName(n.id), n.name);
}

TEST(ConsentRules, ThePromptClosesOnEveryButton) {
  std::optional<C::Request> pending;
  int accepted = 0;
  std::vector<std::string> opened;
  ConsentPrompt prompt([&]() -> std::optional<C::Request>& { return pending; }, [&] { ++accepted; },
                       [&](std::string_view url) { opened.emplace_back(url); }, "https://example.test/privacy");
  EXPECT_FALSE(prompt.isPresented());
  EXPECT_EQ(prompt.title(), "");
  EXPECT_FALSE(prompt.message());
  EXPECT_EQ(prompt.buttons()[2], "Allow");

  pending = C::Request::make(C::Kind::voice, "openai", std::nullopt, RodaziLive::Mode::push);
  EXPECT_EQ(pending->id.size(), 36u);
  EXPECT_NE(pending->id, C::Request::make(C::Kind::voice, "openai", std::nullopt, std::nullopt).id);
  EXPECT_TRUE(prompt.isPresented());
  EXPECT_EQ(prompt.title(), "Share microphone audio with OpenAI?");
  EXPECT_EQ(*prompt.message(), C::message(C::Kind::voice, "openai") +
                                   " After allowing, hold the microphone again to start.");
  EXPECT_EQ(prompt.buttons(), (std::array<std::string, 3>{"Cancel", "Privacy Policy", "Allow Audio Sharing"}));
  prompt.press(ConsentPrompt::Button::privacyPolicy);
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.test/privacy"});
  EXPECT_FALSE(pending);
  EXPECT_EQ(accepted, 0);

  pending = C::Request::make(C::Kind::voice, "openai", std::nullopt, RodaziLive::Mode::free);
  EXPECT_EQ(*prompt.message(), C::message(C::Kind::voice, "openai"));  // no hold-again sentence
  prompt.press(ConsentPrompt::Button::cancel);
  EXPECT_FALSE(pending);
  pending = C::Request::make(C::Kind::messages, "deepseek", "hi", std::nullopt);
  prompt.dismiss();
  EXPECT_FALSE(pending);
  pending = C::Request::make(C::Kind::messages, "deepseek", "hi", std::nullopt);
  EXPECT_EQ(prompt.buttons()[2], "Allow Message Sharing");
  prompt.press(ConsentPrompt::Button::accept);
  EXPECT_EQ(accepted, 1);
  EXPECT_FALSE(pending);
  prompt.press(ConsentPrompt::Button::accept);  // nothing pending: nothing runs
  EXPECT_EQ(accepted, 1);
}

}  // namespace panelrulestest
