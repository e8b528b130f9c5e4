#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CorvaneCore/Policies/BlackOnReturn.h"
#include "../TestInstants.h"

using namespace corvane;

namespace {

using B = BlackOnReturn;
using FV = B::FrameVerdict;

const std::set<int64_t> kBlackWidths{300, 640};

B blackState(B::Phase phase, std::set<int64_t> widths = kBlackWidths, int64_t episode = 2) {
  return B{phase, std::move(widths), episode};
}

// One row of the transition table: a starting state, an event, the state after it, and what the event
// answers (a frame verdict with startsRecovery, a shot verdict, or nothing).
struct BlackRow {
  const char* name;
  B from;
  std::function<B(const B&, std::string&)> event;
  B to;
  std::string answer;
};

std::string frameAnswer(const B::Judged& j) {
  static const char* names[] = {"pass", "substitute", "drop", "cameBack"};
  return std::string(names[static_cast<int>(j.verdict)]) + (j.startsRecovery ? " starts" : "");
}

std::string shotAnswer(const B::ShotVerdict& v) {
  if (const auto* r = std::get_if<B::Retry>(&v)) return "retry " + std::to_string(r->after.count()) + "ms";
  if (const auto* r = std::get_if<B::Recovered>(&v)) return "recovered " + std::to_string(r->tries);
  if (const auto* r = std::get_if<B::GaveUp>(&v)) return "gaveUp " + std::to_string(r->tries);
  return "settled";
}

auto arm(double t, bool good, std::set<int64_t> widths) {
  return [=](const B& b, std::string&) { return b.arming(test::at(t), good, widths); };
}
auto renew(double t) {
  return [=](const B& b, std::string&) { return b.renewing(test::at(t)); };
}
auto frame(int64_t width, bool black, bool fallback, double t) {
  return [=](const B& b, std::string& answer) {
    auto j = b.judging(width, black, fallback, test::at(t));
    answer = frameAnswer(j);
    return j.next;
  };
}
auto shot(bool black, int64_t episode) {
  return [=](const B& b, std::string& answer) {
    auto n = b.noting(black, episode);
    answer = shotAnswer(n.verdict);
    return n.next;
  };
}
auto abandon(int64_t episode) {
  return [=](const B& b, std::string&) { return b.abandoning(episode); };
}

}  // namespace

TEST(BlackOnReturnTable, EveryTransition) {
  const B idle = blackState(B::Idle{}, {});
  const B armed = blackState(B::Armed{test::at(10)});
  const B recovering = blackState(B::Recovering{1});
  const std::set<int64_t> none;
  const BlackRow rows[] = {
      {"idle, arming with a good picture", idle, arm(5, true, kBlackWidths), blackState(B::Armed{test::at(5)}), ""},
      {"armed, arming with a good picture", armed, arm(12, true, {800}), blackState(B::Armed{test::at(12)}, {800}), ""},
      {"armed, arming without one", armed, arm(12, false, kBlackWidths), blackState(B::Idle{}, none), ""},
      {"recovering, arming", recovering, arm(12, true, {800}), recovering, ""},
      {"recovering, arming without a picture", recovering, arm(12, false, none), recovering, ""},
      {"armed, renewing", armed, renew(11), blackState(B::Armed{test::at(11)}), ""},
      {"idle, renewing", idle, renew(11), idle, ""},
      {"recovering, renewing", recovering, renew(11), recovering, ""},
      {"armed, ignored width", armed, frame(640, true, true, 10.5), armed, "drop"},
      {"recovering, ignored width", recovering, frame(300, false, true, 10.5), recovering, "drop"},
      {"idle, ignored width", blackState(B::Idle{}), frame(300, true, true, 10.5), blackState(B::Idle{}), "pass"},
      {"idle, black frame", idle, frame(1200, true, true, 10.5), idle, "pass"},
      {"armed, black at exactly 3 s", armed, frame(1200, true, true, 13), blackState(B::Recovering{0}, kBlackWidths, 3),
       "substitute starts"},
      {"armed, black without fallback", armed, frame(1200, true, false, 11),
       blackState(B::Recovering{0}, kBlackWidths, 3), "pass starts"},
      {"armed, black after 3.01 s", armed, frame(1200, true, true, 13.01), blackState(B::Idle{}, none), "pass"},
      {"armed, good frame", armed, frame(1200, false, true, 10.5), blackState(B::Idle{}, none), "pass"},
      {"recovering, black frame", recovering, frame(1200, true, true, 11), recovering, "drop"},
      {"recovering, good frame", recovering, frame(1200, false, true, 11), blackState(B::Idle{}, none), "cameBack"},
      {"black shot, third try", blackState(B::Recovering{2}), shot(true, 2), blackState(B::Recovering{3}),
       "retry 250ms"},
      {"black shot, fourth try", blackState(B::Recovering{3}), shot(true, 2), blackState(B::Idle{}, none), "gaveUp 4"},
      {"good shot", recovering, shot(false, 2), blackState(B::Idle{}, none), "recovered 2"},
      {"abandoning the current episode", recovering, abandon(2), blackState(B::Idle{}, none), ""},
      {"shot of another episode", recovering, shot(false, 1), recovering, "settled"},
      {"shot while armed", armed, shot(true, 2), armed, "settled"},
      {"abandoning another episode", recovering, abandon(1), recovering, ""},
      {"abandoning while armed", armed, abandon(2), armed, ""},
  };
  for (const BlackRow& r : rows) {
    std::string answer;
    const B to = r.event(r.from, answer);
    EXPECT_EQ(to, r.to) << r.name;
    EXPECT_EQ(answer, r.answer) << r.name;
  }
}

TEST(BlackOnReturnTable, ARecoveryRunsToItsEnd) {
  auto start = B{}.arming(test::at(0), true, {}).judging(1200, true, true, test::at(1));
  ASSERT_TRUE(start.startsRecovery);
  EXPECT_EQ(start.next.episode, 1);
  B b = start.next;
  for (int i = 1; i <= 3; ++i) {
    auto n = b.noting(true, 1);
    EXPECT_EQ(n.verdict, B::ShotVerdict(B::Retry{std::chrono::milliseconds(250)})) << i;
    b = n.next;
  }
  auto last = b.noting(true, 1);
  EXPECT_EQ(last.verdict, B::ShotVerdict(B::GaveUp{4}));
  EXPECT_FALSE(last.next.isRecovering());
  // Later black frames while idle are passed and never restart a recovery.
  auto idle = last.next.judging(1200, true, true, test::at(1.5));
  EXPECT_EQ(idle.verdict, FV::pass);
  EXPECT_FALSE(idle.startsRecovery);
}

TEST(BlackOnReturnTable, Fits) {
  struct Row {
    int64_t fw, fh, w, h;
    bool fits;
  } rows[] = {{1000, 2000, 500, 1000, true}, {1000, 2000, 500, 1030, false}, {0, 2000, 500, 1000, false},
              {1000, 2000, 500, 0, false},   {1000, 2000, 0, 1000, false},   {1000, 2039, 500, 1000, true},
              {1000, 2041, 500, 1000, false}};
  for (const Row& r : rows) EXPECT_EQ(B::fits(r.fw, r.fh, r.w, r.h), r.fits) << r.fw << "x" << r.fh;
}
