#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CorvaneCore/Access/AXDiff.h"

using namespace corvane;

namespace {

AXElementInfo axDiffElement(std::string id, std::optional<int64_t> mark, std::string title, double x, double y) {
  AXElementInfo e;
  e.id = std::move(id);
  e.mark = mark;
  e.role = "AXButton";
  e.title = std::move(title);
  e.frame = AXFrame{x, y, 0.1, 0.05};
  return e;
}

bool axDiffSameId(const std::string& a, const std::string& b) { return a == b; }
bool axDiffNeverSame(const std::string&, const std::string&) { return false; }

std::vector<std::string> axDiffIds(const std::vector<AXElementInfo>& list) {
  std::vector<std::string> ids;
  for (const auto& e : list) ids.push_back(e.id);
  return ids;
}

}  // namespace

TEST(AXDiff, Fingerprints) {
  struct Case {
    double x, y;
    std::optional<std::string> subrole, title;
    const char* expected;
  } cases[] = {
      {0.1234, 0.5, std::nullopt, "OK", "AXButton||OK|25|100"},
      {0.0025, 0, std::nullopt, std::nullopt, "AXButton|||1|0"},
      {0.0125, 0, std::nullopt, std::nullopt, "AXButton|||3|0"},
      {-0.0025, -0.0125, "AXSub", "T", "AXButton|AXSub|T|-1|-3"},
      {-0.001, 1, std::nullopt, "", "AXButton|||0|200"},  // -0.2 rounds to zero, written without a sign
      {std::nan(""), std::numeric_limits<double>::infinity(), std::nullopt, "A", "AXButton||A|nan|inf"},
      {-std::numeric_limits<double>::infinity(), 1e300, std::nullopt, "A",
       nullptr},  // a huge position is written whole, without stopping the program
  };
  for (const auto& c : cases) {
    AXElementInfo e;
    e.role = "AXButton";
    e.subrole = c.subrole;
    e.title = c.title;
    e.frame = AXFrame{c.x, c.y, 0.5, 0.5};
    auto print = AXDiff::fingerprint(e);
    if (c.expected) {
      EXPECT_EQ(print, c.expected);
    } else {
      EXPECT_EQ(print.rfind("AXButton||A|-inf|2", 0), 0u) << print;
      EXPECT_EQ(print.size(), std::string("AXButton||A|-inf|").size() + 303) << print;
    }
  }
  // Width, height and value do not enter the fingerprint.
  auto a = axDiffElement("e1", 1, "OK", 0.1, 0.1), b = a;
  b.frame.width = 0.9;
  b.value = "changed";
  EXPECT_EQ(AXDiff::fingerprint(a), AXDiff::fingerprint(b));
}

TEST(AXDiff, EmptyLists) {
  const std::vector<AXElementInfo> unmarked{axDiffElement("e1", std::nullopt, "A", 0.1, 0.1),
                                            axDiffElement("e2", std::nullopt, "B", 0.2, 0.1)};
  const std::vector<AXElementInfo> marked{unmarked[0], axDiffElement("e2", 1, "B", 0.2, 0.1)};

  for (const auto* list : {&unmarked, &marked}) {
    const bool hasMark = list == &marked;
    auto grown = AXDiff::compute({}, *list, axDiffSameId);
    EXPECT_EQ(grown.added, *list);
    EXPECT_TRUE(grown.removed.empty());
    EXPECT_TRUE(grown.changed.empty());
    EXPECT_FALSE(grown.renumbered);
    EXPECT_EQ(grown.marksStable, !hasMark);

    auto emptied = AXDiff::compute(*list, {}, axDiffSameId);
    EXPECT_TRUE(emptied.added.empty());
    EXPECT_TRUE(emptied.changed.empty());
    EXPECT_EQ(emptied.removed, (std::vector<std::string>{"e1", "e2"}));
    EXPECT_EQ(emptied.marksStable, !hasMark);
    EXPECT_EQ(emptied.renumbered, hasMark);
  }
  EXPECT_EQ(AXDiff::compute({}, {}, axDiffSameId), AXDiff::Outcome{});
}

