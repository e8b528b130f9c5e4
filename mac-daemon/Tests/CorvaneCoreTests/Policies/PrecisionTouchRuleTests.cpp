#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

#include "CorvaneCore/Policies/PrecisionTouch.h"
#include "../JsonTestObjects.h"
#include "SameJson.h"

using namespace corvane;
using platform::Point;
using platform::Rect;
namespace TouchRule = PrecisionTouchRule;

namespace {

PrecisionTouchReading touchElement(Rect frame, const char* role, std::optional<std::string> identity = std::nullopt) {
  return PrecisionTouchReading(frame, std::nullopt, role ? std::optional<std::string>(role) : std::nullopt, false,
                               1, false, std::move(identity));
}

PrecisionTouchFinger touchFinger(double required, std::set<PrecisionTouchKind::Value> skipped = {}) {
  PrecisionTouchFinger f;
  f.sigma = 8.1;
  f.required = required;
  f.displayScale = 1;
  f.skipped = std::move(skipped);
  return f;
}

const Rect touchWindow{0, 0, 800, 600};

TouchRule::Decision decideAt(Point p, const PrecisionTouchFinger& finger, const std::vector<PrecisionTouchReading>& readings,
                        Rect bounds = touchWindow) {
  return TouchRule::decide(9, 3, (p.x - bounds.x) / bounds.width, (p.y - bounds.y) / bounds.height, p, finger, readings,
                      bounds, 1600, 1200);
}

// The aim masses sample by sample, as the rule is stated: every cell of the 81 x 81 grid inside the
// tab adds its weight to the total and to the target a click there would reach.
std::vector<double> touchMassesOneByOne(Point p, double sigma, const std::vector<PrecisionTouchReading>& targets,
                                        Rect bounds) {
  std::vector<double> masses(targets.size(), 0.0);
  double edge[82], centre[81], weight[81];
  for (int k = 0; k <= 81; ++k) edge[k] = -3 + 6.0 * k / 81;
  auto phi = [](double z) { return (1 + std::erf(z / std::sqrt(2.0))) / 2; };
  for (int k = 0; k < 81; ++k) {
    centre[k] = (edge[k] + edge[k + 1]) / 2;
    weight[k] = phi(edge[k + 1]) - phi(edge[k]);
  }
  double total = 0;
  for (int i = 0; i < 81; ++i) {
    for (int j = 0; j < 81; ++j) {
      Point s{p.x + sigma * centre[i], p.y + sigma * centre[j]};
      if (!bounds.contains(s)) continue;
      total += weight[i] * weight[j];
      if (auto r = TouchRule::receiver(s, targets)) masses[*r] += weight[i] * weight[j];
    }
  }
  if (total > 0) {
    for (auto& m : masses) m /= total;
  }
  return masses;
}

}  // namespace

TEST(PrecisionTouchRule, EmptySpaceBetweenTwoButtonsIsConfidentOrOfferedByTheRequiredConfidence) {
  // Two 40 x 20 buttons 20 points apart; the touch lands in the gap, 10 points from each.
  const std::vector<PrecisionTouchReading> buttons{touchElement({100, 100, 40, 20}, "AXButton"),
                                                   touchElement({160, 100, 40, 20}, "AXButton")};
  const Point gap{150, 110};
  auto loose = decideAt(gap, touchFinger(0.6), buttons);
  ASSERT_EQ(loose.candidates.size(), 2u);
  const double onButtons = loose.candidates[0].probability + loose.candidates[1].probability;
  EXPECT_NEAR(loose.candidates[0].probability, loose.candidates[1].probability, 1e-12);  // symmetric
  EXPECT_GT(onButtons, 0.1);
  EXPECT_LT(onButtons, 0.4);
  // No element takes the touch point itself: the confidence is the share left to empty space.
  EXPECT_FALSE(loose.candidates[0].direct || loose.candidates[1].direct);
  EXPECT_NEAR(loose.confidence, 1 - onButtons, 1e-12);
  EXPECT_EQ(loose.reason, "confident");
  EXPECT_FALSE(loose.offer);

  auto strict = decideAt(gap, touchFinger(0.95), buttons);
  EXPECT_EQ(strict.reason, "uncertain");
  ASSERT_TRUE(strict.offer);
  EXPECT_EQ(strict.offer->id, 9);
  EXPECT_EQ(strict.offer->tab, 3);
  EXPECT_DOUBLE_EQ(strict.offer->x, 150.0 / 800);
  EXPECT_DOUBLE_EQ(strict.offer->y, 110.0 / 600);
  EXPECT_EQ(strict.offer->streamWidth, 1600);
  EXPECT_EQ(strict.offer->streamHeight, 1200);
  EXPECT_EQ(strict.candidates, loose.candidates);
}

