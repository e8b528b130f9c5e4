#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "CorvaneCore/Policies/AppListing.h"
#include "CorvaneCore/Policies/AppOpenings.h"
#include "CorvaneCore/Policies/AppReopen.h"
#include "CorvaneCore/Policies/CancelledLaunches.h"
#include "CorvaneCore/Policies/MenuFollow.h"
#include "CorvaneCore/Policies/WindowFollow.h"
#include "../TestInstants.h"

using namespace corvane;

namespace {
using WFollow = WindowFollow;
const std::array<std::string_view, 2> kFollowPromptOwners{"SecurityAgent", "UserNotificationCenter"};
const std::set<std::string> kFollowHiddenOwners{"Dock", "Window Server"};
}  // namespace

TEST(WindowFollowVerdict, Table) {
  const std::optional<HostClock::time_point> never;
  struct Row {
    const char* name;
    WFollow::Trigger trigger;
    std::optional<int64_t> activePid;
    bool excluded;
    std::optional<HostClock::time_point> lastInput;
    WFollow::Verdict want;
  } rows[] = {
      {"desktop beats exclusion and input", WFollow::WindowCreated{5}, std::nullopt, true, test::at(99),
       WFollow::Ignore{WFollow::Reason::desktopActive}},
      {"excluded app with recent input", WFollow::WindowCreated{5}, 7, true, test::at(99), WFollow::Ignore{WFollow::Reason::excludedApp}},
      {"excluded even for the watched app", WFollow::WindowCreated{7}, 7, true, test::at(99),
       WFollow::Ignore{WFollow::Reason::excludedApp}},
      {"new window of the watched app, no input", WFollow::WindowCreated{7}, 7, false, never, WFollow::Adopt{}},
      {"new window of another app, input 5.9 s ago", WFollow::WindowCreated{5}, 7, false, test::at(94.1), WFollow::Adopt{}},
      {"new window of another app, input 6 s ago", WFollow::WindowCreated{5}, 7, false, test::at(94),
       WFollow::Ignore{WFollow::Reason::noRecentInput}},
      {"new window of another app, no input", WFollow::WindowCreated{5}, 7, false, never,
       WFollow::Ignore{WFollow::Reason::noRecentInput}},
      {"watched app to the front", WFollow::AppActivated{7}, 7, false, test::at(99.9), WFollow::Ignore{WFollow::Reason::sameApp}},
      {"other app to the front, input 5.9 s ago", WFollow::AppActivated{5}, 7, false, test::at(94.1),
       WFollow::AwaitWindow{test::at(94.1) + std::chrono::seconds(6)}},
      {"other app to the front, input 6 s ago", WFollow::AppActivated{5}, 7, false, test::at(94),
       WFollow::Ignore{WFollow::Reason::noRecentInput}},
      {"other app to the front, no input", WFollow::AppActivated{5}, 7, false, never,
       WFollow::Ignore{WFollow::Reason::noRecentInput}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(WFollow::verdict(r.trigger, r.activePid, r.excluded, r.lastInput, test::at(100)), r.want) << r.name;
  }
}

TEST(WindowFollowVerdict, SurfacesExclusionsAndMarks) {
  struct Row {
    std::string_view name;
    bool ownApp, systemBundle;
    bool surface, excluded;
  } rows[] = {
      {"loginwindow", false, false, true, true},
      {"LoginWindow", false, false, false, false},
      {"SecurityAgent", false, false, true, true},
      {"Pages", false, true, true, true},
      {"Pages", false, false, false, false},
      {"Pages", true, false, false, true},
      {"Dock", false, false, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name));
    EXPECT_EQ(WFollow::isSystemSurface(r.name, r.systemBundle, kFollowPromptOwners), r.surface);
    EXPECT_EQ(WFollow::excludes(r.name, r.ownApp, r.systemBundle, kFollowHiddenOwners, kFollowPromptOwners), r.excluded);
  }

  const std::vector<int64_t> twice{5, 5}, once{5};
  EXPECT_EQ(WFollow::marking({}, twice, test::at(1)), (std::map<int64_t, HostClock::time_point>{{5, test::at(1)}}));
  EXPECT_EQ(WFollow::marking({{5, test::at(0)}, {6, test::at(0)}}, once, test::at(2)),
            (std::map<int64_t, HostClock::time_point>{{5, test::at(2)}, {6, test::at(0)}}));
  EXPECT_FALSE(WFollow::returnedRecently(std::nullopt, test::at(10)));
  EXPECT_TRUE(WFollow::returnedRecently(test::at(4.1), test::at(10)));
  EXPECT_FALSE(WFollow::returnedRecently(test::at(4), test::at(10)));
}

