// Precision taps in virtual time: the reading racing its time-out, clicks and
// offers issued once, settles, picks, cancels and the offer's expiry.
#include "CorvaneEngine/Bridge/InputInjector.h"
#include "CorvaneEngine/Input/PrecisionTaps.h"

#include <gtest/gtest.h>

#include "CorvaneCore/Async.h"
#include "InputRecorder.h"

namespace corvane::test {
namespace {

using std::chrono::milliseconds;

struct PrecisionClick {
  ViewerId viewer;
  int64_t tab;
  platform::Point point;
  bool preserveKeyboard;
};

class PrecisionTapsTest : public ::testing::Test {
 protected:
  static constexpr ViewerId viewer = 7;
  static constexpr platform::Rect bounds{100, 100, 800, 600};

  boost::asio::io_context ctx;
  std::unique_ptr<VirtualTimeDriver> driver = std::make_unique<VirtualTimeDriver>(ctx);
  SerialQueue queue{ctx, "vorn.precision-touch"};
  InputRecorder record;
  std::vector<PrecisionClick> clicks;
  std::vector<PrecisionTouchReading> readings;
  HostClock::duration readingTakes{};
  int reads = 0;
  bool aims = true;
  std::vector<std::pair<double, double>> picks;
  std::shared_ptr<PrecisionTaps> taps;

  void SetUp() override {
    PrecisionTaps::Services s;
    s.log = record.logger();
    s.send = record.sender();
    s.stillAims = [this](ViewerId, int64_t, const platform::Rect& b) { return aims && b == bounds; };
    s.hasFocusedTab = [](ViewerId) { return true; };
    s.nominalSize = [](int64_t) { return std::pair<int64_t, int64_t>{1600, 1200}; };
    s.click = [this](ViewerId v, int64_t tab, platform::Point p, bool keep) { clicks.push_back({v, tab, p, keep}); };
    s.pointerPoint = [](ViewerId, double x, double y) -> std::optional<platform::Point> {
      return platform::Point{bounds.x + x * bounds.width, bounds.y + y * bounds.height};
    };
    s.picked = [this](ViewerId, double x, double y) { picks.emplace_back(x, y); };
    s.reader = [this](std::optional<int64_t>, platform::Point, const platform::Rect&, double,
                      HostClock::time_point) {
      ++reads;
      HostClock::advanceBy(readingTakes);
      return readings;
    };
    taps = PrecisionTaps::make(ctx, queue, std::move(s));
  }

  PendingPrecisionTap tap(int64_t seq, platform::Point at, bool explain = false) {
    PendingPrecisionTap t;
    t.seq = seq;
    t.tabId = 3;
    t.x = (at.x - bounds.x) / bounds.width;
    t.y = (at.y - bounds.y) / bounds.height;
    t.point = at;
    t.bounds = bounds;
    t.finger = PrecisionTouchFinger{};
    t.explain = explain;
    return t;
  }

  // One big button under the finger: clear.
  void clearTarget() { readings = {PrecisionTouchReading({300, 300, 200, 100}, "Send", "AXButton", true)}; }
  // A row of 16-point buttons under the fingertip: doubtful.
  void crowdedTargets() {
    readings.clear();
    for (int i = 0; i < 4; ++i)
      readings.emplace_back(platform::Rect{392.0 + i * 18, 392, 16, 16}, "Option", "AXButton", i == 1, 3);
  }
};

TEST_F(PrecisionTapsTest, AClearTargetIsClickedOnceAndExplained) {
  clearTarget();
  taps->read(viewer, tap(1, {400, 350}, true), 42);
  driver->runUntilIdle();
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].point, (platform::Point{400, 350}));
  EXPECT_EQ(clicks[0].tab, 3);
  EXPECT_FALSE(taps->pendingTap(viewer));
  EXPECT_FALSE(taps->offer(viewer));
  const auto analysis = record.of(viewer, "precision_analysis");
  ASSERT_EQ(analysis.size(), 1u);
  EXPECT_EQ(analysis[0].at("outcome").as_string(), "direct");
  EXPECT_EQ(analysis[0].at("items").as_array().size(), 1u);
  EXPECT_TRUE(record.loggedContaining("toque de precisão · sonda 1 · ponto 400,350 · dedo 8.1 pt · escala 1.000 · "
                                      "1 amostras · confiança 100% de 90% · confident · 0 ms · clique direto "
                                      "[AXButton@300,300:200x100=100%]"));
}

