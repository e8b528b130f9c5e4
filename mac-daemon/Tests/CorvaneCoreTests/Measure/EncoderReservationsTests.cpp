#include <gtest/gtest.h>

#include "CorvaneCore/Measure/EncoderReservations.h"

using namespace corvane;
using Ticket = EncoderReservations::Ticket;

TEST(EncoderReservations, ReservingClampsAndReleasesChangedTickets) {
  EncoderReservations book;
  EXPECT_TRUE(book.isEmpty());
  EXPECT_EQ(book.reservedBytes(), 0);
  auto [neg, r0] = book.reserving(1, -5);
  EXPECT_EQ(neg.tickets.at(1).bytes, 0);
  EXPECT_FALSE(r0);
  auto [big, r1] = book.reserving(1, 2'000'000'000);
  EXPECT_EQ(big.tickets.at(1).bytes, 1'073'741'824);

  auto [a, _] = book.reserving(1, 100);
  auto [same, rSame] = a.reserving(1, 100);
  EXPECT_FALSE(rSame);
  EXPECT_EQ(same, a);
  auto [other, rOther] = a.reserving(1, 300);
  EXPECT_EQ(rOther, (Ticket{1, 100}));
  EXPECT_EQ(other.tickets.at(1), (Ticket{1, 300}));

  auto [two, __] = a.reserving(2, 250);
  EXPECT_EQ(two.reservedBytes(), 350);
  auto [unknown, rUnknown] = two.releasing(7);
  EXPECT_EQ(unknown, two);
  EXPECT_FALSE(rUnknown);
  auto [one, rOne] = two.releasing(2);
  EXPECT_EQ(rOne, (Ticket{2, 250}));
  EXPECT_EQ(one, a);
}

TEST(EncoderReservations, ReplacingAndReleasingAll) {
  auto book = EncoderReservations{}.reserving(9, 90).first.reserving(2, 20).first.reserving(5, 50).first;
  {
    auto [next, released] = book.replacing(std::nullopt, std::nullopt, 10);
    EXPECT_EQ(next, book);
    EXPECT_TRUE(released.empty());
  }
  {
    auto [next, released] = book.replacing(std::nullopt, 11, 1);
    EXPECT_EQ(next.tickets.at(11), (Ticket{11, 1}));
    EXPECT_TRUE(released.empty());
  }
  {
    auto [next, released] = book.replacing(5, std::nullopt, 0);
    EXPECT_EQ(released, (std::vector<Ticket>{{5, 50}}));
    EXPECT_FALSE(next.tickets.count(5));
    EXPECT_TRUE(book.replacing(6, std::nullopt, 0).second.empty());
  }
  {
    // Giving up 9 and re-booking 2 with other bytes releases both old tickets, by token.
    auto [next, released] = book.replacing(9, 2, 2'000'000'000);
    EXPECT_EQ(released, (std::vector<Ticket>{{2, 20}, {9, 90}}));
    EXPECT_EQ(next.tickets.at(2).bytes, EncoderReservations::maxTicketBytes);
  }
  auto [empty, all] = book.releasingAll();
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_EQ(all, (std::vector<Ticket>{{2, 20}, {5, 50}, {9, 90}}));
}

TEST(EncoderOutcome, ClassifiesCallbacks) {
  constexpr int32_t invalid = -12903;
  EXPECT_EQ(EncoderOutcome::of(0, true, invalid).kind, EncoderOutcome::frame);
  EXPECT_EQ(EncoderOutcome::of(0, false, invalid).kind, EncoderOutcome::dropped);
  EXPECT_EQ(EncoderOutcome::of(invalid, true, invalid).kind, EncoderOutcome::retired);
  EXPECT_EQ(EncoderOutcome::of(invalid, false, invalid).kind, EncoderOutcome::retired);
  EXPECT_EQ(EncoderOutcome::of(7, true, invalid), EncoderOutcome::failedWith(7));
  EXPECT_EQ(EncoderOutcome::of(7, false, invalid), EncoderOutcome::failedWith(7));
  EXPECT_NE(EncoderOutcome::failedWith(7), EncoderOutcome::failedWith(8));
  EXPECT_EQ(EncoderOutcome::of(0, true, invalid), (EncoderOutcome{EncoderOutcome::frame, 99}));
}
