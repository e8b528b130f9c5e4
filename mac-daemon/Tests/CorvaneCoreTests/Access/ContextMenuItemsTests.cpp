#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CorvaneCore/Access/ContextMenuRule.h"

using namespace corvane;
namespace cmr = corvane::ContextMenuRule;

namespace {

// A small accessibility tree: elements are indices, element 0 is the start.
struct ItemsTree {
  struct Node {
    std::optional<std::string> role;
    std::optional<std::string> title;
    std::vector<int> children;
  };
  std::vector<Node> nodes{Node{}};

  int add(int parent, std::optional<std::string> role, std::optional<std::string> title = std::nullopt) {
    nodes.push_back(Node{std::move(role), std::move(title), {}});
    const int id = static_cast<int>(nodes.size()) - 1;
    nodes[parent].children.push_back(id);
    return id;
  }
  // A chain of `levels` groups below `parent`; the last one's index.
  int chain(int parent, int levels) {
    for (int i = 0; i < levels; ++i) parent = add(parent, "AXGroup");
    return parent;
  }
  auto roleFn() const {
    return [this](int e) { return nodes[e].role; };
  }
  auto titleFn() const {
    return [this](int e) { return nodes[e].title; };
  }
  auto childrenFn() const {
    return [this](int e) { return nodes[e].children; };
  }
  cmr::PageWalk<int> walk() const { return cmr::pageWalk(0, roleFn(), childrenFn()); }
};

ContextMenuEntry itemsEntry(std::string title) { return ContextMenuEntry{.title = std::move(title)}; }

std::vector<std::string> itemsTitles(const std::vector<AXMenuItemInfo>& items) {
  std::vector<std::string> t;
  for (const auto& i : items) t.push_back(i.title);
  return t;
}

}  // namespace

TEST(ContextMenuItems, PageWalkStopsSixLevelsBelowTheStart) {
  for (int depth : {1, 5, 6, 7, 8}) {
    ItemsTree tree;
    const int parent = tree.chain(0, depth - 1);
    const int item = tree.add(parent, "AXMenuItem", "Copy");
    const auto walk = tree.walk();
    if (depth <= 6) {
      EXPECT_EQ(walk.items, std::vector<int>{item}) << "item at depth " << depth;
      EXPECT_EQ(walk.roles.size(), static_cast<std::size_t>(depth)) << depth;
    } else {
      EXPECT_TRUE(walk.items.empty()) << "item at depth " << depth;
      EXPECT_EQ(walk.roles.size(), 6u) << "nothing below level six is examined";
    }
  }
}

TEST(ContextMenuItems, PageWalkBudgetOrderSeparatorsAndItemsNotEntered) {
  {
    ItemsTree tree;
    for (int i = 0; i < 400; ++i) tree.add(0, "AXMenuItem", "item " + std::to_string(i));
    const auto walk = tree.walk();
    EXPECT_EQ(walk.roles.size(), 300u);
    ASSERT_EQ(walk.items.size(), 300u);
    EXPECT_EQ(tree.nodes[walk.items.back()].title, "item 299");
  }
  {
    // Pre-order: a group's descendants before its next sibling; a menu item's children are not items.
    ItemsTree tree;
    tree.add(0, "AXSplitter");
    const int group = tree.add(0, "AXGroup");
    const int a = tree.add(group, "AXMenuItem", "A");
    tree.add(a, "AXMenuItem", "inside A");
    tree.add(group, "AXSplitter");
    tree.add(group, "AXSplitter");
    const int b = tree.add(tree.add(group, std::nullopt), "AXMenuItem", "B");
    const int c = tree.add(0, "AXMenuItem", "C");
    tree.add(0, "AXSplitter");
    const auto walk = tree.walk();
    EXPECT_EQ(walk.items, (std::vector<int>{a, b, c}));
    EXPECT_EQ(walk.separatorsBefore, (std::set<std::size_t>{0, 1, 3}));
    const std::vector<std::optional<std::string>> roles{"AXSplitter", "AXGroup",    "AXMenuItem", "AXSplitter",
                                                        "AXSplitter", std::nullopt, "AXMenuItem", "AXMenuItem",
                                                        "AXSplitter"};
    EXPECT_EQ(walk.roles, roles);
    EXPECT_EQ(cmr::pageItems(0, tree.roleFn(), tree.childrenFn()), walk.items);
  }
}

