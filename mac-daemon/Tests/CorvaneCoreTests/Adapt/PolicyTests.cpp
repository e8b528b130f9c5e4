#include <gtest/gtest.h>

#include "CorvaneCore/Adapt/BitrateLadder.h"
#include "CorvaneCore/Adapt/QueueState.h"
#include "CorvaneCore/Adapt/StreamPolicy.h"
#include "CorvaneCore/Adapt/VideoBudget.h"
#include "CorvaneCore/Adapt/RoundTrip.h"
#include "CorvaneCore/Adapt/VideoFramePrefix.h"
#include "../TestInstants.h"

using namespace corvane;

namespace {
using test::T0;
using test::at;
BitrateLadder fresh(int64_t max) { return BitrateLadder(max, 0, std::nullopt, std::nullopt, std::nullopt); }
}  // namespace

TEST(BitrateLadder, RungsCapsAndClamp) {
  const std::optional<int> caps[] = {std::nullopt, std::nullopt, 30, 20, 20, 20, 20};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(BitrateLadder(1, i, {}, {}, {}).fpsCap(), caps[i]) << i;
  EXPECT_EQ(BitrateLadder(3'000'000, 4, {}, {}, {}).bitrate(), 570'000);
  EXPECT_EQ(BitrateLadder(1, -3, {}, {}, {}).index(), 0);
  EXPECT_EQ(BitrateLadder(1, 9, {}, {}, {}).index(), 6);
}

TEST(BitrateLadder, StepDownRestoreAndClose) {
  BitrateLadder l = fresh(10'000'000);
  for (double t = 0; t <= 2.0; t += 0.5) l = l.observing(true, at(t));
  EXPECT_EQ(l.index(), 2);
  EXPECT_EQ(l.bitrate(), 5'000'000);
  EXPECT_EQ(l.fpsCap(), 30);
  ASSERT_TRUE(l.restore());
  EXPECT_EQ(l.restore()->openedAt, at(0));
  EXPECT_EQ(l.restore()->index, 0);
  l = l.observing(false, at(2.5)).observing(false, at(3.0));
  EXPECT_EQ(l.index(), 2);
  l = l.observing(false, at(3.5));
  EXPECT_EQ(l.index(), 0);
  ASSERT_TRUE(l.restore());
  EXPECT_EQ(l.restore()->low, 2);
  EXPECT_EQ(l.restore()->restoredAt, at(3.5));
  l = l.observing(false, at(8.0));
  EXPECT_TRUE(l.restore());
  l = l.observing(false, at(8.5));
  EXPECT_FALSE(l.restore());
}

TEST(BitrateLadder, FailedRestoreClimbsBySteps) {
  BitrateLadder l = fresh(10'000'000);
  for (double t = 0; t <= 2.0; t += 0.5) l = l.observing(true, at(t));
  l = l.observing(false, at(2.5)).observing(false, at(3.0)).observing(false, at(3.5));
  ASSERT_EQ(l.index(), 0);
  l = l.observing(true, at(4.0));
  EXPECT_EQ(l.index(), 0);
  l = l.observing(true, at(4.5));
  EXPECT_EQ(l.index(), 2);
  ASSERT_TRUE(l.restore());
  EXPECT_TRUE(l.restore()->failed);
  EXPECT_EQ(l.cleanSince(), std::nullopt);
  // Climbs one rung per 5 s of clean time; the episode closes at rung 0.
  double t = 5.0;
  l = l.observing(false, at(t));
  for (int i = 0; i < 10; ++i) l = l.observing(false, at(t += 1));
  EXPECT_EQ(l.index(), 0);
  EXPECT_FALSE(l.restore());
}

TEST(BitrateLadder, SpikeKeepsCleanSpellAndBottomRungHolds) {
  BitrateLadder l = fresh(1'000'000).observing(false, at(0)).observing(false, at(0.2));
  EXPECT_EQ(l.cleanSince(), at(0));
  l = l.observing(true, at(0.4));
  EXPECT_EQ(l.cleanSince(), at(0));
  l = l.observing(false, at(0.6));
  EXPECT_EQ(l.cleanSince(), at(0));
  EXPECT_FALSE(l.restore());

  BitrateLadder bottom = BitrateLadder(1'000'000, 6, at(0), std::nullopt, std::nullopt);
  bottom = bottom.observing(true, at(3));
  EXPECT_EQ(bottom.index(), 6);
  EXPECT_EQ(bottom.pressureSince(), at(0));
}

TEST(BitrateLadder, LongPressureOpensEpisodeAtReachedRung) {
  BitrateLadder l = fresh(1'000'000);
  for (double t = 0; t <= 5.5; t += 0.5) l = l.observing(true, at(t));
  ASSERT_TRUE(l.restore());
  EXPECT_EQ(l.restore()->openedAt, at(5.0));
  EXPECT_EQ(l.restore()->index, 4);
  l = l.observing(false, at(6)).observing(false, at(7));
  EXPECT_EQ(l.index(), 4);
}

TEST(QueueGate, ChooseAndHold) {
  QueueGate::Viewer one{true, 0.04};
  EXPECT_EQ(QueueGate::choose(std::span(&one, 1), 0.03), QueueGate::ageGate(0.04));
  QueueGate::Viewer noRtt{true, std::nullopt};
  EXPECT_EQ(QueueGate::choose(std::span(&noRtt, 1), 0.03), QueueGate::ageGate(0.1));
  QueueGate::Viewer two[] = {noRtt, noRtt};
  EXPECT_EQ(QueueGate::choose(two, 0.03), QueueGate::legacyGate());
  EXPECT_EQ(QueueGate::choose({}, 0.03), QueueGate::legacyGate());

  struct Case { QueueState q; bool holds; };
  auto age = QueueGate::ageGate(0.05);
  auto legacy = QueueGate::legacyGate();
  const Case cases[] = {
      {{0, 0.16, 0, 3, age}, true},           {{0, 1.0, 0, 2, age}, false},
      {{0, 0.15, 0, 3, age}, false},          {{120'000, 0.25, 0.05, 1, legacy}, true},
      {{120'000, 0.2, 0.05, 1, legacy}, false}, {{90'000, 0.25, 0.05, 1, legacy}, false},
      {{120'000, 1.5, 0.05, 1, legacy}, false}, {{15'999, 1.0, 0.05, 9, legacy}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.q.holds(4'000'000), c.holds) << c.q.unackedBytes << " " << c.q.oldestAge;
}

TEST(StreamPolicy, AdmissionAndLadder) {
  StreamPolicy p = StreamPolicy::withMaxBitrate(8'000'000);
  auto d = p.deciding(1, false, at(0));
  EXPECT_TRUE(d.admits);
  EXPECT_EQ(d.policy.ladder.cleanSince(), at(0));

  // Two in flight: held and pressure; after 1 s one change to rung 1.
  int changes = 0;
  StreamPolicy q = p;
  for (int i = 0; i <= 10; ++i) {
    auto dd = q.deciding(2, false, at(i * 0.1));
    EXPECT_FALSE(dd.admits);
    if (dd.bitrateChange) {
      ++changes;
      EXPECT_EQ(*dd.bitrateChange, 6'000'000);
      EXPECT_EQ(*dd.factorChange, 0.75);
    }
    q = dd.policy;
  }
  EXPECT_EQ(changes, 1);

  auto pressured = p.deciding(0, true, at(0));
  EXPECT_TRUE(pressured.admits);
  EXPECT_EQ(pressured.policy.ladder.pressureSince(), at(0));

  QueueState holding{0, 0.5, 0.05, 3, QueueGate::ageGate(0.05)};
  auto gated = p.deciding(0, false, holding, 4'000'000, at(0));
  EXPECT_FALSE(gated.admits);
  EXPECT_EQ(gated.policy.ladder.cleanSince(), at(0));
}

TEST(StreamPolicy, RestoredOnceAndZeroMaximum) {
  StreamPolicy p = StreamPolicy::withMaxBitrate(8'000'000);
  for (double t = 0; t <= 1.0; t += 0.5) p = p.deciding(2, false, at(t)).policy;
  ASSERT_EQ(p.ladder.index(), 1);
  p = p.deciding(0, false, at(1.5)).policy;
  auto r = p.deciding(0, false, at(2.5));
  EXPECT_TRUE(r.restored);
  EXPECT_EQ(r.bitrateChange, 8'000'000);
  EXPECT_EQ(r.factorChange, 1.0);
  auto after = r.policy.deciding(0, false, at(3));
  EXPECT_FALSE(after.restored);

  StreamPolicy zero = StreamPolicy::withMaxBitrate(0);
  for (double t = 0; t <= 1.0; t += 0.5) {
    auto z = zero.deciding(2, false, at(t));
    EXPECT_FALSE(z.bitrateChange);
    if (t == 1.0) {
      EXPECT_EQ(z.factorChange, 0.75);
    }
    zero = z.policy;
  }
}

TEST(StreamPolicy, BlindHoldKeepsRungClearsTimers) {
  BitrateLadder l(8'000'000, 3, at(0), at(1), BitrateLadder::Restore{0, 0, at(0), std::nullopt, false});
  auto d = StreamPolicy(l).holding(1, std::nullopt, 1'000'000);
  EXPECT_TRUE(d.admits);
  EXPECT_EQ(d.policy.ladder, BitrateLadder(8'000'000, 3, std::nullopt, std::nullopt, l.restore()));
  EXPECT_FALSE(d.bitrateChange || d.factorChange || d.restored);
  EXPECT_FALSE(StreamPolicy(l).holding(2, std::nullopt, 1).admits);
}

TEST(VideoFramePrefix, EncodeParse) {
  VideoFramePrefix p{258, 50'595'078, 1800};
  auto bytes = p.encoded();
  EXPECT_EQ(bytes, (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_FALSE(VideoFramePrefix::parse(bytes));
  std::vector<uint8_t> frame{0xAA, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  auto sliced = VideoFramePrefix::parse(std::span(frame).subspan(1));
  ASSERT_TRUE(sliced);
  EXPECT_EQ(sliced->prefix, p);
  ASSERT_EQ(sliced->payload.size(), 1u);
  EXPECT_EQ(sliced->payload[0], 9);
  EXPECT_EQ(VideoFramePrefix::rttField(0.0125), 12);
  EXPECT_EQ(VideoFramePrefix::rttField(std::nullopt), 0);
  EXPECT_EQ(VideoFramePrefix::rttField(100.0), 65535);
  EXPECT_EQ(VideoFramePrefix::sentField(4'294'967'500LL), 204u);
  EXPECT_EQ(RoundTrip::milliseconds(VideoFramePrefix::sentField(4'294'967'800LL), 204), 300u);
  EXPECT_EQ(RoundTrip::milliseconds(5, 4'294'967'295u), 6u);
  EXPECT_EQ(RoundTrip::sentMs(100, -30), 100u);
  EXPECT_EQ(RoundTrip::sentMs(4'294'967'290u, 10), 4u);
}

TEST(VideoBudget, Table) {
  struct Case { int64_t w, h, fps, ref; double factor; int64_t floor, ceiling, expected; };
  const Case cases[] = {
      {1000, 625, 60, 8'000'000, 1.0, 0, 100'000'000, 8'000'000},
      {1000, 625, 30, 8'000'000, 1.0, 0, 100'000'000, 4'000'000},
      {1000, 625, 60, 8'000'000, 1.5, 0, 100'000'000, 12'000'000},
      {0, 625, 60, 8'000'000, 1.0, 250'000, 50'000'000, 250'000},
      {-5, 625, 60, 8'000'000, 1.0, 250'000, 100'000, 100'000},
      {2000, 1250, 60, 8'000'000, 1.0, 0, 100'000'000, 32'000'000},
      {2000, 1250, 60, 8'000'000, 1.0, 0, 25'000'000, 25'000'000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VideoBudget::bitrate(c.w, c.h, c.fps, c.ref, c.factor, c.floor, c.ceiling), c.expected);
  }
}
