// The window walker over trees in memory that count their reads.
#include <gtest/gtest.h>

#include "CorvaneEngine/Rodazi/AXWalker.h"
#include "FakeAXNode.h"

using namespace corvane;
using namespace corvane::testing_ax;

namespace {

const platform::Rect kBounds{100, 50, 1000, 800};

struct AXWalkerTest : ::testing::Test {
  std::shared_ptr<Reads> reads = std::make_shared<Reads>();
  Build b{reads};

  NodeRef window(std::vector<NodeRef> kids) { return b.node("AXWindow", kBounds, std::move(kids)); }
  NodeRef button(platform::Rect frame, std::string title = "OK") {
    return with(b.node("AXButton", frame), [&](FakeNode& n) {
      n.title_ = title;
      n.actions_ = {"AXPress"};
    });
  }
  AXWalker::Output walk(const NodeRef& root, int64_t maxItems = AXWalker::maxItems) {
    return AXWalker::walk(root, {}, kBounds, maxItems);
  }
  static std::vector<std::string> titles(const AXWalker::Output& out) {
    std::vector<std::string> t;
    for (const auto& i : out.items) t.push_back(i.title.value_or("-"));
    return t;
  }
};

// A chain of groups `depth` levels below the root, ending in a button.
NodeRef chain(const Build& b, const std::string& top, int levels, NodeRef leaf) {
  NodeRef n = std::move(leaf);
  for (int i = 0; i < levels - 1; ++i) n = b.node("AXGroup", platform::Rect{110, 60, 500, 500}, {n});
  return b.node(top, platform::Rect{110, 60, 500, 500}, {n});
}

}  // namespace

TEST_F(AXWalkerTest, BoundsWithoutAreaReadNothing) {
  const auto root = window({button({120, 60, 50, 20})});
  for (const auto& bounds : {platform::Rect{100, 50, 0, 800}, platform::Rect{100, 50, 1000, -1}}) {
    const auto out = AXWalker::walk(root, {}, bounds, AXWalker::maxItems);
    EXPECT_TRUE(out.items.empty());
    EXPECT_FALSE(out.truncated);
    EXPECT_TRUE(out.nodes.empty());
  }
  EXPECT_EQ(reads->total, 0);
}

TEST_F(AXWalkerTest, WhatIsListedAndWhatIsPruned) {
  struct Row {
    const char* name;
    std::function<NodeRef(AXWalkerTest&)> tree;
    std::vector<std::string> listed;
    bool truncated;
  };
  const std::vector<Row> rows{
      {"a frameless node is not listed, its children are",
       [](AXWalkerTest& t) {
         return t.window({t.b.node("AXButton", std::nullopt, {t.button({120, 60, 50, 20}, "inner")})});
       },
       {"inner"}, false},
      {"a group outside the window is still descended into",
       [](AXWalkerTest& t) {
         return t.window({t.b.node("AXGroup", platform::Rect{2000, 2000, 50, 50}, {t.button({120, 60, 50, 20})})});
       },
       {"OK"}, false},
      {"a button outside the window is pruned with its subtree",
       [](AXWalkerTest& t) {
         return t.window({with(t.button({2000, 2000, 50, 20}, "away"),
                               [&](FakeNode& n) { n.kids = {t.button({120, 60, 50, 20}, "inner")}; })});
       },
       {}, false},
      {"an element 2 points high is not listed, its children are",
       [](AXWalkerTest& t) {
         return t.window({with(t.button({120, 60, 50, 2}, "thin"),
                               [&](FakeNode& n) { n.kids = {t.button({120, 100, 50, 20}, "inner")}; })});
       },
       {"inner"}, false},
      {"a child scrolled out of its scroll area is pruned though inside the window",
       [](AXWalkerTest& t) {
         return t.window({t.b.node("AXScrollArea", platform::Rect{100, 50, 500, 200},
                                   {t.button({120, 60, 50, 20}, "seen"), t.button({120, 400, 50, 20}, "scrolled")})});
       },
       {"seen"}, false},
      {"a static text with blank texts is not listed",
       [](AXWalkerTest& t) {
         return t.window({with(t.b.node("AXStaticText", platform::Rect{120, 60, 50, 20}), [](FakeNode& n) {
           n.value_ = " \n";
           n.title_ = "";
           n.help_ = "\t";
         })});
       },
       {}, false},
      {"a static text with a press action is listed",
       [](AXWalkerTest& t) {
         return t.window({with(t.b.node("AXStaticText", platform::Rect{120, 60, 50, 20}), [](FakeNode& n) {
           n.title_ = "link";
           n.actions_ = {"AXPress"};
         })});
       },
       {"link"}, false},
  };
  for (const auto& row : rows) {
    const auto out = walk(row.tree(*this));
    EXPECT_EQ(titles(out), row.listed) << row.name;
    EXPECT_EQ(out.truncated, row.truncated) << row.name;
  }
}