TEST(ContextMenuItems, InlinedAndOtherMenus) {
  ItemsTree tree;
  const int group = tree.add(0, "AXGroup");
  const int a = tree.add(group, "AXMenuItem", "A");
  const int b = tree.add(group, "AXMenuItem", "B");
  const int c = tree.add(0, "AXMenuItem", "  ");
  const int d = tree.add(0, "AXMenuItem", "D");
  tree.add(d, "AXMenuItem", "under D");
  const int blankParent = tree.add(0, "AXGroup", "\n");
  const int e = tree.add(blankParent, "AXMenuItem", "E");
  EXPECT_EQ(cmr::inlined(std::vector{group, c}, tree.titleFn(), tree.childrenFn()), (std::vector{a, b, c}));
  EXPECT_EQ(cmr::inlined(std::vector{d, blankParent}, tree.titleFn(), tree.childrenFn()), (std::vector{d, e}));

  // A window holding the relayed menu, another menu in a group, one inside a menu, one too deep.
  ItemsTree window;
  const int main = window.add(0, "AXMenu");
  window.add(main, "AXMenu");
  const int other = window.add(window.add(0, std::nullopt), "AXMenu");
  const int nestedIn = window.add(other, "AXMenu");
  const int deep = window.add(window.chain(0, 5), "AXMenu");
  window.add(window.chain(0, 6), "AXMenu");
  const auto isMain = [main](int x) { return x == main; };
  EXPECT_EQ(cmr::otherMenus(0, isMain, window.roleFn(), window.childrenFn()), (std::vector{other, deep}));
  (void)nestedIn;

  ItemsTree crowded;
  for (int i = 0; i < 299; ++i) crowded.add(0, "AXButton");
  const int last = crowded.add(0, "AXMenu");
  crowded.add(0, "AXMenu");
  EXPECT_EQ(cmr::otherMenus(0, [](int) { return false; }, crowded.roleFn(), crowded.childrenFn()),
            (std::vector{last}));

  EXPECT_FALSE(cmr::ownsWindowMenus("AXStandardWindow"));
  EXPECT_TRUE(cmr::ownsWindowMenus("AXDialog"));
  EXPECT_TRUE(cmr::ownsWindowMenus(std::nullopt));
}

TEST(ContextMenuItems, InlineItemsSubmenuShapeAndPageTitles) {
  using R = std::vector<std::optional<std::string>>;
  EXPECT_FALSE(cmr::holdsItemsInline(R{"AXMenuItem", "AXMenu"}));
  EXPECT_TRUE(cmr::holdsItemsInline(R{std::nullopt, "AXMenuItem"}));
  EXPECT_FALSE(cmr::holdsItemsInline(R{}));
  EXPECT_FALSE(cmr::holdsItemsInline(R{"AXStaticText"}));

  const std::vector<ContextMenuEntry> read{itemsEntry("Mail")};
  using Shape = cmr::SubmenuShape;
  EXPECT_EQ(cmr::submenuShape(std::nullopt, true), (Shape{std::nullopt, true}));
  EXPECT_EQ(cmr::submenuShape(std::nullopt, false), (Shape{std::nullopt, false}));
  EXPECT_EQ(cmr::submenuShape(std::vector<ContextMenuEntry>{}, true), (Shape{std::nullopt, true}));
  EXPECT_EQ(cmr::submenuShape(std::vector<ContextMenuEntry>{}, false), (Shape{std::nullopt, false}));
  EXPECT_EQ(cmr::submenuShape(read, true), (Shape{read, false}));

  struct Case {
    std::optional<std::string_view> title;
    std::optional<std::string_view> description;
    R texts;
    std::optional<std::string> result;
  } cases[] = {
      {"  ", std::nullopt, R{std::nullopt, " Open link "}, "Open link"},
      {" Copy\n", "Copy the text", R{"x"}, "Copy"},
      {std::nullopt, "\tDescribed ", R{"x"}, "Described"},
      {"", " ", R{"", "\n", "Third"}, "Third"},
      {std::nullopt, std::nullopt, R{}, std::nullopt},
      {" ", "", R{std::nullopt, "  "}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cmr::pageItemTitle(c.title, c.description, c.texts), c.result) << c.result.value_or("(nil)");
  }
}

TEST(ContextMenuItems, WithSeparatorsBeforeTheGivenIndices) {
  const std::vector<ContextMenuEntry> entries{itemsEntry("e0"), itemsEntry("e1"), itemsEntry("e2")};
  const auto sep = ContextMenuEntry::separator();
  EXPECT_EQ(cmr::withSeparators(entries, {0, 2, 7}),
            (std::vector<ContextMenuEntry>{sep, entries[0], entries[1], sep, entries[2]}));
  EXPECT_EQ(cmr::withSeparators(entries, {}), entries);
  EXPECT_TRUE(cmr::withSeparators({}, {0}).empty());
}

