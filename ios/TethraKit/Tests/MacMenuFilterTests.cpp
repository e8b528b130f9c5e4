// The Mac's menu bar as the device lists it, the table of menu requests
// waiting for their replies, and the context menu's anchor and choice flag.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "TethraKit/Client/MacMenuFilter.h"

using namespace tethra;
namespace json = boost::json;

namespace mac_menu_filter_tests {

using Items = std::vector<MacMenuItem>;
using Titles = std::vector<std::string>;

MacMenuItem item(std::string title, std::optional<std::string> shortcut = std::nullopt, bool separator = false) {
  return MacMenuItem{.title = std::move(title), .shortcut = std::move(shortcut), .separatorBefore = separator};
}
MacMenuItem menu(std::string title, Items children, std::optional<MacMenuItem::Kind> kind = std::nullopt) {
  return MacMenuItem{.title = std::move(title), .hasSubmenu = true, .kind = kind, .items = std::move(children)};
}
// Titles, a separator above an item written as "|" before it.
Titles shown(const Items& items) {
  Titles out;
  for (const auto& i : items) out.push_back((i.separatorBefore ? "|" : "") + i.title);
  return out;
}

TEST(MacMenuFilter, TopLevelMenusLeaveOutWindowAndHelp) {
  const Items plain{menu("Apple", {item("About")}), menu("TextPad", {item("Quit", "⌘Q")}),
                    menu("File", {item("Open…", "⌘O")}), menu("Window", {item("Minimize", "⌘M")}),
                    menu("Help", {item("Search")})};
  EXPECT_EQ(shown(MacMenuFilter::menus(plain)), (Titles{"Apple", "TextPad", "File"}));
  EXPECT_EQ(shown(MacMenuFilter::menus({menu("File", {})})), (Titles{"File"}));

  using K = MacMenuItem::Kind;
  const Items kinds{menu("Apple", {}, K::apple), menu("TextPad", {}, K::app), menu("File", {}),
                    menu("Window", {}, K::window), menu("Format", {}), menu("Help", {}, K::help)};
  EXPECT_EQ(shown(MacMenuFilter::menus(kinds)), (Titles{"Apple", "TextPad", "File", "Format"}));
}

TEST(MacMenuFilter, ItemsDropTwinsFullScreenServicesAndHidingWithTheirSeparators) {
  auto services = menu("Services", {item("Mail")});
  services.separatorBefore = true;
  const Items appMenu{item("About TextPad"), item("Settings…", "⌘,"), services, item("Hide TextPad", "⌘H", true),
                      item("Hide Others", "⌥⌘H"), item("Show All"), item("Quit TextPad", "⌘Q", true)};
  EXPECT_EQ(shown(MacMenuFilter::items(appMenu, MacMenuPlace::app)),
            (Titles{"About TextPad", "Settings…", "|Quit TextPad"}));
  // Outside the application menu the hiding rules do not apply.
  EXPECT_EQ(shown(MacMenuFilter::items(appMenu, MacMenuPlace::other)).size(), 7u);

  EXPECT_EQ(shown(MacMenuFilter::items({item("Save…"), item("Save")}, MacMenuPlace::other)), (Titles{"Save…"}));
  EXPECT_EQ(shown(MacMenuFilter::items({item("Export..."), item("Export")}, MacMenuPlace::other)), (Titles{"Export..."}));
  EXPECT_EQ(shown(MacMenuFilter::items({item("Save"), item("Save…")}, MacMenuPlace::other)), (Titles{"Save", "Save…"}));
  EXPECT_EQ(shown(MacMenuFilter::items({item("Copy", "⌘C"), item("Copy")}, MacMenuPlace::other)), (Titles{"Copy"}));
  // A dropped item's separator passes to the next kept one; the first kept one never has one.
  EXPECT_EQ(shown(MacMenuFilter::items({item("Enter Full Screen", "⌃⌘F"), item("Zoom", std::nullopt, false),
                                        item("Full", "🌐F", true), item("Tile")},
                                       MacMenuPlace::other)),
            (Titles{"Zoom", "|Tile"}));
  // Submenus are filtered too.
  const auto view = MacMenuFilter::items({menu("View", {item("Toolbar"), item("Full Screen", "🌐⌃⌘F")})},
                                         MacMenuPlace::other);
  ASSERT_EQ(view.size(), 1u);
  EXPECT_EQ(shown(view[0].items), (Titles{"Toolbar"}));
  // A Services menu known by its kind is dropped anywhere in the application menu.
  EXPECT_TRUE(MacMenuFilter::items({MacMenuItem{.title = "Services", .kind = MacMenuItem::Kind::services}},
                                   MacMenuPlace::app)
                  .empty());
}

TEST(MacMenuFilter, TheAppleMenuLosesItsSecondGroupAndAsksBeforePowerCommands) {
  Items apple{item("About This Mac"),
                    item("System Settings…", std::nullopt, true),
                    item("App Store…"),
                    menu("Recent Items", {item("TextPad")}),
                    item("Force Quit…", "⌥⌘⎋", true),
                    item("Sleep", std::nullopt, true),
                    item("Restart…"),
                    item("Shut Down…"),
                    item("Lock Screen", "⌃⌘Q", true),
                    item("Log Out…", "⇧⌘Q")};
  apple[3].separatorBefore = true;
  EXPECT_EQ(shown(MacMenuFilter::items(apple, MacMenuPlace::apple)),
            (Titles{"About This Mac", "|Recent Items", "|Force Quit…", "|Sleep", "Restart…", "Shut Down…",
                    "|Lock Screen", "Log Out…"}));
  EXPECT_EQ(MacMenuFilter::powerCommands(apple),
            (std::set<std::string>{"Lock Screen", "Log Out…", "Sleep", "Restart…", "Shut Down…"}));
  using Q = MacMenuQuestion;
  EXPECT_EQ(MacMenuFilter::question(apple[6], apple, MacMenuPlace::apple), Q::mac);
  EXPECT_EQ(MacMenuFilter::question(apple[9], apple, MacMenuPlace::apple), Q::mac);
  EXPECT_FALSE(MacMenuFilter::question(apple[4], apple, MacMenuPlace::apple));
  EXPECT_FALSE(MacMenuFilter::question(apple[3], apple, MacMenuPlace::apple));
  EXPECT_EQ(MacMenuFilter::appleSymbol(apple[0], apple), std::optional<std::string_view>("laptopcomputer"));
  EXPECT_FALSE(MacMenuFilter::appleSymbol(apple[1], apple));
  EXPECT_FALSE(MacMenuFilter::appleSymbol(apple[5], apple));
  // Without a session shortcut there are no power commands.
  EXPECT_TRUE(MacMenuFilter::powerCommands({item("Sleep"), item("Restart…")}).empty());

  const Items appMenu{item("About"), item("Quit", "⌘Q", true), item("Quit and Keep Windows", "⌥⌘Q")};
  EXPECT_EQ(MacMenuFilter::question(appMenu[1], appMenu, MacMenuPlace::app), Q::quit);
  EXPECT_EQ(MacMenuFilter::question(appMenu[2], appMenu, MacMenuPlace::app), Q::quit);
  EXPECT_FALSE(MacMenuFilter::question(appMenu[0], appMenu, MacMenuPlace::app));
  EXPECT_FALSE(MacMenuFilter::question(appMenu[1], appMenu, MacMenuPlace::other));
}

TEST(MacMenuFilter, PlacesOfTopLevelMenus) {
  using K = MacMenuItem::Kind;
  using P = MacMenuPlace;
  const Items plain{menu("Apple", {}), menu("TextPad", {}), menu("File", {})};
  EXPECT_EQ(MacMenuFilter::placeOf(plain, 0), P::apple);
  EXPECT_EQ(MacMenuFilter::placeOf(plain, 1), P::app);
  EXPECT_EQ(MacMenuFilter::placeOf(plain, 2), P::other);
  const Items kinds{menu("File", {}), menu("TextPad", {}, K::app)};
  EXPECT_EQ(MacMenuFilter::placeOf(kinds, 0), P::other);
  EXPECT_EQ(MacMenuFilter::placeOf(kinds, 1), P::app);
}

TEST(MacMenuCache, EntriesBelongToOneGeneration) {
  MacMenuCache cache;
  EXPECT_EQ(MacMenuCache::tabKey(3), "tab:3");
  EXPECT_EQ(MacMenuCache::appKey("TextPad"), "app:TextPad");
  cache.enter("1");
  cache.store(MacMenuCache::tabKey(3), {{item("File")}, "TextPad"});
  cache.enter("1");
  ASSERT_TRUE(cache.find("tab:3"));
  EXPECT_EQ(cache.find("tab:3")->app, "TextPad");
  EXPECT_FALSE(cache.find("app:TextPad"));
  cache.enter("2");
  EXPECT_EQ(cache.generation(), "2");
  EXPECT_FALSE(cache.find("tab:3"));
}

// A schedule that keeps its timers for the test to fire.
struct Timers {
  std::vector<std::pair<corvane::HostClock::duration, std::function<void()>>> pending;
  MacMenuReplies::Schedule schedule() {
    return [this](corvane::HostClock::duration d, std::function<void()> fire) { pending.emplace_back(d, std::move(fire)); };
  }
};

TEST(MacMenuReplies, EachWaiterResumesOnceWhateverComesFirst) {
  MacMenuReplies table;
  Timers timers;
  std::vector<std::string> seen;
  auto keep = [&](std::string who) {
    return [&seen, who](MacMenuReply r) { seen.push_back(who + ":" + (r.isFailure() ? r.failure : "ok")); };
  };
  int sent = 0;
  auto send = [&] { ++sent; };
  table.wait("menu-1", std::chrono::seconds(6), timers.schedule(), send, keep("a"));
  table.wait("menu-2", std::chrono::seconds(6), timers.schedule(), send, keep("b"));
  EXPECT_EQ(sent, 2);
  ASSERT_EQ(timers.pending.size(), 2u);
  EXPECT_EQ(timers.pending[0].first, std::chrono::seconds(6));
  // A second wait under a waiting id fails at once, sends nothing and leaves the first waiting.
  table.wait("menu-1", std::chrono::seconds(6), timers.schedule(), send, keep("c"));
  EXPECT_EQ(sent, 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"c:the Mac did not answer"}));
  EXPECT_TRUE(table.isWaiting("menu-1"));

  EXPECT_TRUE(table.resolve("menu-1", MacMenuReply::done()));
  EXPECT_FALSE(table.resolve("menu-1", MacMenuReply::done()));
  EXPECT_FALSE(table.resolve("menu-9", MacMenuReply::done()));
  timers.pending[0].second();  // the answered one's time-out finds nothing
  // The id is free again: a new wait under it is not expired by the old timer.
  table.wait("menu-1", std::chrono::seconds(6), timers.schedule(), send, keep("d"));
  timers.pending[0].second();
  EXPECT_TRUE(table.isWaiting("menu-1"));
  timers.pending[1].second();  // b's time-out
  EXPECT_FALSE(table.resolve("menu-2", MacMenuReply::done()));  // a late reply is dropped

  table.failAll("not connected to the Mac");
  table.failAll("not connected to the Mac");
  timers.pending[2].second();
  EXPECT_EQ(seen, (std::vector<std::string>{"c:the Mac did not answer", "a:ok", "b:the Mac took too long to answer",
                                            "d:not connected to the Mac"}));
  EXPECT_EQ(table.size(), 0u);
}

