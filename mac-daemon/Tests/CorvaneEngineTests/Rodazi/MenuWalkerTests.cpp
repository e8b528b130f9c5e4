// The menu walker and key equivalents over menu bars in memory.
#include <gtest/gtest.h>

#include "CorvaneEngine/Rodazi/AXWalker.h"
#include "FakeAXNode.h"

using namespace corvane;
using namespace corvane::testing_ax;

namespace {

struct MenuWalkerTest : ::testing::Test {
  std::shared_ptr<Reads> reads = std::make_shared<Reads>();
  Build b{reads};

  NodeRef item(std::string title, std::vector<NodeRef> submenu = {}) {
    auto n = b.node("AXMenuItem");
    n->title_ = std::move(title);
    if (!submenu.empty()) n->kids = {b.node("AXMenu", std::nullopt, std::move(submenu))};
    return n;
  }
  NodeRef separator() { return b.node("AXMenuItem"); }
  NodeRef top(std::string title, std::vector<NodeRef> items) {
    auto n = b.node("AXMenuBarItem", std::nullopt, {b.node("AXMenu", std::nullopt, std::move(items))});
    n->title_ = std::move(title);
    return n;
  }
  NodeRef bar(std::vector<NodeRef> tops) { return b.node("AXMenuBar", std::nullopt, std::move(tops)); }
  std::vector<NodeRef> numbered(const std::string& prefix, int n) {
    std::vector<NodeRef> out;
    for (int i = 0; i < n; ++i) out.push_back(item(prefix + std::to_string(i)));
    return out;
  }
  static std::vector<std::string> titles(const std::vector<AXMenuItemInfo>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.title);
    return out;
  }
  // Apple, TextPad (with Services), File, Window, Help.
  NodeRef standardBar() {
    auto services = item("Services", {with(item("Make Note"), [](FakeNode& n) { n.identifier_ = "_processRequest:"; })});
    auto minimize = with(item("Minimize"), [](FakeNode& n) { n.shortcut_ = AXMenuShortcut("m", 0, std::nullopt); });
    auto feedback = with(item("Send Feedback"), [](FakeNode& n) { n.identifier_ = "_openFeedbackAssistant:"; });
    return bar({top("Apple", {item("About This Mac")}), top("TextPad", {item("About TextPad"), services}),
                top("File", {item("New"), item("Export...")}), top("Window", {minimize}),
                top("Help", {separator(), feedback})});
  }
};

}  // namespace

TEST_F(MenuWalkerTest, AppleAndApplicationMenus) {
  const auto menuBar = standardBar();
  auto out = MenuWalker::walk(*menuBar, std::nullopt, false, false);
  EXPECT_EQ(titles(out.menus), (std::vector<std::string>{"TextPad", "File", "Window", "Help"}));
  EXPECT_EQ(out.menus[0].kind, AXMenuKind::app);
  EXPECT_EQ(out.menus[0].items[1].kind, AXMenuKind::services);
  EXPECT_EQ(out.menus[1].kind, std::nullopt);
  EXPECT_EQ(out.menus[2].kind, AXMenuKind::window);
  EXPECT_EQ(out.menus[3].kind, AXMenuKind::help);
  EXPECT_TRUE(out.menus[0].hasSubmenu);

  out = MenuWalker::walk(*menuBar, std::nullopt, false, true);
  EXPECT_EQ(titles(out.menus), (std::vector<std::string>{"Apple", "TextPad", "File", "Window", "Help"}));
  EXPECT_EQ(out.menus[0].kind, AXMenuKind::apple);
  EXPECT_EQ(out.menus[1].kind, AXMenuKind::app);
  EXPECT_FALSE(out.nodes.count("apple"));
  EXPECT_FALSE(out.exactNodes.count("Apple > About This Mac"));
  EXPECT_EQ(out.exactNodes.at("File > Export..."), menuBar->kids[2]->kids[0]->kids[1]);
  EXPECT_EQ(out.nodes.at("file > export"), menuBar->kids[2]->kids[0]->kids[1]);
  EXPECT_EQ(out.exactNodes.at("TextPad"), menuBar->kids[1]);
}

