#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CorvaneCore/Adapt/KeyframeCauses.h"
#include "CorvaneCore/Adapt/LookLedger.h"
#include "CorvaneCore/Adapt/StillRefreshFit.h"
#include "../TestInstants.h"

using namespace corvane;

namespace {
using test::T0;
using test::at;
LookLedger note(const LookLedger& l, std::vector<UnitRect> rects, double t) { return l.noting(rects, at(t)); }
}  // namespace

TEST(LookLedger, ReportsAndTinyRepeats) {
  LookLedger l = note(LookLedger(), {}, 0);
  EXPECT_EQ(l.seq, 1);
  EXPECT_EQ(l.rects, (std::vector<UnitRect>{LookLedger::whole}));
  EXPECT_EQ(note(LookLedger(), {{1.5, 1.5, 0.2, 0.2}}, 0).seq, 0);

  UnitRect caret{0.5, 0.5, 0.02, 0.02};
  LookLedger c = note(LookLedger(), {caret}, 0);
  EXPECT_EQ(c.seq, 1);
  c = note(c, {caret}, 0.5);
  EXPECT_EQ(c.seq, 1);
  EXPECT_EQ(c.recentTiny.size(), 2u);
  c = note(c, {caret}, 2.5);  // the refreshed mark at 0.5 s is exactly 2 s old
  EXPECT_EQ(c.seq, 2);
  EXPECT_EQ(c.lastChangeAt, at(2.5));
}

TEST(LookLedger, Merging) {
  auto two = LookLedger::merged({{0.1, 0.1, 0.1, 0.1}, {0.201, 0.1, 0.1, 0.1}});
  EXPECT_EQ(two.size(), 1u);
  EXPECT_EQ(LookLedger::merged({{0.1, 0.1, 0.1, 0.1}, {0.203, 0.1, 0.1, 0.1}}).size(), 2u);
  std::vector<UnitRect> scattered;
  for (int i = 0; i < 30; ++i) scattered.push_back({(i % 6) * 0.16, (i / 6) * 0.19, 0.01 + i * 0.001, 0.01});
  auto merged = LookLedger::merged(scattered);
  EXPECT_EQ(merged.size(), 24u);
  double before = 0;
  for (const auto& r : scattered) before += r.area();
  double after = 0;
  for (const auto& r : merged) after += r.area();
  EXPECT_GE(after, before);
}

TEST(LookLedger, EntriesSinceAndConsumption) {
  LookLedger l;
  for (int i = 0; i < 70; ++i) l = note(l, {{0.01 * (i % 10), 0.1 * (i / 10), 0.1, 0.05}}, i * 0.01);
  EXPECT_EQ(l.entries.size(), 64u);
  EXPECT_EQ(l.oldestKept, 7);
  EXPECT_EQ(l.rectsSince(3), l.rects);
  std::vector<UnitRect> fromSeven;
  for (const auto& e : l.entries) fromSeven.insert(fromSeven.end(), e.rects.begin(), e.rects.end());
  EXPECT_EQ(l.rectsSince(6), LookLedger::merged(fromSeven));
  EXPECT_EQ(l.rectsSince(0), l.rects);
  // A report that changes nothing leaves a full history as it was.
  EXPECT_EQ(std::move(LookLedger(l)).noting(std::vector<UnitRect>{{2, 2, 1, 1}}, at(1)).entries, l.entries);
  LookLedger moved = std::move(LookLedger(l)).noting(std::vector<UnitRect>{{0.5, 0.5, 0.25, 0.25}}, at(1));
  EXPECT_EQ(moved, l.noting(std::vector<UnitRect>{{0.5, 0.5, 0.25, 0.25}}, at(1)));
  EXPECT_EQ(moved.oldestKept, 8);
  EXPECT_EQ(moved.entries.back().rects, (std::vector<UnitRect>{{0.5, 0.5, 0.25, 0.25}}));

  LookLedger c = l.consumed();
  EXPECT_TRUE(c.rectsSince(c.seq).empty());
  EXPECT_DOUBLE_EQ(c.coverage(), 0);
  EXPECT_EQ(c.oldestKept, 71);
  c = note(c, {{0, 0, 0.5, 0.5}}, 2);
  for (int64_t s : {int64_t{70}, int64_t{1}}) EXPECT_EQ(c.rectsSince(s).size(), 1u) << s;
  EXPECT_DOUBLE_EQ(c.coverageSince(70), 0.25);
  EXPECT_DOUBLE_EQ(note(LookLedger(), {}, 0).coverage(), 1.0);
}

TEST(LookLedger, QuietAndFractions) {
  EXPECT_EQ(LookLedger().quietMs(at(5)), std::numeric_limits<int64_t>::max());
  LookLedger l = note(LookLedger(), {}, 1);
  EXPECT_EQ(l.quietMs(at(1 + 1.2345)), 1234);
  EXPECT_EQ(l.quietMs(at(0.5)), 0);
  std::vector<UnitRect> px{{100, 50, 200, 100}};
  EXPECT_TRUE(LookLedger::fractions(px, 0, 500).empty());
  auto f = LookLedger::fractions(px, 1000, 500);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_DOUBLE_EQ(f[0].x, 0.1);
  EXPECT_DOUBLE_EQ(f[0].y, 0.1);
  EXPECT_DOUBLE_EQ(f[0].width, 0.2);
  EXPECT_DOUBLE_EQ(f[0].height, 0.2);
}

