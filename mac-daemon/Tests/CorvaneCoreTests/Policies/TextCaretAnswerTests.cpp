#include <gtest/gtest.h>

#include <cmath>

#include "CorvaneCore/Policies/TextCaret.h"
#include "../JsonTestObjects.h"
#include "SameJson.h"

using namespace corvane;
using platform::Point;
using platform::Rect;

TEST(TextCaretRequest, SeqOpAndDelay) {
  struct Case {
    const char* json;
    std::optional<TextCaretRequest> request;
  } cases[] = {
      {R"({"seq":3})", TextCaretRequest(3, 0)},
      {R"({"seq":3,"op":"read","delay":250})", TextCaretRequest(3, 250)},
      {R"({"seq":3,"delay":5000})", TextCaretRequest(3, 600)},
      {R"({"seq":3,"delay":-5})", TextCaretRequest(3, 0)},
      {R"({"seq":3,"delay":"soon"})", TextCaretRequest(3, 0)},
      {R"({"seq":3,"op":7})", TextCaretRequest(3, 0)},  // an op that is not text reads as "read"
      {R"({"seq":0})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"seq":3,"op":"write"})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TextCaretRequest::decode(test::obj(c.json)), c.request) << c.json;
}

TEST(SelectionHit, Covers) {
  const Rect field{0, 0, 300, 40};
  const Rect chr{100, 10, 8, 16};
  const Point on{104, 18};
  struct Case {
    const char* name;
    Point point;
    std::optional<Rect> field;
    SelectionHit::Span selection;
    std::optional<int64_t> index;
    std::optional<Rect> character;
    std::optional<Rect> selectionBox;
    bool covers;
  } cases[] = {
      {"on a selected character", on, field, {10, 5}, 12, chr, Rect{60, 10, 40, 16}, true},
      {"within the slack", {111.9, 29.9}, field, {10, 5}, 12, chr, std::nullopt, true},
      {"past the slack", {112, 18}, field, {10, 5}, 12, chr, std::nullopt, false},
      {"no field given: no check", on, std::nullopt, {10, 5}, 12, chr, std::nullopt, true},
      {"outside the field", {104, 18}, Rect{0, 0, 50, 40}, {10, 5}, 12, chr, std::nullopt, false},
      {"unusable field", on, Rect{0, 0, 0, 40}, {10, 5}, 12, chr, std::nullopt, false},
      {"empty selection", on, field, {10, 0}, 10, chr, std::nullopt, false},
      {"index outside the selection", on, field, {10, 5}, 15, chr, std::nullopt, false},
      {"no index", on, field, {10, 5}, std::nullopt, chr, std::nullopt, false},
      {"no character box", on, field, {10, 5}, 12, std::nullopt, std::nullopt, false},
      {"NaN character box", on, field, {10, 5}, 12, Rect{std::nan(""), 10, 8, 16}, std::nullopt, false},
      {"long selection boxed in one character", on, field, {10, 5}, 12, chr, Rect{101, 11, 4, 10}, false},
      {"one character boxed in itself", on, field, {12, 1}, 12, chr, Rect{101, 11, 4, 10}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SelectionHit::covers(c.point, c.field, c.selection, c.index, c.character, c.selectionBox), c.covers)
        << c.name;
  }
  using A = SelectionTapPolicy::Action;
  EXPECT_EQ(SelectionTapPolicy::action(false, true), A::none);
  EXPECT_EQ(SelectionTapPolicy::action(true, true), A::openMenu);
  EXPECT_EQ(SelectionTapPolicy::action(true, false), A::clickPreservingKeyboard);
}

TEST(TextCaretMath, BarFromTheNeighbouringCharacters) {
  const Rect before{100, 10, 8, 16};
  const Rect after{108, 10, 9, 16};
  const Rect tall{108, 10, 9, 500};
  struct Case {
    const char* name;
    std::optional<Rect> before, after;
    bool prefersBefore;
    std::optional<Rect> bar;
  } cases[] = {
      {"before preferred", before, after, true, Rect{108, 10, 0, 16}},
      {"after preferred", before, after, false, Rect{108, 10, 0, 16}},
      {"start of the field", std::nullopt, after, true, Rect{108, 10, 0, 16}},
      {"end of the field", before, std::nullopt, false, Rect{108, 10, 0, 16}},
      {"a 500-point box is not text", std::nullopt, tall, false, std::nullopt},
      {"falls back past a tall box", Rect{90, 12, 6, 14}, tall, false, Rect{96, 12, 0, 14}},
      {"neither side", std::nullopt, std::nullopt, true, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TextCaretMath::bar(5, c.before, c.after, c.prefersBefore), c.bar) << c.name;
  EXPECT_TRUE(TextCaretMath::isUsable({0, 0, 1, 400}));
  EXPECT_FALSE(TextCaretMath::isUsable({0, 0, 1, 400.5}));
}

TEST(TextCaretMath, FractionsOfTheTab) {
  const Rect tab{100, 100, 400, 200};
  struct Case {
    const char* name;
    Rect bar;
    std::optional<TextCaretBar> fraction;
  } cases[] = {
      {"inside", {200, 150, 0, 20}, TextCaretBar{0.25, 0.25, 0.1}},
      {"half a point left still converts", {99.5, 150, 0, 20}, TextCaretBar{-0.5 / 400, 0.25, 0.1}},
      {"two points left does not", {98, 150, 0, 20}, std::nullopt},
      {"one point right of the tab", {501, 150, 0, 20}, TextCaretBar{401.0 / 400, 0.25, 0.1}},
      {"overlapping the top", {200, 90, 0, 20}, TextCaretBar{0.25, -0.05, 0.1}},
      {"above the tab", {200, 70, 0, 20}, std::nullopt},
      {"no height", {200, 150, 0, 0}, std::nullopt},
      {"too tall", {200, 150, 0, 401}, std::nullopt},
      {"NaN", {std::nan(""), 150, 0, 20}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TextCaretMath::fraction(c.bar, tab), c.fraction) << c.name;
  EXPECT_FALSE(TextCaretMath::fraction({200, 150, 0, 20}, {0, 0, 0, 100}));

  EXPECT_EQ(TextCaretMath::frame({200, 150, 100, 50}, tab), (TextCaretFrame{0.25, 0.25, 0.25, 0.25}));
  EXPECT_EQ(TextCaretMath::frame({0, 150, 200, 50}, tab), (TextCaretFrame{0, 0.25, 0.25, 0.25}));  // clipped
  EXPECT_FALSE(TextCaretMath::frame({600, 150, 100, 50}, tab));  // no overlap
  EXPECT_FALSE(TextCaretMath::frame({200, 150, 0, 50}, tab));
  EXPECT_FALSE(TextCaretMath::frame({200, 150, 100, 50}, {0, 0, 100, 0}));
}

TEST(TextCaretAnswer, KeysByPresence) {
  TextCaretAnswer bare{4, 9, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_TRUE(test::sameJson(test::wire(bare.json()), test::obj(R"({"type":"text_caret","tab":4,"seq":9})")));

  TextCaretAnswer full{4, 9, TextCaretSpan(3, 2), TextCaretBar{0.1, 0.2, 0.05}, TextCaretBar{0.3, 0.2, 0.05},
                       TextCaretFrame{0.05, 0.1, 0.5, 0.25}};
  EXPECT_TRUE(test::sameJson(test::wire(full.json()), test::obj(R"({"type":"text_caret","tab":4,"seq":9,
    "location":3,"length":2,"start":{"x":0.1,"y":0.2,"h":0.05},"end":{"x":0.3,"y":0.2,"h":0.05},
    "field":{"x":0.05,"y":0.1,"w":0.5,"h":0.25}})")));

  TextCaretAnswer caretOnly{4, 9, TextCaretSpan(-3, -1), TextCaretBar{0.1, 0.2, 0.05}, std::nullopt, std::nullopt};
  EXPECT_TRUE(test::sameJson(test::wire(caretOnly.json()), test::obj(R"({"type":"text_caret","tab":4,"seq":9,
    "location":0,"length":0,"start":{"x":0.1,"y":0.2,"h":0.05}})")));
  EXPECT_EQ(TextCaretSpan(5, 3).end(), 8);
}