TEST(AXDiff, IdentityAndFingerprintPairing) {
  std::vector<AXElementInfo> list{axDiffElement("e1", 1, "Back", 0.1, 0.1),
                                  axDiffElement("e2", std::nullopt, "Label", 0.3, 0.1),
                                  axDiffElement("e3", 2, "Next", 0.5, 0.1)};
  EXPECT_EQ(AXDiff::compute(list, list, axDiffSameId), AXDiff::Outcome{});

  // Identity fails and every id moved on, but role, title and rounded place agree.
  std::vector<AXElementInfo> renamed = list;
  for (auto& e : renamed) e.id = "e" + std::to_string(std::stoi(e.id.substr(1)) + 4);
  auto byPrint = AXDiff::compute(list, renamed, axDiffNeverSame);
  EXPECT_EQ(byPrint, AXDiff::Outcome{});

  // Identity wins over a fingerprint: the caller says e1 is now the moved e9.
  std::vector<AXElementInfo> current{axDiffElement("e8", 1, "Back", 0.1, 0.1), axDiffElement("e9", 1, "Back", 0.7, 0.1)};
  auto identity = AXDiff::compute({list[0]}, current, [](const std::string& p, const std::string& c) {
    return p == "e1" && c == "e9";
  });
  EXPECT_EQ(axDiffIds(identity.added), std::vector<std::string>{"e8"});
  EXPECT_EQ(axDiffIds(identity.changed), std::vector<std::string>{"e9"});
  EXPECT_FALSE(identity.marksStable);  // moved, and a new element carries a mark
  EXPECT_FALSE(identity.renumbered);

  // Two current elements share the fingerprint of one previous element: the earlier pairs.
  auto twins = AXDiff::compute({axDiffElement("e5", std::nullopt, "OK", 0.2, 0.2)},
                               {axDiffElement("e7", std::nullopt, "OK", 0.2, 0.2),
                                axDiffElement("e8", std::nullopt, "OK", 0.2, 0.2)},
                               axDiffNeverSame);
  EXPECT_EQ(axDiffIds(twins.added), std::vector<std::string>{"e8"});
  EXPECT_TRUE(twins.removed.empty());
  EXPECT_TRUE(twins.marksStable);

  // `changed` follows the previous list's order and holds the current versions.
  std::vector<AXElementInfo> later{list[2], list[1], list[0]};
  later[0].value = "on";
  later[2].enabled = false;
  auto order = AXDiff::compute(list, later, axDiffSameId);
  EXPECT_EQ(axDiffIds(order.changed), (std::vector<std::string>{"e1", "e3"}));
  EXPECT_EQ(order.changed[0].enabled, false);
  EXPECT_EQ(order.changed[1].value, "on");
}