// The click a reading ends in is queued as its sender's input, whether the reading, its time-out
// or a later settle makes it, so the sender's bound and seat check still apply to it.
TEST_F(PrecisionTapsTest, AClickAfterTheReadingIsTheSendersInput) {
  std::vector<InputInjector::Owner> owners;
  auto recordOwner = [&](ViewerId, int64_t, platform::Point, bool) { owners.push_back(InputInjector::currentOwner()); };
  PrecisionTaps::Services s;
  s.stillAims = [](ViewerId, int64_t, const platform::Rect&) { return true; };
  s.click = recordOwner;
  s.reader = [this](std::optional<int64_t>, platform::Point, const platform::Rect&, double, HostClock::time_point) {
    HostClock::advanceBy(readingTakes);
    return readings;
  };
  auto own = PrecisionTaps::make(ctx, queue, std::move(s));
  clearTarget();
  {
    const InputInjector::OwnerScope sender(viewer);
    own->read(viewer, tap(1, {400, 350}), 42);  // read, then clicked
  }
  driver->runUntilIdle();
  readingTakes = milliseconds(200);
  {
    const InputInjector::OwnerScope sender(viewer);
    own->read(viewer, tap(2, {400, 350}), 42);  // timed out, then clicked
  }
  driver->runUntilIdle();
  readingTakes = {};
  {
    const InputInjector::OwnerScope sender(viewer);
    own->read(viewer, tap(3, {400, 350}), 42);
  }
  own->settle(viewer, PrecisionTaps::newTapReason);  // clicked before its reading, outside any scope
  driver->runUntilIdle();
  EXPECT_EQ(owners, (std::vector<InputInjector::Owner>{viewer, viewer, viewer}));
  EXPECT_EQ(InputInjector::currentOwner(), 0u);
}

TEST_F(PrecisionTapsTest, ADoubtfulTargetIsOfferedAndTheOfferExpiresAfterEightSeconds) {
  crowdedTargets();
  taps->read(viewer, tap(4, {420, 400}, true), 42);
  driver->runFor(milliseconds(500));
  EXPECT_TRUE(clicks.empty());
  const auto offers = record.of(viewer, "precision_offer");
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].at("id").as_int64(), 4);
  const auto offer = taps->offer(viewer);
  ASSERT_TRUE(offer);
  EXPECT_TRUE(bounds.contains(offer->region));
  EXPECT_TRUE(offer->region.contains(platform::Point{420, 400}));
  EXPECT_EQ(record.of(viewer, "precision_analysis").at(0).at("outcome").as_string(), "offer");
  // The offer comes before any analysis or withdrawal.
  EXPECT_EQ(record.types(viewer).front(), "precision_offer");
  EXPECT_TRUE(record.loggedContaining("· uncertain · 0 ms · janelinha [AXButton@392,392:16x16="));

  driver->runFor(milliseconds(7400));
  EXPECT_TRUE(taps->offer(viewer));
  driver->runFor(milliseconds(200));
  EXPECT_FALSE(taps->offer(viewer));
  ASSERT_EQ(record.of(viewer, "precision_gone").size(), 1u);
  EXPECT_EQ(record.of(viewer, "precision_gone")[0].at("id").as_int64(), 4);
  EXPECT_TRUE(record.logged("toque de precisão · janelinha 4 expirou"));
}

