#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "CorvaneCore/Services/AwakeHelperWire.h"
#include "CorvaneCore/Services/LidAwake.h"

using namespace corvane;

TEST(LidAwake, OptionWantAndRenewal) {
  EXPECT_FALSE(LidAwake::isOn(std::nullopt));
  EXPECT_FALSE(LidAwake::isOn(StoredValue("true")));
  EXPECT_FALSE(LidAwake::isOn(StoredValue(int64_t{1})));
  EXPECT_FALSE(LidAwake::isOn(StoredValue(false)));
  EXPECT_TRUE(LidAwake::isOn(StoredValue(true)));

  EXPECT_FALSE(LidAwake::wanted(true, 0));
  EXPECT_FALSE(LidAwake::wanted(false, 3));
  EXPECT_TRUE(LidAwake::wanted(true, 1));

  using S = LidHelperStatus;
  EXPECT_EQ(LidAwake::renewal(false, S::enabled), LidRenewal::stop);
  EXPECT_EQ(LidAwake::renewal(true, S::enabled), LidRenewal::renew);
  EXPECT_EQ(LidAwake::renewal(true, S::requiresApproval), LidRenewal::waitForApproval);
  EXPECT_EQ(LidAwake::renewal(true, S::notRegistered), LidRenewal::stop);
  EXPECT_EQ(LidAwake::renewal(true, S::notFound), LidRenewal::stop);

  EXPECT_TRUE(LidAwake::onBattery(std::nullopt));
  EXPECT_TRUE(LidAwake::onBattery(std::string("Battery Power")));
  EXPECT_TRUE(LidAwake::onBattery(std::string("ac power")));
  EXPECT_FALSE(LidAwake::onBattery(std::string("AC Power")));
}

TEST(LidAwake, Verdicts) {
  using T = LidThermal;
  using R = LidRelease;
  struct Row {
    PowerReading reading;
    bool holding;
    LidAwakeVerdict want;
  };
  const auto hold = LidAwakeVerdict::hold();
  const Row rows[] = {
      {{false, std::nullopt, T::fair}, false, hold},
      {{false, std::nullopt, T::serious}, true, LidAwakeVerdict::releasing(R::hot)},
      {{true, 90, T::critical}, false, LidAwakeVerdict::releasing(R::hot)},
      {{false, 2, T::nominal}, false, hold},  // mains power: only heat ends it
      {{true, std::nullopt, T::nominal}, true, LidAwakeVerdict::releasing(R::unknownCharge)},
      {{true, 15, T::nominal}, false, hold},
      {{true, 14, T::nominal}, false, LidAwakeVerdict::releasing(R::batteryToStart)},
      {{true, 11, T::fair}, true, hold},
      {{true, 10, T::nominal}, true, LidAwakeVerdict::releasing(R::battery)},
      {{true, 14, T::nominal}, true, hold},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(LidAwake::verdict(rows[i].reading, rows[i].holding), rows[i].want) << i;
  }
}

TEST(LidAwake, LeaseAndPowerTool) {
  EXPECT_TRUE(LidAwake::leaseExpired(100, 220));
  EXPECT_FALSE(LidAwake::leaseExpired(100, 219.9));
  EXPECT_FALSE(LidAwake::leaseExpired(100, 50));

  struct Row {
    const char* listing;
    bool want;
  };
  const Row rows[] = {
      {"System-wide power settings:\n   SleepDisabled\t\t1\nCurrently in use:\n standby 1\n", true},
      {" SleepDisabled\t\t0\n", false},
      {"", false},
      {"\n\n", false},
      {"SleepDisabled 1", true},
      {"SleepDisabled 1 extra\n", true},
      {"SleepDisabled\n1\n", false},
      {"SleepDisabled 10\n", false},
      {"sleepdisabled 1\n", false},
      {"X SleepDisabled 1\n", false},
      {"SleepDisabled 0\nSleepDisabled 1\n", true},
      {"SleepDisabled 1\r\n", true},
  };
  for (const auto& r : rows) EXPECT_EQ(LidAwake::sleepDisabled(r.listing), r.want) << r.listing;

  EXPECT_EQ(LidAwake::restoreArguments(true), std::nullopt);
  EXPECT_EQ(LidAwake::restoreArguments(false), (std::vector<std::string>{"-a", "disablesleep", "0"}));
}

