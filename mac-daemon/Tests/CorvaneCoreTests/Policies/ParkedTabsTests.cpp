#include <gtest/gtest.h>

#include "CorvaneCore/Policies/ParkedTabs.h"
#include "../TestInstants.h"

using namespace corvane;

namespace {
using ParkedIds = std::vector<int64_t>;
}  // namespace

TEST(ParkedTabsSplit, FloatingPromptsCloseOnlyFromAPane) {
  const std::vector<ParkedTabs::Departing> tabs{{3, false}, {7, true}, {9, true}};
  struct Row {
    std::vector<ParkedTabs::Departing> tabs;
    bool fromPane;
    ParkedIds park, close;
  } rows[] = {
      {tabs, true, {3}, {7, 9}},
      {tabs, false, {3, 7, 9}, {}},
      {{}, true, {}, {}},
  };
  for (const Row& r : rows) {
    auto s = ParkedTabs::split(r.tabs, r.fromPane);
    EXPECT_EQ(s.park, r.park);
    EXPECT_EQ(s.close, r.close);
  }
}

TEST(ParkedTabsRecord, ParkingRestartsTheWaitForTheWholeGroup) {
  const ParkedIds four{4}, five{5};
  ParkedTabs p = ParkedTabs{}.parking(four, "D", test::at(0)).parking(five, "D", test::at(60));
  EXPECT_EQ(p.groups.at("D").tabs, (std::set<int64_t>{4, 5}));
  EXPECT_EQ(p.groups.at("D").since, test::at(60));
  EXPECT_TRUE(p.expired(test::at(14399)).empty());
  EXPECT_TRUE(p.expired(test::at(14459.9)).empty());
  EXPECT_EQ(p.expired(test::at(14460)), (ParkedIds{4, 5}));

  // An empty parking creates no group and keeps zoom entries.
  ParkedTabs z = ParkedTabs{}.notingZoomTaken(2, 8);
  EXPECT_EQ(z.parking({}, "E", test::at(0)), z);
  EXPECT_TRUE(z.isEmpty());
  EXPECT_EQ(z.all(), std::set<int64_t>{});
}

TEST(ParkedTabsRecord, BoundariesOfZoomGraceAndLifetime) {
  const ParkedIds tabs{9, 2, 6};
  ParkedTabs p = ParkedTabs{}.parking(tabs, "D", test::at(0)).notingZoomTaken(0, 6);
  struct Row {
    double seconds;
    ParkedIds zoomDue, expired;
  } rows[] = {
      {179, {}, {}},
      {179.999, {}, {}},
      {180, {2, 9}, {}},
      {14399, {2, 9}, {}},
      {14400, {2, 9}, {2, 6, 9}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.seconds);
    EXPECT_EQ(p.zoomDue(test::at(r.seconds)), r.zoomDue);
    EXPECT_EQ(p.expired(test::at(r.seconds)), r.expired);
  }
  // Parked again, the tab loses its entry and is due again after a new grace.
  const ParkedIds six{6};
  ParkedTabs again = p.parking(six, "D", test::at(200));
  EXPECT_FALSE(again.zoomTaken.contains(6));
  EXPECT_TRUE(again.zoomDue(test::at(379)).empty());
  EXPECT_EQ(again.zoomDue(test::at(380)), (ParkedIds{2, 6, 9}));
}

TEST(ParkedTabsRecord, ClaimingAndDropping) {
  const ParkedIds group{9, 2}, other{5};
  ParkedTabs p = ParkedTabs{}.parking(group, "D", test::at(0)).parking(other, "E", test::at(0));
  p = p.notingZoomTaken(3, 2).notingZoomTaken(1, 5);

  auto none = p.claiming("X");
  EXPECT_EQ(none.parked, p);
  EXPECT_TRUE(none.tabs.empty());
  EXPECT_TRUE(none.zoomTaken.empty());

  auto claim = p.claiming("D");
  EXPECT_EQ(claim.tabs, (ParkedIds{2, 9}));
  EXPECT_EQ(claim.zoomTaken, (std::map<int64_t, int64_t>{{2, 3}}));
  EXPECT_EQ(claim.parked.zoomTaken, (std::map<int64_t, int64_t>{{5, 1}}));
  EXPECT_FALSE(claim.parked.groups.contains("D"));
  EXPECT_EQ(claim.parked.all(), std::set<int64_t>{5});

  const ParkedIds four{4}, fourFive{4, 5}, five{5};
  ParkedTabs d = ParkedTabs{}.parking(fourFive, "D", test::at(10)).notingZoomTaken(2, 4);
  d = d.dropping(four);
  EXPECT_EQ(d.groups.at("D").tabs, std::set<int64_t>{5});
  EXPECT_EQ(d.groups.at("D").since, test::at(10));
  EXPECT_TRUE(d.zoomTaken.empty());
  d = d.dropping(five);
  EXPECT_TRUE(d.groups.empty());
  EXPECT_TRUE(d.isEmpty());
  // Zoom entries alone do not make the record non-empty.
  EXPECT_TRUE(d.notingZoomTaken(1, 77).isEmpty());
}