TEST_F(AXWalkerTest, PrunedNodesAreNotReadBeyondRoleAndFrame) {
  auto away = button({2000, 2000, 50, 20}, "away");
  away->kids = {button({120, 60, 50, 20})};
  walk(window({away}));
  EXPECT_EQ(away->ownReads, 2);  // role and frame
  EXPECT_EQ(away->kids[0]->ownReads, 0);
}

TEST_F(AXWalkerTest, DepthCapsOutsideAndInsideWebContent) {
  struct Row {
    const char* top;
    int levels;
    bool listed;
    bool truncated;
  };
  for (const auto& row : {Row{"AXGroup", 15, true, false}, Row{"AXGroup", 16, false, true},
                          Row{"AXWebArea", 39, true, false}, Row{"AXWebArea", 40, false, true}}) {
    // The window is level 0 and the chain's top level 1, so the leaf is at level `levels` + 1.
    auto leaf = button({120, 60, 50, 20}, "deep");
    const auto out = walk(window({chain(b, row.top, row.levels, leaf)}));
    const int depth = row.levels + 1;
    EXPECT_EQ(!out.items.empty(), row.listed) << row.top << " leaf at level " << depth;
    EXPECT_EQ(out.truncated, row.truncated) << row.top << " leaf at level " << depth;
    if (!row.listed) {
      EXPECT_EQ(leaf->ownReads, 0) << "a node past the limit is not read";
    }
  }
}

TEST_F(AXWalkerTest, OnlyTheFirstEightyChildrenAreVisited) {
  std::vector<NodeRef> kids;
  for (int i = 0; i < 81; ++i) kids.push_back(button({120.0 + i, 60, 5, 20}, "b" + std::to_string(i)));
  auto out = walk(window(kids));
  EXPECT_EQ(out.items.size(), 80u);
  EXPECT_TRUE(out.truncated);
  EXPECT_EQ(kids[80]->ownReads, 0);
  kids.pop_back();
  out = walk(window(kids));
  EXPECT_EQ(out.items.size(), 80u);
  EXPECT_FALSE(out.truncated);
}

TEST_F(AXWalkerTest, TextsAreCutByUserPerceivedCharacters) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one cluster of five scalars
  struct Row {
    std::string title;
    std::string expected;
  };
  const std::vector<Row> rows{
      {std::string(200, 'a'), std::string(200, 'a')},
      {std::string(201, 'a'), std::string(200, 'a') + "\u2026"},
      {std::string(199, 'a') + family + "b", std::string(199, 'a') + family + "\u2026"},
      {std::string(199, 'a') + family, std::string(199, 'a') + family},
      {"  padded  ", "padded"},
  };
  for (const auto& row : rows) {
    const auto out = walk(window({button({120, 60, 50, 20}, row.title)}));
    ASSERT_EQ(out.items.size(), 1u);
    EXPECT_EQ(out.items[0].title, row.expected);
  }
}

