#include <gtest/gtest.h>

#include "CorvaneCore/Policies/WindowSettle.h"
#include "../TestInstants.h"

using namespace corvane;
using corvane::test::at;
using platform::Rect;
using SettleVerdict = WindowSettle::Quiet::Verdict;

TEST(WindowSettle, SettledOnlyWithinTheSlackAndExactAtOnce) {
  const platform::Size target{800, 600};
  struct Case {
    Rect frame;
    std::optional<Rect> previous;
    bool settled;
  } cases[] = {
      {{0, 0, 800, 600}, std::nullopt, true},           // exact size counts at once
      {{5, 9, 800, 600}, Rect{1, 1, 1, 1}, true},       // whatever the previous reading
      {{0, 0, 804, 600}, Rect{0, 0, 804, 600}, false},  // 4 points wider is never reached
      {{0, 0, 800, 596}, Rect{0, 0, 800, 596}, false},
      {{0, 0, 796, 600}, Rect{0, 0, 796, 600}, false},
      {{0, 0, 803.9, 600}, Rect{0, 0, 803.9, 600}, true},  // within the slack and stopped
      {{0, 0, 803.9, 600}, std::nullopt, false},           // first reading within the slack
      {{0, 0, 803.9, 600}, Rect{1, 0, 803.9, 600}, false},  // still moving
      {{0, 0, 802, 598}, Rect{0, 0, 802, 598}, true},
      {{0, 0, std::nan(""), 600}, Rect{0, 0, std::nan(""), 600}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WindowSettle::isSettled(c.frame, c.previous, target), c.settled)
        << c.frame.width << "x" << c.frame.height;
}

TEST(WindowSettle, FallbackPrefersTheLastReading) {
  const Rect known{0, 0, 10, 10}, last{1, 2, 3, 4};
  EXPECT_EQ(WindowSettle::fallback(std::nullopt, known), known);
  EXPECT_EQ(WindowSettle::fallback(last, known), last);
}

TEST(WindowSettleQuiet, VerdictsOverTime) {
  const Rect from{0, 0, 400, 300}, moved{0, 0, 420, 300}, later{0, 0, 430, 300};
  struct Reading {
    double t;
    std::optional<Rect> frame;
  };
  struct Case {
    const char* name;
    std::vector<Reading> readings;
    double verdictAt;
    SettleVerdict want;
  } cases[] = {
      {"no reading, before the limit", {}, 1.49, SettleVerdict::keepWaiting()},
      {"no reading, at the limit", {}, 1.5, SettleVerdict::gaveUpAt(std::nullopt)},
      {"unreadable frames are skipped", {{0.1, std::nullopt}, {0.2, std::nullopt}}, 1.5, SettleVerdict::gaveUpAt(std::nullopt)},
      {"unchanged frame, before the grace", {{0, from}}, 0.39, SettleVerdict::keepWaiting()},
      {"unchanged frame, at the grace", {{0, from}}, 0.4, SettleVerdict::settledAt(from)},
      {"changed frame, quiet for 0.12 s", {{0.05, moved}}, 0.17, SettleVerdict::settledAt(moved)},
      {"changed frame, not yet quiet", {{0.05, moved}}, 0.16, SettleVerdict::keepWaiting()},
      {"a repeated reading keeps the instant of the change", {{0.05, moved}, {0.1, moved}}, 0.17,
       SettleVerdict::settledAt(moved)},
      {"a change at 1.45 s resets the quiet time", {{0.05, moved}, {1.45, later}}, 1.5, SettleVerdict::gaveUpAt(later)},
  };
  for (const auto& c : cases) {
    WindowSettle::Quiet q(from, at(0));
    for (const auto& r : c.readings) q = q.noting(r.frame, at(r.t));
    EXPECT_EQ(q.verdict(at(c.verdictAt)), c.want) << c.name;
  }
}

TEST(WindowSettleQuiet, NotingKeepsTheStartAndVerdictAccessorsTellTheCase) {
  const Rect from{0, 0, 400, 300}, moved{10, 0, 400, 300};
  WindowSettle::Quiet q(from, at(0));
  auto noted = q.noting(moved, at(0.3));
  EXPECT_EQ(noted.from, from);
  EXPECT_EQ(noted.began, at(0));
  EXPECT_EQ(noted.since, at(0.3));
  EXPECT_EQ(noted.frame, moved);
  EXPECT_EQ(noted.noting(std::nullopt, at(0.5)), noted);
  EXPECT_EQ(noted.noting(moved, at(0.5)), noted);

  EXPECT_FALSE(SettleVerdict::settledAt(moved).gaveUp());
  EXPECT_EQ(SettleVerdict::settledAt(moved).frame(), moved);
  EXPECT_TRUE(SettleVerdict::gaveUpAt(std::nullopt).gaveUp());
  EXPECT_EQ(SettleVerdict::gaveUpAt(std::nullopt).frame(), std::nullopt);
  EXPECT_EQ(SettleVerdict::keepWaiting().frame(), std::nullopt);
  EXPECT_NE(SettleVerdict::settledAt(moved), SettleVerdict::gaveUpAt(moved));
  EXPECT_EQ(SettleVerdict::gaveUpAt(std::nullopt), SettleVerdict::gaveUpAt(std::nullopt));
}

TEST(WindowSettleReshape, RunsOfNotifications) {
  using Reshape = WindowSettle::Reshape;
  auto first = Reshape::touching(std::nullopt, false);
  EXPECT_EQ(first, (Reshape::Touch{Reshape{false, 1}, true, false}));
  auto resize = Reshape::touching(first.next, true);
  EXPECT_EQ(resize, (Reshape::Touch{Reshape{true, 2}, false, true}));
  auto again = Reshape::touching(resize.next, true);
  EXPECT_EQ(again, (Reshape::Touch{Reshape{true, 3}, false, false}));
  auto move = Reshape::touching(again.next, false);
  EXPECT_EQ(move, (Reshape::Touch{Reshape{true, 4}, false, false}));
  EXPECT_EQ(Reshape::touching(std::nullopt, true), (Reshape::Touch{Reshape{true, 1}, true, true}));

  EXPECT_TRUE(again.next.finishes(3, false));
  EXPECT_FALSE(move.next.finishes(3, false));  // a newer notification came during the watch
  EXPECT_TRUE(move.next.finishes(3, true));
}
