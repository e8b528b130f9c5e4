#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cmath>
#include <set>
#include <string>

#include "KestrinCharacter/CharacterEngine/Impression.h"
#include "KestrinCharacter/CharacterEngine/Math.h"
#include "KestrinCharacter/CharacterEngine/Registry.h"
#include "KestrinCharacter/KestrinCharacter.h"

namespace kestrin {
namespace {

// One text item with one letter; `plan` replaces keys of the plan object.
std::string catalogue(const std::string& id, const std::string& planExtra = "", const std::string& letterFirst = "0") {
  return R"([{"id":")" + id + R"(","motionId":"sleepy","plan":{"kind":"text","pts":[[1,2],[3,4]],"letters":[{"ch":"z","x":0,"first":)" +
         letterFirst + R"(,"last":1,"setT":982,"loops":[[[0,0],[5,0],[5,5]]]}],"stag":52,"dotR":7.4,"setT":982)" +
         planExtra + R"(,"sw":0,"filled":false,"word":"z","fontSize":70}}])";
}

BakedImpression bake(const std::string& json, std::string selected = "none") {
  return BakedImpression(json, std::move(selected), 122.3, 1, 1, 1, 1, "#f5f6f4");
}

TEST(CharacterImpressionCatalogue, PlanChoosesWhatIsSaidThenSelectedNeverTheMood) {
  const std::string a = catalogue("zzz"), b = catalogue("none");
  const std::string two = a.substr(0, a.size() - 1) + "," + b.substr(1);
  BakedImpression imp = bake(two, "zzz");
  ASSERT_EQ(imp.items.size(), 2u);
  ASSERT_NE(imp.plan("zzz", "happy"), nullptr);
  EXPECT_EQ(imp.plan("zzz", "happy")->id, "zzz");
  EXPECT_EQ(imp.plan(std::nullopt, "happy"), nullptr);  // even though `selected` names an item
  ASSERT_NE(imp.plan(std::nullopt, std::nullopt), nullptr);
  EXPECT_EQ(imp.plan(std::nullopt, std::nullopt)->id, "zzz");
  EXPECT_EQ(imp.plan("none", std::nullopt), nullptr);  // though an item has that id
  EXPECT_EQ(imp.plan("wow", std::nullopt), nullptr);
  imp.selected = "none";
  EXPECT_EQ(imp.plan(std::nullopt, std::nullopt), nullptr);
}

TEST(CharacterImpressionCatalogue, ALaterItemOfTheSameIdWins) {
  const std::string a = catalogue("zzz");
  std::string b = catalogue("zzz");
  b.replace(b.find("\"sleepy\""), 8, "\"happy\"");
  const std::string both = a.substr(0, a.size() - 1) + "," + b.substr(1);
  BakedImpression imp = bake(both);
  ASSERT_EQ(imp.items.size(), 1u);
  EXPECT_EQ(imp.items.at("zzz").motionId, "happy");
}

TEST(CharacterImpressionCatalogue, OptionalPolysAndDotMayBeMissingOrNull) {
  for (const std::string& extra : {std::string(""), std::string(R"(,"polys":null,"dot":null)"),
                                  std::string(R"(,"dot":null,"unknown":[1,2,3])")}) {
    BakedImpression imp = bake(catalogue("zzz", extra));
    ASSERT_EQ(imp.items.size(), 1u) << extra;
    EXPECT_FALSE(imp.items.at("zzz").plan.polys);
    EXPECT_FALSE(imp.items.at("zzz").plan.dot);
  }
  BakedImpression withBoth = bake(catalogue("zzz", R"(,"polys":[{"pts":[[0,0],[1,1]],"closed":false}],"dot":[0,47])"));
  ASSERT_EQ(withBoth.items.size(), 1u);
  ASSERT_TRUE(withBoth.items.at("zzz").plan.polys);
  EXPECT_EQ(withBoth.items.at("zzz").plan.polys->size(), 1u);
  EXPECT_EQ(*withBoth.items.at("zzz").plan.dot, (ImpressionPoint{0, 47}));
}

TEST(CharacterImpressionCatalogue, AnyFaultEmptiesTheWholeCatalogue) {
  struct Case {
    std::string json;
    const char* why;
  };
  const std::string good = catalogue("zzz");
  auto without = [&](const std::string& key) {
    std::string s = good;
    const auto at = s.find("\"" + key + "\":");
    const auto end = s.find_first_of(",}", s.find(':', at));
    s.erase(at, end - at + 1);
    return s;
  };
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const Case cases[] = {
      {catalogue("zzz", "", "1.5"), "a fractional first"},
      {without("stag"), "a missing plan key"},
      {without("word"), "a missing plan key at the end"},
      {without("motionId"), "a missing item key"},
      {replaced("\"setT\":982,\"loops\"", "\"setT\":\"982\",\"loops\""), "a number as text"},
      {replaced("\"filled\":false", "\"filled\":0"), "a number for a Boolean"},
      {replaced("\"first\":0", "\"first\":null"), "a null required key"},
      {replaced("[[1,2],[3,4]]", "[[1,2],[3]]"), "a point of one number"},
      {catalogue("zzz", R"(,"dot":[4])"), "a dot of one number"},
      {catalogue("zzz", R"(,"polys":[{"pts":[[0,0]]}])"), "a poly without closed"},
      {"{}", "an object, not an array"},
      {good.substr(0, good.size() - 2), "cut short"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(bake(c.json).items.empty()) << c.why;
    EXPECT_FALSE(decodeImpressionCatalogue(c.json)) << c.why;
  }
  // A whole-valued 2.0 is an integer.
  BakedImpression whole = bake(catalogue("zzz", "", "2.0"));
  ASSERT_EQ(whole.items.size(), 1u);
  EXPECT_EQ(whole.items.at("zzz").plan.letters[0].first, 2);
}

TEST(CharacterImpressionCatalogue, PlansAreWrittenBackInKeyOrderWithoutAbsentOptionals) {
  const ImpressionPlan plan = bake(catalogue("zzz")).items.at("zzz").plan;
  const std::string text = boost::json::serialize(plan.encode());
  EXPECT_EQ(text.find("polys"), std::string::npos);
  EXPECT_EQ(text.find("dot\""), std::string::npos);
  const char* order[] = {"kind", "pts", "letters", "stag", "dotR", "setT", "sw", "filled", "word", "fontSize"};
  std::size_t at = 0;
  for (const char* key : order) {
    const auto found = text.find(std::string("\"") + key + "\":", at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  EXPECT_NE(text.find(R"({"ch":"z","x":0,"first":0,"last":1,"setT":982,"loops")"), std::string::npos) << text;
  auto again = ImpressionPlan::decode(boost::json::parse(text));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, plan);
}

TEST(CharacterImpressionCatalogue, ReachAboveTheCharacter) {
  EXPECT_DOUBLE_EQ(impressionReach(122.3, 1, 1), 280);
  EXPECT_NEAR(impressionReach(122.3, IMPRESSION_SIZE_MAX, IMPRESSION_HEIGHT_MAX), 91 + 202 * 1.25 + 8, 1e-9);
}

// ---- the built-in catalogue ----

TEST(CharacterBuiltinCatalogue, HoldsTwelveItemsInTheOrderOfTheSayings) {
  auto decoded = decodeImpressionCatalogue(builtinImpressionCatalogue());
  ASSERT_TRUE(decoded) << decoded.error().describe();
  struct Row {
    std::string_view id;
    const char* motion;
    std::size_t drops;
  };
  const Row rows[] = {{KestrinSays::hmm, "thinking", 25},  {KestrinSays::question, "confused", 16},
                      {KestrinSays::zzz, "sleepy", 27},    {KestrinSays::aha, "excited", 16},
                      {KestrinSays::smitten, "happy", 16}, {KestrinSays::oh, "surprised", 26},
                      {KestrinSays::yes, "nod", 16},       {KestrinSays::nope, "shakeNo", 16},
                      {KestrinSays::meh, "bored", 25},     {KestrinSays::grr, "angry", 25},
                      {KestrinSays::wow, "excited", 27},   {KestrinSays::woozy, "dizzy", 16}};
  ASSERT_EQ(decoded->size(), 12u);
  for (std::size_t k = 0; k < 12; ++k) {
    const BakedImpressionItem& item = (*decoded)[k];
    EXPECT_EQ(item.id, rows[k].id);
    EXPECT_EQ(item.motionId, rows[k].motion);
    EXPECT_EQ(item.plan.pts.size(), rows[k].drops) << item.id;
    EXPECT_TRUE(MOTION_BY_ID().count(item.motionId)) << item.motionId;
  }
  const auto& imp = KestrinCharacter::impression();
  EXPECT_EQ(imp->items.size(), 12u);
  EXPECT_FALSE(imp->items.count("none"));
  EXPECT_EQ(imp->selected, "none");
  EXPECT_EQ(imp->input.rim, std::nextafter(122.3, 1000.0));
  EXPECT_EQ(imp->ink, "#f5f6f4");
}

TEST(CharacterBuiltinCatalogue, WordsAreLettersThatCoverTheirDropsWithinBounds) {
  const auto& items = KestrinCharacter::impression()->items;
  const std::pair<const char*, const char*> words[] = {{"hmm", "hmm\xE2\x80\xA6"}, {"zzz", "zzz"}, {"oh", "oh!"},
                                                       {"meh", "meh"}, {"grr", "grr"}, {"wow", "wow"}};
  for (auto [id, word] : words) {
    const ImpressionPlan& p = items.at(id).plan;
    SCOPED_TRACE(id);
    EXPECT_EQ(p.kind, "text");
    EXPECT_EQ(p.stag, 52);
    EXPECT_EQ(p.dotR, 7.4);
    EXPECT_FALSE(p.polys);
    EXPECT_FALSE(p.dot);
    EXPECT_EQ(p.fontSize, std::string(id) == "zzz" ? 70 : 64);
    std::string joined;
    std::int64_t next = 0;
    for (const ImpressionLetterPlan& l : p.letters) {
      joined += l.ch;
      EXPECT_EQ(l.first, next);
      EXPECT_GE(l.last, l.first);
      EXPECT_EQ(l.setT, 52.0 * static_cast<double>(l.last) + 930);
      next = l.last + 1;
      EXPECT_GE(l.loops.size(), 1u);
      EXPECT_LE(l.loops.size(), 3u);
      for (const auto& loop : l.loops) {
        EXPECT_GE(loop.size(), 8u);
        EXPECT_LE(loop.size(), 46u);
        for (const ImpressionPoint& q : loop) {
          EXPECT_LE(std::abs(q[0]), 24.83);
          EXPECT_GE(q[1], -23.83);
          EXPECT_LE(q[1], 37.5);
        }
      }
    }
    EXPECT_EQ(joined, word);
    EXPECT_EQ(p.word, word);
    EXPECT_EQ(next, static_cast<std::int64_t>(p.pts.size()));
    EXPECT_EQ(p.setT, p.letters.back().setT);
    for (const ImpressionPoint& q : p.pts) {
      EXPECT_EQ(q[0], std::round(q[0]));
      EXPECT_EQ(q[1], std::round(q[1]));
      EXPECT_LE(std::abs(q[0]), 94);
      EXPECT_GE(q[1], -23);
      EXPECT_LE(q[1], 35);
    }
  }
}

TEST(CharacterBuiltinCatalogue, IconsAreStrokesWithSixteenDropsAndTheDotLast) {
  const auto& items = KestrinCharacter::impression()->items;
  struct Row {
    const char* id;
    std::size_t polys;
    std::size_t points;  // of the first poly
    double sw;
    bool dot;
    bool filled;
  };
  const Row rows[] = {{"question", 1, 65, 17, true, false}, {"aha", 1, 2, 19, true, false},
                      {"smitten", 1, 65, 13, false, true},  {"yes", 1, 3, 19, false, false},
                      {"nope", 2, 2, 18, false, false},     {"woozy", 1, 33, 15, false, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    const ImpressionPlan& p = items.at(r.id).plan;
    EXPECT_TRUE(p.isIcon());
    EXPECT_EQ(p.stag, 84);
    EXPECT_EQ(p.dotR, 8.2);
    EXPECT_EQ(p.setT, 2410);
    EXPECT_EQ(p.pts.size(), 16u);
    EXPECT_TRUE(p.letters.empty());
    EXPECT_EQ(p.word, "");
    EXPECT_EQ(p.fontSize, 0);
    EXPECT_EQ(p.sw, r.sw);
    EXPECT_EQ(p.filled, r.filled);
    ASSERT_TRUE(p.polys);
    ASSERT_EQ(p.polys->size(), r.polys);
    EXPECT_EQ(p.polys->front().pts.size(), r.points);
    EXPECT_EQ(p.dot.has_value(), r.dot);
    if (p.dot) EXPECT_EQ(*p.dot, p.pts.back());
    for (const ImpressionPoly& poly : *p.polys)
      for (const ImpressionPoint& q : poly.pts) {
        EXPECT_LE(std::abs(q[0]), 50.0625);
        EXPECT_GE(q[1], -63);
        EXPECT_LE(q[1], 40);
      }
    if (r.filled) {
      EXPECT_TRUE(p.polys->front().closed);
      EXPECT_EQ(p.polys->front().pts.front(), p.polys->front().pts.back());
    }
  }
}

// ---- frames ----

// A text plan of `n` drops and no letters whose glyph sets far away, so that
// drops neither shrink nor fade while a test looks at them.
ImpressionPlan flightPlan(int n) {
  ImpressionPlan p;
  p.kind = "text";
  for (int k = 0; k < n; ++k) p.pts.push_back({static_cast<double>(10 * k), 0});
  p.stag = 52;
  p.dotR = 7.4;
  p.setT = 20000;
  return p;
}

ImpressionInput at(double t, double rim = 122.3) { return ImpressionInput{rim, 1, 1, 1, t}; }

TEST(CharacterImpressionFrame, NothingBeforeTheFirstDropLeaves) {
  const ImpressionPlan& zzz = KestrinCharacter::impression()->items.at("zzz").plan;
  for (double t : {-1.0, 0.0, 90.0}) {
    ImpressionFrame f = impressionFrame(zzz, at(t));
    EXPECT_TRUE(f.drops.empty()) << t;
    EXPECT_FALSE(f.glyph) << t;
    EXPECT_EQ(f.glyphOpacity, 0) << t;
  }
  EXPECT_TRUE(impressionFrame(ImpressionPlan{}, at(1000)).drops.empty());
}

TEST(CharacterImpressionFrame, ADropDepartsFromItsHashedOffset) {
  const ImpressionPlan p = flightPlan(8);
  // Exactly at its departure drop 3 is not drawn; a moment later it is, tiny.
  EXPECT_EQ(impressionFrame(p, at(52 * 3 + 90)).drops.size(), 3u);
  ImpressionFrame just = impressionFrame(p, at(52 * 3 + 90 + 8));
  ASSERT_EQ(just.drops.size(), 4u);
  EXPECT_NEAR(just.drops[3].r, 7.4 * (8.0 / 800) / 0.2, 0.051);
  struct Case {
    int P;
    double s;  // start offset at o = 1
  };
  for (double rim : {122.3, 244.6}) {
    const double o = rim / 122.3;
    for (Case c : {Case{0, -40}, Case{1, -17.1906}, Case{7, -30.0061}}) {
      ImpressionFrame f = impressionFrame(p, at(52 * c.P + 90 + 1e-6, rim));
      ASSERT_EQ(f.drops.size(), static_cast<std::size_t>(c.P + 1));
      EXPECT_NEAR(f.drops.back().x, c.s * o + 3 * std::sin(2.1 * c.P), 0.051 + 1e-4 * o) << c.P;
      EXPECT_NEAR(f.drops.back().y, -84 * o, 0.051) << c.P;
    }
  }
}

TEST(CharacterImpressionFrame, LettersPopWithASpringAndSettleJustBelowOne) {
  ImpressionPlan p;
  p.kind = "text";
  p.pts = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
  p.stag = 52;
  p.dotR = 7.4;
  p.letters = {ImpressionLetterPlan{"a", 0, 0, 1, 982, {{{100, 0}, {0, 100}, {0, 0}}}},
               ImpressionLetterPlan{"b", 50, 2, 3, 1200, {{{10, 0}, {0, 10}, {0, 0}}}}};
  p.setT = 1200;
  // Half-way into the first letter's pop: scale 1.0279, the second is not there yet.
  ImpressionFrame f = impressionFrame(p, at(982 + 150));
  ASSERT_TRUE(f.glyph);
  EXPECT_EQ(f.glyph->ends, (std::vector<int>{3}));
  const double m = -202;
  EXPECT_DOUBLE_EQ(f.glyph->pts[0], q1(100 * (1 - std::exp(-3.5) * std::cos(2.75))));
  EXPECT_NEAR(f.glyph->pts[0], 102.79, 0.051);
  EXPECT_DOUBLE_EQ(f.glyph->pts[1], q1(m));
  EXPECT_EQ(f.glyphOpacity, 1);
  // The first letter's drops, shrinking since 60 ms before it set.
  const double h0 = (982 + 150 - (982 - 60)) / 280.0;
  bool sawShrunk = false;
  for (const ImpressionDrop& d : f.drops)
    if (std::abs(d.r - q1((1 - h0 * h0) * 7.4)) < 1e-9) sawShrunk = true;
  EXPECT_TRUE(sawShrunk);
  // Settled: 1 − e^−7·cos 5.5, not 1.
  ImpressionFrame settled = impressionFrame(p, at(1200 + 300));
  ASSERT_TRUE(settled.glyph);
  EXPECT_DOUBLE_EQ(settled.glyph->pts[0], q1(100 * (1 - std::exp(-7) * std::cos(5.5))));
  EXPECT_DOUBLE_EQ(settled.glyph->pts[6], q1(50 + 10 * (1 - std::exp(-7) * std::cos(5.5))));
  EXPECT_NEAR(1 - std::exp(-7) * std::cos(5.5), 0.99935, 1e-5);
}

TEST(CharacterImpressionFrame, AnIconDotPopsToItsRadiusAndAFilledIconFadesIn) {
  ImpressionPlan p;
  p.kind = "icon";
  for (int k = 0; k < 16; ++k) p.pts.push_back({0, 2.0 * k});
  p.stag = 84;
  p.dotR = 8.2;
  p.setT = 9000;  // keeps sway and fade away
  p.sw = 10;
  p.polys = std::vector<ImpressionPoly>{{{{0, -50}, {0, 20}}, false}};
  p.dot = ImpressionPoint{0, 47};
  auto dotWidth = [&](double t) {
    ImpressionFrame f = impressionFrame(p, at(t));
    EXPECT_TRUE(f.glyph);
    const auto& pts = f.glyph->pts;
    double lo = 1e9, hi = -1e9;
    for (std::size_t k = pts.size() - 40; k < pts.size(); k += 2) lo = std::min(lo, pts[k]), hi = std::max(hi, pts[k]);
    return (hi - lo) / 2;
  };
  const double popAt = 84 * 15 + 890;
  EXPECT_NEAR(dotWidth(popAt + 240), 9.5 * (1 - std::exp(-7) * std::cos(5.5)), 0.051);
  EXPECT_NEAR(dotWidth(popAt + 1000), 9.4939, 0.051);
  EXPECT_LT(dotWidth(popAt + 0.01), 0.051);
  // The stroke is whole when drop n − 2 lands.
  EXPECT_EQ(impressionFrame(p, at(890 + 84 * 14)).glyph->ends.size(), 3u);

  ImpressionPlan filled = p;
  filled.filled = true;
  filled.dot.reset();
  filled.polys = std::vector<ImpressionPoly>{{{{0, 0}, {10, 0}, {10, 10}, {0, 0}}, true}, {{{0, 0}, {5, 5}}, false}};
  const double span = 84 * 15;
  for (double t : {900.0, 1500.0, 2000.0}) {
    ImpressionFrame f = impressionFrame(filled, at(t));
    EXPECT_DOUBLE_EQ(f.glyphOpacity, q3((t - 890) / span)) << t;
    ASSERT_TRUE(f.glyph);
    EXPECT_EQ(f.glyph->ends, (std::vector<int>{4}));  // the 2-point poly is no shape
  }
}

TEST(CharacterImpressionFrame, StrokesGrowAlongTheirPath) {
  const std::vector<ImpressionPoly> line{{{{0, 0}, {100, 0}}, false}};
  EXPECT_DOUBLE_EQ(impressionPolyLength(line), 100);
  auto half = impressionStrokeLoops(line, 10, 0.5);
  ASSERT_EQ(half.size(), 3u);
  EXPECT_EQ(half[0], (ImpressionLoop{{0, 5}, {50, 5}, {50, -5}, {0, -5}}));
  ASSERT_EQ(half[1].size(), 20u);
  EXPECT_NEAR(half[1][0].x, 5, 1e-12);  // the start cap
  EXPECT_NEAR(half[1][5].y, -5, 1e-12);
  EXPECT_NEAR(half[2][0].x, 55, 1e-12);  // the end cap at 50
  EXPECT_TRUE(impressionStrokeLoops(line, 10, 0).empty());
  EXPECT_TRUE(impressionStrokeLoops(line, 0, 1).empty());
  // A closed triangle at full progress draws its closing side too.
  const std::vector<ImpressionPoly> tri{{{{0, 0}, {30, 0}, {0, 40}}, true}};
  EXPECT_DOUBLE_EQ(impressionPolyLength(tri), 120);
  EXPECT_EQ(impressionStrokeLoops(tri, 4, 1).size(), 3u * 2 + 1);
  EXPECT_TRUE(impressionDisc(0, 0, 0, 20).empty());
}

// Two drops fall back towards the character after the glyph has set; their
// radius follows the drop scale alone, neither the glyph size nor the plan's drop radius.
TEST(CharacterImpressionFrame, ReturnDropsFallBackAfterTheGlyphSets) {
  ImpressionPlan p = flightPlan(3);
  p.setT = 1000;  // the plan's own drops have shrunk away long before
  struct Case {
    double g;
    double rim, size, height, drops;
    double x, y0, top, r0;  // at o = 1: x, start y above m, end y, radius at the start
    double k;               // progress through the fall
  };
  for (Case c : {Case{1000 + 700 + 350, 122.3, 1, 1, 1, 10, 26, -92, 4.6, 0.5},
                 Case{1000 + 700 + 140, 244.6, 3, 0.8, 2, 10, 26, -92, 4.6, 0.2},
                 Case{1000 + 1400 + 310, 122.3, 1, 1, 1, -6, 32, -90, 5.2, 0.5},
                 Case{1000 + 1400 + 496, 244.6, 2, 1.2, 0.5, -6, 32, -90, 5.2, 0.8}}) {
    const double o = c.rim / 122.3, m = -202 * o * c.height;
    ImpressionFrame f = impressionFrame(p, ImpressionInput{c.rim, c.size, c.height, c.drops, c.g});
    ASSERT_EQ(f.drops.size(), 1u) << c.g;
    const double y0 = c.y0 * o + m;
    EXPECT_DOUBLE_EQ(f.drops[0].x, q1(c.x * o)) << c.g;
    EXPECT_DOUBLE_EQ(f.drops[0].y, q1(y0 + c.k * c.k * (c.top * o - y0))) << c.g;
    EXPECT_DOUBLE_EQ(f.drops[0].r, q1(c.drops * c.r0 * (1 - 0.35 * c.k))) << c.g;
  }
  // Between the two falls, and before the first, no return drop.
  EXPECT_TRUE(impressionFrame(p, at(1000 + 700)).drops.empty());
  EXPECT_TRUE(impressionFrame(p, at(1000 + 1400)).drops.empty());
}

TEST(CharacterImpressionFrame, TheFadeLeavesOnlyReturnDrops) {
  const ImpressionPlan& zzz = KestrinCharacter::impression()->items.at("zzz").plan;
  const double setT = zzz.setT;
  ImpressionFrame fading = impressionFrame(zzz, at(setT + 2300));
  EXPECT_TRUE(fading.glyph);
  EXPECT_LE(fading.drops.size(), 2u);
  ImpressionFrame gone = impressionFrame(zzz, at(setT + 2618));
  EXPECT_FALSE(gone.glyph);
  // One cycle later the same instant comes round again.
  EXPECT_EQ(impressionFrame(zzz, at(1500)), impressionFrame(zzz, at(1500 + setT + 3000)));
  // Size 0 collapses the glyph but keeps it.
  ImpressionInput none = at(setT + 100);
  none.size = 0;
  ImpressionFrame flat = impressionFrame(zzz, none);
  ASSERT_TRUE(flat.glyph);
  for (std::size_t k = 0; k < flat.glyph->pts.size(); k += 2) EXPECT_EQ(flat.glyph->pts[k], 0);
}

}  // namespace
}  // namespace kestrin