TEST_F(AXWalkerTest, ARowWithoutTitleIsLabelledFromItsCells) {
  auto text = [&](std::string v) {
    return with(b.node("AXStaticText", platform::Rect{120, 60, 50, 20}), [&](FakeNode& n) { n.value_ = v; });
  };
  auto cell = [&](std::vector<NodeRef> kids) { return b.node("AXCell", platform::Rect{120, 60, 50, 20}, kids); };
  // Cell texts, a titled cell, a text four levels below the row and one five levels below.
  auto fourDown = b.node("AXGroup", std::nullopt, {b.node("AXGroup", std::nullopt, {text("deep")})});
  auto fiveDown = b.node("AXGroup", std::nullopt, {b.node("AXGroup", std::nullopt, {b.node("AXGroup", std::nullopt, {text("too deep")})})});
  auto titled = with(cell({}), [](FakeNode& n) { n.title_ = "Size"; });
  auto row = b.node("AXRow", platform::Rect{110, 60, 900, 20},
                    {cell({text("Report.pdf")}), titled, cell({fourDown}), cell({fiveDown})});
  const auto out = walk(window({b.node("AXTable", platform::Rect{100, 50, 1000, 800}, {row})}));
  ASSERT_EQ(out.items.size(), 1u) << "its cells are not listed separately";
  EXPECT_EQ(out.items[0].role, "AXRow");
  EXPECT_EQ(out.items[0].title, "Report.pdf \u00B7 Size \u00B7 deep");

  std::vector<NodeRef> many;
  for (int i = 0; i < 13; ++i) many.push_back(text(std::to_string(i)));
  const auto wide = walk(window({b.node("AXRow", platform::Rect{110, 60, 900, 20}, many)}));
  EXPECT_EQ(wide.items[0].title, "0 \u00B7 1 \u00B7 2 \u00B7 3 \u00B7 4 \u00B7 5 \u00B7 6 \u00B7 7 \u00B7 8 \u00B7 9 \u00B7 10 \u00B7 11");
}

TEST_F(AXWalkerTest, ReadingOrderGoesByTwoPercentBandsThenLeftToRight) {
  // Window height 800: 10.5% is y 84, 11.5% is 92, 12.5% is 100.
  auto sameBand = walk(window({button({600, 50 + 92, 50, 20}, "right"), button({200, 50 + 84, 50, 20}, "left")}));
  ASSERT_EQ(sameBand.items.size(), 2u);
  EXPECT_EQ(titles(sameBand), (std::vector<std::string>{"left", "right"}));
  EXPECT_EQ(sameBand.items[0].id, "e2");
  EXPECT_EQ(sameBand.items[1].id, "e1");
  EXPECT_EQ(sameBand.items[0].mark, 1);
  EXPECT_EQ(sameBand.items[1].mark, 2);

  auto twoBands = walk(window({button({200, 50 + 100, 50, 20}, "lower left"), button({600, 50 + 92, 50, 20}, "upper right")}));
  EXPECT_EQ(titles(twoBands), (std::vector<std::string>{"upper right", "lower left"}));
  EXPECT_EQ(twoBands.nodes.size(), 2u);
}

TEST_F(AXWalkerTest, ElementFieldsFramesAndActions) {
  auto field = with(b.node("AXTextField", platform::Rect{50, 450, 200, 20}), [](FakeNode& n) {
    n.subrole_ = " AXSearchField ";
    n.value_ = " query ";
    n.help_ = "Search";
    n.focused_ = true;
    n.selected_ = false;
    n.actions_ = {"AXScrollToVisible", "AXConfirm", "AXShowMenu"};
  });
  const auto out = walk(window({field}));
  ASSERT_EQ(out.items.size(), 1u);
  const auto& e = out.items[0];
  EXPECT_EQ(e.subrole, "AXSearchField");
  EXPECT_EQ(e.value, "query");
  EXPECT_EQ(e.description, "Search");
  EXPECT_FALSE(e.title);
  EXPECT_TRUE(e.focused);
  EXPECT_EQ(e.selected, false);
  EXPECT_EQ(e.actions, (std::vector<std::string>{"AXConfirm"}));
  // The part inside the window: x 100..250 of the window's 100..1100, y 450..470 of 50..850.
  EXPECT_DOUBLE_EQ(e.frame.x, 0.0);
  EXPECT_DOUBLE_EQ(e.frame.y, 0.5);
  EXPECT_DOUBLE_EQ(e.frame.width, 0.15);
  EXPECT_DOUBLE_EQ(e.frame.height, 0.025);
}

TEST_F(AXWalkerTest, SettableOnlyForMarkedElementsAndNeverForPasswordFields) {
  auto settable = [&](const char* role, double y, std::optional<std::string> subrole = std::nullopt) {
    return with(b.node(role, platform::Rect{120, y, 100, 20}), [&](FakeNode& n) {
      n.settable_ = true;
      n.subrole_ = subrole;
    });
  };
  auto field = settable("AXTextField", 60);
  auto secureRole = settable("AXSecureTextField", 100);
  auto secureSubrole = settable("AXTextField", 140, "AXSecureTextField");
  auto group = settable("AXGroup", 180);
  auto buttonWithoutValue = settable("AXButton", 220);
  const auto out = walk(window({field, secureRole, secureSubrole, group, buttonWithoutValue}));
  ASSERT_EQ(out.items.size(), 5u);
  EXPECT_EQ(out.items[0].settable, true);
  EXPECT_EQ(out.items[1].settable, std::nullopt);
  EXPECT_EQ(out.items[2].settable, std::nullopt);
  EXPECT_EQ(out.items[3].role, "AXGroup");
  EXPECT_EQ(out.items[3].mark, std::nullopt) << "listed only because its value is settable";
  EXPECT_EQ(out.items[3].settable, std::nullopt);
  EXPECT_EQ(out.items[4].mark, 4);
  EXPECT_EQ(out.items[4].settable, std::nullopt) << "a button without a value is not asked";
}

