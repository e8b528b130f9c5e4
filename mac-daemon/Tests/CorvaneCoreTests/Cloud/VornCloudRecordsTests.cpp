// The account record read strictly and its tunnel relays, the push notice
// words, the live-activity push body, and the worker's environment.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "CorvaneCore/Agent/IslandPush.h"
#include "CorvaneCore/Cloud/PushContent.h"
#include "CorvaneCore/Cloud/VornCloud.h"
#include "CorvaneCore/Cloud/VornCloudAccount.h"
#include "CorvaneCore/Cloud/VornCloudRecords.h"
#include "CorvaneCore/Net/OutsideServices.h"

namespace corvane {
namespace {

std::optional<VornCloudAccount> accountFrom(const std::string& extra) {
  std::string text = R"({"account":{"id":"a"},"token":{"id":"t","label":"Mac"})" + extra + "}";
  return VornCloudAccount::from(boost::json::parse(text));
}

TEST(VornCloudAccountReading, RequiredPartsAndOptionalFieldsByTheStrictRules) {
  struct Case {
    std::string name;
    std::string json;
    bool reads;
  };
  const std::vector<Case> cases{
      {"minimal", R"({"account":{"id":"a"},"token":{"id":"t","label":"Mac"}})", true},
      {"no token", R"({"account":{"id":"a"}})", false},
      {"token without label", R"({"account":{"id":"a"},"token":{"id":"t"}})", false},
      {"account id not text", R"({"account":{"id":5},"token":{"id":"t","label":"Mac"}})", false},
      {"relays null", R"({"account":{"id":"a"},"token":{"id":"t","label":"Mac"},"relays":null})", true},
      {"relays a text", R"({"account":{"id":"a"},"token":{"id":"t","label":"Mac"},"relays":"x"})", false},
      {"relay entry without token", R"({"account":{"id":"a"},"token":{"id":"t","label":"Mac"},"relays":[{"url":"https://r"}]})", false},
      {"model a number", R"({"account":{"id":"a"},"token":{"id":"t","label":"Mac"},"model":1})", false},
      {"disabled devices mixed", R"({"account":{"id":"a"},"token":{"id":"t","label":"Mac"},"disabledDevices":["a",1]})", false},
      {"native apps not flags", R"({"account":{"id":"a","nativeApps":{"mail":"yes"}},"token":{"id":"t","label":"Mac"}})", false},
      {"not an object", R"([1])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VornCloudAccount::from(boost::json::parse(c.json)).has_value(), c.reads);
  }
  auto minimal = accountFrom("");
  ASSERT_TRUE(minimal);
  EXPECT_FALSE(minimal->model || minimal->relay || minimal->relays || minimal->disabledDevices);
  EXPECT_TRUE(minimal->tunnelRelays().empty());

  auto full = accountFrom(R"(,"model":"m","modelProvider":"p","disabledDevices":["d"],)"
                      R"("relays":[{"url":"https://r","token":"k","region":"eu"}])");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->model, "m");
  EXPECT_EQ(full->disabledDevices, std::vector<std::string>{"d"});
  // Keys the record does not name change nothing.
  EXPECT_EQ(accountFrom(R"(,"unknown":{"deep":[1]})"), minimal);
}

TEST(VornCloudAccountReading, TunnelRelaysPreferUsableRelaysThenTheSingleRelay) {
  struct Case {
    std::string name;
    std::string extra;
    std::vector<TunnelRelay> relays;
  };
  const std::vector<Case> cases{
      {"none", "", {}},
      {"empty list, no relay", R"(,"relays":[])", {}},
      {"unusable list falls back to relay",
       R"(,"relays":[{"url":"http://plain","token":"k"},{"url":"https://r","token":""}],"relay":{"url":"http://single","token":""})",
       {{"http://single", "", "", ""}}},
      {"the same url once, first token",
       R"(,"relays":[{"url":"https://r","token":"one","name":"A"},{"url":"https://r","token":"two"}])",
       {{"https://r", "one", "", "A"}}},
      {"usable list wins over relay",
       R"(,"relays":[{"url":"https://r","token":"k"}],"relay":{"url":"https://other","token":"x"})",
       {{"https://r", "k", "", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = accountFrom(c.extra);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->tunnelRelays(), c.relays);
  }
}

TEST(VornCloudRecordsReading, SmallAnswersNeedEveryRequiredKey) {
  auto v = [](const char* s) { return boost::json::parse(s); };
  EXPECT_TRUE(VornCloudPushReply::from(v(R"({"devices":1,"sent":1,"unregistered":0,"failed":0})")));
  EXPECT_FALSE(VornCloudPushReply::from(v(R"({"devices":1,"sent":1,"unregistered":0})")));
  EXPECT_FALSE(VornCloudPushReply::from(v(R"({"devices":1.5,"sent":1,"unregistered":0,"failed":0})")));
  EXPECT_EQ(VornCloudDevicesReply::from(v(R"({"reported":3,"disabledDevices":["x"],"sessionsRecorded":null})")),
            (VornCloudDevicesReply{3, {"x"}, std::nullopt}));
  EXPECT_FALSE(VornCloudDevicesReply::from(v(R"({"reported":3})")));
  EXPECT_FALSE(VornCloudOK::from(v(R"({"ok":"yes"})")));
  EXPECT_FALSE(VornCloudModels::from(v(R"({"data":[{"id":"m"}]})")));
  EXPECT_TRUE(VornCloudUsage::from(
      v(R"({"days":1,"totals":{"requests":1,"inputTokens":2,"outputTokens":3,"cacheReadTokens":4,"cacheWriteTokens":5}})")));
  EXPECT_FALSE(VornCloudUsage::from(v(R"({"days":1,"totals":{"requests":1}})")));
}

TEST(PushContentAlert, EachKindHasItsWords) {
  using K = AgentEventKind;
  using A = PushContent::Alert;
  struct Case {
    K kind;
    std::optional<std::string> text;
    std::optional<A> alert;
  };
  const std::vector<Case> cases{
      {K::reply, "  Done.\n", A{"Rodazi", "Done."}},
      {K::reply, " \n ", std::nullopt},
      {K::reply, std::nullopt, std::nullopt},
      {K::image, std::nullopt, A{"Rodazi sent a picture", ""}},
      {K::question, "Which one?", A{"Rodazi is asking", "Which one?"}},
      {K::question, "", std::nullopt},
      {K::error, std::nullopt, A{"Rodazi hit a problem", "Open the chat for details."}},
      {K::error, " disk full ", A{"Rodazi hit a problem", "disk full"}},
      {K::takenOver, "ignored", A{"You took over the Mac", "Rodazi stopped; hand the Mac back when you are done."}},
      {K::done, "finished", std::nullopt},
      {K::step, "x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(AgentEventKinds::rawValue(c.kind)));
    EXPECT_EQ(PushContent::alert(c.kind, c.text), c.alert);
  }
}

TEST(IslandPushWire, OptionalKeysOnlyWhenSet) {
  IslandPush p;
  p.event = IslandPush::Event::update;
  p.ref = "r";
  p.state = IslandState{IslandPhase::asking, "s", "m", HostClock::WallTime(std::chrono::milliseconds(1700000000999))};
  EXPECT_EQ(boost::json::value(p.wire()),
            boost::json::parse(R"({"event":"update","ref":"r","state":{"phase":"asking","status":"s","message":"m","since":1700000000}})"));
  p.mac = "Studio";
  p.quiet = true;
  p.attributes = std::map<std::string, std::string>{{"k", "v"}};
  p.alert = IslandAlert{"T", "B"};
  p.dismissAfterSeconds = 300;
  auto full = p.wire();
  EXPECT_EQ(full.at("mac"), "Studio");
  EXPECT_EQ(full.at("quiet"), true);
  EXPECT_EQ(full.at("attributes"), boost::json::parse(R"({"k":"v"})"));
  EXPECT_EQ(full.at("alert"), boost::json::parse(R"({"title":"T","body":"B"})"));
  EXPECT_EQ(full.at("dismissAfterSeconds"), 300);
}

TEST(VornCloudEnvironment, TheTokenAloneJoinsTheWorkerAndHostVariablesStayOut) {
  EXPECT_TRUE(VornCloud::launchEnvironment(std::nullopt).empty());
  EXPECT_TRUE(VornCloud::launchEnvironment("").empty());
  EXPECT_EQ(VornCloud::launchEnvironment("tok"), (std::map<std::string, std::string>{{"VORN_CLOUD_TOKEN", "tok"}}));
  std::map<std::string, std::string> base{
      {"PATH", "/bin"}, {"CORVANE_HEADLESS", "1"}, {"CORVANE_SECRET", "x"}, {"VORN_CLOUD_TOKEN", "stale"}};
  EXPECT_EQ(VornCloud::workerEnvironment(base, "tok"),
            (std::map<std::string, std::string>{{"PATH", "/bin"}, {"VORN_CLOUD_TOKEN", "tok"}}));
  EXPECT_EQ(VornCloud::workerEnvironment(base, std::nullopt), (std::map<std::string, std::string>{{"PATH", "/bin"}}));
}

TEST(OutsideServicesSettings, DefaultsAreUnreachableAndOnlyHttpsOverrides) {
  OutsideServices defaults;
  for (const auto& address : {defaults.cloud, defaults.judge, defaults.registry, defaults.audit, defaults.skillsIndex}) {
    EXPECT_TRUE(isHttpsURL(address)) << address;
    EXPECT_NE(address.find(".invalid"), std::string::npos) << address;
  }
  auto info = boost::json::parse(R"({"VornCloudURL":"https://cloud.example","VornJudgeURL":"http://judge.example",
      "VornRegistryURL":"https://","VornAuditURL":5,"VornRegistryName":"  Hub  "})").as_object();
  auto set = defaults.overriddenBy(info);
  EXPECT_EQ(set.cloud, "https://cloud.example");
  EXPECT_EQ(set.judge, defaults.judge);
  EXPECT_EQ(set.registry, defaults.registry);
  EXPECT_EQ(set.audit, defaults.audit);
  EXPECT_EQ(set.registryName, "Hub");

  OutsideServices::install(set);
  EXPECT_EQ(VornCloud::defaultURL(), "https://cloud.example");
  OutsideServices::install(OutsideServices{});
  EXPECT_EQ(VornCloud::defaultURL(), defaults.cloud);
}

}  // namespace
}  // namespace corvane
