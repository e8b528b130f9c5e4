#include <gtest/gtest.h>

#include <string>

#include "CorvaneCore/Access/AXMenuItemInfo.h"
#include "../JsonTestObjects.h"

using namespace corvane;
using test::obj;

TEST(AXMenuItemInfo, KindsReadOnlyTheirExactNames) {
  struct Case {
    const char* text;
    std::optional<AXMenuKind> kind;
  } cases[] = {{"apple", AXMenuKind::apple}, {"app", AXMenuKind::app},           {"window", AXMenuKind::window},
               {"help", AXMenuKind::help},   {"services", AXMenuKind::services}, {"Window", std::nullopt},
               {"HELP", std::nullopt},       {" app", std::nullopt},             {"", std::nullopt},
               {"application", std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(axMenuKind(c.text), c.kind) << c.text;
    if (c.kind) EXPECT_EQ(rawValue(*c.kind), c.text);
  }
}

TEST(AXMenuItemInfo, GoldenJson) {
  AXMenuItemInfo copy{.title = "Copy", .shortcut = "⌘C"};
  AXMenuItemInfo share{.title = "Share", .hasSubmenu = true, .lazy = true};
  AXMenuItemInfo window{.title = "Window",
                        .checked = true,
                        .items = {AXMenuItemInfo{.title = "Minimize", .enabled = false}, copy},
                        .separatorBefore = true,
                        .hasSubmenu = true,
                        .truncated = true,
                        .kind = AXMenuKind::window};
  struct Case {
    const char* name;
    AXMenuItemInfo item;
    const char* golden;
  } cases[] = {
      {"plain leaf", AXMenuItemInfo{.title = "Open"}, R"({"title":"Open","enabled":true})"},
      {"disabled, nothing else", AXMenuItemInfo{.title = "Undo", .enabled = false},
       R"({"title":"Undo","enabled":false})"},
      {"shortcut", copy, R"({"title":"Copy","enabled":true,"shortcut":"⌘C"})"},
      {"lazy submenu without items", share, R"({"title":"Share","enabled":true,"submenu":true,"lazy":true})"},
      {"every flag and nested items", window,
       R"({"title":"Window","enabled":true,"checked":true,"separatorBefore":true,"submenu":true,"truncated":true,
           "kind":"window","items":[{"title":"Minimize","enabled":false},
                                    {"title":"Copy","enabled":true,"shortcut":"⌘C"}]})"},
      {"items removed keep the submenu", window.withItems({}),
       R"({"title":"Window","enabled":true,"checked":true,"separatorBefore":true,"submenu":true,"truncated":true,
           "kind":"window"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.item.json(), obj(c.golden)) << c.name;
}

TEST(AXMenuItemInfo, WithItemsReplacesOnlyTheItems) {
  AXMenuItemInfo parent{.title = "Edit", .items = {AXMenuItemInfo{.title = "Cut"}}, .hasSubmenu = true,
                        .truncated = true};
  auto replaced = parent.withItems({AXMenuItemInfo{.title = "Paste"}, AXMenuItemInfo{.title = "Copy"}});
  ASSERT_EQ(replaced.items.size(), 2u);
  EXPECT_EQ(replaced.items[0].title, "Paste");
  replaced.items = parent.items;
  EXPECT_EQ(replaced, parent);
}
