#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CorvaneCore/Policies/BlackOnReturn.h"
#include "../TestInstants.h"

using namespace corvane;

namespace {

using Bor = BlackOnReturn;
using BorFV = Bor::FrameVerdict;

const std::set<int64_t> kBlackWidths{300, 640};

Bor blackState(Bor::Phase phase, std::set<int64_t> widths = kBlackWidths, int64_t episode = 2) {
  return Bor{phase, std::move(widths), episode};
}

// One row of the transition table: a starting state, an event, the state after it, and what the event
// answers (a frame verdict with startsRecovery, a shot verdict, or nothing).
struct BlackRow {
  const char* name;
  Bor from;
  std::function<Bor(const Bor&, std::string&)> event;
  Bor to;
  std::string answer;
};

std::string blackFrameAnswer(const Bor::Judged& j) {
  static const char* names[] = {"pass", "substitute", "drop", "cameBack"};
  return std::string(names[static_cast<int>(j.verdict)]) + (j.startsRecovery ? " starts" : "");
}

std::string blackShotAnswer(const Bor::ShotVerdict& v) {
  if (const auto* r = std::get_if<Bor::Retry>(&v)) return "retry " + std::to_string(r->after.count()) + "ms";
  if (const auto* r = std::get_if<Bor::Recovered>(&v)) return "recovered " + std::to_string(r->tries);
  if (const auto* r = std::get_if<Bor::GaveUp>(&v)) return "gaveUp " + std::to_string(r->tries);
  return "settled";
}

auto blackArm(double t, bool good, std::set<int64_t> widths) {
  return [=](const Bor& b, std::string&) { return b.arming(test::at(t), good, widths); };
}
auto blackRenew(double t) {
  return [=](const Bor& b, std::string&) { return b.renewing(test::at(t)); };
}
auto blackFrame(int64_t width, bool black, bool fallback, double t) {
  return [=](const Bor& b, std::string& answer) {
    auto j = b.judging(width, black, fallback, test::at(t));
    answer = blackFrameAnswer(j);
    return j.next;
  };
}
auto blackShot(bool black, int64_t episode) {
  return [=](const Bor& b, std::string& answer) {
    auto n = b.noting(black, episode);
    answer = blackShotAnswer(n.verdict);
    return n.next;
  };
}
auto blackAbandon(int64_t episode) {
  return [=](const Bor& b, std::string&) { return b.abandoning(episode); };
}

}  // namespace

