#include <gtest/gtest.h>

#include "CorvaneCore/Auto/AutoModeEdges.h"

using namespace corvane;

TEST(AutoModeEdges, EntersOnceLeavesOnceAndForgets) {
  AutoModeEdges book;
  auto first = book.noting(3, true);
  EXPECT_EQ(first.edge, AutoModeEdge::entered);
  EXPECT_TRUE(first.book.isAuto(3));

  auto again = first.book.noting(3, true);
  EXPECT_EQ(again.edge, std::nullopt);
  EXPECT_EQ(again.book, first.book);

  auto left = again.book.noting(3, false);
  EXPECT_EQ(left.edge, AutoModeEdge::left);
  EXPECT_FALSE(left.book.isAuto(3));

  auto stillOff = left.book.noting(3, false);
  EXPECT_EQ(stillOff.edge, std::nullopt);
  EXPECT_EQ(stillOff.book, AutoModeEdges{});

  // Forgetting a tab drops it silently; a tab not in the book leaves it unchanged.
  auto two = AutoModeEdges{}.noting(3, true).book.noting(4, true).book;
  EXPECT_EQ(two.forget(9), two);
  auto forgotten = two.forget(3);
  EXPECT_FALSE(forgotten.isAuto(3));
  EXPECT_TRUE(forgotten.isAuto(4));
  // A reopened tab with the same id enters again.
  EXPECT_EQ(forgotten.noting(3, true).edge, AutoModeEdge::entered);
}