TEST(PrecisionTouchRule, AButtonInsideAGroupReceivesTheTouch) {
  const std::vector<PrecisionTouchReading> readings{touchElement({100, 100, 200, 100}, "AXGroup"),
                                                    touchElement({150, 130, 60, 30}, "AXButton")};
  EXPECT_EQ(TouchRule::receiver({170, 140}, readings), 1u);
  EXPECT_EQ(TouchRule::receiver({120, 110}, readings), 0u);
  EXPECT_FALSE(TouchRule::receiver({50, 50}, readings));
  // Equal areas: the earlier one.
  EXPECT_EQ(TouchRule::receiver({5, 5}, {touchElement({0, 0, 10, 10}, "A"), touchElement({0, 0, 10, 10}, "B")}), 0u);

  auto d = decideAt({180, 145}, touchFinger(0.5), readings);
  ASSERT_EQ(d.candidates.size(), 2u);
  EXPECT_FALSE(d.candidates[0].direct);
  EXPECT_TRUE(d.candidates[1].direct);
  EXPECT_DOUBLE_EQ(d.confidence, d.candidates[1].probability);
  EXPECT_EQ(d.reason, "confident");
}

TEST(PrecisionTouchRule, SkippedTextBesideAFieldAndItsGroupUntilALinkIsLikely) {
  const auto field = touchElement({100, 100, 200, 24}, "AXTextField");
  const auto group = touchElement({90, 90, 220, 44}, "AXGroup");
  const Point belowField{200, 127};  // in the group, 3 points under the field
  const auto finger = touchFinger(0.99, {PrecisionTouchKind::text});

  auto d = decideAt(belowField, finger, {field, group});
  ASSERT_EQ(d.candidates.size(), 2u);
  EXPECT_TRUE(d.candidates[1].direct);  // the group takes the touch point
  EXPECT_GE(d.candidates[0].probability, TouchRule::relevantShare);
  EXPECT_EQ(d.reason, "skipped-text");
  EXPECT_FALSE(d.offer);

  // Without skipped kinds the same touch is offered.
  EXPECT_EQ(decideAt(belowField, touchFinger(0.99), {field, group}).reason, "uncertain");

  // A likely link beside them is neither skipped nor a container of the field: magnifier.
  const auto link = touchElement({205, 124, 40, 10}, "AXLink");
  auto withLink = decideAt(belowField, finger, {field, group, link});
  ASSERT_EQ(withLink.candidates.size(), 3u);
  EXPECT_GE(withLink.candidates[2].probability, TouchRule::relevantShare);
  EXPECT_EQ(withLink.reason, "uncertain");
  EXPECT_TRUE(withLink.offer);
}