TEST(AXDiff, WhatCountsAsChangedAndMarks) {
  const auto was = axDiffElement("e1", 3, "OK", 0.1, 0.1);
  struct Case {
    const char* name;
    void (*edit)(AXElementInfo&);
    bool changed, marksStable, renumbered;
  } cases[] = {
      {"nothing", [](AXElementInfo&) {}, false, true, false},
      {"moved 0.004", [](AXElementInfo& e) { e.frame.x += 0.004; }, false, true, false},
      {"moved 0.006", [](AXElementInfo& e) { e.frame.x += 0.006; }, true, false, false},
      {"grew 0.006", [](AXElementInfo& e) { e.frame.height += 0.006; }, true, false, false},
      {"mark 3 to 4", [](AXElementInfo& e) { e.mark = 4; }, false, false, true},
      {"mark lost", [](AXElementInfo& e) { e.mark.reset(); }, false, false, true},
      {"title gone", [](AXElementInfo& e) { e.title.reset(); }, true, true, false},
      {"value appeared", [](AXElementInfo& e) { e.value = ""; }, true, true, false},
      {"focused", [](AXElementInfo& e) { e.focused = true; }, true, true, false},
      {"selected false from absent", [](AXElementInfo& e) { e.selected = false; }, true, true, false},
      {"role, actions and settable are not compared",
       [](AXElementInfo& e) {
         e.role = "AXLink";
         e.description = "d";
         e.actions = {"AXPress"};
         e.settable = true;
       },
       false, true, false},
      {"frame not a number", [](AXElementInfo& e) { e.frame.width = std::nan(""); }, false, true, false},
  };
  for (const auto& c : cases) {
    auto now = was;
    now.id = "e2";
    c.edit(now);
    // Paired by identity, so that edits to the fingerprint's fields do not unpair them.
    auto out = AXDiff::compute({was}, {now}, [](const std::string&, const std::string&) { return true; });
    EXPECT_TRUE(out.added.empty()) << c.name;
    EXPECT_TRUE(out.removed.empty()) << c.name;
    EXPECT_EQ(out.changed.size(), c.changed ? 1u : 0u) << c.name;
    if (c.changed) EXPECT_EQ(out.changed[0], now) << c.name;
    EXPECT_EQ(out.marksStable, c.marksStable) << c.name;
    EXPECT_EQ(out.renumbered, c.renumbered) << c.name;
  }

  // An unmarked element that gains a mark disturbs nothing; a new element with a mark does.
  auto unmarked = axDiffElement("e1", std::nullopt, "OK", 0.1, 0.1);
  auto gained = unmarked;
  gained.mark = 1;
  auto kept = AXDiff::compute({unmarked}, {gained}, axDiffSameId);
  EXPECT_TRUE(kept.marksStable);
  EXPECT_FALSE(kept.renumbered);
  auto added = AXDiff::compute({unmarked}, {unmarked, axDiffElement("e2", 1, "New", 0.5, 0.5)}, axDiffSameId);
  EXPECT_FALSE(added.marksStable);
  EXPECT_FALSE(added.renumbered);
  // A moved unmarked element is changed but leaves the marks alone.
  auto moved = unmarked;
  moved.frame.y += 0.01;
  auto movedOut = AXDiff::compute({unmarked}, {moved}, axDiffSameId);
  EXPECT_EQ(movedOut.changed.size(), 1u);
  EXPECT_TRUE(movedOut.marksStable);
}

TEST(AXDiff, RepeatedIdsAndOddFramesNeitherCrashNorPairTwice) {
  // Two current elements share an id: each is an element of its own, paired at most once.
  std::vector<AXElementInfo> previous{axDiffElement("e1", 1, "A", 0.1, 0.1), axDiffElement("e2", 2, "B", 0.2, 0.2)};
  std::vector<AXElementInfo> current{axDiffElement("e1", 1, "A", 0.1, 0.1), axDiffElement("e1", 2, "C", 0.6, 0.6)};
  auto out = AXDiff::compute(previous, current, axDiffSameId);
  ASSERT_EQ(out.added.size(), 1u);
  EXPECT_EQ(out.added[0].title, "C");
  EXPECT_EQ(out.removed, std::vector<std::string>{"e2"});
  EXPECT_FALSE(out.marksStable);
  EXPECT_TRUE(out.renumbered);

  // Frames that are not finite pair by their fingerprint and never count as moved.
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  auto odd = axDiffElement("e1", 1, "A", nan, inf);
  odd.frame.width = nan;
  auto oddNow = odd;
  oddNow.id = "e5";
  auto paired = AXDiff::compute({odd}, {oddNow}, axDiffNeverSame);
  EXPECT_TRUE(paired.added.empty());
  EXPECT_TRUE(paired.removed.empty());
  EXPECT_TRUE(paired.changed.empty());
  EXPECT_TRUE(paired.marksStable);
  // A finite frame against an infinite one is a move.
  auto finite = axDiffElement("e1", 1, "A", 0.5, 0.5);
  auto far = finite;
  far.frame.height = inf;
  auto movedFar = AXDiff::compute({finite}, {far}, axDiffSameId);
  EXPECT_EQ(movedFar.changed.size(), 1u);
  EXPECT_FALSE(movedFar.marksStable);
}
