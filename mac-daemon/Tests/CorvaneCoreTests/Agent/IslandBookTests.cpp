// The island book: which live activity each event of the assistant belongs
// to, what opens it, and when an ended activity is carried on.
#include <gtest/gtest.h>

#include <string>

#include "CorvaneCore/Agent/IslandBook.h"

using namespace corvane;

namespace {

using BK = AgentEventKind;

HostClock::WallTime bookTime(int seconds) {
  return HostClock::WallTime(std::chrono::seconds(1'797'501'600)) + std::chrono::seconds(seconds);
}

}  // namespace

TEST(IslandBook, AnAcceptedTurnOpensTheActivityWithItsRequest) {
  IslandBook book;
  book.request = "Book a table";
  book.requestByVoice = true;
  auto opened = book.noting(BK::accepted, "ignored", true, "A1B2C3D4", bookTime(0));
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, (IslandEvent{BK::accepted, std::string("Book a table"), "A1B2C3D4-1", true}));
  EXPECT_EQ(book.ref, "A1B2C3D4-1");
  EXPECT_TRUE(book.voiceTurn);
  // The request is used once.
  EXPECT_FALSE(book.request);
  EXPECT_FALSE(book.requestByVoice);

  auto step = book.noting(BK::step, "Working with files\u2026", false, "A1B2C3D4", bookTime(1));
  EXPECT_EQ(step, (IslandEvent{BK::step, std::string("Working with files\u2026"), "A1B2C3D4-1", false}));
}

TEST(IslandBook, AnAcceptedTurnWithoutARequestOpensWithTheEmptyText) {
  IslandBook book;
  auto opened = book.noting(BK::accepted, std::nullopt, false, "boot", bookTime(0));
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->text, "");
  EXPECT_FALSE(book.voiceTurn);
}

TEST(IslandBook, EventsBetweenTurnsMakeNoIslandEvent) {
  IslandBook book;
  for (BK kind : {BK::step, BK::reply, BK::done, BK::reset, BK::delta})
    EXPECT_FALSE(book.noting(kind, std::string("x"), true, "boot", bookTime(0)));
  EXPECT_EQ(book, IslandBook{});
}

TEST(IslandBook, AnEndedActivityGoesOnWithinThreeHundredSeconds) {
  struct Row {
    int gap;
    const char* ref;
  };
  for (const Row row : {Row{0, "boot-1"}, Row{299, "boot-1"}, Row{300, "boot-2"}, Row{3600, "boot-2"}}) {
    SCOPED_TRACE(row.gap);
    IslandBook book;
    book.noting(BK::accepted, std::nullopt, false, "boot", bookTime(0));
    auto done = book.noting(BK::done, std::nullopt, false, "boot", bookTime(10));
    ASSERT_TRUE(done);
    EXPECT_EQ(done->ref, "boot-1");
    EXPECT_FALSE(book.ref);
    EXPECT_EQ(book.lastRef, "boot-1");
    auto next = book.noting(BK::accepted, std::nullopt, false, "boot", bookTime(10 + row.gap));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->ref, row.ref);
    // The turns are counted either way.
    EXPECT_EQ(book.turns, 2);
  }
}

TEST(IslandBook, ResetForgetsTheActivityAndTheEndedOneButStopDoesNot) {
  IslandBook book;
  book.noting(BK::accepted, std::nullopt, false, "boot", bookTime(0));
  EXPECT_TRUE(book.noting(BK::stopped, std::nullopt, false, "boot", bookTime(1)));
  EXPECT_EQ(book.ref, "boot-1");  // a stopped turn keeps its activity until the next one replaces it
  book.noting(BK::done, std::nullopt, false, "boot", bookTime(2));
  book.noting(BK::accepted, std::nullopt, false, "boot", bookTime(3));
  EXPECT_EQ(book.ref, "boot-1");
  auto reset = book.noting(BK::reset, std::nullopt, false, "boot", bookTime(4));
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->ref, "boot-1");
  EXPECT_FALSE(book.ref);
  EXPECT_FALSE(book.lastRef);
  EXPECT_FALSE(book.endedAt);
  EXPECT_EQ(book.noting(BK::accepted, std::nullopt, false, "boot", bookTime(5))->ref, "boot-3");
}
