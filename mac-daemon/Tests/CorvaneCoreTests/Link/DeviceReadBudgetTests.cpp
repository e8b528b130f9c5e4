#include <gtest/gtest.h>

#include "CorvaneCore/Link/DeviceReadBudget.h"

using namespace corvane;

namespace {
constexpr std::size_t MiB = 1'048'576;
}  // namespace

// The links of one device draw on one budget; another device's links on their own.
TEST(DeviceReadBudget, TheLinksOfOneDeviceShareOneBudget) {
  DeviceReadBudget budget(2 * MiB);
  auto a = budget.share("phone");
  auto b = budget.share("phone");
  auto other = budget.share("tablet");

  EXPECT_TRUE(a->hold(MiB + MiB / 2));
  EXPECT_FALSE(b->hold(MiB));  // would pass the device's budget
  EXPECT_EQ(b->held(), 0u);    // a refused hold leaves the share as it was
  EXPECT_TRUE(b->hold(MiB / 2));
  EXPECT_EQ(budget.held("phone"), 2 * MiB);
  EXPECT_TRUE(other->hold(2 * MiB));  // another device is not affected

  // Holding less always fits, and what one link gives back another may take.
  EXPECT_TRUE(a->hold(MiB));
  EXPECT_TRUE(b->hold(MiB));
  EXPECT_FALSE(b->hold(MiB + 1));
  EXPECT_EQ(budget.held("phone"), 2 * MiB);
}

// A share holding no more than the free amount holds nothing; none holds past the budget.
TEST(DeviceReadBudget, SmallHoldsAreFreeAndNoneHoldsPastTheBudget) {
  DeviceReadBudget budget(2 * MiB);
  auto a = budget.share("phone");
  auto b = budget.share("phone");
  EXPECT_TRUE(a->hold(2 * MiB));
  EXPECT_TRUE(b->hold(DeviceReadBudget::freeUpTo));
  EXPECT_EQ(b->held(), 0u);
  EXPECT_FALSE(b->hold(DeviceReadBudget::freeUpTo + 1));
  a->release();
  EXPECT_FALSE(b->hold(2 * MiB + 1));
  EXPECT_TRUE(b->hold(2 * MiB));
}

// A device's entry goes once its links hold nothing: by giving back, or by ending.
TEST(DeviceReadBudget, WhatALinkHoldsGoesWithIt) {
  DeviceReadBudget budget(2 * MiB);
  auto kept = budget.share("phone");
  {
    auto gone = budget.share("phone");
    ASSERT_TRUE(gone->hold(2 * MiB));
    EXPECT_FALSE(kept->hold(MiB));
    EXPECT_EQ(budget.devices(), 1u);
  }
  EXPECT_EQ(budget.held("phone"), 0u);
  EXPECT_EQ(budget.devices(), 0u);
  EXPECT_TRUE(kept->hold(MiB));
  kept->release();
  EXPECT_EQ(budget.devices(), 0u);
}

// A link that proves another device moves what it holds there: its old device is free of it,
// the new one counts it (past its budget for a while, and so gives no more room until it drops).
TEST(DeviceReadBudget, AShareMovesWithWhatItHolds) {
  DeviceReadBudget budget(2 * MiB);
  auto moving = budget.share("link 1");
  auto proven = budget.share("key k");
  ASSERT_TRUE(moving->hold(MiB + MiB / 2));
  ASSERT_TRUE(proven->hold(MiB));
  moving->moveTo("key k");
  EXPECT_EQ(budget.held("link 1"), 0u);
  EXPECT_EQ(budget.held("key k"), MiB + MiB / 2 + MiB);
  EXPECT_EQ(budget.devices(), 1u);
  EXPECT_FALSE(proven->hold(MiB + 1));
  EXPECT_TRUE(proven->hold(MiB / 2)) << "less always fits";
  moving->release();
  EXPECT_TRUE(proven->hold(2 * MiB));
  moving->moveTo("key k");  // the same device again: nothing changes
  EXPECT_EQ(budget.held("key k"), 2 * MiB);

  auto idle = budget.share("link 2");
  idle->moveTo("key j");  // holding nothing, it leaves no entry behind
  EXPECT_EQ(budget.devices(), 1u);
  EXPECT_TRUE(idle->hold(2 * MiB));
  EXPECT_EQ(budget.held("key j"), 2 * MiB);
}