TEST(AppReopenRule, BundlePaths) {
  struct Row {
    std::optional<std::string_view> path;
    bool systemProcess;
    bool allowed, systemBundle;
  } rows[] = {
      {"/Applications/Pages.app", false, true, false},
      {"/Applications/Pages.app/", false, true, false},
      {"/Applications/Pages.app", true, false, false},
      {"/usr/local/bin/tool", false, false, false},
      {"/System/Applications/Calculator.app", false, true, false},
      {"/System/Library/CoreServices/UIAgent.xpc", false, false, true},
      {"/System/Library/PrivateFrameworks/X.framework/Support/daemon", false, false, true},
      {"/Systems/thing", false, false, false},
      {"/Users/me/.app", false, false, false},
      {std::nullopt, false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.path.value_or("(absent)")));
    EXPECT_EQ(AppReopen::allowed(r.path, r.systemProcess), r.allowed);
    EXPECT_EQ(AppReopen::isSystemBundle(r.path), r.systemBundle);
  }
}

TEST(MenuFollowRecord, CountsAndTakes) {
  const MenuFollow armed{10, {100, 101}, test::at(0), {}};
  const MenuFollow withApp = armed.adding(20);
  EXPECT_EQ(armed.windowDeadline(), test::at(18));
  EXPECT_TRUE(armed.followsMenuApp(test::at(2.9)));
  EXPECT_FALSE(armed.followsMenuApp(test::at(3)));
  EXPECT_EQ(withApp.adding(20), withApp);

  struct TakeRow {
    const char* name;
    const MenuFollow* record;
    int64_t window, pid;
    bool tabbable;
    double seconds;
    bool taken;
  } takes[] = {
      {"window already on screen", &armed, 100, 10, true, 0.1, false},
      {"new window of the menu's app at 2.9 s", &armed, 200, 10, true, 2.9, true},
      {"new window of the menu's app at 3 s", &armed, 200, 10, true, 3, false},
      {"other app not started", &armed, 300, 20, true, 1, false},
      {"started app just before 18 s", &withApp, 300, 20, true, 17.9, true},
      {"started app at 18 s", &withApp, 300, 20, true, 18, false},
      {"not tabbable", &withApp, 300, 20, false, 1, false},
      {"menu's app, not tabbable", &armed, 200, 10, false, 0.1, false},
  };
  for (const TakeRow& r : takes) {
    EXPECT_EQ(r.record->takes(r.window, r.pid, r.tabbable, test::at(r.seconds)), r.taken) << r.name;
  }

  struct CountRow {
    int64_t pid;
    double seconds;
    bool counts;
  } counts[] = {{10, 1, false}, {20, 1, false}, {30, 2, true}, {30, 2.999, true}, {30, 3, false}};
  for (const CountRow& r : counts) EXPECT_EQ(withApp.counts(r.pid, test::at(r.seconds)), r.counts) << r.pid << "@" << r.seconds;
}

