#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "TethraKit/Tabs/NativeAppGate.h"
#include "TethraKit/Tabs/ReturningTab.h"

using namespace tethra;
using corvane::HostClock;

namespace {
std::vector<MirrorTab> tabStateTabs(std::initializer_list<int64_t> ids) {
  std::vector<MirrorTab> out;
  for (int64_t id : ids) {
    MirrorTab t;
    t.id = id;
    t.app = "App";
    out.push_back(t);
  }
  return out;
}
}  // namespace

TEST(ReturningTab, StepUnderAHold) {
  const corvane::SleepCountingClock::time_point t0{std::chrono::seconds(1000)};
  auto hold = ReturningTab::starting(7, t0);
  ASSERT_TRUE(hold);
  EXPECT_EQ(hold->until, t0 + std::chrono::milliseconds(2500));
  using namespace std::chrono_literals;
  struct Case {
    const char* what;
    std::optional<ReturningTab> hold;
    int64_t active;
    std::vector<MirrorTab> tabs;
    corvane::SleepCountingClock::time_point now;
    ReturningTab::Step step;
  } cases[] = {
      {"hold applies", hold, 5, tabStateTabs({5, 7}), t0 + 1s, {7, hold}},
      {"after its time", hold, 5, tabStateTabs({5, 7}), t0 + 3s, {5, std::nullopt}},
      {"at its end exactly", hold, 5, tabStateTabs({5, 7}), t0 + 2500ms, {5, std::nullopt}},
      {"list names the held tab", hold, 7, tabStateTabs({5, 7}), t0 + 1s, {7, std::nullopt}},
      {"held tab gone", hold, 5, tabStateTabs({5}), t0 + 1s, {5, std::nullopt}},
      {"list names no active tab", hold, MirrorTab::noActiveTab, tabStateTabs({7}), t0 + 1s, {7, hold}},
      {"no hold", std::nullopt, 5, tabStateTabs({5, 7}), t0, {5, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReturningTab::step(c.hold, c.active, c.tabs, c.now), c.step) << c.what;
  EXPECT_FALSE(ReturningTab::starting(MirrorTab::noActiveTab, t0));
}

TEST(ViewportTransition, SettlingAndTimingOut) {
  ViewportTransition awaiting10 = ViewportTransition().beginning(10);
  EXPECT_TRUE(awaiting10.isActive());
  EXPECT_EQ(awaiting10.settled(9), awaiting10);
  EXPECT_EQ(awaiting10.settled(std::nullopt), awaiting10);
  EXPECT_FALSE(awaiting10.settled(10).isActive());
  EXPECT_FALSE(awaiting10.settled(11).isActive());
  EXPECT_FALSE(ViewportTransition().settled(3).isActive());
  ViewportTransition awaiting11 = awaiting10.beginning(11);
  EXPECT_EQ(awaiting11.awaitingViewport, 11);
  EXPECT_EQ(awaiting11.timedOut(10), awaiting11);
  EXPECT_FALSE(awaiting11.timedOut(11).isActive());
  EXPECT_FALSE(ViewportTransition().timedOut(4).isActive());
  EXPECT_FALSE(awaiting11.cleared().isActive());
  EXPECT_EQ(ViewportTransition::fallback, std::chrono::seconds(12));
}

TEST(PendingWindowTargets, RegisterUnregisterReset) {
  PendingWindowTargets::reset();
  PendingWindowTargets::registerTarget("MAC-A", 5);
  PendingWindowTargets::registerTarget("MAC-A", 5);
  PendingWindowTargets::registerTarget("MAC-B", 5);
  EXPECT_TRUE(PendingWindowTargets::isRequested("MAC-A", 5));
  EXPECT_FALSE(PendingWindowTargets::isRequested("MAC-A", 6));
  PendingWindowTargets::unregisterTarget("MAC-A", 5);
  EXPECT_FALSE(PendingWindowTargets::isRequested("MAC-A", 5));
  EXPECT_TRUE(PendingWindowTargets::isRequested("MAC-B", 5));
  PendingWindowTargets::registerTarget("MAC-A", 9);
  PendingWindowTargets::reset();
  EXPECT_FALSE(PendingWindowTargets::isRequested("MAC-B", 5));
  EXPECT_FALSE(PendingWindowTargets::isRequested("MAC-A", 9));
}

TEST(NativeAppGate, ReadingGates) {
  using G = GatedNative;
  struct Case {
    const char* json;
    std::optional<std::set<G>> off;
  } cases[] = {
      {R"({"type":"native_apps","off":[]})", std::set<G>{G::ridirir, G::rodazi}},
      {R"({"type":"native_apps","off":["terminal","teleporter","terminal"]})",
       std::set<G>{G::terminal, G::ridirir, G::rodazi}},
      {R"({"type":"native_apps","off":["find","desktop","rodazi"]})",
       std::set<G>{G::find, G::desktop, G::ridirir, G::rodazi}},
      {R"({"type":"native_apps"})", std::nullopt},
      {R"({"type":"native_apps","off":["find",3]})", std::nullopt},
      {R"({"type":"native_apps","off":"find"})", std::nullopt},
      {R"({"type":"open_failed","off":[]})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto gate = NativeAppGate::fromJson(boost::json::parse(c.json).as_object());
    ASSERT_EQ(gate.has_value(), c.off.has_value()) << c.json;
    if (gate) EXPECT_EQ(gate->off, *c.off) << c.json;
  }
  EXPECT_EQ(*NativeAppGate::fromJson(boost::json::parse(R"({"type":"native_apps","off":[]})").as_object()),
            NativeAppGate::open());
  for (const auto& gate : {NativeAppGate::open(), NativeAppGate::with({G::find}), NativeAppGate{}.with({})}) {
    EXPECT_FALSE(gate.allows(G::ridirir));
    EXPECT_FALSE(gate.allows(G::rodazi));
  }
  EXPECT_TRUE(NativeAppGate::open().allows(G::terminal));
  auto findOff = NativeAppGate::with({G::find});
  EXPECT_EQ(findOff.closing(NativeAppGate::open()), std::set<G>{G::find});
  EXPECT_TRUE(NativeAppGate::open().closing(findOff).empty());
  for (auto a : allNativeApps) EXPECT_EQ(nativeAppFromRaw(rawValue(a)), a);
  for (auto g : allGatedNatives) EXPECT_EQ(gatedNativeFromRaw(rawValue(g)), g);
  EXPECT_FALSE(nativeAppFromRaw("desktop"));
  EXPECT_FALSE(gatedNativeFromRaw("settings"));
}

TEST(OpenFailure, ReadingAndMatching) {
  auto read = [](const char* json, int64_t serial = 1) {
    return OpenFailure::fromJson(boost::json::parse(json).as_object(), serial);
  };
  auto bare = read(R"({"type":"open_failed","id":"x"})", 4);
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, (OpenFailure{std::nullopt, std::nullopt, "", 4}));
  EXPECT_FALSE(read(R"({"type":"native_apps","reason":"no"})"));
  auto emptyApp = read(R"({"type":"open_failed","bundleId":"","windowId":"42","reason":"gone"})");
  EXPECT_EQ(emptyApp->bundleId, std::string());
  EXPECT_FALSE(emptyApp->windowId);

  auto window = *read(R"({"type":"open_failed","windowId":42,"bundleId":"com.a","reason":"closed"})");
  auto app = *read(R"({"type":"open_failed","bundleId":"com.a","reason":"not installed"})");
  std::optional<std::string> comA = "com.a", comB = "com.b";
  struct Case {
    const OpenFailure& failure;
    std::optional<int64_t> pending;
    std::optional<std::string> opening;
    bool concerns;
  } cases[] = {
      {window, 42, std::nullopt, true},   {window, 41, comA, false},        {window, std::nullopt, comA, false},
      {app, 7, comA, true},               {app, 7, comB, false},            {app, 7, std::nullopt, false},
      {app, std::nullopt, comA, false},   {*bare, 7, comA, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.failure.concerns(c.pending, c.opening), c.concerns)
        << c.failure.reason << " " << c.pending.value_or(-1) << " " << c.opening.value_or("-");
}