TEST(PrecisionTouchRule, SkippedKindWalk) {
  using K = PrecisionTouchKind;
  auto cand = [](Rect f, const char* role, double p) { return TouchRule::Candidate{touchElement(f, role), p, false}; };
  const Rect fieldFrame{0, 0, 100, 20};
  struct Case {
    const char* name;
    std::vector<TouchRule::Candidate> candidates;
    std::optional<std::size_t> receiver;
    std::set<K::Value> skipped;
    std::optional<K::Value> kind;
  } cases[] = {
      {"nothing skipped", {cand(fieldFrame, "AXTextField", 0.9)}, 0, {}, std::nullopt},
      {"receiver's kind skipped", {cand(fieldFrame, "AXButton", 0.01), cand(fieldFrame, "AXLink", 0.9)}, 0,
       {K::button}, K::button},
      {"most probable first", {cand(fieldFrame, "AXLink", 0.3), cand(fieldFrame, "AXButton", 0.6)}, std::nullopt,
       {K::link, K::button}, K::button},
      {"equal probabilities keep candidate order", {cand(fieldFrame, "AXLink", 0.4), cand(fieldFrame, "AXButton", 0.4)},
       std::nullopt, {K::link, K::button}, K::link},
      {"an unlikely other kind does not count", {cand(fieldFrame, "AXButton", 0.5), cand(fieldFrame, "AXLink", 0.04)},
       std::nullopt, {K::button}, K::button},
      {"a likely other kind stops the walk", {cand(fieldFrame, "AXButton", 0.5), cand(fieldFrame, "AXLink", 0.05)},
       std::nullopt, {K::button}, std::nullopt},
      {"a container of a text is text only when text is skipped",
       {cand(fieldFrame, "AXTextField", 0.5), cand({-5, -5, 110, 30}, "AXGroup", 0.3)}, std::nullopt, {K::text},
       K::text},
      {"the same container with text not skipped",
       {cand(fieldFrame, "AXTextField", 0.5), cand({-5, -5, 110, 30}, "AXGroup", 0.3)}, std::nullopt, {K::link},
       std::nullopt},
      {"a group beside the field holds no text", {cand(fieldFrame, "AXTextField", 0.5), cand({0, 30, 100, 20}, "AXGroup", 0.3)},
       std::nullopt, {K::text}, std::nullopt},
      {"no relevant candidate", {cand(fieldFrame, "AXTextField", 0.01)}, std::nullopt, {K::text}, std::nullopt},
      {"an unlikely receiver still counts", {cand(fieldFrame, "AXTextField", 0.5), cand({0, 30, 10, 10}, "AXLink", 0.0)},
       1, {K::text}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = TouchRule::skippedKind(c.receiver, c.candidates, c.skipped);
    if (c.kind) {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(got->value, *c.kind) << c.name;
    } else {
      EXPECT_FALSE(got) << c.name;
    }
  }
}

TEST(PrecisionTouchRule, RegionFitsTheTabAndIsPushedInside) {
  const auto finger = touchFinger(0.99);
  const std::vector<TouchRule::Candidate> none;
  const double m = TouchRule::magnification(finger, none);  // 124 / (4 x 8.1)
  EXPECT_NEAR(m, 124 / (4 * 8.1), 1e-12);

  const Rect bounds{100, 50, 800, 600};
  // Near the window's top-left corner: shifted inwards, not past the opposite edge.
  Rect r = TouchRule::region({102, 53}, finger, none, bounds);
  EXPECT_DOUBLE_EQ(r.x, 100);
  EXPECT_DOUBLE_EQ(r.y, 50);
  EXPECT_NEAR(r.height, 124 / m, 1e-9);
  EXPECT_NEAR(r.width, 184 / m, 1e-9);
  // Near the bottom-right corner.
  r = TouchRule::region({899, 649}, finger, none, bounds);
  EXPECT_DOUBLE_EQ(r.maxX(), 900);
  EXPECT_DOUBLE_EQ(r.maxY(), 650);
  // In the middle: centred on the touch.
  r = TouchRule::region({500, 300}, finger, none, bounds);
  EXPECT_NEAR(r.midX(), 500, 1e-9);
  EXPECT_NEAR(r.midY(), 300, 1e-9);

  // A tab smaller than the region: shrunk uniformly until one side fits exactly.
  const Rect tiny{0, 0, 20, 30};
  r = TouchRule::region({10, 15}, finger, none, tiny);
  EXPECT_DOUBLE_EQ(r.width, 20);
  EXPECT_NEAR(r.height, 20 * 124.0 / 184, 1e-9);
  EXPECT_GE(r.y, 0);
  EXPECT_LE(r.maxY(), 30 + 1e-9);

  // The decision's offer region is that region as fractions of the tab.
  const std::vector<PrecisionTouchReading> buttons{touchElement({100, 50, 10, 10}, "AXButton")};
  auto d = decideAt({112, 53}, finger, buttons, bounds);
  ASSERT_TRUE(d.offer) << d.reason;
  EXPECT_EQ(d.offer->region.x, 0);
  EXPECT_EQ(d.offer->region.y, 0);
  EXPECT_GT(d.offer->region.width, 0);
}

TEST(PrecisionTouchRule, Magnification) {
  auto cand = [](double side, double p) {
    return TouchRule::Candidate{touchElement({0, 0, side, 100}, "AXButton"), p, false};
  };
  auto finger = touchFinger(0.9);
  const double fingerNeed = 124 / (4 * 8.1);
  struct Case {
    std::vector<TouchRule::Candidate> candidates;
    double sigma, scale, expected;
  } cases[] = {
      {{}, 8.1, 1, fingerNeed},
      {{cand(10, 0.5)}, 8.1, 1, fingerNeed},         // 44 / 10 = 4.4 needs more than the finger
      {{cand(20, 0.5)}, 8.1, 1, 2.2},                // 44 / 20
      {{cand(20, 0.5), cand(5, 0.04)}, 8.1, 1, 2.2}, // an unlikely small one does not count
      {{cand(20, 0.5)}, 8.1, 2, 1.5},                // shown at 40 points: 1.1, at least 1.5
      {{cand(0.25, 0.5)}, 8.1, 2, fingerNeed},       // below 1 point counts as 1
      {{}, 30, 1, 1.5},                              // 124 / 120 is below the minimum
  };
  for (const auto& c : cases) {
    finger.sigma = c.sigma;
    finger.displayScale = c.scale;
    EXPECT_NEAR(TouchRule::magnification(finger, c.candidates), c.expected, 1e-12);
  }
}

TEST(PrecisionTouchRule, TargetsMergeByIdentityOrByFrameAndRole) {
  const Point p{100, 100};
  std::vector<PrecisionTouchReading> readings{
      PrecisionTouchReading({90, 90, 20, 20}, "Send", "AXButton", false, 2, true, "e1"),
      PrecisionTouchReading({91, 91, 18, 18}, std::nullopt, std::nullopt, true, 3, false, "e1"),
      PrecisionTouchReading({80, 80, 10, 10}, std::nullopt, "AXLink", false, 1, true),
      PrecisionTouchReading({80, 80, 10, 10}, "Help", "AXLink", false, 4, true),
      PrecisionTouchReading({80, 80, 10, 10}, std::nullopt, "AXButton", false, 1, true),  // other role: kept apart
      PrecisionTouchReading({200, 200, 10, 10}, std::nullopt, "AXButton", false, 1, false),  // beyond the radius
      PrecisionTouchReading({95, 95, 0, 10}, std::nullopt, "AXButton", false, 1, false),     // empty frame
      PrecisionTouchReading({-50, 95, 10, 10}, std::nullopt, "AXButton", false, 1, false),   // off the tab
  };
  auto t = TouchRule::targets(p, 30, readings, {0, 0, 800, 600});
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].frame, (Rect{90, 90, 20, 20}));  // the first frame stays
  EXPECT_EQ(t[0].title, "Send");
  EXPECT_EQ(t[0].role, "AXButton");
  EXPECT_TRUE(t[0].direct);
  EXPECT_EQ(t[0].hits, 5);
  EXPECT_FALSE(t[0].treeOnly);
  EXPECT_EQ(t[1].title, "Help");
  EXPECT_EQ(t[1].hits, 5);
  EXPECT_TRUE(t[1].treeOnly);
  EXPECT_EQ(t[2].role, "AXButton");

  // A radius of 0 keeps only frames holding the point; a negative or NaN radius keeps nothing.
  EXPECT_EQ(TouchRule::targets(p, 0, readings, {0, 0, 800, 600}).size(), 1u);
  EXPECT_TRUE(TouchRule::targets(p, -1, readings, {0, 0, 800, 600}).empty());
  EXPECT_TRUE(TouchRule::targets(p, std::nan(""), readings, {0, 0, 800, 600}).empty());

  // A direct reading always counts a hit.
  EXPECT_EQ(PrecisionTouchReading({0, 0, 1, 1}, std::nullopt, std::nullopt, true, std::nullopt).hits, 1);
  EXPECT_EQ(PrecisionTouchReading({0, 0, 1, 1}, std::nullopt, std::nullopt, false, std::nullopt).hits, 0);
  EXPECT_EQ(PrecisionTouchReading({0, 0, 1, 1}, std::nullopt, std::nullopt, true, 0).hits, 1);
}