TEST(ContextMenuItems, CleanFoldsSeparatorsDropsRepeatsAndCapsEachLevel) {
  std::vector<ContextMenuEntry> eight;
  for (const char* t : {"  ", "Copy", "", "", "Paste", " Copy ", "Delete", ""}) eight.push_back(itemsEntry(t));
  const auto cleaned = cmr::clean(eight, 1);
  ASSERT_EQ(itemsTitles(cleaned), (std::vector<std::string>{"Copy", "Paste", "Delete"}));
  EXPECT_FALSE(cleaned[0].separatorBefore);
  EXPECT_TRUE(cleaned[1].separatorBefore);
  EXPECT_FALSE(cleaned[2].separatorBefore);

  // A separator before a dropped repeat passes to the next kept item.
  const auto passed = cmr::clean({itemsEntry("A"), itemsEntry(""), itemsEntry("A"), itemsEntry("B")}, 1);
  ASSERT_EQ(itemsTitles(passed), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(passed[1].separatorBefore);

  std::vector<ContextMenuEntry> many;
  for (int i = 0; i < 150; ++i) many.push_back(itemsEntry("item " + std::to_string(i)));
  const auto capped = cmr::clean(many, 1);
  ASSERT_EQ(capped.size(), 100u);
  EXPECT_EQ(capped.front().title, "item 0");
  EXPECT_EQ(capped.back().title, "item 99");

  // Repeats do not use up the cap; the fields carried over.
  std::vector<ContextMenuEntry> repeats(120, ContextMenuEntry{.title = "Same", .shortcut = "⌘S", .enabled = false,
                                                              .checked = true});
  repeats.push_back(itemsEntry("Other"));
  const auto one = cmr::clean(repeats, 1);
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[0], (AXMenuItemInfo{.title = "Same", .shortcut = "⌘S", .enabled = false, .checked = true}));
}

TEST(ContextMenuItems, CleanKeepsThreeLevelsAndMarksDeeperSubmenus) {
  const ContextMenuEntry lazy{.title = "Lazy", .lazy = true};
  const ContextMenuEntry leaf = itemsEntry("Leaf");
  auto withSub = [](std::string title, std::vector<ContextMenuEntry> sub) {
    return ContextMenuEntry{.title = std::move(title), .submenu = std::move(sub)};
  };
  struct Case {
    const char* name;
    ContextMenuEntry entry;
    int depth;
    bool hasSubmenu;
    bool lazy;
    std::size_t subItems;
  } cases[] = {
      {"read submenu at depth 1", withSub("Share", {leaf}), 1, true, false, 1},
      {"read submenu at depth 2", withSub("Share", {leaf}), 2, true, false, 1},
      {"read submenu at depth 3", withSub("Share", {leaf}), 3, true, false, 0},
      {"lazy at depth 1", lazy, 1, true, true, 0},
      {"lazy at depth 3", lazy, 3, true, true, 0},
      {"leaf at depth 1", leaf, 1, false, false, 0},
      {"leaf at depth 3", leaf, 3, false, false, 0},
      {"lazy with a read submenu at depth 3", ContextMenuEntry{.title = "Both", .submenu = std::vector{leaf},
                                                               .lazy = true},
       3, true, false, 0},
  };
  for (const auto& c : cases) {
    const auto items = cmr::clean({c.entry}, c.depth);
    ASSERT_EQ(items.size(), 1u) << c.name;
    EXPECT_EQ(items[0].hasSubmenu, c.hasSubmenu) << c.name;
    EXPECT_EQ(items[0].lazy, c.lazy) << c.name;
    EXPECT_EQ(items[0].items.size(), c.subItems) << c.name;
    EXPECT_FALSE(items[0].truncated) << c.name;
    EXPECT_FALSE(items[0].kind) << c.name;
  }

  // Four levels of entries from depth 1: the third level keeps only the mark of its submenu.
  const auto tree = cmr::clean({withSub("L1", {withSub("L2", {withSub("L3", {withSub("L4", {leaf})})})})}, 1);
  ASSERT_EQ(tree.size(), 1u);
  ASSERT_EQ(tree[0].items.size(), 1u);
  ASSERT_EQ(tree[0].items[0].items.size(), 1u);
  const auto& third = tree[0].items[0].items[0];
  EXPECT_EQ(third.title, "L3");
  EXPECT_TRUE(third.items.empty());
  EXPECT_TRUE(third.hasSubmenu);
  EXPECT_FALSE(third.lazy);

  // Each level cleans on its own: the same title may appear at two levels.
  const auto levels = cmr::clean({withSub("Copy", {itemsEntry(" Copy "), itemsEntry(""), itemsEntry("Copy")})}, 1);
  ASSERT_EQ(levels.size(), 1u);
  EXPECT_EQ(itemsTitles(levels[0].items), std::vector<std::string>{"Copy"});
}