TEST_F(MenuWalkerTest, OnlyMatchesByLooseOrExactKey) {
  const auto menuBar = standardBar();
  for (const std::string only : {"file", "  File ", "FILE\u2026"}) {
    const auto out = MenuWalker::walk(*menuBar, only, false, false);
    EXPECT_EQ(titles(out.menus), (std::vector<std::string>{"File"})) << only;
  }
  EXPECT_TRUE(MenuWalker::walk(*menuBar, std::string("Fil"), false, false).menus.empty());
}

TEST_F(MenuWalkerTest, TitlesOnlyListsNoItems) {
  const auto out = MenuWalker::walk(*standardBar(), std::nullopt, true, false);
  ASSERT_EQ(out.menus.size(), 4u);
  for (const auto& m : out.menus) {
    EXPECT_TRUE(m.items.empty());
    EXPECT_FALSE(m.truncated);
  }
  EXPECT_EQ(out.menus[2].kind, AXMenuKind::window) << "kinds are still told";
  EXPECT_EQ(out.nodes.size(), 4u) << "only the top menus are registered";
}

TEST_F(MenuWalkerTest, ListingDropsRepeatsAndFoldsSeparators) {
  struct Row {
    const char* name;
    std::vector<NodeRef> items;
    std::vector<std::string> titles;
    std::vector<bool> separators;
  };
  const std::vector<Row> rows{
      {"Save As\u2026 then Save As lists the first", {item("Save As\u2026"), item("Save As")}, {"Save As\u2026"}, {false}},
      {"Save As... then Save As lists the first", {item("Save As..."), item("Save As")}, {"Save As..."}, {false}},
      {"two entries titled Close list one", {item("Close"), item("Open"), item("Close")}, {"Close", "Open"}, {false, false}},
      {"separators: leading dropped, doubled folded, trailing dropped",
       {separator(), item("A"), separator(), separator(), item("B"), separator()},
       {"A", "B"},
       {false, true}},
      {"a skipped repeat keeps a pending separator", {item("A"), separator(), item("A"), item("B")}, {"A", "B"}, {false, true}},
  };
  for (const auto& row : rows) {
    const auto menu = b.node("AXMenu", std::nullopt, row.items);
    const auto entries = MenuWalker::listing(*menu, 100);
    std::vector<std::string> t;
    std::vector<bool> s;
    for (const auto& e : entries) {
      t.push_back(e.title);
      s.push_back(e.separatorBefore);
    }
    EXPECT_EQ(t, row.titles) << row.name;
    EXPECT_EQ(s, row.separators) << row.name;
  }
  // Nested menu containers are flattened into one listing; an untitled item with children is no separator.
  const auto nested = b.node("AXMenu", std::nullopt,
                             {item("A"), b.node("AXMenu", std::nullopt, {item("B")}),
                              b.node("AXMenuItem", std::nullopt, {item("hidden")}), item("C")});
  const auto entries = MenuWalker::listing(*nested, 100);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].title, "B");
  EXPECT_FALSE(entries[2].separatorBefore);
  EXPECT_EQ(MenuWalker::listing(*b.node("AXMenu", std::nullopt, numbered("i", 10)), 3).size(), 4u);
}

TEST_F(MenuWalkerTest, LevelCapsMarkTruncation) {
  auto sub41 = item("Recent", numbered("r", 41));
  auto sub40 = item("Open With", numbered("o", 40));
  std::vector<NodeRef> fileItems = numbered("f", 148);
  fileItems.insert(fileItems.begin(), {sub41, sub40});
  const auto out = MenuWalker::walk(*bar({top("App", {item("About")}), top("File", fileItems)}), std::nullopt, false, false);
  const auto& file = out.menus[1];
  EXPECT_EQ(file.items.size(), 100u);
  EXPECT_TRUE(file.truncated);
  EXPECT_EQ(file.items[0].items.size(), 40u);
  EXPECT_TRUE(file.items[0].truncated);
  EXPECT_TRUE(file.items[0].hasSubmenu);
  EXPECT_EQ(file.items[1].items.size(), 40u);
  EXPECT_FALSE(file.items[1].truncated);
}

