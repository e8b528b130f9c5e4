// The rules behind touches, pencil, pointer and hardware keys, and the Mac's focus report.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "TethraKit/Client/MacDesktopRecords.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Input/TouchRules.h"

namespace tethra {

namespace touch_rules_tests {
using P = touch_rules::Point;
using S = InputSource;
}  // namespace touch_rules_tests

using namespace touch_rules_tests;

TEST(TouchRulesTests, KeyChordNames) {
  EXPECT_EQ(KeyChord::modifierNames(0x1A0000), (std::vector<std::string>{"cmd", "option", "shift"}));
  EXPECT_EQ(KeyChord::modifierNames(0x1E0000), (std::vector<std::string>{"cmd", "ctrl", "option", "shift"}));
  EXPECT_TRUE(KeyChord::modifierNames(0).empty());
  EXPECT_TRUE(KeyChord::modifierNames(0x10000 | 0x200000).empty());  // no other bit is read
  EXPECT_FALSE(KeyChord::isShortcut({"shift"}));
  EXPECT_TRUE(KeyChord::isShortcut({"shift", "option"}));
  EXPECT_TRUE(KeyChord::isShortcut({"ctrl"}));
  EXPECT_FALSE(KeyChord::isShortcut({}));
  EXPECT_EQ(KeyChord::navigationName(76), "forwarddelete");
  EXPECT_EQ(KeyChord::navigationName(41), "escape");
  EXPECT_EQ(KeyChord::navigationName(75), "pageup");
  EXPECT_EQ(KeyChord::navigationName(40), std::nullopt);
  EXPECT_EQ(KeyChord::navigationKeys().size(), 10u);
}

TEST(TouchRulesTests, TapsCountIntoClicksWithinExclusiveBounds) {
  TapClickCounter counter;
  std::vector<int> clicks;
  for (double t : {0.0, 0.3, 0.6, 0.9}) {
    auto r = counter.registering({5, 5}, t);
    counter = r.counter;
    clicks.push_back(r.clicks);
  }
  EXPECT_EQ(clicks, (std::vector<int>{1, 2, 3, 3}));
  EXPECT_EQ(counter, (TapClickCounter{0.9, {5, 5}, 3}));

  struct Case {
    const char* what;
    P point;
    double at;
    int clicks;
  };
  const TapClickCounter once{0.0, {100, 100}, 1};
  for (auto c : {Case{"within both bounds", {111.9, 100}, 0.349, 2}, Case{"the interval exactly", {100, 100}, 0.35, 1},
                 Case{"12 points away", {112, 100}, 0.1, 1}, Case{"12 points down", {100, 112}, 0.1, 1},
                 Case{"dated before the last", {100, 100}, -0.01, 1}}) {
    EXPECT_EQ(once.registering(c.point, c.at).clicks, c.clicks) << c.what;
    EXPECT_EQ(once.continues(c.point, c.at), c.clicks == 2) << c.what;
  }
  EXPECT_EQ(TapClickCounter{}.registering({0, 0}, -1).clicks, 1);  // a new counter: always one
  EXPECT_EQ(TapClickCounter::reset(), TapClickCounter{});
}

TEST(TouchRulesTests, WhatEachInputSourceAllows) {
  for (auto s : {S::finger, S::pencil, S::pointer}) {
    EXPECT_EQ(InputSources::hoversTheMac(s), s != S::finger);
    EXPECT_EQ(InputSources::showsMacPointer(s), s != S::finger);
    EXPECT_EQ(InputSources::showsMacPointer(s, false), s != S::finger);
    EXPECT_FALSE(InputSources::showsMacPointer(s, true));
    EXPECT_FALSE(InputSources::asksForMenuOnSelection(S::pointer, false, 1, true));
  }
  EXPECT_FALSE(InputSources::asksForMenuOnSelection(S::finger, false, 2, true));
  EXPECT_TRUE(InputSources::asksForMenuOnSelection(S::finger, false, 1, true));
  EXPECT_TRUE(InputSources::asksForMenuOnSelection(S::pencil, false, 1, true));
  EXPECT_FALSE(InputSources::asksForMenuOnSelection(S::pencil, true, 1, true));
  EXPECT_FALSE(InputSources::asksForMenuOnSelection(S::pencil, false, 1, false));
  EXPECT_FALSE(InputSources::runsOnMac);
}

TEST(TouchRulesTests, AFlungFingerLandsAheadOnlyWhenFastAndJustLifted) {
  FingerFling rest{{0, 0}, 1.0, {0, 0}};
  auto moving = rest.moved({10, 0}, 1.01);
  EXPECT_EQ(moving.point, (P{10, 0}));
  EXPECT_EQ(moving.time, 1.01);
  EXPECT_NEAR(moving.velocity.x, 600, 1e-6);
  EXPECT_EQ(moving.velocity.y, 0);
  auto landed = moving.landing(1.05);
  ASSERT_TRUE(landed);
  EXPECT_NEAR(landed->x, 34, 1e-6);  // 24 points ahead
  EXPECT_EQ(moving.landing(1.07), std::nullopt);
  // The same timestamp keeps the velocity and the time, and takes the point.
  auto same = moving.moved({20, 5}, 1.01);
  EXPECT_EQ(same, (FingerFling{{20, 5}, moving.time, moving.velocity}));
  // Too slow to fling.
  EXPECT_EQ((FingerFling{{0, 0}, 1, {200, 100}}).landing(1), std::nullopt);
  EXPECT_TRUE((FingerFling{{0, 0}, 1, {150, 200}}).landing(1));  // 250 exactly
}

TEST(TouchRulesTests, FocusReportsAndScrollPhases) {
  auto read = [](const char* text) {
    return FocusEvent::fromJson(boost::json::parse(text).as_object(), 7);
  };
  auto plain = read(R"({"type":"focus","tab":3,"editable":true})");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, (FocusEvent{3, true, "", 7, std::nullopt}));
  EXPECT_TRUE(plain->opensKeyboard());
  auto notTouched = read(R"({"type":"focus","tab":3,"editable":true,"touched":false,"role":"AXTextField"})");
  ASSERT_TRUE(notTouched);
  EXPECT_FALSE(notTouched->opensKeyboard());
  EXPECT_EQ(notTouched->role, "AXTextField");
  EXPECT_FALSE(read(R"({"type":"focus","tab":3,"editable":false,"touched":true})")->opensKeyboard());
  EXPECT_EQ(read(R"({"type":"focus","tab":3,"editable":true,"touched":"no"})")->touched, std::nullopt);
  EXPECT_EQ(read(R"({"tab":3,"editable":true})"), std::nullopt);
  EXPECT_EQ(read(R"({"type":"caret","tab":3,"editable":true})"), std::nullopt);
  EXPECT_EQ(read(R"({"type":"focus","tab":3})"), std::nullopt);

  using Phase = MirrorClient::ScrollPhaseValue;
  for (auto phase : {Phase::none, Phase::began, Phase::changed, Phase::ended})
    EXPECT_EQ(MirrorClient::scrollPhaseNamed(MirrorClient::wireText(phase)), phase);
  EXPECT_EQ(MirrorClient::scrollPhaseNamed("Began"), std::nullopt);
  EXPECT_EQ(MirrorClient::scrollPhaseNamed(""), std::nullopt);
}

}  // namespace tethra