TEST(AppOpeningsRecord, AnnouncesRequestsAndOpenings) {
  EXPECT_TRUE(AppOpenings::announces(WFollow::AwaitWindow{test::at(6)}, false));
  EXPECT_FALSE(AppOpenings::announces(WFollow::AwaitWindow{test::at(6)}, true));
  EXPECT_FALSE(AppOpenings::announces(WFollow::Adopt{}, false));
  EXPECT_FALSE(AppOpenings::announces(WFollow::Ignore{WFollow::Reason::noRecentInput}, false));

  AppOpenings o = AppOpenings{}.requesting("com.x").requesting("com.x").answered("com.x");
  EXPECT_EQ(o.requested.at("com.x"), 1);
  const AppOpening x{42, "com.x", "X"};
  auto refused = o.beginning(x);
  EXPECT_FALSE(refused.began);
  EXPECT_EQ(refused.openings, o);
  o = o.answered("com.x");
  EXPECT_FALSE(o.requested.contains("com.x"));
  EXPECT_EQ(o.answered("com.x"), o);

  auto began = o.beginning(x);
  ASSERT_TRUE(began.began);
  EXPECT_FALSE(began.openings.beginning(AppOpening{42, std::nullopt, "other"}).began);
  EXPECT_EQ(began.openings.pending.size(), 1u);

  auto gaveUp = began.openings.ending(42);
  EXPECT_EQ(gaveUp.gaveUp, x);
  EXPECT_TRUE(gaveUp.openings.pending.empty());
  auto adopted = began.openings.adopting(42).ending(42);
  EXPECT_FALSE(adopted.gaveUp);
  EXPECT_TRUE(adopted.openings.pending.empty());
  auto unknown = began.openings.ending(7);
  EXPECT_FALSE(unknown.gaveUp);
  EXPECT_EQ(unknown.openings, began.openings);
  EXPECT_EQ(began.openings.adopting(7), began.openings);
  // Without a bundle id, a pending request elsewhere does not stop an opening.
  EXPECT_TRUE(AppOpenings{}.requesting("com.y").beginning(AppOpening{5, std::nullopt, "Y"}).began);
}

TEST(CancelledLaunchesRecord, ThirtySecondMarks) {
  const CancelledLaunches c = CancelledLaunches{}.marking("com.x", test::at(0));
  struct Row {
    double seconds;
    bool cancelled;
  } rows[] = {{0, true}, {29.9, true}, {30, false}, {31, false}};
  for (const Row& r : rows) EXPECT_EQ(c.isCancelled("com.x", test::at(r.seconds)), r.cancelled) << r.seconds;
  EXPECT_FALSE(c.isCancelled("com.y", test::at(1)));

  auto first = c.consuming("com.x", test::at(10));
  EXPECT_TRUE(first.cancelled);
  auto second = first.rest.consuming("com.x", test::at(11));
  EXPECT_FALSE(second.cancelled);
  EXPECT_FALSE(c.consuming("com.x", test::at(30)).cancelled);

  // Every change prunes first.
  const CancelledLaunches later = c.marking("com.y", test::at(31));
  EXPECT_EQ(later.marks, (std::map<std::string, HostClock::time_point>{{"com.y", test::at(31)}}));
  const CancelledLaunches two = c.marking("com.y", test::at(5));
  EXPECT_EQ(two.clearing("com.z", test::at(6)), two);
  EXPECT_EQ(two.clearing("com.z", test::at(32)).marks, (std::map<std::string, HostClock::time_point>{{"com.y", test::at(5)}}));
  EXPECT_EQ(two.marking("com.x", test::at(7)).marks.at("com.x"), test::at(7));

  EXPECT_EQ(CancelledLaunches::openKey(4711, 3), "4711#3");
  EXPECT_EQ(CancelledLaunches::openKey(-1, 0), "-1#0");
}

TEST(AppListingRule, ByActivationPolicy) {
  using P = AppListing::Policy;
  struct Row {
    P policy;
    bool hasWindows, listed;
  } rows[] = {{P::regular, false, true},     {P::regular, true, true},     {P::accessory, false, false},
              {P::accessory, true, true},    {P::prohibited, true, false}, {P::prohibited, false, false}};
  for (const Row& r : rows) {
    EXPECT_EQ(AppListing::lists(r.policy, r.hasWindows), r.listed);
    EXPECT_EQ(AppListing::quits(r.policy, r.hasWindows), r.listed);
  }
}