TEST(BlackOnReturnTable, EveryTransition) {
  const Bor idle = blackState(Bor::Idle{}, {});
  const Bor armed = blackState(Bor::Armed{test::at(10)});
  const Bor recovering = blackState(Bor::Recovering{1});
  const std::set<int64_t> none;
  const BlackRow rows[] = {
      {"idle, arming with a good picture", idle, blackArm(5, true, kBlackWidths), blackState(Bor::Armed{test::at(5)}), ""},
      {"armed, arming with a good picture", armed, blackArm(12, true, {800}), blackState(Bor::Armed{test::at(12)}, {800}), ""},
      {"armed, arming without one", armed, blackArm(12, false, kBlackWidths), blackState(Bor::Idle{}, none), ""},
      {"recovering, arming", recovering, blackArm(12, true, {800}), recovering, ""},
      {"recovering, arming without a picture", recovering, blackArm(12, false, none), recovering, ""},
      {"armed, renewing", armed, blackRenew(11), blackState(Bor::Armed{test::at(11)}), ""},
      {"idle, renewing", idle, blackRenew(11), idle, ""},
      {"recovering, renewing", recovering, blackRenew(11), recovering, ""},
      {"armed, ignored width", armed, blackFrame(640, true, true, 10.5), armed, "drop"},
      {"recovering, ignored width", recovering, blackFrame(300, false, true, 10.5), recovering, "drop"},
      {"idle, ignored width", blackState(Bor::Idle{}), blackFrame(300, true, true, 10.5), blackState(Bor::Idle{}), "pass"},
      {"idle, black frame", idle, blackFrame(1200, true, true, 10.5), idle, "pass"},
      {"armed, black at exactly 3 s", armed, blackFrame(1200, true, true, 13), blackState(Bor::Recovering{0}, kBlackWidths, 3),
       "substitute starts"},
      {"armed, black without fallback", armed, blackFrame(1200, true, false, 11),
       blackState(Bor::Recovering{0}, kBlackWidths, 3), "pass starts"},
      {"armed, black after 3.01 s", armed, blackFrame(1200, true, true, 13.01), blackState(Bor::Idle{}, none), "pass"},
      {"armed, good frame", armed, blackFrame(1200, false, true, 10.5), blackState(Bor::Idle{}, none), "pass"},
      {"recovering, black frame", recovering, blackFrame(1200, true, true, 11), recovering, "drop"},
      {"recovering, good frame", recovering, blackFrame(1200, false, true, 11), blackState(Bor::Idle{}, none), "cameBack"},
      {"black shot, third try", blackState(Bor::Recovering{2}), blackShot(true, 2), blackState(Bor::Recovering{3}),
       "retry 250ms"},
      {"black shot, fourth try", blackState(Bor::Recovering{3}), blackShot(true, 2), blackState(Bor::Idle{}, none), "gaveUp 4"},
      {"good shot", recovering, blackShot(false, 2), blackState(Bor::Idle{}, none), "recovered 2"},
      {"abandoning the current episode", recovering, blackAbandon(2), blackState(Bor::Idle{}, none), ""},
      {"shot of another episode", recovering, blackShot(false, 1), recovering, "settled"},
      {"shot while armed", armed, blackShot(true, 2), armed, "settled"},
      {"abandoning another episode", recovering, blackAbandon(1), recovering, ""},
      {"abandoning while armed", armed, blackAbandon(2), armed, ""},
  };
  for (const BlackRow& r : rows) {
    std::string answer;
    const Bor to = r.event(r.from, answer);
    EXPECT_EQ(to, r.to) << r.name;
    EXPECT_EQ(answer, r.answer) << r.name;
  }
}

TEST(BlackOnReturnTable, ARecoveryRunsToItsEnd) {
  auto start = Bor{}.arming(test::at(0), true, {}).judging(1200, true, true, test::at(1));
  ASSERT_TRUE(start.startsRecovery);
  EXPECT_EQ(start.next.episode, 1);
  Bor b = start.next;
  for (int i = 1; i <= 3; ++i) {
    auto n = b.noting(true, 1);
    EXPECT_EQ(n.verdict, Bor::ShotVerdict(Bor::Retry{std::chrono::milliseconds(250)})) << i;
    b = n.next;
  }
  auto last = b.noting(true, 1);
  EXPECT_EQ(last.verdict, Bor::ShotVerdict(Bor::GaveUp{4}));
  EXPECT_FALSE(last.next.isRecovering());
  // Later black frames while idle are passed and never restart a recovery.
  auto idle = last.next.judging(1200, true, true, test::at(1.5));
  EXPECT_EQ(idle.verdict, BorFV::pass);
  EXPECT_FALSE(idle.startsRecovery);
}

TEST(BlackOnReturnTable, Fits) {
  struct Row {
    int64_t fw, fh, w, h;
    bool fits;
  } rows[] = {{1000, 2000, 500, 1000, true}, {1000, 2000, 500, 1030, false}, {0, 2000, 500, 1000, false},
              {1000, 2000, 500, 0, false},   {1000, 2000, 0, 1000, false},   {1000, 2039, 500, 1000, true},
              {1000, 2041, 500, 1000, false}};
  for (const Row& r : rows) EXPECT_EQ(Bor::fits(r.fw, r.fh, r.w, r.h), r.fits) << r.fw << "x" << r.fh;
}
