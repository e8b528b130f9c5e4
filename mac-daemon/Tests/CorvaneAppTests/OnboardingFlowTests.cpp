// The first-run flow as sequences of events over the stored stage: what shows
// after each one, the controls each page is handed and the model calls they
// make.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "CorvaneApp/Dashboard/OnboardingFlow.h"

namespace corvane::onboardingflowtest {

using S = OnboardingStage;
using V = OnboardingFlow::View;
using Call = OnboardingFlow::ModelCall;
using namespace std::chrono_literals;

const HostClock::WallTime t0 = HostClock::WallTime(std::chrono::hours(24 * 365 * 56));

// One step: a new stored stage (and with it the time), a pairing request, or a press of Back or Continue.
struct Stage {
  S stage;
};
struct PairRequest {};
struct Back {};
struct Continue {};
using Event = std::variant<Stage, PairRequest, Back, Continue>;

// What the page shows after an event.
struct Shown {
  V view;
  bool back = false, cont = false;
  bool reopening = false, live = false;
  // none: no date; distant: the far past; recent: the moment of a pairing.
  enum class Date { none, distant, recent } date = Date::none;
  Call call = Call::none;  // what the event asked of the model
};

struct Case {
  const char* name;
  S first;
  std::vector<std::pair<Event, Shown>> steps;
  Shown start;
};

using D = Shown::Date;

TEST(OnboardingFlow, EventSequencesShowTheRightPageWithItsControls) {
  const Case cases[] = {
      {"a fresh owner with both permissions sees the welcome first, then the recommended step",
       S::welcome,
       {{Continue{}, {V::welcome, false, true, false, false, D::none, Call::continueFromWelcome}},
        {Stage{S::recommended}, {V::permissions, true, false}}},
       {V::welcome, false, true}},
      {"the stages permissions, reopening and recommended all show the permissions page",
       S::permissions,
       {{Stage{S::reopening}, {V::permissions, true, false, true}},
        {Stage{S::recommended}, {V::permissions, true, false, false}},
        {Back{}, {V::permissions, true, false, false, false, D::none, Call::backToWelcome}},
        {Stage{S::welcome}, {V::welcome, false, true}}},
       {V::permissions, true, false}},
      {"pair straight to live holds the paired pair page; its Continue shows the live account page",
       S::pair,
       {{Stage{S::live}, {V::pair, true, true, false, false, D::recent}},
        {Continue{}, {V::account, true, false, false, true}}},
       {V::pair, true, false}},
      {"while the paired hold is on, account to live keeps the hold",
       S::pair,
       {{Stage{S::account}, {V::pair, true, true, false, false, D::recent}},
        {Stage{S::live}, {V::pair, true, true, false, false, D::recent}},
        {Continue{}, {V::account, true, false, false, true}}},
       {V::pair, true, false}},
      {"while the paired hold is on, a fall back to permissions replaces it",
       S::pair,
       {{Stage{S::account}, {V::pair, true, true, false, false, D::recent}},
        {Stage{S::permissions}, {V::permissions, true, false}}},
       {V::pair, true, false}},
      {"a flow made at account shows the account page, without a hold",
       S::account,
       {{Back{}, {V::pair, true, true, false, false, D::distant}},
        {Continue{}, {V::account, true, false}}},
       {V::account, true, false}},
      {"Back on the pair page at pair visits permissions, whose Continue returns to pair",
       S::pair,
       {{Back{}, {V::permissions, true, true}}, {Continue{}, {V::pair, true, false}}},
       {V::pair, true, false}},
      {"at account: pair, permissions, then Continue to pair and Continue to account",
       S::account,
       {{Back{}, {V::pair, true, true, false, false, D::distant}},
        {Back{}, {V::permissions, true, true}},
        {Continue{}, {V::pair, true, true, false, false, D::distant}},
        {Continue{}, {V::account, true, false}}},
       {V::account, true, false}},
      {"a pairing request during a visit of permissions at pair ends the visit",
       S::pair,
       {{Back{}, {V::permissions, true, true}}, {PairRequest{}, {V::pair, true, false}}},
       {V::pair, true, false}},
      {"any change of the stored stage ends a visit",
       S::pair,
       {{Back{}, {V::permissions, true, true}}, {Stage{S::recommended}, {V::permissions, true, false}}},
       {V::pair, true, false}},
      {"Back on the held paired page visits permissions; Continue there returns to the hold",
       S::pair,
       {{Stage{S::account}, {V::pair, true, true, false, false, D::recent}},
        {Back{}, {V::permissions, true, true}},
        {Continue{}, {V::pair, true, true, false, false, D::distant}},
        {Continue{}, {V::pair, true, true, false, false, D::recent}},
        {Continue{}, {V::account, true, false}}},
       {V::pair, true, false}},
      {"controls a page was not handed do nothing",
       S::account,
       {{Continue{}, {V::account, true, false}}},
       {V::account, true, false}},
      {"the welcome page has no Back",
       S::welcome,
       {{Back{}, {V::welcome, false, true}}},
       {V::welcome, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OnboardingFlow flow;
    S stored = c.first;
    HostClock::WallTime now = t0;
    std::optional<HostClock::WallTime> requested;
    std::optional<HostClock::WallTime> pairedMoment;
    flow.observe(stored, requested, now);
    auto check = [&](const Shown& want, Call got, std::size_t step) {
      SCOPED_TRACE("step " + std::to_string(step));
      const auto v = flow.view(stored);
      EXPECT_EQ(v.view, want.view);
      EXPECT_EQ(v.hasBack, want.back);
      EXPECT_EQ(v.hasContinue, want.cont);
      EXPECT_EQ(v.isReopening, want.reopening);
      EXPECT_EQ(v.isLive, want.live);
      EXPECT_EQ(got, want.call);
      switch (want.date) {
        case D::none: EXPECT_FALSE(v.pairedAt); break;
        case D::distant: EXPECT_EQ(v.pairedAt, OnboardingFlow::distantPast()); break;
        case D::recent:
          ASSERT_TRUE(v.pairedAt);
          EXPECT_EQ(*v.pairedAt, pairedMoment.value_or(HostClock::WallTime{}));
          break;
      }
      EXPECT_EQ(v.step, OnboardingStages::step(v.view == V::welcome       ? S::welcome
                                               : v.view == V::permissions ? S::permissions
                                               : v.view == V::pair        ? S::pair
                                                                          : S::account));
    };
    check(c.start, Call::none, 0);
    std::size_t i = 0;
    for (const auto& [event, want] : c.steps) {
      ++i;
      Call got = Call::none;
      now += 1s;
      if (auto* s = std::get_if<Stage>(&event)) {
        if (stored == S::pair && (s->stage == S::account || s->stage == S::live) && !pairedMoment) pairedMoment = now;
        stored = s->stage;
        flow.observe(stored, requested, now);
      } else if (std::holds_alternative<PairRequest>(event)) {
        requested = now;
        flow.observe(stored, requested, now);
      } else if (std::holds_alternative<Back>(event)) {
        got = flow.back(stored);
      } else {
        got = flow.proceed(stored);
      }
      check(want, got, i);
    }
  }
}

TEST(OnboardingFlow, PagesAreEqualByCaseAndExactPayload) {
  using P = OnboardingFlow::Page;
  EXPECT_EQ(P::of(S::pair), P::of(S::pair));
  EXPECT_NE(P::of(S::pair), P::of(S::account));
  EXPECT_EQ(P::pairedAt(t0), P::pairedAt(t0));
  EXPECT_NE(P::pairedAt(t0), P::pairedAt(t0 + 1ns));
  EXPECT_NE(P::pairedAt(t0), P::of(S::pair));
  // The far past lies before any real moment and inside the clock's range.
  EXPECT_LT(OnboardingFlow::distantPast(), HostClock::WallTime{});
  EXPECT_EQ(std::chrono::floor<std::chrono::days>(OnboardingFlow::distantPast()).time_since_epoch().count(),
            -98615);
}

TEST(OnboardingFlow, TheFirstDisplayShowsTheStoredStageAndIsNoChange) {
  OnboardingFlow flow;
  EXPECT_FALSE(flow.shown());
  // A stored stage already past pairing at creation: no hold, the page of that stage.
  flow.observe(S::live, std::nullopt, t0);
  ASSERT_TRUE(flow.shown());
  EXPECT_EQ(*flow.shown(), OnboardingFlow::Page::of(S::live));
  // A pairing request already there when first shown ends nothing later by itself.
  OnboardingFlow other;
  other.observe(S::pair, t0, t0);
  other.back(S::pair);
  other.observe(S::pair, t0, t0 + 1s);
  EXPECT_EQ(other.visiting(), S::permissions);
}

}  // namespace corvane::onboardingflowtest