TEST_F(MenuWalkerTest, TheFourthLevelIsNotListed) {
  auto level4 = item("Four", {item("Deeper")});
  auto emptyLevel4 = item("Empty", {separator()});
  auto level3 = item("Three", {level4, emptyLevel4});
  const auto out = MenuWalker::walk(*bar({top("App", {item("Two", {level3})})}), std::nullopt, false, false);
  const auto& three = out.menus[0].items[0].items[0];
  ASSERT_EQ(three.items.size(), 2u);
  EXPECT_TRUE(three.items[0].hasSubmenu);
  EXPECT_TRUE(three.items[0].items.empty());
  EXPECT_TRUE(three.items[0].truncated);
  EXPECT_FALSE(three.items[1].truncated) << "a submenu without titled entries is not cut";
  EXPECT_TRUE(out.exactNodes.count("App > Two > Three > Four"));
  EXPECT_FALSE(out.exactNodes.count("App > Two > Three > Four > Deeper"));
}

TEST_F(MenuWalkerTest, WalkAndPerMenuCaps) {
  // 21 top menus of 100 items: the walk stops at 2000 items.
  std::vector<NodeRef> tops{top("App", {})};
  for (int m = 0; m < 21; ++m) tops.push_back(top("M" + std::to_string(m), numbered("m" + std::to_string(m) + "-", 100)));
  auto out = MenuWalker::walk(*bar(tops), std::nullopt, false, false);
  int64_t listed = 0;
  for (const auto& m : out.menus) listed += int64_t(m.items.size());
  EXPECT_EQ(listed, 2000);
  EXPECT_EQ(out.menus[20].items.size(), 100u);
  EXPECT_FALSE(out.menus[20].truncated);
  EXPECT_TRUE(out.menus[21].items.empty());
  EXPECT_TRUE(out.menus[21].truncated);

  // One top menu of five submenus of 40: 5 + 195 items, the last submenu cut.
  std::vector<NodeRef> subs;
  for (int s = 0; s < 5; ++s) subs.push_back(item("S" + std::to_string(s), numbered("s" + std::to_string(s) + "-", 40)));
  out = MenuWalker::walk(*bar({top("App", subs)}), std::nullopt, false, false);
  const auto& app = out.menus[0];
  ASSERT_EQ(app.items.size(), 5u);
  EXPECT_EQ(app.items[3].items.size(), 40u);
  EXPECT_EQ(app.items[4].items.size(), 35u);
  EXPECT_TRUE(app.items[4].truncated);
}

TEST_F(MenuWalkerTest, FindFollowsPathsByExactThenLooseKeys) {
  const auto menuBar = standardBar();
  const auto exportItem = menuBar->kids[2]->kids[0]->kids[1];
  EXPECT_EQ(MenuWalker::find({"File", "Export\u2026"}, *menuBar, false), exportItem);
  EXPECT_EQ(MenuWalker::find({" file ", "EXPORT"}, *menuBar, false), exportItem);
  EXPECT_EQ(MenuWalker::find({"Apple", "About This Mac"}, *menuBar, false), nullptr);
  EXPECT_NE(MenuWalker::find({"Apple", "About This Mac"}, *menuBar, true), nullptr);
  EXPECT_EQ(MenuWalker::find({}, *menuBar, true), nullptr);
  EXPECT_EQ(MenuWalker::find({"File", "Nothing"}, *menuBar, false), nullptr);
  EXPECT_EQ(MenuWalker::find({"File", "New", "Deeper"}, *menuBar, false), nullptr);
  EXPECT_EQ(MenuWalker::find({"File"}, *menuBar, false), menuBar->kids[2]);
}

TEST_F(MenuWalkerTest, TopMenusAndTheAppleMenu) {
  auto laterApple = bar({top("App", {}), top("  ", {}), top("Apple", {})});
  EXPECT_FALSE(MenuWalker::appleMenu(*laterApple));
  const auto tops = MenuWalker::topMenus(*laterApple);
  ASSERT_EQ(tops.size(), 2u);
  EXPECT_EQ(tops[1].title, "Apple");
  EXPECT_FALSE(MenuWalker::appleMenu(*bar({})));
  EXPECT_EQ(MenuWalker::appleMenu(*bar({top(" Apple\n", {})}))->title, "Apple");
}