TEST_F(AXWalkerTest, APasswordFieldsTextIsNeitherListedNorLentToItsRow) {
  auto secret = [&](const char* role, std::optional<std::string> subrole, double y) {
    return with(b.node(role, platform::Rect{120, y, 100, 20}), [&](FakeNode& n) {
      n.subrole_ = subrole;
      n.value_ = "hunter2";
      n.title_ = "Password";
    });
  };
  auto plain = with(b.node("AXTextField", platform::Rect{120, 60, 100, 20}), [](FakeNode& n) { n.value_ = "alice"; });
  auto byRole = secret("AXSecureTextField", std::nullopt, 100);
  auto bySubrole = secret("AXTextField", "AXSecureTextField", 140);
  auto inRow = with(b.node("AXSecureTextField", platform::Rect{130, 184, 80, 16}), [](FakeNode& n) {
    n.value_ = "hunter2";
  });
  auto label = with(b.node("AXStaticText", platform::Rect{220, 184, 80, 16}), [](FakeNode& n) { n.value_ = "PIN"; });
  auto row = with(b.node("AXRow", platform::Rect{120, 180, 300, 24}, {inRow, label}),
                  [](FakeNode& n) { n.actions_ = {"AXPress"}; });
  const auto out = walk(window({plain, byRole, bySubrole, row}));
  bool sawRow = false;
  for (const auto& item : out.items) {
    for (const auto& text : {item.value, item.title, item.description})
      EXPECT_EQ(text.value_or("").find("hunter2"), std::string::npos) << item.role;
    if (item.role == "AXRow") {
      sawRow = true;
      EXPECT_EQ(item.title, "PIN");
    }
  }
  EXPECT_TRUE(sawRow);
  ASSERT_FALSE(out.items.empty());
  EXPECT_EQ(out.items[0].value, "alice") << "an ordinary field's text is still read";
}

TEST_F(AXWalkerTest, TheItemCapTruncatesEvenVisitsThatWouldListNothing) {
  auto out = walk(window({button({120, 60, 50, 20}, "one"), button({200, 60, 50, 20}, "two")}), 2);
  EXPECT_EQ(out.items.size(), 2u);
  EXPECT_FALSE(out.truncated) << "nothing was left to visit";
  out = walk(window({button({120, 60, 50, 20}, "one"), button({200, 60, 50, 20}, "two"),
                     b.node("AXGroup", std::nullopt)}),
             2);
  EXPECT_EQ(out.items.size(), 2u);
  EXPECT_TRUE(out.truncated);
}

TEST_F(AXWalkerTest, ExtrasAreWalkedAfterTheWindow) {
  auto menu = b.node("AXMenu", platform::Rect{300, 300, 200, 100},
                     {with(b.node("AXMenuItem", platform::Rect{300, 304, 200, 22}), [](FakeNode& n) { n.title_ = "Copy"; })});
  const auto out = AXWalker::walk(window({button({120, 400, 50, 20})}), {menu}, kBounds, AXWalker::maxItems);
  ASSERT_EQ(out.items.size(), 2u);
  EXPECT_EQ(out.items[0].title, "Copy");
  EXPECT_EQ(out.items[0].id, "e2");
}

TEST(AXWalkerTables, MarkableActions) {
  EXPECT_TRUE(AXWalker::hasMarkableAction({"AXShowMenu", "AXOpen"}));
  EXPECT_TRUE(AXWalker::hasMarkableAction({"AXPress"}));
  EXPECT_FALSE(AXWalker::hasMarkableAction({"AXShowMenu", "AXRaise", "press"}));
  EXPECT_FALSE(AXWalker::hasMarkableAction({}));
}
