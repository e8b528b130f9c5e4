#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CorvaneCore/Access/ContextMenuRule.h"

using namespace corvane;
namespace cmr = corvane::ContextMenuRule;
using cmr::Path;
using platform::Point;
using platform::Rect;

namespace {

AXMenuItemInfo answersLeaf(std::string title, bool enabled = true) {
  AXMenuItemInfo i;
  i.title = std::move(title);
  i.enabled = enabled;
  return i;
}

AXMenuItemInfo answersSub(std::string title, std::vector<AXMenuItemInfo> items, bool enabled = true) {
  AXMenuItemInfo i = answersLeaf(std::move(title), enabled);
  i.items = std::move(items);
  i.hasSubmenu = true;
  return i;
}

// Copy; Share ▸ (Mail, Messages disabled, More ▸ (Notes)); Lazy ▸ (not read); Off ▸ (Mail) disabled;
// a later second Copy, disabled.
std::vector<AXMenuItemInfo> answersOffered() {
  AXMenuItemInfo lazy = answersLeaf("Lazy");
  lazy.hasSubmenu = true;
  lazy.lazy = true;
  return {answersLeaf("Copy"),
          answersSub("Share", {answersLeaf("Mail"), answersLeaf("Messages", false),
                               answersSub("More", {answersLeaf("Notes")})}),
          lazy,
          answersSub("Off", {answersLeaf("Mail")}, false),
          answersLeaf("Copy", false)};
}

}  // namespace