TEST(ContextMenuLayout, AnchorAndTheSharedChoice) {
  using L = ContextMenuLayout::Point;
  const ContextMenuLayout::Rect rect{100, 200, 400, 300};
  EXPECT_EQ(ContextMenuLayout::point({0.5, 0.5}, rect, std::nullopt, 2), (L{300, 350}));
  EXPECT_EQ(ContextMenuLayout::point({0.5, 0.5}, rect, ContextMenuLayout::Rect{250, 300, 100, 100}, 2), (L{100, 100}));

  ContextMenuChoice choice;
  EXPECT_TRUE(choice.cancelsOnEnd());
  choice.markChosen();
  EXPECT_TRUE(choice.isChosen());
  EXPECT_FALSE(choice.cancelsOnEnd());

  MacContextMenu held{5, 2, 0.5, 0.5, {item("Copy")}};
  EXPECT_EQ(ContextMenuAnswer::shows(held, 2), held);
  EXPECT_FALSE(ContextMenuAnswer::shows(held, 3));
  EXPECT_FALSE(ContextMenuAnswer::shows(std::nullopt, 2));
  EXPECT_EQ(ContextMenuExpansion::unavailable, "Couldn\u2019t open this menu");
  EXPECT_EQ(ContextMenuExpansion::key(7, {"Share", "Mail"}), "7|Share\x1FMail");
}

}  // namespace mac_menu_filter_tests