TEST(PrecisionTouchRule, AimMassesMatchTheSampleBySampleRule) {
  std::mt19937 rng(24);
  std::uniform_real_distribution<double> at(-40, 40), side(2, 60);
  for (int round = 0; round < 40; ++round) {
    const Point p{400 + at(rng), 300 + at(rng)};
    const double sigma = 4 + std::fabs(at(rng)) / 4;
    std::vector<PrecisionTouchReading> targets;
    for (int k = 0; k < 12; ++k) {
      Rect f{p.x + at(rng) - 10, p.y + at(rng) - 10, side(rng), side(rng)};
      if (k % 5 == 0 && !targets.empty()) f = targets.back().frame;  // equal areas: earliest wins
      targets.push_back(touchElement(f, "AXButton"));
    }
    // Some rounds cut the aim with the tab's edge.
    const Rect bounds = round % 2 ? Rect{0, 0, 800, 600} : Rect{p.x - 15, p.y - 40, 300, 200};
    auto fast = TouchRule::aimMasses(p, sigma, targets, bounds);
    auto slow = touchMassesOneByOne(p, sigma, targets, bounds);
    ASSERT_EQ(fast.size(), slow.size());
    for (std::size_t i = 0; i < fast.size(); ++i) EXPECT_NEAR(fast[i], slow[i], 1e-12) << round << "/" << i;
    EXPECT_LE(std::accumulate(fast.begin(), fast.end(), 0.0), 1 + 1e-12);
  }
}

