// The rules that pick the device's front tab from the Mac's list, and the
// pure list rules beside them (bouncing apps, closing a tab, leaving a
// floating prompt).
#include <gtest/gtest.h>

#include "TethraKit/Tabs/FrontTabChoice.h"

using namespace tethra;
using namespace std::chrono_literals;

namespace {

using Time = corvane::SleepCountingClock::time_point;
const Time t0 = Time{} + 1000s;

MirrorTab tab(int64_t id, int64_t window, std::string app = "App", std::optional<std::string> bundle = std::nullopt) {
  MirrorTab t;
  t.id = id;
  t.windowId = window;
  t.app = std::move(app);
  t.bundleId = std::move(bundle);
  return t;
}

MirrorTab dialog(int64_t id, int64_t window) {
  MirrorTab t = tab(id, window);
  t.isPrompt = true;
  t.promptKind = PromptKind::dialog;
  return t;
}

std::vector<int64_t> ids(const std::vector<MirrorTab>& tabs) {
  std::vector<int64_t> out;
  for (const auto& t : tabs) out.push_back(t.id);
  return out;
}

}  // namespace

TEST(FrontTabChoice, HostOpinionAgainstTheLocalRules) {
  // Before each list: tabs 1 (window 10) and 2 (window 20), tab 1 in front.
  const std::vector<MirrorTab> before{tab(1, 10), tab(2, 20)};
  const std::vector<MirrorTab> withNew{tab(1, 10), tab(2, 20), tab(3, 30, "Mail", "com.mail")};
  BouncingApps superseded;
  superseded.apps.push_back({"com.mail", "Mail", t0 - 5s, true, false});
  struct Case {
    const char* name;
    std::function<void(FrontTabState&)> prepare;
    int64_t hostActive;
    std::vector<MirrorTab> listed;
    int64_t front;
    bool yields;
  };
  const std::vector<Case> cases = {
      {"the host's choice counts without local rules", [](FrontTabState&) {}, 2, before, 2, false},
      {"a host tab not listed keeps the front", [](FrontTabState&) {}, 7, before, 1, false},
      {"a host tab not listed and the old front gone leave none", [](FrontTabState&) {}, 7, {tab(2, 20)}, -1, false},
      {"no host tab leaves none", [](FrontTabState&) {}, -1, before, -1, false},
      {"a host tab whose window is set aside is hidden; the front stays",
       [](FrontTabState& s) { s.setAsideWindowIds = {20}; }, 2, before, 1, false},
      {"a returning tab keeps the front before its deadline",
       [](FrontTabState& s) { s.active = 2, s.returning = ReturningTab{2, t0 + 1s}; }, 1, before, 2, false},
      {"after its deadline the host counts",
       [](FrontTabState& s) { s.active = 2, s.returning = ReturningTab{2, t0 - 1ms}; }, 1, before, 1, false},
      {"an adoption hold refuses other windows", [](FrontTabState& s) { s.adoptionHold = 30; }, 2, withNew, 1, false},
      {"an adoption hold takes its own window", [](FrontTabState& s) { s.adoptionHold = 30; }, 3, withNew, 3, false},
      {"an adoption hold keeps -1 away while the front is listed", [](FrontTabState& s) { s.adoptionHold = 30; }, -1,
       before, 1, false},
      {"a chosen front holds against a known tab", [](FrontTabState& s) { s.keepsChosenActive = true; }, 2, before, 1,
       false},
      {"... but not against a new tab", [](FrontTabState& s) { s.keepsChosenActive = true; }, 3, withNew, 3, false},
      {"... nor against the tab chosen here",
       [](FrontTabState& s) { s.keepsChosenActive = true, s.chosenActive = 2; }, 2, before, 2, false},
      {"... nor against the window opened here",
       [](FrontTabState& s) { s.keepsChosenActive = true, s.chosenWindow = 20; }, 2, before, 2, false},
      {"a new tab of a superseded app yields the front",
       [&](FrontTabState& s) { s.bouncing = &superseded; }, 3, withNew, 1, true},
      {"a known tab of that app does not yield",
       [&](FrontTabState& s) {
         s.bouncing = &superseded;
         s.tabs = &withNew;
       },
       3, withNew, 3, false},
      {"a tab already yielded yields again",
       [&](FrontTabState& s) {
         s.tabs = &withNew;
         s.yielded = {3};
       },
       3, withNew, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrontTabState state;
    state.active = 1;
    state.tabs = &before;
    state.now = t0;
    c.prepare(state);
    auto choice = FrontTabChoice::choose(state, c.hostActive, c.listed);
    EXPECT_EQ(choice.front, c.front);
    EXPECT_EQ(choice.yieldsFront, c.yields);
    if (!c.yields) {
      EXPECT_TRUE(choice.yielded.empty());
    }
  }
}

TEST(FrontTabChoice, YieldedTabsGrowOnlyWhileTheyKeepYielding) {
  const std::vector<MirrorTab> shown{tab(1, 10)};
  BouncingApps bouncing;
  bouncing.apps.push_back({"com.mail", "Mail", t0, true, false});
  FrontTabState state;
  state.active = 1;
  state.tabs = &shown;
  state.bouncing = &bouncing;
  state.now = t0;
  const std::vector<MirrorTab> listed{tab(1, 10), tab(3, 30, "Mail", "com.mail")};
  auto first = FrontTabChoice::choose(state, 3, listed);
  EXPECT_TRUE(first.newlyYielded);
  EXPECT_EQ(first.yielded, (std::set<int64_t>{3}));

  state.tabs = &first.tabs;
  state.yielded = first.yielded;
  auto again = FrontTabChoice::choose(state, 3, listed);
  EXPECT_TRUE(again.yieldsFront);
  EXPECT_FALSE(again.newlyYielded);

  // The host naming the front itself forgets them.
  state.yielded = again.yielded;
  EXPECT_TRUE(FrontTabChoice::choose(state, 1, listed).yielded.empty());
}

TEST(FrontTabChoice, TheReturningHoldIsForgottenWhenReachedOrGone) {
  const std::vector<MirrorTab> shown{tab(1, 10), tab(2, 20)};
  FrontTabState state;
  state.active = 2;
  state.tabs = &shown;
  state.returning = ReturningTab{2, t0 + 2s};
  state.now = t0;
  EXPECT_FALSE(FrontTabChoice::choose(state, 2, shown).step.hold);         // the host names it itself
  EXPECT_FALSE(FrontTabChoice::choose(state, 1, {tab(1, 10)}).step.hold);  // it left the list
  EXPECT_TRUE(FrontTabChoice::choose(state, 1, shown).step.hold);
}

TEST(FrontTabChoice, ListsNotGivenCountAsEmpty) {
  // No list before this one: every listed tab is new, so a chosen front does
  // not hold against it, and with no bouncing apps nothing yields.
  FrontTabState state;
  state.active = 1;
  state.keepsChosenActive = true;
  state.now = t0;
  auto choice = FrontTabChoice::choose(state, 2, {tab(1, 10), tab(2, 20, "Mail", "com.mail")});
  EXPECT_EQ(choice.front, 2);
  EXPECT_FALSE(choice.yieldsFront);
  EXPECT_EQ(ids(choice.tabs), (std::vector<int64_t>{1, 2}));
}

TEST(BouncingAppsRules, RequestsReportsAndPatience) {
  BouncingApps none;
  EXPECT_EQ(none.requesting(std::string("desk:/Users/o/Desktop/Report.pdf"), "Report.pdf", t0, {}), none);
  EXPECT_EQ(none.requesting("com.mail", "Mail", t0, {"com.mail"}), none);  // a file opened by an app with a tab

  auto a = none.requesting("com.a", "A", t0, {});
  auto ab = a.requesting("com.b", "B", t0 + 5s, {});
  ASSERT_EQ(ab.apps.size(), 2u);
  EXPECT_TRUE(ab.apps[0].superseded);
  EXPECT_FALSE(ab.apps[1].superseded);
  auto again = ab.requesting("com.a", "A", t0 + 8s, {});
  EXPECT_FALSE(again.apps[0].superseded);
  EXPECT_EQ(again.apps[0].since, t0);  // still stops 20 s after the first request
  EXPECT_TRUE(again.apps[1].superseded);

  EXPECT_EQ(again.nextCheck(), t0 + 20s);
  auto later = again.settled(t0 + 20s);
  ASSERT_EQ(later.apps.size(), 1u);
  EXPECT_EQ(later.apps[0].key, "com.b");
  EXPECT_EQ(later.nextCheck(), t0 + 25s);

  EXPECT_EQ(BouncingApps::key(std::string(), "Notes"), "name:Notes");
  auto fromMac = none.starting(std::nullopt, "Notes", t0, {});
  EXPECT_TRUE(fromMac.apps[0].fromMac);
  EXPECT_EQ(none.starting("com.open", "Open", t0, {"com.open"}), none);
  EXPECT_TRUE(fromMac.stopping(std::nullopt, "Notes").empty());

  // Arrivals away from the front stop their app; the one at the front keeps bouncing.
  EXPECT_EQ(ab.arriving({{3, "com.a"}}, 3), ab);
  EXPECT_EQ(ab.arriving({{3, "com.a"}}, 1).apps.size(), 1u);
}

TEST(BouncingAppsRules, ReportsOnRequestedAppsAndDeskItemsChangeOnlyWhatTheyShould) {
  const auto ab = BouncingApps{}.requesting("com.a", "A", t0, {}).requesting("com.b", "B", t0 + 1s, {});
  // The Mac's word on an app the device asked for marks it, keeping its start and its place in front.
  const auto reported = ab.starting("com.b", "B", t0 + 3s, {});
  ASSERT_EQ(reported.apps.size(), 2u);
  EXPECT_TRUE(reported.apps[1].fromMac);
  EXPECT_EQ(reported.apps[1].since, t0 + 1s);
  EXPECT_FALSE(reported.apps[1].superseded);
  EXPECT_EQ(reported.apps[0], ab.apps[0]);
  EXPECT_EQ(reported.starting("com.b", "B", t0 + 4s, {}), reported);
  // A desktop item never bounces and leaves the others' flags alone.
  EXPECT_EQ(ab.requesting(std::string("desk:/Users/o/Desktop/a.txt"), "a.txt", t0 + 5s, {}), ab);

  struct Age {
    std::chrono::milliseconds after;
    std::size_t left;
  };
  for (const auto& a : {Age{19900ms, 1}, Age{20s, 0}, Age{25s, 0}})
    EXPECT_EQ(BouncingApps{}.requesting("com.a", "A", t0, {}).settled(t0 + a.after).apps.size(), a.left)
        << a.after.count();
  auto two = BouncingApps{}.requesting("com.late", "L", t0 + 10s, {}).requesting("com.early", "E", t0 + 5s, {});
  EXPECT_EQ(two.nextCheck(), t0 + 25s);
  EXPECT_EQ(BouncingApps{}.nextCheck(), std::nullopt);

  // A tab that already gave up the front gives it up again, known or not.
  auto superseded = ab.superseding();
  EXPECT_TRUE(superseded.yieldsFront(7, std::nullopt, {7}, {7}));
  EXPECT_FALSE(superseded.yieldsFront(7, std::string("com.a"), {7}, {}));
  EXPECT_TRUE(superseded.yieldsFront(8, std::string("com.a"), {7}, {}));
  EXPECT_FALSE(ab.yieldsFront(8, std::string("com.b"), {7}, {}));
  EXPECT_FALSE(superseded.yieldsFront(8, std::nullopt, {7}, {}));
}

TEST(BouncingAppsRules, TheKeyOfATabsApp) {
  MirrorTab t = tab(5, 50, "Notes");
  AppSummary running{"com.notes", "Notes", 1, {{50, "w", false}}, std::nullopt, nullptr};
  AppSummary other{"com.other", "Notes", 2, {}, std::nullopt, nullptr};
  EXPECT_EQ(AppViewSettings::appKey(tab(0, 0), {}, {}), "desktop");
  EXPECT_EQ(AppViewSettings::appKey(tab(5, 50, "Notes", "com.own"), {running}, {}), "com.own");
  EXPECT_EQ(AppViewSettings::appKey(t, {other, running}, {}), "com.notes");  // the window's owner first
  EXPECT_EQ(AppViewSettings::appKey(tab(5, 51, "Notes"), {}, {other}), "com.other");
  EXPECT_EQ(AppViewSettings::appKey(tab(5, 51, "Notes"), {}, {}), "name:Notes");
}

TEST(TabClosureRules, TheNeighbourAfterClosingTheActiveTab) {
  const std::vector<MirrorTab> tabs{tab(0, 0), tab(1, 10), dialog(2, 20), tab(3, 30), tab(4, 40)};
  struct Case {
    int64_t closing, active;
    std::vector<int64_t> left;
    int64_t next;
  };
  const std::vector<Case> cases = {
      {3, 3, {0, 1, 2, 4}, 1},   // the nearest plain tab before, over a dialog
      {1, 1, {0, 2, 3, 4}, 3},   // none before but the desktop: the nearest after
      {4, 1, {0, 1, 2, 3}, 1},   // a background tab: the front stays
      {9, 1, {0, 1, 2, 3, 4}, 1},  // not listed: nothing changes
  };
  for (const auto& c : cases) {
    auto result = TabClosure::applying(c.closing, tabs, c.active);
    EXPECT_EQ(ids(result.tabs), c.left) << c.closing;
    EXPECT_EQ(result.active, c.next) << c.closing;
  }
  EXPECT_EQ(TabClosure::applying(1, {tab(0, 0), tab(1, 10), dialog(2, 20)}, 1).active, -1);

  // A system prompt tab lands; a tool prompt does not; every tab of the closed id goes.
  MirrorTab system = tab(6, 60);
  system.isPrompt = true;
  system.promptKind = PromptKind::system;
  MirrorTab tool = dialog(7, 70);
  tool.promptKind = PromptKind::tool;
  EXPECT_EQ(TabClosure::applying(5, {tab(0, 0), system, tab(5, 50), tab(8, 80)}, 5).active, 6);
  EXPECT_EQ(TabClosure::applying(5, {tab(0, 0), tool, tab(5, 50), tab(8, 80)}, 5).active, 8);
  const auto twice = TabClosure::applying(5, {tab(3, 30), tab(5, 50), tab(5, 51), tab(8, 80)}, 5);
  EXPECT_EQ(ids(twice.tabs), (std::vector<int64_t>{3, 8}));
  EXPECT_EQ(twice.active, 3);
}

TEST(FloatingExitRules, OnlyAnActiveFloatingPromptOrAGoneTabGivesWay) {
  const std::vector<MirrorTab> tabs{tab(1, 10), dialog(2, 20), tab(3, 30)};
  EXPECT_EQ(FloatingExit::target(2, 1, 3, tabs), std::optional<int64_t>(1));
  EXPECT_EQ(FloatingExit::target(2, 9, 3, tabs), std::optional<int64_t>(3));  // the base is gone
  EXPECT_EQ(FloatingExit::target(2, 2, std::nullopt, tabs), -1);              // a dialog does not land: none left
  EXPECT_EQ(FloatingExit::target(7, 1, 3, tabs), std::optional<int64_t>(1));  // the active prompt tab is gone
  EXPECT_EQ(FloatingExit::target(7, 8, 9, tabs), -1);                         // ... and so are base and front
  EXPECT_EQ(FloatingExit::target(1, 3, 3, tabs), std::nullopt);               // a plain tab is in front
  EXPECT_EQ(FloatingExit::target(0, 1, 3, tabs), std::nullopt);
  EXPECT_EQ(FloatingExit::target(-1, 1, 3, tabs), std::nullopt);
}
