#include <gtest/gtest.h>

#include <vector>

#include "TethraKit/Video/PlaybackMeters.h"
#include "TethraKit/Video/PlayoutClock.h"
#include "TethraKit/Video/VideoRenderer.h"

using namespace tethra;
using corvane::HostClock;
using namespace std::chrono_literals;

namespace {
const HostClock::time_point playbackT0{std::chrono::seconds(1000)};
}

TEST(KeyframeThrottle, LetsOneRequestThroughEveryHalfSecond) {
  KeyframeThrottle t;
  struct Step {
    HostClock::duration at;
    bool passes;
  };
  for (auto [at, passes] : std::vector<Step>{{0ms, true}, {300ms, false}, {500ms, true}, {900ms, false}, {1000ms, true}}) {
    auto next = t.requesting(playbackT0 + at);
    EXPECT_EQ(next.has_value(), passes) << at.count();
    if (next) t = *next;
  }
  // A clock that moved back is too soon.
  EXPECT_FALSE(t.requesting(playbackT0).has_value());
}

TEST(FrameCadence, IntervalsSummaryAndRuns) {
  FrameCadence c;
  EXPECT_FALSE(c.summary());
  EXPECT_EQ(CadenceSummary::text(c.summary()), "intervalo de apresentação sem amostras");
  for (double t : {0.0, 16.0, 33.0, 50.0}) c.present(t);
  EXPECT_EQ(c.count, 3);
  EXPECT_EQ(c.intervalsMs, (std::vector<double>{16, 17, 17}));
  EXPECT_EQ(c.summary(), (CadenceSummary{3, 17, 17, 17}));
  EXPECT_EQ(CadenceSummary::text(c.summary()), "intervalo de apresentação p50 17 · p95 17 · máx 17 ms em 3");

  FrameCadence back;
  for (double t : {0.0, 40.0, 30.0}) back.present(t);
  EXPECT_EQ(back.intervalsMs, (std::vector<double>{40, 0}));
  EXPECT_EQ(back.lastPresentedMs, 40.0);

  auto forgot = c.forgettingLast();
  forgot.present(500);
  EXPECT_EQ(forgot.count, 3);  // no interval for the first frame of a new run
  auto restarted = c.restarted();
  restarted.present(70);
  EXPECT_EQ(restarted.count, 1);
  EXPECT_EQ(restarted.intervalsMs, (std::vector<double>{20}));

  FrameCadence many;
  for (int i = 0; i < 3000; ++i) many.present(i < 2500 ? i * 10.0 : 25'000.0 + (i - 2500) * 50.0);
  EXPECT_EQ(many.intervalsMs.size(), FrameCadence::sampleLimit);
  EXPECT_EQ(many.count, 2999);
  EXPECT_EQ(many.maxMs, 50);  // the slower frames lie beyond the kept samples ...
  EXPECT_EQ(many.summary()->p95Ms, 10);  // ... so the percentiles never see them
}

TEST(ArrivalDelay, ExtraDelayAgainstTheFrameBefore) {
  struct Case {
    uint32_t sent0, sent1;
    HostClock::duration arrivalGap;
    int64_t extra;
    int64_t over250, over1s;
  };
  const std::vector<Case> cases{
      {1000, 1033, 33ms, 0, 0, 0},
      {1000, 1033, 300ms, 267, 1, 0},
      {1000, 1100, 1100ms, 1000, 1, 0},  // 1000 is not more than 1000
      {1000, 1100, 1101ms, 1001, 1, 1},
      {1000, 1000 + 250, 500ms, 250, 0, 0},
      {4294967290u, 10, 16ms, 0, 0, 0},  // the send time wraps: a gap of 16
      {4294967290u, 10, 300ms, 284, 1, 0},
      {1000, 1100, 10ms, 0, 0, 0},  // sooner than the send gap predicts
  };
  for (const auto& c : cases) {
    ArrivalDelay d;
    EXPECT_EQ(d.arrived(c.sent0, playbackT0), 0);
    EXPECT_EQ(d.arrived(c.sent1, playbackT0 + c.arrivalGap), c.extra) << c.sent1 << " " << c.arrivalGap.count();
    EXPECT_EQ(d.over250, c.over250);
    EXPECT_EQ(d.over1s, c.over1s);
  }
  ArrivalDelay d;
  d.arrived(0, playbackT0);
  d.arrived(33, playbackT0 + 400ms);
  d.arrived(66, playbackT0 + 410ms);  // early: no extra delay, the worst stays
  EXPECT_EQ(d.worstMs, 367);
  EXPECT_EQ(d.line(), "vídeo: 3 quadros · atraso > 250 ms 1 · > 1 s 0 · maior 367 ms");
}

TEST(PlayoutClock, DelayIndexesAndWaits) {
  PlayoutClock empty;
  EXPECT_FALSE(empty.baseline());
  EXPECT_EQ(empty.delayMs(), 0);

  // Four frames: no delay whatever the slacks.
  PlayoutClock c;
  for (int64_t s : {100, 400, 200, 900}) {
    auto r = c.recording(s);
    EXPECT_EQ(r.waitMs, 0);
    c = r.clock;
  }
  EXPECT_EQ(c.delayMs(), 0);

  struct Case {
    int late;      // latenesses of 200 ms
    int64_t count;
    int64_t delay;
  };
  for (auto [late, count, delay] : std::vector<Case>{{7, 60, 100}, {6, 60, 0}, {0, 60, 0}}) {
    PlayoutClock p;
    for (int64_t i = 0; i < count; ++i) p.latenesses.push_back(i < late ? 200 : (late ? 10 : 20));
    EXPECT_EQ(p.delayMs(), delay) << late;
  }
  // Worked indexes: the delay takes the entry at round((n − 1) × 0.9).
  struct Index {
    std::size_t n;
    std::size_t index;
  };
  for (auto [n, index] : std::vector<Index>{{5, 4}, {6, 5}, {10, 8}, {20, 17}, {60, 53}}) {
    PlayoutClock p;
    for (std::size_t i = 0; i < n; ++i) p.latenesses.push_back(int64_t(40 + i));
    EXPECT_EQ(p.delayMs(), int64_t(40 + index)) << n;
  }
}

TEST(PlayoutClock, GrowingSlacksAndABaselineJump) {
  PlayoutClock c;
  int64_t lastWait = -1;
  for (int64_t i = 0; i < 100; ++i) {
    auto r = c.recording(1000 + i * 5);
    c = r.clock;
    lastWait = r.waitMs;
  }
  EXPECT_EQ(c.baseline(), 1000);
  EXPECT_EQ(c.delayMs(), 100);  // capped
  EXPECT_EQ(lastWait, 0);       // later than the delay: shown at once
  EXPECT_EQ(c.latenesses.size(), PlayoutClock::window);
  for (int64_t i = 0; i < 300; ++i) c = c.recording(5000).clock;
  EXPECT_EQ(c.slacks.size(), PlayoutClock::baselineWindow);
  EXPECT_EQ(c.baseline(), 5000);  // the first slack was pushed out

  // A sudden drop (the host's time base jumped forward) is the new baseline at once.
  PlayoutClock j;
  for (int64_t s : {100, 160, 100, 170, 100, 150, 100}) j = j.recording(s).clock;
  const auto delay = j.delayMs();
  ASSERT_GT(delay, 0);
  auto r = j.recording(-5000);
  EXPECT_EQ(r.clock.baseline(), -5000);
  EXPECT_EQ(r.clock.latenesses.back(), 0);
  EXPECT_EQ(r.waitMs, r.clock.delayMs());
}

TEST(ResizeFlushRule, TableAndLine) {
  struct Case {
    bool had, smooth, size, codec;
    ResizeFlushRule::Decision want;
  };
  const std::vector<Case> cases{
      {true, true, true, false, {false, true}},   {true, true, false, true, {true, false}},
      {true, true, true, true, {true, true}},     {true, false, true, false, {true, true}},
      {true, false, false, true, {true, false}},  {true, false, false, false, {false, false}},
      {false, false, true, false, {true, false}}, {false, true, true, true, {true, false}},
      {false, true, false, false, {false, false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ResizeFlushRule::decide(c.had, c.smooth, c.size, c.codec), c.want)
        << c.had << c.smooth << c.size << c.codec;
  EXPECT_EQ(ResizeFlushRule::logLine({1280, 720}, {1920, 1080}, false),
            "vídeo · troca de tamanho 1280x720 → 1920x1080 · sem flush");
  EXPECT_EQ(ResizeFlushRule::logLine({0, 0}, {799.9, 600.2}, true), "vídeo · troca de tamanho 0x0 → 799x600 · com flush");
}

TEST(VideoRendererSlack, WrapsInsteadOfOverflowing) {
  EXPECT_EQ(VideoRenderer::slackMs(1000, 400), 600);
  EXPECT_EQ(VideoRenderer::slackMs(10, 4294967295u), 10 - 4294967295LL);
  EXPECT_EQ(VideoRenderer::slackMs(INT64_MIN, 5), INT64_MAX - 4);  // wraps, never traps
}