TEST_F(PrecisionTapsTest, AReadingPastTheBudgetIsIgnoredAndTheTimeOutClicks) {
  crowdedTargets();  // would have been an offer
  readingTakes = milliseconds(200);
  taps->read(viewer, tap(2, {420, 400}, true), 42);
  driver->runUntilIdle();
  EXPECT_EQ(reads, 1);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_TRUE(record.of(viewer, "precision_offer").empty());
  const auto analysis = record.of(viewer, "precision_analysis");
  ASSERT_EQ(analysis.size(), 1u);
  EXPECT_EQ(analysis[0].at("outcome").as_string(), "undetermined");
  EXPECT_EQ(analysis[0].at("reason").as_string(), "timeout");
  EXPECT_EQ(analysis[0].at("ms").as_int64(), 180);
  EXPECT_TRUE(record.loggedContaining("· 0 amostras · confiança 0% de 90% · timeout · 180 ms · clique direto []"));
}

TEST_F(PrecisionTapsTest, ASecondTapClicksTheFirstAtItsOwnPointAndReadsAnew) {
  clearTarget();
  taps->read(viewer, tap(1, {410, 350}), 42);
  taps->settle(viewer, PrecisionTaps::newTapReason);
  taps->read(viewer, tap(2, {450, 360}), 42);
  driver->runUntilIdle();
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0].point, (platform::Point{410, 350}));
  EXPECT_EQ(clicks[1].point, (platform::Point{450, 360}));
  EXPECT_EQ(reads, 1);  // the first tap was no longer current when its reading came up
  EXPECT_TRUE(record.logged("toque de precisão · sonda 1 · clique direto · toque novo"));
}

TEST_F(PrecisionTapsTest, ASettleWithdrawsAnOfferAndDiscardsATapWhoseTabChanged) {
  crowdedTargets();
  taps->read(viewer, tap(4, {420, 400}), 42);
  driver->runFor(milliseconds(300));
  ASSERT_TRUE(taps->offer(viewer));
  taps->settle(viewer, "outro gesto");
  EXPECT_FALSE(taps->offer(viewer));
  EXPECT_EQ(record.types(viewer), (std::vector<std::string>{"precision_offer", "precision_gone"}));

  taps->read(viewer, tap(5, {420, 400}), 42);
  aims = false;
  taps->settle(viewer, "outro gesto");
  driver->runUntilIdle();
  EXPECT_TRUE(clicks.empty());
  EXPECT_TRUE(record.logged("toque de precisão · sonda 5 · clique descartado · outro gesto · a aba mudou"));
  // Nothing more once the offer has gone: no second withdrawal at the expiry.
  EXPECT_EQ(record.of(viewer, "precision_gone").size(), 1u);
}

TEST_F(PrecisionTapsTest, ATabThatChangedDuringTheReadingDiscardsTheTapWithoutAnalysis) {
  clearTarget();
  taps->read(viewer, tap(6, {400, 350}, true), 42);
  aims = false;
  driver->runUntilIdle();
  EXPECT_TRUE(clicks.empty());
  EXPECT_TRUE(record.sent().empty());
  EXPECT_TRUE(record.logged("toque de precisão · sonda 6 · descartada · a aba mudou durante a leitura"));
  EXPECT_FALSE(taps->pendingTap(viewer));
}

TEST_F(PrecisionTapsTest, PicksAreTakenWithinAPointOfTheRegion) {
  struct Case {
    double outside;  // points beyond the region's right edge
    bool accepted;
  };
  for (const Case c : {Case{-2, true}, Case{0.5, true}, Case{1.5, false}}) {
    SCOPED_TRACE(c.outside);
    clicks.clear();
    crowdedTargets();
    taps->read(viewer, tap(8, {420, 400}), 42);
    driver->runFor(milliseconds(300));
    const auto offer = taps->offer(viewer);
    ASSERT_TRUE(offer);
    const double px = offer->region.maxX() + c.outside;
    const double py = offer->region.y + offer->region.height / 2;
    const auto before = record.of(viewer, "precision_gone").size();
    taps->pick(viewer, 8, (px - bounds.x) / bounds.width, (py - bounds.y) / bounds.height);
    EXPECT_FALSE(taps->offer(viewer));
    if (c.accepted) {
      ASSERT_EQ(clicks.size(), 1u);
      EXPECT_NEAR(clicks[0].point.x, px, 1e-9);
      EXPECT_EQ(record.of(viewer, "precision_gone").size(), before);
    } else {
      EXPECT_TRUE(clicks.empty());
      EXPECT_EQ(record.of(viewer, "precision_gone").size(), before + 1);
      EXPECT_TRUE(record.logged("toque de precisão · escolha 8 recusada"));
    }
  }
  EXPECT_EQ(picks.size(), 2u);
}