TEST(PrecisionTouchRule, AimMassesEdges) {
  const std::vector<PrecisionTouchReading> whole{touchElement({0, 0, 800, 600}, "AXGroup")};
  auto m = TouchRule::aimMasses({400, 300}, 10, whole, touchWindow);
  EXPECT_NEAR(m[0], 1, 1e-12);
  // Half the tab left of the touch is outside: what remains is renormalised.
  m = TouchRule::aimMasses({0.0001, 300}, 10, whole, touchWindow);
  EXPECT_NEAR(m[0], 1, 1e-12);
  for (double sigma : {0.0, -1.0, std::nan(""), double(INFINITY)}) {
    EXPECT_EQ(TouchRule::aimMasses({400, 300}, sigma, whole, touchWindow), std::vector<double>{0}) << sigma;
  }
  // No sample inside the tab: masses as they are.
  EXPECT_EQ(TouchRule::aimMasses({2000, 300}, 5, whole, touchWindow), std::vector<double>{0});
  EXPECT_EQ(TouchRule::aimMasses({std::nan(""), 300}, 5, whole, touchWindow), std::vector<double>{0});
}

TEST(PrecisionTouchRule, NeutralDecisions) {
  const std::vector<PrecisionTouchReading> one{touchElement({100, 100, 40, 20}, "AXButton")};
  const double nan = std::nan("");
  struct Case {
    const char* name;
    PrecisionTouchFinger finger;
    Point point;
    Rect bounds;
    const char* reason;
  } cases[] = {
      {"required above 1", touchFinger(1.01), {110, 110}, touchWindow, "invalid-geometry"},
      {"required 0", touchFinger(0), {110, 110}, touchWindow, "invalid-geometry"},
      {"required negative", touchFinger(-0.5), {110, 110}, touchWindow, "invalid-geometry"},
      {"NaN point", touchFinger(0.9), {nan, 110}, touchWindow, "invalid-geometry"},
      {"infinite point", touchFinger(0.9), {110, INFINITY}, touchWindow, "invalid-geometry"},
      {"empty tab", touchFinger(0.9), {110, 110}, {0, 0, 0, 600}, "invalid-geometry"},
      {"NaN tab", touchFinger(0.9), {110, 110}, {nan, 0, 800, 600}, "invalid-geometry"},
      {"nothing near", touchFinger(0.9), {400, 400}, touchWindow, "no-targets"},
  };
  for (const auto& c : cases) {
    auto d = decideAt(c.point, c.finger, one, c.bounds);
    EXPECT_EQ(d.reason, c.reason) << c.name;
    EXPECT_EQ(d.confidence, 1) << c.name;
    EXPECT_TRUE(d.candidates.empty()) << c.name;
    EXPECT_FALSE(d.offer) << c.name;
  }
  // Just outside 3 macSigma (24.3 points) of the button: no targets; just inside: one.
  EXPECT_EQ(decideAt({164.4, 110}, touchFinger(0.9), one).reason, "no-targets");
  EXPECT_EQ(decideAt({164.2, 110}, touchFinger(0.9), one).candidates.size(), 1u);
}

