#include <gtest/gtest.h>

#include "CorvaneCore/Link/HangWatch.h"
#include "../TestInstants.h"

using namespace corvane;

namespace {
using test::T0;
using test::at;
}  // namespace

TEST(HangProbe, AnswerTimes) {
  auto p = HangProbe("thread principal").sending(at(0));
  EXPECT_FALSE(p.answering(at(4.9)).second);
  auto [after, event] = p.answering(at(5));
  ASSERT_TRUE(event);
  EXPECT_EQ(HangWatch::line(*event, std::nullopt), "vigia: thread principal respondeu em 5 s");
  EXPECT_FALSE(after.sentAt);
  // Nothing outstanding: an answer changes nothing; a second send while outstanding is ignored.
  EXPECT_FALSE(HangProbe("x").answering(at(9)).second);
  EXPECT_EQ(p.sending(at(3)).sentAt, at(0));
}

TEST(HangProbe, RegularChecksWarnOnceThenHang) {
  auto p = HangProbe("fila do motor").sending(at(0));
  std::vector<std::pair<double, HangEvent>> events;
  for (double t = 5; t <= 90; t += 5) {
    auto [next, e] = p.checking(at(t));
    p = next;
    if (e) events.push_back({t, *e});
  }
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, 30);
  EXPECT_EQ(events[0].second, (HangEvent{HangEvent::Kind::waiting, "fila do motor", 30}));
  EXPECT_EQ(events[1].first, 60);
  EXPECT_EQ(events[1].second.kind, HangEvent::Kind::hung);
  EXPECT_EQ(HangWatch::line(events[0].second, std::nullopt), "vigia: fila do motor sem responder há 30 s");
  EXPECT_EQ(HangWatch::line(events[1].second, HangAction::relaunch),
            "vigia: fila do motor travada há 60 s · encerrando para o agente de login relançar");
  EXPECT_EQ(HangWatch::line(events[1].second, HangAction::outsideAgent),
            "vigia: fila do motor travada há 60 s · host fora do agente de login, não relanço");
  EXPECT_EQ(HangWatch::line(events[1].second, std::nullopt),
            "vigia: fila do motor travada há 60 s · modo sombra, não relanço");
  // The late answer of a hung probe logs its full time and resets it.
  auto [reset, slow] = p.answering(at(95.5));
  EXPECT_EQ(slow, (HangEvent{HangEvent::Kind::slow, "fila do motor", 95}));
  EXPECT_FALSE(reset.isHung);
  EXPECT_FALSE(reset.sentAt);
}

TEST(HangProbe, AGapIsNotJudged) {
  auto p = HangProbe("p").sending(at(0));
  auto [gap, none] = p.checking(at(120));
  EXPECT_FALSE(none);
  EXPECT_EQ(gap.checkedAt, at(120));
  EXPECT_FALSE(gap.isHung);
  auto [judged, hung] = gap.checking(at(125));
  ASSERT_TRUE(hung);
  EXPECT_EQ(hung->kind, HangEvent::Kind::hung);
  EXPECT_EQ(hung->seconds, 125);
}

TEST(HangWatch, SwitchAgentAndStartLine) {
  EXPECT_FALSE(HangWatch::enabled(std::nullopt));
  EXPECT_FALSE(HangWatch::enabled(StoredValue("YES")));
  EXPECT_FALSE(HangWatch::enabled(StoredValue(int64_t{1})));
  EXPECT_FALSE(HangWatch::enabled(StoredValue(false)));
  EXPECT_TRUE(HangWatch::enabled(StoredValue(true)));

  EXPECT_TRUE(HangWatch::underAgent({{"XPC_SERVICE_NAME", "com.qorm.vorn.host.agent"}}));
  EXPECT_FALSE(HangWatch::underAgent({{"XPC_SERVICE_NAME", "com.qorm.vorn.host.agent2"}}));
  EXPECT_FALSE(HangWatch::underAgent({}));

  EXPECT_EQ(HangWatch::action(false, true), HangAction::shadow);
  EXPECT_EQ(HangWatch::action(true, true), HangAction::relaunch);
  EXPECT_EQ(HangWatch::action(true, false), HangAction::outsideAgent);
  EXPECT_EQ(HangWatch::startLine(HangAction::shadow, true), "vigia: ligado · modo sombra · dentro do agente de login");
  EXPECT_EQ(HangWatch::startLine(HangAction::outsideAgent, false), "vigia: ligado · só registra · fora do agente de login");
  EXPECT_EQ(HangWatch::startLine(HangAction::relaunch, true), "vigia: ligado · relança na trava · dentro do agente de login");
}

TEST(HostRelaunchPlan, ManagedPidTable) {
  const std::pair<const char*, std::optional<int32_t>> cases[] = {
      {"com.qorm.vorn.host.agent = {\n\tstate = running\n\t\tpid = 812\n}", 812},
      {"pid = abc\npid = 5\n", std::nullopt},  // the first pid line decides
      {"\n\n  pid =  -3  \n", -3},
      {"pid = \n", std::nullopt},
      {"pid = 99999999999\n", std::nullopt},
      {"state = waiting\n", std::nullopt},
      {"", std::nullopt},
      {"pid=812", std::nullopt},
  };
  for (const auto& [report, pid] : cases) EXPECT_EQ(HostRelaunchPlans::managedPid(report), pid) << report;
  EXPECT_EQ(HostRelaunchPlans::decide(std::nullopt, 812), HostRelaunchPlan::reopen);
  EXPECT_EQ(HostRelaunchPlans::decide("pid = 812", 812), HostRelaunchPlan::kickstart);
  EXPECT_EQ(HostRelaunchPlans::decide("pid = 813", 812), HostRelaunchPlan::reopen);
  EXPECT_EQ(HostRelaunchPlans::decide("state = waiting", 812), HostRelaunchPlan::reopen);
}
