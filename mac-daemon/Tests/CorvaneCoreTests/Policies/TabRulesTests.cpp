#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CorvaneCore/Policies/TabClosePolicy.h"
#include "CorvaneCore/Policies/TabOwnership.h"
#include "CorvaneCore/Policies/TabSuccessor.h"
#include "CorvaneCore/Policies/ViewerPolicy.h"

using namespace corvane;

namespace {
using TabRulesHolders = TabOwnership<uint64_t>::Holders;
constexpr uint64_t kTabRulesA = 1, kTabRulesB = 2, kTabRulesC = 3;
}  // namespace

TEST(TabOwnershipRecord, ClaimReleaseForgetTransferDrop) {
  TabOwnership<uint64_t> o;
  EXPECT_TRUE(o.holders(7).empty());
  EXPECT_TRUE(o.tabs(kTabRulesA).empty());

  o.claim(7, kTabRulesA);
  o.claim(7, kTabRulesB);
  o.claim(7, kTabRulesB);
  EXPECT_EQ(o.holders(7), (TabRulesHolders{kTabRulesA, kTabRulesB}));
  EXPECT_FALSE(o.release(7, kTabRulesA));
  EXPECT_EQ(o.holders(7), (TabRulesHolders{kTabRulesB}));
  EXPECT_TRUE(o.release(7, kTabRulesB));
  EXPECT_FALSE(o.holdersByTab.contains(7));

  // Nobody holds tab 9: the release answers true and changes nothing.
  const TabOwnership<uint64_t> before = o;
  EXPECT_TRUE(o.release(9, kTabRulesA));
  EXPECT_EQ(o, before);
  // A viewer that never held a held tab: false, the holder stays.
  o.claim(9, kTabRulesB);
  EXPECT_FALSE(o.release(9, kTabRulesA));
  EXPECT_EQ(o.holders(9), (TabRulesHolders{kTabRulesB}));
  o.drop(9);

  o.claim(3, kTabRulesA);
  o.claim(5, kTabRulesA);
  o.claim(5, kTabRulesB);
  EXPECT_EQ(o.tabs(kTabRulesA), (std::set<int64_t>{3, 5}));
  EXPECT_EQ(o.forget(kTabRulesA), (std::vector<int64_t>{3}));
  EXPECT_EQ(o.holders(5), (TabRulesHolders{kTabRulesB}));
  EXPECT_FALSE(o.holdersByTab.contains(3));
  EXPECT_TRUE(o.forget(kTabRulesC).empty());

  o.claim(4, kTabRulesA);
  o.claim(4, kTabRulesB);
  EXPECT_EQ(o.transfer(4, kTabRulesC), (TabRulesHolders{kTabRulesA, kTabRulesB}));
  EXPECT_EQ(o.holders(4), (TabRulesHolders{kTabRulesC}));
  o.claim(4, kTabRulesA);
  EXPECT_EQ(o.transfer(4, kTabRulesC), (TabRulesHolders{kTabRulesA}));
  EXPECT_TRUE(o.transfer(4, kTabRulesC).empty());
  EXPECT_EQ(o.transfer(11, kTabRulesA), TabRulesHolders{});
  EXPECT_EQ(o.holders(11), (TabRulesHolders{kTabRulesA}));

  o.claim(4, kTabRulesA);
  o.claim(4, kTabRulesB);
  o.drop(4);
  EXPECT_TRUE(o.holders(4).empty());
  // No entry is ever left empty.
  for (const auto& [tab, holders] : o.holdersByTab) EXPECT_FALSE(holders.empty()) << tab;
}

TEST(TabCloseVerdicts, FirstRuleWins) {
  using V = TabCloseVerdict;
  using Ids = std::vector<std::string>;
  struct Row {
    const char* name;
    Ids holders;
    std::optional<std::string> parkedFor;
    std::string requester;
    bool drives, isHers, requesterIsHer;
    V want;
  } rows[] = {
      {"hers, asked by her", {"A"}, std::nullopt, "R", false, true, true, V::close},
      {"hers, asked by its only holder", {"A"}, std::nullopt, "A", true, true, false, V::hers},
      {"hers beats parked", {}, "A", "A", true, true, false, V::hers},
      {"only holder", {"A"}, std::nullopt, "A", false, false, false, V::close},
      {"one of two holders", {"A", "B"}, std::nullopt, "A", true, false, false, V::another},
      {"held by another, parked for requester", {"B"}, "A", "A", true, false, false, V::another},
      {"parked for requester, not driving", {}, "D", "D", false, false, false, V::close},
      {"parked for requester, driving", {}, "D", "D", true, false, false, V::close},
      {"parked for another, driving", {}, "D", "E", true, false, false, V::parked},
      {"free, driver", {}, std::nullopt, "A", true, false, false, V::close},
      {"free, not driving", {}, std::nullopt, "A", false, false, false, V::notDriving},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(TabClosePolicy::verdict(r.holders, r.parkedFor, r.requester, r.drives, r.isHers, r.requesterIsHer),
              r.want)
        << r.name;
  }
}

TEST(TabCloseVerdicts, QuitVerdicts) {
  using V = TabCloseVerdict;
  struct Row {
    std::vector<V> verdicts;
    V want;
  } rows[] = {
      {{V::notDriving, V::close}, V::close},
      {{V::close, V::parked, V::another}, V::parked},
      {{V::notDriving, V::another, V::hers}, V::another},
      {{V::hers}, V::hers},
      {{}, V::close},
  };
  for (const Row& r : rows) EXPECT_EQ(TabClosePolicy::quitVerdict(r.verdicts), r.want);
}

TEST(TabSuccessorChoice, SameProcessElseLast) {
  using C = TabSuccessor::Candidate;
  const std::vector<C> tabs{{0, std::nullopt}, {3, 10}, {5, 20}, {8, 10}};
  struct Row {
    const char* name;
    int64_t closing;
    std::optional<int64_t> pid;
    std::vector<C> among;
    std::optional<int64_t> want;
  } rows[] = {
      {"same process, latest", 8, 10, tabs, 3},
      {"no other tab of the process: the last", 5, 20, tabs, 8},
      {"no pid: the last", 5, std::nullopt, tabs, 8},
      {"only the desktop left", 3, 10, {{0, std::nullopt}, {3, 10}}, std::nullopt},
      {"pid-less candidate only as the last", 2, 30, {{1, 30}, {2, 30}, {4, std::nullopt}}, 1},
      {"pid-less candidate is the last", 2, 40, {{1, 30}, {2, 40}, {4, std::nullopt}}, 4},
      {"empty list", 2, 40, {}, std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(TabSuccessor::after(r.closing, r.pid, r.among, 0), r.want) << r.name;
}

TEST(ViewerPolicyRules, DecideAndMayDrive) {
  using D = ViewerPolicy::Decision;
  const std::optional<std::string> none;
  struct Row {
    std::optional<std::string> active;
    std::string requester;
    bool takeover;
    D decision;
    bool drives;
  } rows[] = {
      {none, "A", false, D::proceed, false}, {none, "A", true, D::proceed, false},
      {"A", "A", false, D::proceed, true},   {"A", "A", true, D::proceed, true},
      {"A", "B", false, D::busy, false},     {"A", "B", true, D::takeOver, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.active.value_or("-") + " / " + r.requester);
    EXPECT_EQ(ViewerPolicy::decide(r.active, r.requester, r.takeover), r.decision);
    EXPECT_EQ(ViewerPolicy::mayDrive(r.active, r.requester), r.drives);
  }
}