TEST(ContextMenuAnswers, OffersOnlyEnabledLeavesByExactTitles) {
  const auto items = answersOffered();
  std::vector<AXMenuItemInfo> copyDisabled{answersLeaf("Copy", false)};
  struct Case {
    Path path;
    std::vector<AXMenuItemInfo> items;
    bool offered;
  } cases[] = {
      {{"Copy"}, items, true},
      {{"Copy"}, copyDisabled, false},
      {{"copy"}, items, false},
      {{" Copy"}, items, false},
      {{"Share"}, items, false},
      {{"Share", "Mail"}, items, true},
      {{"Share", "Messages"}, items, false},
      {{"Share", "Fax"}, items, false},
      {{"Share", "More"}, items, false},
      {{"Share", "More", "Notes"}, items, true},
      {{"Share", "Mail", "Extra"}, items, false},
      {{"Lazy"}, items, false},
      {{"Lazy", "Anything"}, items, false},
      {{"Off", "Mail"}, items, false},
      {{"Copy", "Mail"}, items, false},
      {{}, items, false},
      {{"Copy"}, {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(cmr::offers(c.path, c.items), c.offered) << cmr::pathText(c.path);
}

TEST(ContextMenuAnswers, RouteFollowsTrimmedElementTitles) {
  // Elements are indices into this table of titles and children.
  struct Node {
    std::optional<std::string> title;
    std::vector<int> children;
  };
  const std::vector<Node> nodes{{" Share ", {3, 4}}, {"Copy", {}}, {std::nullopt, {}}, {"Mail\n", {}},
                                {"More", {5}},       {"Notes", {}}, {"Share", {}}};
  const auto title = [&](int e) { return nodes[e].title; };
  const auto children = [&](int e) { return nodes[e].children; };
  const std::vector<int> top{2, 1, 0, 6};
  using R = std::optional<std::vector<int>>;
  struct Case {
    Path path;
    R along;
  } cases[] = {
      {{"Copy"}, R{{1}}},
      {{"Share"}, R{{0}}},  // the first match, though the later one needs no trimming
      {{"Share", "Mail"}, R{{0, 3}}},
      {{"Share", "More", "Notes"}, R{{0, 4, 5}}},
      {{"Share", "Fax"}, std::nullopt},
      {{"Copy", "Mail"}, std::nullopt},
      {{"copy"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cmr::route(c.path, top, title, children), c.along) << cmr::pathText(c.path);
}

TEST(ContextMenuAnswers, PathTextExpandingAndOpenAfter) {
  EXPECT_EQ(cmr::pathText({"Share", "Mail"}), "Share \u203A Mail");
  EXPECT_EQ(cmr::pathText({"Copy"}), "Copy");
  EXPECT_EQ(cmr::pathText({}), "");

  const auto items = answersOffered();
  const std::vector<AXMenuItemInfo> fresh{answersLeaf("Notes"), answersLeaf("Reminders")};
  EXPECT_EQ(cmr::expanding(items, {}, fresh), items);
  EXPECT_EQ(cmr::expanding(items, {"Nowhere"}, fresh), items);
  EXPECT_EQ(cmr::expanding(items, {"Share", "Nowhere"}, fresh), items);

  auto expected = items;
  expected[1].items[2].items = fresh;
  EXPECT_EQ(cmr::expanding(items, {"Share", "More"}, fresh), expected);

  auto lazyFilled = items;
  lazyFilled[2].items = fresh;  // every other field, `lazy` included, stays
  EXPECT_EQ(cmr::expanding(items, {"Lazy"}, fresh), lazyFilled);

  auto firstCopy = items;
  firstCopy[0].items = fresh;  // the later, disabled Copy is left alone
  EXPECT_EQ(cmr::expanding(items, {"Copy"}, fresh), firstCopy);

  using Open = std::set<Path>;
  struct Case {
    Open open;
    Path opening;
    Open after;
  } cases[] = {
      {Open{{"A"}, {"A", "B"}, {"C"}}, {"A", "D"}, Open{{"A"}, {"A", "D"}}},
      {Open{}, {"X"}, Open{{"X"}}},
      {Open{{"A"}}, {"A"}, Open{{"A"}}},
      {Open{{"A"}, {"A", "B"}}, {"A", "B", "C"}, Open{{"A"}, {"A", "B"}, {"A", "B", "C"}}},
      {Open{{"A"}, {"A", "B"}}, {"B"}, Open{{"B"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(cmr::openAfter(c.open, c.opening), c.after) << cmr::pathText(c.opening);
}

TEST(ContextMenuAnswers, PickParkAndClosedNoticeRules) {
  EXPECT_TRUE(cmr::pressesOnTheWay(true));
  EXPECT_FALSE(cmr::pressesOnTheWay(false));
  EXPECT_EQ(cmr::pickWay(true), cmr::PickWay::reopenFirst);
  EXPECT_EQ(cmr::pickWay(false), cmr::PickWay::pressOpen);
  EXPECT_TRUE(cmr::closesOnMac(false));
  EXPECT_FALSE(cmr::closesOnMac(true));
  EXPECT_TRUE(cmr::parksOnMac(cmr::Kind::page, true));
  EXPECT_FALSE(cmr::parksOnMac(cmr::Kind::page, false));
  EXPECT_FALSE(cmr::parksOnMac(cmr::Kind::native, true));
  EXPECT_TRUE(cmr::unreadableStaysInVideo(cmr::Kind::page));
  EXPECT_FALSE(cmr::unreadableStaysInVideo(cmr::Kind::native));
  EXPECT_TRUE(cmr::takesReopened(cmr::Kind::page, true));
  EXPECT_FALSE(cmr::takesReopened(cmr::Kind::page, false));
  EXPECT_FALSE(cmr::takesReopened(cmr::Kind::native, true));
  EXPECT_FALSE(cmr::takesReopened(std::nullopt, true));
  EXPECT_TRUE(cmr::pageMenuOpen(true, false));
  EXPECT_TRUE(cmr::pageMenuOpen(false, true));
  EXPECT_FALSE(cmr::pageMenuOpen(false, false));

  using N = cmr::ClosedNotice;
  struct Case {
    cmr::Kind kind;
    bool parked, canReopen, answered;
    N notice;
  } cases[] = {
      {cmr::Kind::page, false, true, false, N::parks},   {cmr::Kind::page, false, true, true, N::ends},
      {cmr::Kind::page, false, false, false, N::ends},   {cmr::Kind::page, true, true, false, N::ignored},
      {cmr::Kind::page, true, false, true, N::ignored},  {cmr::Kind::native, false, true, false, N::ends},
      {cmr::Kind::native, false, false, true, N::ends},  {cmr::Kind::native, true, true, false, N::ignored},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cmr::closedNotice(c.kind, c.parked, c.canReopen, c.answered), c.notice)
        << (c.kind == cmr::Kind::page ? "page" : "native") << c.parked << c.canReopen << c.answered;
  }
}

TEST(ContextMenuAnswers, HitTestPointsDownTheMiddle) {
  EXPECT_EQ(cmr::hitTestPoints(Rect{100, 200, 50, 40}),
            (std::vector<Point>{{125, 210}, {125, 220}, {125, 230}}));
  EXPECT_TRUE(cmr::hitTestPoints(Rect{100, 200, 50, 0}).empty());
  EXPECT_TRUE(cmr::hitTestPoints(Rect{100, 200, 0, 40}).empty());
  EXPECT_TRUE(cmr::hitTestPoints(Rect{100, 200, 50, -5}).empty());
  EXPECT_TRUE(cmr::hitTestPoints(std::nullopt).empty());
}

TEST(ContextMenuAnswers, ClosingTriesCancelThenOneEscapePerLevel) {
  using C = cmr::CloseStep;
  // Runs the loop as the relay does, the menu staying open: the steps taken until the rules give up.
  auto run = [](int levels) {
    std::vector<C> taken;
    while (auto step = cmr::nextClose(taken, true, levels)) {
      taken.push_back(*step);
      if (taken.size() > 20) break;
    }
    return taken;
  };
  EXPECT_EQ(run(1), (std::vector<C>{C::cancel, C::escape}));
  EXPECT_EQ(run(0), (std::vector<C>{C::cancel, C::escape}));
  EXPECT_EQ(run(2), (std::vector<C>{C::cancel, C::escape, C::escape}));
  EXPECT_EQ(run(3), (std::vector<C>{C::cancel, C::escape, C::escape, C::escape}));

  EXPECT_EQ(cmr::nextClose({}, true, 1), C(C::cancel));
  EXPECT_EQ(cmr::nextClose({C::cancel}, true, 1), C(C::escape));
  EXPECT_EQ(cmr::nextClose({C::cancel, C::escape}, true, 1), std::nullopt);
  for (const auto& taken : {std::vector<C>{}, std::vector<C>{C::cancel}, std::vector<C>{C::cancel, C::escape}}) {
    EXPECT_EQ(cmr::nextClose(taken, false, 3), std::nullopt) << taken.size();
  }
  // An escape taken before the cancel still counts as one of the escapes.
  EXPECT_EQ(cmr::nextClose({C::escape}, true, 1), C(C::cancel));
  EXPECT_EQ(cmr::nextClose({C::escape, C::cancel}, true, 1), std::nullopt);

  EXPECT_EQ(C::fromRaw("esc"), C(C::escape));
  EXPECT_EQ(C::fromRaw("AXCancel"), C(C::cancel));
  EXPECT_EQ(C::fromRaw("Escape"), std::nullopt);
  EXPECT_EQ(C::fromRaw("axcancel"), std::nullopt);
  EXPECT_EQ(C(C::cancel).raw(), "AXCancel");
  EXPECT_EQ(C(C::escape).raw(), "esc");
  EXPECT_EQ(C(C::cancel).wait(), std::chrono::milliseconds(200));
  EXPECT_EQ(C(C::escape).wait(), std::chrono::milliseconds(800));
}
