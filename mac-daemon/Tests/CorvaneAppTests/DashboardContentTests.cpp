// The host window's content as values: the dashboard's sections, the Home
// page from the model's status and tabs, and the account card's rows and
// clicks for each account state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CorvaneApp/Dashboard/AccountCardContent.h"
#include "CorvaneApp/Dashboard/DashSection.h"
#include "CorvaneApp/Dashboard/HomeContent.h"

namespace corvane::dashboardcontenttest {

TEST(DashSections, EveryCaseHasItsRawValueTitleSymbolAndColourAndOnlyItsRawValueNamesIt) {
  struct Row {
    DashSection section;
    const char *raw, *title, *symbol;
    KitColor color;
  } rows[] = {
      {DashSection::home, "home", "Home", "house.fill", KitColor::azure},
      {DashSection::devices, "devices", "Devices", "iphone", KitColor::teal},
      {DashSection::remoteAccess, "remoteAccess", "Remote access", "globe", KitColor::indigo},
      {DashSection::rodazi, "rodazi", "Rodazi", "sparkles", KitColor::purple},
      {DashSection::permissions, "permissions", "Permissions", "hand.raised.fill", KitColor::orange},
      {DashSection::settings, "settings", "Settings", "gearshape.fill", KitColor::gray},
  };
  ASSERT_EQ(DashSections::allCases.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& r = rows[i];
    SCOPED_TRACE(r.raw);
    EXPECT_EQ(DashSections::allCases[i], r.section);
    EXPECT_EQ(DashSections::rawValue(r.section), r.raw);
    EXPECT_EQ(DashSections::from(r.raw), r.section);
    EXPECT_EQ(DashSections::title(r.section), r.title);
    EXPECT_EQ(DashSections::symbol(r.section), r.symbol);
    EXPECT_EQ(DashSections::color(r.section), r.color);
  }
  // Titles and other spellings name no section.
  for (const char* other : {"Home", "Remote access", "remoteaccess", "", " home", "homes"})
    EXPECT_EQ(DashSections::from(other), std::nullopt) << other;
  // The two groups hold every case once, primary first.
  std::vector<DashSection> groups(DashSections::primary.begin(), DashSections::primary.end());
  groups.insert(groups.end(), DashSections::system.begin(), DashSections::system.end());
  EXPECT_EQ(groups, std::vector<DashSection>(DashSections::allCases.begin(), DashSections::allCases.end()));
}

TabInfo tab(int64_t id, std::string app, std::string title, std::optional<std::string> controller = std::nullopt,
            std::optional<std::string> bundleId = std::nullopt) {
  TabInfo t;
  t.id = id;
  t.app = std::move(app);
  t.title = std::move(title);
  t.controller = std::move(controller);
  t.bundleId = std::move(bundleId);
  return t;
}

TEST(HomeContent, TheHeroFollowsTheViewersAndTheStatusLineCountsThem) {
  struct Case {
    int64_t viewers;
    std::string_view headline;
    KitColor dot;
    std::string status;
  } cases[] = {
      {0, "Ready for your iPhone and iPad", KitColor::sky, "Waiting for a device"},
      {1, "Your Mac is on your device", KitColor::green, "1 device connected \u00b7 Screen \u00b7 1512 \u00d7 982"},
      {2, "Your Mac is on your device", KitColor::green, "2 devices connected \u00b7 Screen \u00b7 1512 \u00d7 982"},
      {11, "Your Mac is on your device", KitColor::green, "11 devices connected \u00b7 Screen \u00b7 1512 \u00d7 982"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.viewers);
    const auto home = HomeContent::make(EngineStatus(c.viewers, "Screen", 1512, 982), {}, -1, "");
    EXPECT_EQ(home.connected, c.viewers > 0);
    EXPECT_EQ(home.headline, c.headline);
    EXPECT_EQ(home.dot, c.dot);
    EXPECT_EQ(home.status, c.status);
    EXPECT_EQ(home.showsDisconnect, c.viewers > 0);
  }
  // Nothing streamed yet, or no device shows a streaming tab: the line names no source and no 0 x 0.
  EXPECT_EQ(HomeContent::statusLine(EngineStatus(1, "Window", 0, 0)), "1 device connected");
  EXPECT_EQ(HomeContent::statusLine(EngineStatus(2, "Screen", 0, 0)), "2 devices connected");
  EXPECT_EQ(HomeContent::statusLine(EngineStatus(1, "Browser \u00b7 aba 2/2", 1206, 2450)),
            "1 device connected \u00b7 Browser \u00b7 aba 2/2 \u00b7 1206 \u00d7 2450");
  // The hero's pills, in their order.
  ASSERT_EQ(HomeContent::heroButtons.size(), 3u);
  EXPECT_EQ(HomeContent::heroButtons[0].title, "Pair a device");
  EXPECT_EQ(HomeContent::heroButtons[0].symbol, "qrcode");
  EXPECT_EQ(HomeContent::heroButtons[1].title, "Copy pairing link");
  EXPECT_EQ(HomeContent::heroButtons[1].symbol, "link");
  EXPECT_EQ(HomeContent::heroButtons[2].title, "Away from home");
  EXPECT_EQ(HomeContent::heroButtons[2].symbol, "globe");
}

TEST(HomeContent, TheAddressLineHoldsEveryAddressThreeSpacesApartAndShowsWhenEmpty) {
  EXPECT_EQ(HomeContent::make({}, {}, -1, "192.168.1.20:4820\n10.0.0.5:4820\nmac.local:4820").addressLine,
            "192.168.1.20:4820   10.0.0.5:4820   mac.local:4820");
  EXPECT_EQ(HomeContent::make({}, {}, -1, "127.0.0.1:4820").addressLine, "127.0.0.1:4820");
  EXPECT_EQ(HomeContent::make({}, {}, -1, "").addressLine, "");
}

TEST(HomeContent, TheEmptyRowDependsOnTheViewersAndAnyTabListIsShownEvenWithNobodyConnected) {
  const auto idle = HomeContent::make(EngineStatus(0, "Screen", 0, 0), {}, -1, "");
  ASSERT_TRUE(idle.empty);
  EXPECT_EQ(*idle.empty, (HomeContent::EmptyRow{"Nothing open yet",
                                                "Connect a device and the windows you open show up here."}));
  const auto watching = HomeContent::make(EngineStatus(1, "Screen", 0, 0), {}, -1, "");
  ASSERT_TRUE(watching.empty);
  EXPECT_EQ(*watching.empty, (HomeContent::EmptyRow{"No windows open right now",
                                                    "Open an app from your iPhone or iPad and it shows up here."}));
  EXPECT_TRUE(watching.tabs.empty());
  const auto left = HomeContent::make(EngineStatus(0, "Screen", 0, 0), {tab(4, "TextPad", "Notes.txt")}, -1, "");
  EXPECT_FALSE(left.empty);
  ASSERT_EQ(left.tabs.size(), 1u);
  EXPECT_EQ(left.tabs[0].name, "TextPad");
}

TEST(HomeContent, TabRowsNameTheAppOrDesktopAndCarryTheirBadgesInOrder) {
  const std::vector<TabInfo> tabs{
      tab(7, "TextPad", "Notes.txt", std::nullopt, "com.qorm.textpad"),
      tab(8, "", ""),
      tab(9, "Browser", "Welcome", std::string(TabInfo::agentController)),
      tab(10, "Settings", "", std::string("someone")),
  };
  const auto home = HomeContent::make(EngineStatus(1, "Screen", 1512, 982), tabs, 9, "");
  using Row = HomeContent::TabRow;
  const std::vector<Row> expected{
      Row{7, "TextPad", "Notes.txt", false, false, "com.qorm.textpad", false},
      Row{8, "Desktop", std::nullopt, false, false, std::nullopt, true},
      Row{9, "Browser", "Welcome", true, true, std::nullopt, true},
      Row{10, "Settings", std::nullopt, false, false, std::nullopt, true},
  };
  EXPECT_EQ(home.tabs, expected);
  EXPECT_FALSE(home.empty);
}

RodaziModel::CloudStatus cloud(bool token, bool account, bool checking, std::optional<HostAccountIssue> issue) {
  RodaziModel::CloudStatus c;
  c.tokenStored = token;
  if (account) c.account = VornCloudAccount{};
  c.isChecking = checking;
  c.issue = issue;
  return c;
}

TEST(AccountCard, EachStateHasItsRowAndAnAccountBeatsACheckWhichBeatsAnIssue) {
  using I = HostAccountIssue;
  using S = HostAccountState;
  struct Case {
    const char* name;
    RodaziModel::CloudStatus cloud;
    S state;
  } cases[] = {
      {"account with an issue and a check", cloud(true, true, true, I::unreachable), S::connected},
      {"account", cloud(true, true, false, std::nullopt), S::connected},
      {"check without account, invalid", cloud(true, false, true, I::invalid), S::checking},
      {"check without a token", cloud(false, false, true, std::nullopt), S::checking},
      {"invalid", cloud(true, false, false, I::invalid), S::signedOut},
      {"unreachable", cloud(true, false, false, I::unreachable), S::unreachable},
      {"other", cloud(false, false, false, I::other), S::attention},
      {"a token alone", cloud(true, false, false, std::nullopt), S::attention},
      {"nothing", cloud(false, false, false, std::nullopt), S::disconnected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AccountCardContent::state(c.cloud), c.state);
  }

  using T = AccountCardContent::Trailing;
  using C = AccountCardContent::Click;
  struct Row {
    S state;
    const char *symbol;
    KitColor color;
    const char *title, *detail;
    T trailing;
    const char* button;
    C click;
  } rows[] = {
      {S::connected, "checkmark.icloud.fill", KitColor::green, "Wendrel connected",
       "This Mac and your devices are linked.", T::nothing, "", C::nothing},
      {S::disconnected, "icloud", KitColor::azure, "Connect Wendrel",
       "Open Wendrel on your iPhone or iPad and choose this Mac.", T::button, "Connect this Mac", C::pair},
      {S::checking, "icloud", KitColor::azure, "Connecting to Wendrel\u2026", "Confirming this Mac's connection.",
       T::spinner, "", C::nothing},
      {S::signedOut, "person.crop.circle.badge.exclamationmark", KitColor::orange, "You're signed out",
       "The previous sign-in is no longer valid. Connect this Mac again from the app.", T::button, "Connect again",
       C::forgetThenPair},
      {S::unreachable, "wifi.exclamationmark", KitColor::orange, "Wendrel can't be reached",
       "Check your internet connection and try again.", T::button, "Try again", C::recheck},
      {S::attention, "exclamationmark.icloud.fill", KitColor::orange, "We couldn't confirm this connection",
       "Check your connection and try again.", T::button, "Try again", C::recheck},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.title);
    const auto row = AccountCardContent::row(r.state);
    EXPECT_EQ(row.symbol, r.symbol);
    EXPECT_EQ(row.color, r.color);
    EXPECT_EQ(row.title, r.title);
    EXPECT_EQ(row.detail, r.detail);
    EXPECT_EQ(row.trailing, r.trailing);
    EXPECT_EQ(row.button, r.button);
    EXPECT_EQ(row.click, r.click);
  }
  // One ellipsis character, not three full stops.
  EXPECT_EQ(AccountCardContent::row(S::checking).title.find("..."), std::string_view::npos);
  EXPECT_EQ(AccountCardContent::cardTitle, "Wendrel");
}

TEST(AccountCard, AClickActsOnTheStateAtTheClickAndConnectAgainForgetsBeforeItPairs) {
  using I = HostAccountIssue;
  struct Case {
    const char* name;
    RodaziModel::CloudStatus now;
    std::vector<std::string> calls;
  } cases[] = {
      {"disconnected pairs", cloud(false, false, false, std::nullopt), {"pair"}},
      {"signed out forgets, then pairs", cloud(true, false, false, I::invalid), {"forget", "pair"}},
      {"unreachable checks again", cloud(true, false, false, I::unreachable), {"recheck"}},
      {"attention checks again", cloud(true, false, false, std::nullopt), {"recheck"}},
      {"connected does nothing", cloud(true, true, false, std::nullopt), {}},
      {"checking does nothing", cloud(true, false, true, I::other), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> calls;
    AccountCardContent::perform(c.now, {[&] { calls.push_back("forget"); }, [&] { calls.push_back("recheck"); },
                                        [&] { calls.push_back("pair"); }});
    EXPECT_EQ(calls, c.calls);
  }
  // Absent actions are skipped, never called.
  AccountCardContent::perform(cloud(true, false, false, I::invalid), {});
}

}  // namespace corvane::dashboardcontenttest