TEST(StillRefreshFit, ChooseTable) {
  using F = StillRefreshFit;
  StillRefreshMemory none;
  EXPECT_EQ(F::choose({std::nullopt, false, true, true}, none, 32).kind, F::full);
  EXPECT_EQ(F::choose({std::nullopt, false, false, true}, none, 32).kind, F::postpone);
  EXPECT_EQ(F::choose({100, false, false, false}, none, 32).kind, F::full);
  EXPECT_EQ(F::choose({4'000'000, true, true, true}, none, 32).kind, F::full);
  F scaled = F::choose({1'000'000, true, true, true}, none, 40);
  EXPECT_EQ(scaled.kind, F::scaled);
  EXPECT_EQ(scaled.qp, 32);
  EXPECT_DOUBLE_EQ(scaled.factor, 1.0);
  EXPECT_EQ(F::choose({1'000'000, true, true, true}, none, 30).kind, F::postpone);
  StillRefreshMemory postponed = none.notingPostponed().notingPostponed().notingPostponed();
  F probe = F::choose({1'000'000, true, true, true}, postponed, 30);
  EXPECT_EQ(probe.kind, F::probe);
  EXPECT_EQ(probe.qp, 30);
  EXPECT_NEAR(probe.factor, 1.26, 0.01);
  // Remembered sizes: 60 kB at qp 26 counts as 120 kB; an opening 40 kB keyframe as 100 kB.
  StillRefreshMemory remembered = none.notingRefresh({60'000, 26});
  EXPECT_EQ(F::choose({3'200'000, true, true, true}, remembered, 32).kind, F::full);   // B = 120,000
  EXPECT_EQ(F::choose({3'199'999, true, true, true}, remembered, 40).kind, F::scaled);
  StillRefreshMemory opening = none.notingOpeningIdr(40'000);
  EXPECT_EQ(F::choose({2'666'667, true, true, true}, opening, 32).kind, F::full);
  EXPECT_EQ(F::choose({2'666'000, true, true, true}, opening, 32).kind, F::scaled);
  // Preset quantisers are clamped into 20 ... 51.
  EXPECT_EQ(F::choose({1'000'000, true, true, true}, none, 10).kind, F::postpone);
  EXPECT_EQ(F::choose({1'000'000, true, true, true}, none, 60).qp, 32);
  EXPECT_DOUBLE_EQ(F::factorFor(26), 2.0);
}

TEST(StillRefreshMemory, Noting) {
  StillRefreshMemory m = StillRefreshMemory::empty().notingPostponed();
  EXPECT_EQ(m.notingRefresh({1000, 52}), m);
  EXPECT_EQ(m.notingRefresh({0, 30}), m);
  StillRefreshMemory sent = m.notingRefresh({1000, 30});
  EXPECT_EQ(sent.postponedInARow, 0);
  EXPECT_EQ(sent.notingOpeningIdr(5000).notingOpeningIdr(9000).openingIdrBytes, 5000);
  EXPECT_EQ(sent.notingOpeningIdr(0).openingIdrBytes, std::nullopt);
  StillRefreshMemory forgot = sent.notingOpeningIdr(5000).notingPostponed().notingResolutionChange();
  EXPECT_EQ(forgot, (StillRefreshMemory{std::nullopt, std::nullopt, 1}));
}

TEST(KeyframeCauses, ReasonsPerKeyframe) {
  KeyframeCauses k;
  auto [afterDelta, none] = k.emitting(1920, 1080, "h264", false);
  EXPECT_EQ(afterDelta, k);
  EXPECT_TRUE(none.empty());
  auto [first, firstReasons] = k.emitting(1920, 1080, "h264", true);
  EXPECT_EQ(firstReasons, (std::vector<std::string>{"sessão nova"}));
  auto [second, secondReasons] = first.emitting(1920, 1080, "h264", true);
  EXPECT_EQ(secondReasons, (std::vector<std::string>{"sem motivo registrado"}));

  KeyframeCauses asked = second.requesting("retomado").requesting("retomado").requesting("tamanho");
  EXPECT_EQ(asked.pending, (std::vector<std::string>{"retomado", "tamanho"}));
  auto [next, reasons] = asked.emitting(1280, 720, "hevc", true);
  EXPECT_EQ(reasons, (std::vector<std::string>{"retomado", "tamanho", "codec"}));
  EXPECT_TRUE(next.pending.empty());
  EXPECT_EQ(next.lastWidth, 1280);

  KeyframeCauses full;
  for (int i = 0; i < 7; ++i) full = full.requesting("r" + std::to_string(i));
  EXPECT_EQ(full.pending.size(), 6u);
  EXPECT_EQ(full.pending.back(), "r5");
  EXPECT_EQ(KeyframeCauses::line(3, {"tamanho", "codec"}, 217'088, 1920, 1080, "hevc"),
            "IDR: aba 3 · motivo tamanho + codec · 212 kB · 1920x1080 hevc");
  EXPECT_EQ(next.forgettingSession(), KeyframeCauses());
}

TEST(LandingHold, Verdicts) {
  using V = LandingHold::Verdict;
  LandingHold none;
  EXPECT_EQ(none.judging(false, at(1)).first, V::send);
  LandingHold hold{at(0)};
  EXPECT_EQ(hold.judging(false, at(0.2)), std::make_pair(V::skip, hold));
  EXPECT_EQ(hold.judging(false, at(0.5)), std::make_pair(V::expired, LandingHold{at(0.5)}));
  EXPECT_EQ(hold.judging(false, at(-0.1)).first, V::expired);
  EXPECT_EQ(hold.judging(true, at(0.1)), std::make_pair(V::send, LandingHold{}));
  EXPECT_EQ(LandingHold::line(3, 4), "auto: aba 3 · pouso sem quadro-chave há 500 ms · 4 quadros pulados · pedindo quadro-chave");
}