TEST(PrecisionTouchRule, RequiredOneIsConfidentOnlyAtCertainty) {
  // A button covering the whole aim: confidence exactly 1.
  const std::vector<PrecisionTouchReading> big{touchElement({0, 0, 800, 600}, "AXButton")};
  EXPECT_EQ(decideAt({400, 300}, touchFinger(1), big).reason, "confident");
  // One covering nearly all of it: not quite 1, so a finger asking for certainty gets the magnifier.
  const std::vector<PrecisionTouchReading> almost{touchElement({0, 0, 800, 320}, "AXButton")};
  auto d = decideAt({400, 300}, touchFinger(1), almost);
  EXPECT_LT(d.confidence, 1);
  EXPECT_EQ(d.reason, "uncertain");
}

TEST(PrecisionTouchRule, NormalizedAndDisplayedSide) {
  const Rect b{100, 50, 800, 600};
  struct Case {
    Rect rect;
    AXFrame frame;
  } cases[] = {
      {b, {0, 0, 1, 1}},
      {{300, 200, 80, 60}, {0.25, 0.25, 0.1, 0.1}},
      {{0, 0, 80, 60}, {0, 0, 0.1, 0.1}},             // left of and above the tab: held at 0
      {{880, 640, 80, 60}, {0.9, 0.9, 0.1, 0.1}},     // past the far edges: held at 1 - size
      {{100, 50, 1600, 60}, {0, 0, 1, 0.1}},          // wider than the tab
      {{100, 50, std::nan(""), 60}, {0, 0, 0, 0.1}},  // a size that is not a number is 0
  };
  for (const auto& c : cases) {
    auto n = TouchRule::normalized(c.rect, b);
    EXPECT_NEAR(n.x, c.frame.x, 1e-12);
    EXPECT_NEAR(n.y, c.frame.y, 1e-12);
    EXPECT_NEAR(n.width, c.frame.width, 1e-12);
    EXPECT_NEAR(n.height, c.frame.height, 1e-12);
  }
  EXPECT_DOUBLE_EQ(TouchRule::displayedSide({0, 0, 30, 12}, 2.5), 30);
}

TEST(PrecisionTouchRecords, OfferWireForm) {
  PrecisionTouchOffer offer{12, 4, 0.25, 0.75, {0.1, 0.2, 0.3, 0.4}, 1280, 800};
  auto o = test::wire(offer.json());
  EXPECT_TRUE(test::sameJson(o, test::obj(R"({"type":"precision_offer","id":12,"tab":4,"x":0.25,"y":0.75,
    "region":{"x":0.1,"y":0.2,"w":0.3,"h":0.4},"streamWidth":1280,"streamHeight":800})")));
  EXPECT_TRUE(o.at("id").is_int64());
  EXPECT_FALSE(o.at("region").as_object().contains("width"));
}

TEST(PrecisionTouchRecords, AnalysisWireForm) {
  PrecisionTouchAnalysis a{7, 2, "offer", "uncertain", 35, 0.5, 0.9, 2,
                           {{{0, 0, 0.5, 0.5}, "AXButton", 0.4, 44, true, false},
                            {{0.5, 0.5, 0.25, 0.25}, std::nullopt, 0.1, 12.5, false, true}}};
  auto o = test::wire(a.json());
  EXPECT_TRUE(test::sameJson(o, test::obj(R"({"type":"precision_analysis","id":7,"tab":2,"outcome":"offer","reason":"uncertain",
    "ms":35,"confidence":0.5,"required":0.9,"displayScale":2,"items":[
    {"frame":{"x":0,"y":0,"w":0.5,"h":0.5},"probability":0.4,"size":44,"direct":true,"treeOnly":false,"role":"AXButton"},
    {"frame":{"x":0.5,"y":0.5,"w":0.25,"h":0.25},"probability":0.1,"size":12.5,"direct":false,"treeOnly":true}]})")));
  EXPECT_TRUE(o.at("ms").is_int64());
  EXPECT_EQ(o.at("items").as_array()[1].as_object().size(), 5u);

  PrecisionTouchAnalysis timedOut{8, 2, "undetermined", "timeout", 1500, 0, 0.9, 2, {}};
  auto t = test::wire(timedOut.json());
  ASSERT_TRUE(t.at("items").is_array());
  EXPECT_TRUE(t.at("items").as_array().empty());
  EXPECT_EQ(t.size(), 10u);
}