TEST_F(MenuWalkerTest, ItemRecords) {
  auto save = with(item("Save"), [](FakeNode& n) {
    n.shortcut_ = AXMenuShortcut("s", AXMenuShortcut::shiftBit, std::nullopt);
    n.markChar_ = "\u2713";
    n.enabled_ = false;
  });
  auto unnamed = with(item("Odd"), [](FakeNode& n) {
    n.shortcut_ = AXMenuShortcut(std::nullopt, 0, 200);
    n.markChar_ = " ";
  });
  const auto out = MenuWalker::walk(*bar({top("App", {}), top("File", {save, separator(), unnamed})}), std::nullopt,
                                    false, false);
  const auto& items = out.menus[1].items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].shortcut, "\u21E7\u2318S");
  EXPECT_TRUE(items[0].checked);
  EXPECT_FALSE(items[0].enabled);
  EXPECT_FALSE(items[0].hasSubmenu);
  EXPECT_EQ(items[1].shortcut, std::nullopt);
  EXPECT_FALSE(items[1].checked);
  EXPECT_TRUE(items[1].separatorBefore);
}

TEST_F(MenuWalkerTest, KindsOfMenus) {
  auto menu = [&](std::vector<NodeRef> items) { return b.node("AXMenu", std::nullopt, std::move(items)); };
  EXPECT_EQ(MenuWalker::kind(*menu({}), 0), AXMenuKind::app);
  EXPECT_EQ(MenuWalker::kind(*menu({}), 2), std::nullopt);
  auto helpLater = menu({item("Search"), with(item("Feedback"), [](FakeNode& n) { n.identifier_ = "_openFeedbackAssistant:"; })});
  EXPECT_EQ(MenuWalker::kind(*helpLater, 3), std::nullopt) << "only the first titled item tells Help";
  auto byIdentifier = menu({item("Zoom"), with(item("Minimize All"), [](FakeNode& n) { n.identifier_ = "miniaturizeAll:"; })});
  EXPECT_EQ(MenuWalker::kind(*byIdentifier, 2), AXMenuKind::window);
  auto withShift = menu({with(item("Minimize"), [](FakeNode& n) { n.shortcut_ = AXMenuShortcut("m", 1, std::nullopt); })});
  EXPECT_EQ(MenuWalker::kind(*withShift, 2), std::nullopt);
  std::vector<NodeRef> late = numbered("x", 25);
  late.push_back(with(item("Minimize"), [](FakeNode& n) { n.identifier_ = "miniaturizeAll:"; }));
  EXPECT_EQ(MenuWalker::kind(*menu(late), 2), std::nullopt) << "only the first 25 items are looked at";
}

TEST_F(MenuWalkerTest, Keys) {
  EXPECT_EQ(MenuWalker::exactKey({" File ", "Export\u2026"}), "File > Export\u2026");
  EXPECT_EQ(MenuWalker::key({" File ", "Export\u2026"}), "file > export");
  EXPECT_EQ(MenuWalker::key({"Save As... "}), "save as");
  EXPECT_EQ(MenuWalker::exactKey({"A\n"}), "A\n") << "the exact key keeps line breaks";
  EXPECT_EQ(MenuWalker::exactKey({}), "");
}

TEST(AXMenuShortcutTest, Texts) {
  struct Row {
    std::optional<std::string> character;
    int64_t modifiers;
    std::optional<int64_t> virtualKey;
    std::optional<std::string> text;
  };
  const std::vector<Row> rows{
      {"s", 0x01, std::nullopt, "\u21E7\u2318S"},
      {"q", 0, std::nullopt, "\u2318Q"},
      {"\uF704", 0, std::nullopt, "\u2318F1"},
      {"\uF71B", 0, std::nullopt, "\u2318F24"},
      {std::nullopt, 0x08, 53, "esc"},
      {std::nullopt, 0, 200, std::nullopt},
      {"", 0, 122, "\u2318F1"},
      {"k", 0x04 | 0x02 | 0x01, std::nullopt, "\u2303\u2325\u21E7\u2318K"},
      {"f", 0x10 | 0x04, std::nullopt, "\U0001F310\u2303\u2318F"},
      {"\r", 0, std::nullopt, "\u2318\u21A9"},
      {" ", 0x08, std::nullopt, "space"},
      {"\uF72D", 0, std::nullopt, "\u2318pagedown"},
      {"\u00e9", 0, std::nullopt, "\u2318\u00C9"},
      {"ab", 0, std::nullopt, "\u2318AB"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(AXMenuShortcut(row.character, row.modifiers, row.virtualKey).text(), row.text)
        << row.character.value_or("<none>") << " " << row.modifiers;
  EXPECT_EQ(AXMenuShortcut::specialCharacters().size(), 17u);
  EXPECT_EQ(AXMenuShortcut::virtualKeyNames().size(), 26u);
}