TEST_F(PrecisionTapsTest, APickOrCancelForAnotherOfferLeavesTheShownOne) {
  crowdedTargets();
  taps->read(viewer, tap(9, {420, 400}), 42);
  driver->runFor(milliseconds(300));
  taps->pick(viewer, 3, 0.4, 0.5);
  ASSERT_TRUE(taps->offer(viewer));
  EXPECT_EQ(record.of(viewer, "precision_gone").back().at("id").as_int64(), 3);
  taps->cancel(viewer, 3);
  ASSERT_TRUE(taps->offer(viewer));
  EXPECT_FALSE(record.loggedContaining("cancelada"));
  taps->cancel(viewer, 9);
  EXPECT_FALSE(taps->offer(viewer));
  EXPECT_TRUE(record.logged("toque de precisão · oferta 9 cancelada"));
  EXPECT_TRUE(clicks.empty());
  // A cancel sends nothing, and the cancelled offer does not expire later.
  const auto sent = record.sent().size();
  driver->runFor(std::chrono::seconds(9));
  EXPECT_EQ(record.sent().size(), sent);
}

TEST_F(PrecisionTapsTest, ForgettingAViewerDropsItsTapAndOfferSilently) {
  crowdedTargets();
  taps->read(viewer, tap(10, {420, 400}), 42);
  driver->runFor(milliseconds(300));
  taps->read(viewer, tap(11, {420, 400}), 42);
  taps->forget(viewer);
  driver->runFor(std::chrono::seconds(10));
  EXPECT_TRUE(clicks.empty());
  EXPECT_EQ(record.types(viewer), std::vector<std::string>{"precision_offer"});
}

TEST(PrecisionTapsAnalysisTest, CandidatesOutsideTheBoundsStayInTheLogOnly) {
  PendingPrecisionTap t;
  t.seq = 12;
  t.tabId = 2;
  t.point = {150, 150};
  t.bounds = {100, 100, 400, 300};
  t.finger.displayScale = 2;
  PrecisionTouchRule::Decision d;
  d.reason = "confident";
  d.confidence = 0.955;
  d.candidates = {{PrecisionTouchReading({140, 140, 20, 10}, std::nullopt, "AXLink", true), 0.955, true},
                  {PrecisionTouchReading({20, 20, 30, 30}, std::nullopt, std::nullopt, false), 0.045, false}};
  const auto a = PrecisionTaps::analysis(t, d, 12);
  ASSERT_EQ(a.candidates.size(), 1u);
  EXPECT_EQ(a.candidates[0].role, std::optional<std::string>("AXLink"));
  EXPECT_EQ(a.candidates[0].size, PrecisionTouchRule::displayedSide({140, 140, 20, 10}, 2));
  EXPECT_EQ(a.outcome, "direct");
  EXPECT_EQ(PrecisionTaps::finishLine(t, d, 2, 12),
            "toque de precisão · sonda 12 · ponto 150,150 · dedo 4.0 pt · escala 2.000 · 2 amostras · "
            "confiança 96% de 90% · confident · 12 ms · clique direto [AXLink@140,140:20x10=96%,?@20,20:30x30=5%]");
}

}  // namespace
}  // namespace corvane::test
