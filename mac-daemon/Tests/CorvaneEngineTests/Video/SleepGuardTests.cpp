#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CorvaneEngine/Video/SleepGuard.h"

using namespace corvane;
using Call = RecordingSleepAssertions::Call;

namespace {

struct GuardFixture : ::testing::Test {
  std::shared_ptr<RecordingSleepAssertions> power = std::make_shared<RecordingSleepAssertions>();
  SleepGuard guard{power};
  std::vector<std::string> lines;
  void SetUp() override {
    guard.onLog = [this](const std::string& l) { lines.push_back(l); };
  }
  std::string last() const { return lines.empty() ? "" : lines.back(); }
};

TEST_F(GuardFixture, FollowsOptionAndDevicesThroughOneAssertion) {
  guard.setOption(true);
  EXPECT_EQ(last(), "sono: trava ligada · opção ligada");
  EXPECT_EQ(power->held().size(), 1u);
  EXPECT_EQ(power->calls().at(0), (Call{Call::Kind::hold, "Wendrel Host: keep this Mac reachable", 1}));

  guard.setDevices(1);
  EXPECT_EQ(last(), "sono: trava segue · aparelho conectado");
  EXPECT_EQ(power->calls().size(), 1u) << "no second assertion";

  guard.setOption(false);
  EXPECT_EQ(lines.size(), 2u) << "the device reason stays: no line";
  EXPECT_FALSE(guard.option());
  guard.setDevices(2);
  EXPECT_EQ(lines.size(), 2u);

  guard.setDevices(0);
  EXPECT_EQ(last(), "sono: trava solta");
  EXPECT_TRUE(power->held().empty());
  EXPECT_EQ(power->calls().back(), (Call{Call::Kind::release, "", 1}));

  // The option switched to the value it has: no line, no call.
  auto calls = power->calls().size();
  guard.setOption(false);
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_EQ(power->calls().size(), calls);
}

TEST_F(GuardFixture, RefusedAssertionIsRetriedAtTheNextChange) {
  power->setRefusing(true);
  guard.setDevices(1);
  EXPECT_EQ(last(), "sono: não consegui ligar a trava · aparelho conectado");
  EXPECT_TRUE(power->held().empty());
  power->setRefusing(false);
  guard.setDevices(2);  // same reason, still tried again
  EXPECT_EQ(power->held().size(), 1u);
  EXPECT_EQ(lines.size(), 1u) << "the reason did not change";
  guard.stop();
  EXPECT_EQ(last(), "sono: trava solta");
  EXPECT_TRUE(power->held().empty());
}

// Devices coming and going by the thousand each retry a refused hold, but the
// refusal is told once for its reason, and again only after a change of reason.
TEST_F(GuardFixture, ARepeatedRefusalIsToldOncePerReason) {
  power->setRefusing(true);
  for (int i = 1; i <= 1000; ++i) guard.setDevices(1 + i % 2);
  EXPECT_EQ(lines, std::vector<std::string>{"sono: não consegui ligar a trava · aparelho conectado"});
  guard.setDevices(0);
  guard.setOption(true);
  EXPECT_EQ(last(), "sono: não consegui ligar a trava · opção ligada");
  guard.setOption(false);
  guard.setDevices(1);
  EXPECT_EQ(last(), "sono: não consegui ligar a trava · aparelho conectado");
  power->setRefusing(false);
  guard.setDevices(2);
  EXPECT_EQ(power->held().size(), 1u) << "still tried at each change";
}

TEST_F(GuardFixture, StopReleasesAndReplacingTheFacilityLeavesNothingBehind) {
  guard.setOption(true);
  auto other = std::make_shared<RecordingSleepAssertions>();
  EXPECT_EQ(guard.assertions(), power);
  guard.setAssertions(other);
  EXPECT_EQ(guard.assertions(), other) << "the next hold goes through the new facility";
  EXPECT_TRUE(power->held().empty()) << "released where it was taken";
  EXPECT_EQ(other->held().size(), 1u) << "taken again through the new facility";
  EXPECT_EQ(lines.size(), 1u);
  guard.stop();
  EXPECT_EQ(last(), "sono: trava solta");
  EXPECT_TRUE(other->held().empty());
  EXPECT_FALSE(guard.option());
}

TEST(SleepGuardRules, ReasonsAndLines) {
  using R = SleepGuard::Reason;
  EXPECT_EQ(SleepGuard::reasonFor(false, 0), std::nullopt);
  EXPECT_EQ(SleepGuard::reasonFor(true, 0), R::option);
  EXPECT_EQ(SleepGuard::reasonFor(true, 3), R::devices);
  EXPECT_EQ(SleepGuard::reasonFor(false, -1), std::nullopt);
  EXPECT_EQ(SleepGuard::logLine(R::option, R::option), std::nullopt);
  EXPECT_EQ(SleepGuard::logLine(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(SleepGuard::logLine(R::devices, R::option), "sono: trava segue · opção ligada");
}

// Without the login manager's bus the machine's facility refuses rather than
// pretending to hold an assertion.
TEST(SystemSleepAssertions, RefusesWithoutTheLoginManager) {
  if (std::filesystem::exists("/run/dbus/system_bus_socket")) GTEST_SKIP() << "a system bus is present here";
  auto system = makeSystemSleepAssertions();
  EXPECT_EQ(system->hold(SleepGuard::assertionName), std::nullopt);
  SleepGuard guard(system);
  std::string line;
  guard.onLog = [&](const std::string& l) { line = l; };
  guard.setOption(true);
  EXPECT_EQ(line, "sono: não consegui ligar a trava · opção ligada");
}

}  // namespace
