#include <gtest/gtest.h>

#include "CorvaneCore/Services/UpdateGate.h"
#include "../TestInstants.h"

using namespace corvane;
using corvane::test::at;
using GateDeferral = UpdateGate::Deferral;

namespace {
// A person connected, last input `ago` seconds before at(1000).
UpdateUsage updateGateUsage(double ago, int64_t connections = 1, bool other = true) {
  UpdateUsage u;
  u.connections = connections;
  u.personDrives = true;
  u.lastPersonInput = at(1000 - ago);
  u.otherPersonDrives = other;
  return u;
}
}  // namespace

TEST(UpdateGate, ShouldDeferRelaunch) {
  EXPECT_FALSE(UpdateGate::shouldDeferRelaunch(0, false));
  EXPECT_FALSE(UpdateGate::shouldDeferRelaunch(2, true));
  EXPECT_TRUE(UpdateGate::shouldDeferRelaunch(1, false));
}

TEST(UpdateGate, ReasonTexts) {
  struct Row {
    GateDeferral d;
    const char* reason;
  };
  const Row rows[] = {
      {GateDeferral::recentUse(0), "uso há menos de 1 min"},   {GateDeferral::recentUse(-3), "uso há menos de 1 min"},
      {GateDeferral::recentUse(1), "uso há 1 min"},             {GateDeferral::recentUse(9), "uso há 9 min"},
      {GateDeferral::agent(), "turno da Rodazi"},               {GateDeferral::shortPause(), "pausa curta pedida pelo aparelho"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.d.reason(), r.reason);
}

TEST(UpdateGate, FoundUpdateWaitsForRecentUseAndTheAssistant) {
  struct Row {
    const char* name;
    UpdateUsage usage;
    bool interactive;
    std::optional<GateDeferral> want;
  };
  UpdateUsage agent = updateGateUsage(5000);
  agent.agentTurn = true;
  UpdateUsage noInput;
  noInput.connections = 3;
  const Row rows[] = {
      {"59 s", updateGateUsage(59), false, GateDeferral::recentUse(0)},
      {"60 s", updateGateUsage(60), false, GateDeferral::recentUse(1)},
      {"599 s", updateGateUsage(599), false, GateDeferral::recentUse(9)},
      {"599.9 s", updateGateUsage(599.9), false, GateDeferral::recentUse(9)},
      {"600 s", updateGateUsage(600), false, std::nullopt},
      {"future input", updateGateUsage(-90), false, GateDeferral::recentUse(-1)},
      {"no connections", updateGateUsage(1, 0), false, std::nullopt},
      {"no input known", noInput, false, std::nullopt},
      {"assistant at work", agent, false, GateDeferral::agent()},
      {"interactive beats the assistant", agent, true, std::nullopt},
      {"interactive beats recent use", updateGateUsage(1), true, std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(UpdateGate::deferral(r.usage, r.interactive, at(1000)), r.want);
  }
  EXPECT_EQ(UpdateGate::deferral(updateGateUsage(-90), false, at(1000))->reason(), "uso há menos de 1 min");
}

TEST(UpdateGate, RequestedUpdateWaitsForOthersOrBriefly) {
  struct Row {
    const char* name;
    UpdateUsage usage;
    double readySince;
    std::optional<GateDeferral> want;
  };
  UpdateUsage agent;
  agent.agentTurn = true;
  const Row rows[] = {
      {"assistant, no exemption", agent, 0, GateDeferral::agent()},
      {"someone else 599 s ago", updateGateUsage(599), 990, GateDeferral::recentUse(9)},
      {"someone else 600 s ago", updateGateUsage(600), 990, std::nullopt},
      {"someone else but nobody connected, 3 s", updateGateUsage(3, 0), 990, GateDeferral::shortPause()},
      {"asker 3 s ago, ready 10 s", updateGateUsage(3, 1, false), 990, GateDeferral::shortPause()},
      {"asker 3 s ago, ready 119.9 s", updateGateUsage(3, 1, false), 880.1, GateDeferral::shortPause()},
      {"asker 3 s ago, ready 120 s", updateGateUsage(3, 1, false), 880, std::nullopt},
      {"asker 5 s ago", updateGateUsage(5, 1, false), 990, std::nullopt},
      {"asker input in the future", updateGateUsage(-2, 1, false), 990, GateDeferral::shortPause()},
      {"asker 30 s ago", updateGateUsage(30, 1, false), 990, std::nullopt},
      {"no input", UpdateUsage{}, 990, std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(UpdateGate::requestedDeferral(r.usage, at(r.readySince), at(1000)), r.want);
  }
}
