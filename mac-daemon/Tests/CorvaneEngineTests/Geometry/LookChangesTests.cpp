// Change reports told from a tab's look ledger: quiet time, consuming, and the
// order of the effect picture against the kept base.
#include <gtest/gtest.h>

#include "CorvaneEngine/Geometry/LookChanges.h"
#include "CorvaneEngine/Tabs/Tab.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<Tab> lookTab() {
  Tab::Fixed f;
  f.id = 5;
  return std::make_shared<Tab>(std::move(f));
}

TEST(LookChanges, QuietTimeIsTruncatedAndKeptWithinADay) {
  const auto now = HostClock::time_point{} + 100h;
  struct Case {
    std::optional<HostClock::time_point> last;
    int64_t quiet;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, LookChanges::maxQuietMs},
                                         {now - 1500us, 1},
                                         {now - 2s, 2000},
                                         {now, 0},
                                         {now + 5s, 0},
                                         {now - 30h, LookChanges::maxQuietMs}})
    EXPECT_EQ(LookChanges::quietMs(c.last, now), c.quiet);
}

TEST(LookChanges, ALedgerWithoutChangesReportsNothingChanged) {
  auto tab = lookTab();
  const auto info = LookChanges::fromLedger(*tab, 0, false, AXEffectAsk{}, {});
  EXPECT_EQ(info.tab, 5);
  EXPECT_EQ(info.seq, 0);
  EXPECT_EQ(info.quietMs, LookChanges::maxQuietMs);
  EXPECT_TRUE(info.changedRects.empty());
  EXPECT_EQ(info.coverage, 0);
  EXPECT_FALSE(info.tree);
  EXPECT_TRUE(info.marksStable);
  EXPECT_FALSE(info.effect);
}

TEST(LookChanges, ConsumingLeavesNothingForTheSameAskerButKeepsTheSequence) {
  auto tab = lookTab();
  const auto at = HostClock::now();
  const UnitRect changed{0.1, 0.2, 0.3, 0.4};
  tab->look.with([&](LookLedger& l) { l = l.noting(std::span<const UnitRect>(&changed, 1), at); });
  const auto first = LookChanges::fromLedger(*tab, 0, true, AXEffectAsk{}, {}, at + 250ms);
  EXPECT_EQ(first.seq, 1);
  EXPECT_EQ(first.quietMs, 250);
  ASSERT_EQ(first.changedRects.size(), 1u);
  const auto& r = first.changedRects[0];
  EXPECT_NEAR(r.x, 0.1, 1e-9);
  EXPECT_NEAR(r.y, 0.2, 1e-9);
  EXPECT_NEAR(r.width, 0.3, 1e-9);
  EXPECT_NEAR(r.height, 0.4, 1e-9);
  EXPECT_NEAR(first.coverage, 0.12, 1e-9);
  const auto second = LookChanges::fromLedger(*tab, 0, true, AXEffectAsk{}, {}, at + 300ms);
  EXPECT_EQ(second.seq, 1);
  EXPECT_TRUE(second.changedRects.empty());
}

TEST(LookChanges, TheEffectIsMadeBeforeTheOldBaseGoesAndTheNewOneIsKept) {
  auto tab = lookTab();
  const auto at = HostClock::now();
  const UnitRect changed{0, 0, 0.5, 0.5};
  tab->look.with([&](LookLedger& l) { l = l.noting(std::span<const UnitRect>(&changed, 1), at); });
  auto oldBase = std::make_shared<const EffectBase>(EffectBase{0, {}});
  std::vector<std::string> steps;
  LookChanges::Pictures pictures;
  pictures.effectPicture = [&](Tab& t, const LookLedger& ledger, int64_t since) -> std::optional<AXEffect> {
    steps.push_back("picture since " + std::to_string(since) + " seq " + std::to_string(ledger.seq) +
                    (t.effectBase.get() == oldBase ? " against the old base" : " without it"));
    AXEffect effect;
    effect.width = 10;
    return effect;
  };
  pictures.keepEffectBase = [&](Tab& t, int64_t seq) {
    steps.push_back(std::string("keep ") + std::to_string(seq) + (t.effectBase.get() ? " over a base" : " anew"));
    t.effectBase.set(std::make_shared<const EffectBase>(EffectBase{seq, {}}));
  };
  struct Case {
    int ask;
    bool consume;
    std::vector<std::string> steps;
    bool picture;
    bool oldBaseStays;
  };
  for (const auto& c : std::vector<Case>{
           {0, false, {}, false, true},
           {0, true, {}, false, false},
           {AXEffectAsk::image, false, {"picture since 0 seq 1 against the old base"}, true, true},
           {AXEffectAsk::image | AXEffectAsk::base,
            true,
            {"picture since 0 seq 1 against the old base", "keep 1 anew"},
            true,
            false}}) {
    steps.clear();
    tab->effectBase.set(oldBase);
    const auto info = LookChanges::fromLedger(*tab, 0, c.consume, AXEffectAsk{c.ask}, pictures, at);
    EXPECT_EQ(steps, c.steps) << c.ask << c.consume;
    EXPECT_EQ(info.effect.has_value(), c.picture);
    EXPECT_EQ(tab->effectBase.get() == oldBase, c.oldBaseStays);
    // Consuming happens on the tab only; each report here reads the same one change.
    tab->look.with([&](LookLedger& l) { l = LookLedger{}.noting(std::span<const UnitRect>(&changed, 1), at); });
  }
}

// The quiet is read once the effect picture and the base are done, so a slow picture counts in it.
TEST(LookChanges, TheQuietCountsTheTimeThePicturesTook) {
  HostClock::useVirtualTime();
  auto tab = lookTab();
  const auto at = HostClock::now();
  const UnitRect changed{0, 0, 0.5, 0.5};
  tab->look.with([&](LookLedger& l) { l = l.noting(std::span<const UnitRect>(&changed, 1), at); });
  LookChanges::Pictures pictures;
  pictures.effectPicture = [](Tab&, const LookLedger&, int64_t) -> std::optional<AXEffect> {
    HostClock::advanceBy(std::chrono::milliseconds(400));
    return AXEffect{};
  };
  pictures.keepEffectBase = [](Tab&, int64_t) { HostClock::advanceBy(std::chrono::milliseconds(100)); };
  const auto info = LookChanges::fromLedger(*tab, 0, true, AXEffectAsk{AXEffectAsk::image | AXEffectAsk::base}, pictures);
  EXPECT_EQ(info.quietMs, 500);
  HostClock::useRealTime();
}

}  // namespace
}  // namespace corvane::test