TEST(LidAwake, RawValuesAndTexts) {
  struct Row {
    LidRelease r;
    const char* raw;
    const char* log;
  };
  const Row rows[] = {
      {LidRelease::batteryToStart, "battery_low_start", "bateria abaixo de 15 % para começar"},
      {LidRelease::battery, "battery_low", "bateria em 10 % ou menos"},
      {LidRelease::hot, "hot", "Mac quente"},
      {LidRelease::unknownCharge, "unknown_charge", "carga da bateria desconhecida"},
      {LidRelease::refused, "refused", "o macOS recusou"},
      {LidRelease::helperUnavailable, "helper_unavailable", "o ajudante não respondeu"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(raw(r.r), r.raw);
    EXPECT_EQ(logText(r.r), r.log);
    EXPECT_EQ(lidReleaseFromRaw(r.raw), r.r);
  }
  EXPECT_EQ(lidReleaseFromRaw("Hot"), std::nullopt);
  EXPECT_EQ(lidReleaseFromRaw(""), std::nullopt);

  for (auto s : {LidHelperStatus::enabled, LidHelperStatus::requiresApproval, LidHelperStatus::notRegistered,
                 LidHelperStatus::notFound}) {
    EXPECT_EQ(lidHelperStatusFromRaw(raw(s)), s);
  }
  EXPECT_EQ(lidHelperStatusFromRaw("requires_approval"), std::nullopt);
  EXPECT_EQ(lidThermalFromRaw(0), LidThermal::nominal);
  EXPECT_EQ(lidThermalFromRaw(3), LidThermal::critical);
  EXPECT_EQ(lidThermalFromRaw(4), std::nullopt);
  EXPECT_EQ(lidThermalFromRaw(-1), std::nullopt);

  LidAwakeState state{true, LidHelperStatus::requiresApproval, false, std::nullopt};
  auto o = state.json();
  EXPECT_EQ(o.size(), 4u);
  EXPECT_EQ(o.at("type"), "lid_awake_state");
  EXPECT_EQ(o.at("helper"), "requiresApproval");
  EXPECT_EQ(o.at("on"), true);
  EXPECT_EQ(o.at("active"), false);
  state.reason = "hot";
  EXPECT_EQ(state.json().at("reason"), "hot");

  EXPECT_EQ(LidAwake::clientRequirement,
            std::string("anchor apple generic and identifier \"com.qorm.vorn.host\" and certificate leaf[subject.OU] = \"") +
                std::string(LidAwake::signingTeam) + "\"");
  EXPECT_EQ(LidAwake::signingTeam.size(), 10u);
}

TEST(LidAwake, HelperWireLines) {
  namespace W = AwakeHelperWire;
  EXPECT_EQ(W::callLine(AwakeCall::hold), "{\"op\":\"hold\"}\n");
  EXPECT_EQ(W::callLine(AwakeCall::release), "{\"op\":\"release\"}\n");
  EXPECT_EQ(W::holdReplyLine({true, std::nullopt}), "{\"held\":true}\n");
  EXPECT_EQ(W::holdReplyLine({true, std::string("hot")}), "{\"held\":true}\n");
  EXPECT_EQ(W::holdReplyLine({false, std::string("battery_low")}), "{\"held\":false,\"reason\":\"battery_low\"}\n");
  EXPECT_EQ(W::releaseReplyLine(), "{}\n");

  struct CallRow {
    std::string line;
    std::optional<AwakeCall> want;
  };
  const CallRow calls[] = {
      {"{\"op\":\"hold\"}\n", AwakeCall::hold},
      {"{\"op\":\"release\"}", AwakeCall::release},
      {"{\"op\":\"release\",\"extra\":1}\n", AwakeCall::release},
      {"{\"op\":\"Hold\"}\n", std::nullopt},
      {"{\"op\":1}\n", std::nullopt},
      {"[\"hold\"]\n", std::nullopt},
      {"{\"op\":\"hold\"}{}\n", std::nullopt},
      {"", std::nullopt},
      {"{\"op\":\"hold\",\"pad\":\"" + std::string(W::maxLine, 'x') + "\"}\n", std::nullopt},
  };
  for (const auto& r : calls) EXPECT_EQ(W::readCall(r.line), r.want) << r.line.substr(0, 60);

  using A = LidAwakeService::Answer;
  struct ReplyRow {
    const char* line;
    std::optional<A> want;
  };
  const ReplyRow replies[] = {
      {"{\"held\":true}\n", A{true, std::nullopt}},
      {"{\"held\":true,\"reason\":\"hot\"}", A{true, std::nullopt}},
      {"{\"held\":false,\"reason\":\"refused\"}\n", A{false, std::string("refused")}},
      {"{\"held\":false}\n", A{false, std::string()}},
      {"{\"held\":\"true\"}\n", std::nullopt},
      {"{}\n", std::nullopt},
      {"held\n", std::nullopt},
  };
  for (const auto& r : replies) EXPECT_EQ(W::readHoldReply(r.line), r.want) << r.line;
  EXPECT_TRUE(W::readReleaseReply("{}\n"));
  EXPECT_FALSE(W::readReleaseReply("nope\n"));

  EXPECT_EQ(W::markerPath("/"), std::filesystem::path("/Library/Application Support/Wendrel/lid-awake.json"));
  EXPECT_EQ(W::socketPath("/tmp/r"), std::filesystem::path("/tmp/r/var/run/com.qorm.vorn.host.awake.sock"));

  const AwakeHelperSettings settings{501, "/Applications/Vorn.app/Contents/MacOS/CorvaneApp"};
  EXPECT_EQ(AwakeHelperSettings::from(settings.json()), settings);
  for (const char* bad : {R"({"uid":-1,"host":"/a"})", R"({"uid":5,"host":"a"})", R"({"uid":5})",
                          R"({"uid":"5","host":"/a"})", R"({"uid":5,"host":""})", "[]"}) {
    EXPECT_EQ(AwakeHelperSettings::from(boost::json::parse(bad)), std::nullopt) << bad;
  }
}
