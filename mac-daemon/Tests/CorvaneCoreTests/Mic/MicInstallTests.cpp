#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "CorvaneCore/Mic/MicInstall.h"

namespace mic_install_tests {

using namespace corvane;
using Phase = MicInstallPhase;
using Reason = MicInstallReason;

TEST(MicInstallState, ReasonOnlyOnFailureAndItsMessage) {
  const MicInstallState ready(Phase::ready, Reason::audio);
  EXPECT_EQ(ready.reason, std::nullopt);
  EXPECT_EQ(boost::json::serialize(ready.json()), R"({"type":"mic_install_state","state":"ready"})");
  const auto timeout = MicInstallState::failed(Reason::timeout);
  EXPECT_EQ(boost::json::serialize(timeout.json()),
            R"({"type":"mic_install_state","state":"failed","reason":"timeout"})");
  EXPECT_EQ(boost::json::serialize(MicInstallState::failed(Reason::notAllowed).json()),
            R"({"type":"mic_install_state","state":"failed","reason":"not_allowed"})");

  for (auto phase : MicInstallPhases::allCases)
    EXPECT_EQ(MicInstallPhases::from(MicInstallPhases::rawValue(phase)), phase);
  EXPECT_EQ(MicInstallPhases::from("Ready"), std::nullopt);
  EXPECT_EQ(MicInstallPhases::rank(Phase::restartingAudio), 3);
  EXPECT_EQ(MicInstallPhases::rank(Phase::cancelled), MicInstallPhases::rank(Phase::ready));
  EXPECT_EQ(MicInstallWire::capabilityNames(true), std::vector<std::string>{"mic.install"});
  EXPECT_TRUE(MicInstallWire::capabilityNames(false).empty());
}

TEST(MicInstallGate, Decisions) {
  using namespace MicInstallGate;
  const auto running = MicInstallState(Phase::waitingForAdmin);
  struct Row {
    bool agent, personMain, canInstall;
    std::optional<MicInstallState> running;
    Decision expected;
  } rows[] = {
      {false, true, true, std::nullopt, Start{}},
      {false, true, true, running, Join{running}},
      {true, true, true, std::nullopt, Ignore{}},
      {true, false, false, running, Ignore{}},
      {false, false, true, std::nullopt, Refuse{}},
      {false, false, true, running, Refuse{}},
      {false, true, false, std::nullopt, Refuse{}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(decide(r.agent, r.personMain, r.canInstall, r.running), r.expected)
        << r.agent << r.personMain << r.canInstall;
}

TEST(MicDriverVersion, Reading) {
  struct Row {
    std::optional<std::string> text;
    std::optional<std::vector<int64_t>> parts;
  } rows[] = {
      {" 2.1\t", std::vector<int64_t>{2, 1}},
      {"\xC2\xA0" "3\xE2\x80\x83", std::vector<int64_t>{3}},  // no-break and em spaces
      {"+1.2", std::vector<int64_t>{1, 2}},
      {"1.10.0", std::vector<int64_t>{1, 10, 0}},
      {"2.1\n", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"1..2", std::nullopt},
      {"-1.0", std::nullopt},
      {"1.2-beta", std::nullopt},
      {"1. 2", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& r : rows) {
    const auto v = MicDriverVersion::from(r.text);
    ASSERT_EQ(v.has_value(), r.parts.has_value()) << r.text.value_or("<none>");
    if (v) EXPECT_EQ(v->parts, *r.parts);
  }
  const auto v = [](const char* t) { return *MicDriverVersion::from(std::string(t)); };
  EXPECT_EQ(v("1.2"), v("1.2.0"));
  EXPECT_GT(v("1.10"), v("1.9"));
  EXPECT_LT(v("1.9"), v("1.9.1"));
  EXPECT_LE(v("2"), v("2.0.0"));
  EXPECT_GE(v("2.0.1"), v("2"));
}

TEST(MicDriverPlan, ChoosingAgainstThePackagedVersion) {
  const auto packaged = *MicDriverVersion::from(std::string("1.9"));
  struct Row {
    std::optional<std::string> installed;
    bool device;
    MicDriverPlan plan;
  } rows[] = {
      {"1.10", false, MicDriverPlan::restartAudio},
      {"1.10", true, MicDriverPlan::current},
      {"1.8", true, MicDriverPlan::update},
      {"junk", true, MicDriverPlan::update},
      {std::nullopt, true, MicDriverPlan::install},
      {"1.9.0", true, MicDriverPlan::current},
      {"1.9.0", false, MicDriverPlan::restartAudio},
  };
  for (const auto& r : rows)
    EXPECT_EQ(MicDriverPlans::choose(packaged, r.installed, r.device), r.plan) << r.installed.value_or("<none>");
  EXPECT_TRUE(MicDriverPlans::copiesDriver(MicDriverPlan::update));
  EXPECT_FALSE(MicDriverPlans::copiesDriver(MicDriverPlan::restartAudio));
  EXPECT_TRUE(MicDriverPlans::restartsAudio(MicDriverPlan::restartAudio));
  EXPECT_FALSE(MicDriverPlans::restartsAudio(MicDriverPlan::current));
}

TEST(MicDriverSignature, TeamAndRequirement) {
  EXPECT_EQ(MicDriverSignature::requirement(std::string("AB12CD34EF")),
            "anchor apple generic and identifier \"com.qorm.vorn.host.audio\" and certificate leaf[subject.OU] = "
            "\"AB12CD34EF\"");
  for (std::optional<std::string> bad : std::vector<std::optional<std::string>>{
           std::nullopt, "AB12CD34E", "AB12CD34EFG", "ab12CD34EF", "AB12 D34EF", "AB12CD34\"F"}) {
    EXPECT_FALSE(MicDriverSignature::isTeam(bad)) << bad.value_or("<none>");
    EXPECT_EQ(MicDriverSignature::requirement(bad), std::nullopt);
  }
}

}  // namespace mic_install_tests
