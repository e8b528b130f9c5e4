#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "CorvaneCore/Access/ContextMenuRecords.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "../TestInstants.h"

using namespace corvane;
using platform::Point;
using platform::Rect;

namespace {

using RecordsTouch = ContextMenuTouch<uint64_t>;

RecordsTouch recordsTouch() {
  return RecordsTouch{.viewer = 4,
                      .tabId = 3,
                      .pid = 812,
                      .x = 212.5,
                      .y = 480,
                      .at = test::at(10),
                      .point = Point{640, 300},
                      .gesture = ContextMenuGesture::secondaryClick()};
}

}  // namespace

TEST(ContextMenuRecords, GestureLogTextAndEquality) {
  constexpr uint64_t controlFlag = 1ull << 18;
  EXPECT_EQ(ContextMenuGesture::click(0).logText(), "clique");
  EXPECT_EQ(ContextMenuGesture::click(controlFlag).logText(), "clique");
  EXPECT_EQ(ContextMenuGesture::click(~0ull).logText(), "clique");
  EXPECT_EQ(ContextMenuGesture::secondaryClick().logText(), "clique direito");

  EXPECT_EQ(ContextMenuGesture::click(controlFlag), ContextMenuGesture::click(controlFlag));
  EXPECT_NE(ContextMenuGesture::click(controlFlag), ContextMenuGesture::click(0));
  EXPECT_NE(ContextMenuGesture::click(0), ContextMenuGesture::secondaryClick());
  EXPECT_EQ(ContextMenuGesture::secondaryClick(), ContextMenuGesture::secondaryClick());
  // A secondary click carries no flags: stray bits do not make two of them differ.
  ContextMenuGesture odd = ContextMenuGesture::secondaryClick();
  odd.flags = controlFlag;
  EXPECT_EQ(odd, ContextMenuGesture::secondaryClick());
}

TEST(ContextMenuRecords, TouchesCompareEveryFieldIncludingTimeAndPoint) {
  const RecordsTouch base = recordsTouch();
  EXPECT_EQ(base, recordsTouch());
  struct Case {
    const char* name;
    void (*change)(RecordsTouch&);
  } cases[] = {
      {"viewer", [](RecordsTouch& t) { t.viewer = 5; }},
      {"tab", [](RecordsTouch& t) { t.tabId = 4; }},
      {"pid", [](RecordsTouch& t) { t.pid = 813; }},
      {"x", [](RecordsTouch& t) { t.x = 212.25; }},
      {"y", [](RecordsTouch& t) { t.y = 481; }},
      {"at", [](RecordsTouch& t) { t.at = test::at(10.001); }},
      {"point", [](RecordsTouch& t) { t.point = Point{640, 301}; }},
      {"no point", [](RecordsTouch& t) { t.point.reset(); }},
      {"gesture", [](RecordsTouch& t) { t.gesture = ContextMenuGesture::click(0); }},
  };
  for (const auto& c : cases) {
    RecordsTouch changed = base;
    c.change(changed);
    EXPECT_NE(changed, base) << c.name;
  }
  RecordsTouch a = base, b = base;
  a.point.reset();
  b.point.reset();
  EXPECT_EQ(a, b);
}

TEST(ContextMenuRecords, PlacementsHoldersAndWindowsCompareFieldByField) {
  EXPECT_EQ(ContextMenuPlacement{}, ContextMenuPlacement{});
  const ContextMenuPlacement popUp{Rect{10, 20, 200, 300}, "AXPopUpButton", Rect{0, 0, 80, 22}};
  EXPECT_EQ(popUp, popUp);
  EXPECT_NE(popUp, (ContextMenuPlacement{Rect{10, 20, 200, 300}, "AXPopUpButton", std::nullopt}));
  EXPECT_NE(popUp, (ContextMenuPlacement{Rect{10, 20, 200, 300}, "AXGroup", Rect{0, 0, 80, 22}}));
  EXPECT_NE(ContextMenuPlacement{}, (ContextMenuPlacement{Rect{}, std::nullopt, std::nullopt}));

  using Holder = ContextMenuHolder<uint64_t>;
  EXPECT_EQ((Holder{812, 3, {1, 2}}), (Holder{812, 3, {2, 1}}));
  EXPECT_NE((Holder{812, 3, {1, 2}}), (Holder{812, 3, {1}}));
  EXPECT_NE((Holder{812, 3, {1}}), (Holder{812, 4, {1}}));

  EXPECT_EQ((ContextMenuWindow{40, 812, 101}), (ContextMenuWindow{40, 812, 101}));
  EXPECT_NE((ContextMenuWindow{40, 812, 101}), (ContextMenuWindow{40, 812, 0}));

  EXPECT_EQ(ContextMenuEntry::separator(), (ContextMenuEntry{.title = "", .enabled = true}));
  const ContextMenuEntry share{.title = "Share", .submenu = std::vector{ContextMenuEntry{.title = "Mail"}}};
  EXPECT_NE(share, (ContextMenuEntry{.title = "Share", .submenu = std::vector<ContextMenuEntry>{}}));
  EXPECT_NE(share, (ContextMenuEntry{.title = "Share", .lazy = true}));
}

TEST(ContextMenuRecords, OfferGoldenJsonThroughTheWireEncoder) {
  const AXMenuItemInfo copy{.title = "Copy", .shortcut = "⌘C"};
  const AXMenuItemInfo share{.title = "Share",
                             .items = {AXMenuItemInfo{.title = "Mail"}},
                             .separatorBefore = true,
                             .hasSubmenu = true};
  struct Case {
    const char* name;
    ContextMenuOffer offer;
    const char* golden;
  } cases[] = {
      {"two items", ContextMenuOffer{7, 3, 212.5, 480, {copy, share}},
       R"({"type":"context_menu","id":7,"tab":3,"x":212.5,"y":480,"items":[{"title":"Copy","enabled":true,)"
       R"("shortcut":"⌘C"},{"title":"Share","enabled":true,"items":[{"title":"Mail","enabled":true}],)"
       R"("separatorBefore":true,"submenu":true}]})"},
      {"no items", ContextMenuOffer{8, 0, -1.25, 0, {}},
       R"({"type":"context_menu","id":8,"tab":0,"x":-1.25,"y":0,"items":[]})"},
  };
  for (const auto& c : cases) {
    const auto fields = c.offer.fields();
    EXPECT_EQ(fields.size(), 6u) << c.name;
    const ServerMessage message(sm::ContextMenu{fields});
    EXPECT_EQ(message.type(), "context_menu") << c.name;
    EXPECT_EQ(message.encode(), std::optional<std::string>(c.golden)) << c.name;
  }
}
