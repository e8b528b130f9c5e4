#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CorvaneCore/Access/CloseWindowCommand.h"

using namespace corvane;
namespace cwc = corvane::CloseWindowCommand;

TEST(CloseWindowCommand, QuitAndCloseWindowPaths) {
  struct Case {
    std::vector<std::string> path;
    bool quit;
    bool close;
  } cases[] = {
      {{"Quit Editor"}, false, false},
      {{}, false, false},
      {{"Editor", "Quit Editor"}, true, false},
      {{"Editor", "  QUIT EDITOR...  "}, true, false},
      {{"Editor", "Quit Editor…"}, true, false},
      {{"File", "Quit"}, false, false},
      {{"File", "Quit…"}, false, false},
      {{"File", "Quitter"}, false, false},
      {{"File", "Close Window…"}, false, true},
      {{"File", "Close Window"}, false, true},
      {{"File", "\tclose window...\n"}, false, true},
      {{"File", "Close"}, false, false},
      {{"File", "Close Windows"}, false, false},
      {{"Close Window"}, false, false},
      {{"App", "Window", "Close Window"}, false, true},
      {{"App", "Close Window", "Quit Now"}, true, false},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& t : c.path) shown += "[" + t + "]";
    EXPECT_EQ(cwc::isQuit(c.path), c.quit) << shown;
    EXPECT_EQ(cwc::isCloseWindow(c.path), c.close) << shown;
  }
}

TEST(CloseWindowCommand, NormalisingRemovesEveryEllipsisAndLowersUnicode) {
  EXPECT_EQ(cwc::normalisedTitle("  Clo…se ...Window…  "), "close window");
  EXPECT_EQ(cwc::normalisedTitle("FERMER LA FENÊTRE"), "fermer la fenêtre");
  EXPECT_EQ(cwc::normalisedTitle("...."), ".");
  EXPECT_EQ(cwc::normalisedTitle(""), "");
}

TEST(CloseWindowCommand, CloseShortcutIsCommandWAlone) {
  using K = KeyModifier;
  struct Case {
    const char* name;
    std::vector<KeyModifier> modifiers;
    bool close;
  } cases[] = {
      {"W", {K::command}, true},
      {"w", {K::command}, true},
      {"W", {K::command, K::shift}, false},
      {"w", {K::shift, K::command}, false},
      {"w", {K::command, K::command}, false},
      {"W", {}, false},
      {"w", {K::option}, false},
      {"q", {K::command}, false},
      {"ww", {K::command}, false},
      {"", {K::command}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cwc::isCloseShortcut(c.name, c.modifiers), c.close) << c.name << " with " << c.modifiers.size();
  }
}

TEST(CloseWindowCommand, OnlyTheFirstCommandWItemOfADepthFirstSearchCounts) {
  auto item = [](std::string title, std::optional<std::string> shortcut = std::nullopt,
                 std::vector<AXMenuItemInfo> items = {}) {
    return AXMenuItemInfo{.title = std::move(title), .shortcut = std::move(shortcut), .items = std::move(items)};
  };
  const auto closeTabFirst = std::vector{
      item("Browser", std::nullopt, {item("About Browser"), item("Quit Browser", "⌘Q")}),
      item("File", std::nullopt, {item("New Tab", "⌘T"), item("Close Tab", "⌘W"), item("Close Window…", "⌘W")}),
  };
  // Depth first: the File menu's nested Close Window comes before the Window menu's Close Tab.
  const auto nestedFirst = std::vector{
      item("File", std::nullopt, {item("More", std::nullopt, {item("Close Window…", "⌘W")})}),
      item("Window", std::nullopt, {item("Close Tab", "⌘W")}),
  };
  const auto noCommandW = std::vector{item("File", std::nullopt, {item("Close Window", "⇧⌘W")})};
  const auto topLevel = std::vector{item("Close Window", "⌘W", {item("Close Tab", "⌘W")})};
  struct Case {
    const char* name;
    std::vector<AXMenuItemInfo> tree;
    bool closes;
  } cases[] = {
      {"Close Tab first, a later Close Window also shows ⌘W", closeTabFirst, false},
      {"children before the next sibling", nestedFirst, true},
      {"only ⇧⌘W", noCommandW, false},
      {"an item before its own children", topLevel, true},
      {"empty tree", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(cwc::commandWClosesWindow(c.tree), c.closes) << c.name;
}
