// The assistant setup state: how each connection's copy is built, how the
// application's reports update it, and who is told.
#include "CorvaneEngine/Sessions/SetupState.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "../Engine/EngineFixture.h"
#include "LinkChannel.h"

namespace corvane::test {
namespace {

using Rodazi = RodaziSetupState::Rodazi;

class SetupStateTest : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  std::shared_ptr<LinkChannel> channel = std::make_shared<LinkChannel>();
  EngineCore core{ctx, testConfig(), HostTrials{}, channel};
  bool agentAttached = false;
  std::set<ViewerId> hiddenFor;
  std::vector<std::string> lines;
  std::unique_ptr<SetupState> setup;

  void SetUp() override {
    core.callbacks.onLog = [this](const std::string& l) { lines.push_back(l); };
    SetupState::Services s;
    s.cloud = "https://nuvem.example/";
    s.hostName = "Estúdio";
    s.hasAgent = [this] { return agentAttached; };
    s.rodaziHidden = [this](ViewerId id) { return hiddenFor.count(id) > 0; };
    setup = std::make_unique<SetupState>(core, std::move(s));
  }

  // The "rodazi_setup" objects each connection received, in order.
  std::vector<std::pair<ViewerId, boost::json::object>> received() const {
    std::vector<std::pair<ViewerId, boost::json::object>> out;
    for (const auto& s : channel->sent()) {
      auto o = boost::json::parse(s.json).as_object();
      if (o.at("type").as_string() == "rodazi_setup") out.emplace_back(s.to, std::move(o));
    }
    return out;
  }
};

TEST_F(SetupStateTest, TheWireFormLeavesOutAbsentStageAndOrb) {
  auto o = setup->setupState(false).json();
  std::vector<std::string> keys;
  for (const auto& kv : o) keys.emplace_back(kv.key());
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"account", "away", "cloud", "mac", "rodazi", "type"}));
  EXPECT_EQ(o.at("mac").as_string(), "Estúdio");
  EXPECT_EQ(o.at("cloud").as_string(), "https://nuvem.example/");
  EXPECT_EQ(o.at("rodazi").as_string(), "missing");
  EXPECT_EQ(RodaziSetupState::rodaziFrom("Ready"), std::nullopt);
  EXPECT_EQ(RodaziSetupState::rodaziFrom("ready"), Rodazi::ready);
}

TEST_F(SetupStateTest, AnAttachedAssistantReadsAsReadyUnlessAnInstallRuns) {
  struct Case {
    Rodazi stored;
    bool attached;
    Rodazi seen;
  };
  for (auto c : {Case{Rodazi::missing, false, Rodazi::missing}, Case{Rodazi::missing, true, Rodazi::ready},
                 Case{Rodazi::installing, true, Rodazi::installing}, Case{Rodazi::ready, false, Rodazi::ready}}) {
    setup->setSetup(std::nullopt, c.stored, std::nullopt, std::nullopt);
    agentAttached = c.attached;
    EXPECT_EQ(setup->setupState(false).rodazi, c.seen)
        << RodaziSetupState::text(c.stored) << (c.attached ? " with" : " without") << " the assistant";
  }
}

TEST_F(SetupStateTest, TheStageFollowsInstallReportsButNotReachReports) {
  setup->setSetup(std::nullopt, Rodazi::installing, std::string("baixando"), std::nullopt);
  EXPECT_EQ(setup->stored().stage, std::optional<std::string>("baixando"));
  setup->setSetup(std::nullopt, std::nullopt, std::nullopt, true);  // only away
  EXPECT_EQ(setup->stored().stage, std::optional<std::string>("baixando"));
  EXPECT_TRUE(setup->stored().away);
  setup->setSetup(true, std::nullopt, std::nullopt, std::nullopt);  // only the account
  EXPECT_EQ(setup->stored().stage, std::nullopt);
  EXPECT_EQ(setup->stored().rodazi, Rodazi::installing);
  EXPECT_TRUE(setup->stored().away);
}

TEST_F(SetupStateTest, EveryChangeGoesToPersonsAndTheCompanionButNeverToTheAssistant) {
  channel->rec.authenticate(1);
  channel->rec.authenticate(2);  // the assistant's link
  channel->rec.makeLocal(3);
  core.withViewer(2, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });
  hiddenFor = {1};
  setup->setRodaziMacOrb(true);
  auto got = received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, 1u);
  EXPECT_FALSE(got[0].second.contains("macOrb"));  // hidden on this device
  EXPECT_EQ(got[1].first, 3u);
  EXPECT_EQ(got[1].second.at("macOrb").as_bool(), true);

  // The same orb value again sends nothing.
  setup->setRodaziMacOrb(true);
  EXPECT_EQ(received().size(), 2u);
}

// Devices bind the owner's voiceprint to the account id the Mac names, and ask
// the owner's consent for the provider of the assistant's model: both go out
// with each change, to devices that hide the assistant too, an equal account
// changes nothing and an empty text is none.
TEST_F(SetupStateTest, TheOwnersAccountAndModelProviderReachDevicesWithEachChange) {
  channel->rec.authenticate(1);
  EXPECT_FALSE(setup->setupState(false).json().contains("accountId"));
  EXPECT_FALSE(setup->setupState(false).json().contains("modelProvider"));
  setup->setOwnerAccount({std::string("acct-7"), std::string("anthropic")});
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0].second.at("accountId").as_string(), "acct-7");
  EXPECT_EQ(received()[0].second.at("modelProvider").as_string(), "anthropic");
  EXPECT_EQ(setup->setupState(true).accountId, std::optional<std::string>("acct-7"));
  EXPECT_EQ(setup->setupState(true).modelProvider, std::optional<std::string>("anthropic"));

  setup->setOwnerAccount({std::string("acct-7"), std::string("anthropic")});
  EXPECT_EQ(received().size(), 1u);
  // The account names another provider, then none.
  setup->setOwnerAccount({std::string("acct-7"), std::string("kimi")});
  ASSERT_EQ(received().size(), 2u);
  EXPECT_EQ(received()[1].second.at("modelProvider").as_string(), "kimi");
  setup->setOwnerAccount({std::string("acct-7"), std::string()});
  ASSERT_EQ(received().size(), 3u);
  EXPECT_EQ(received()[2].second.at("accountId").as_string(), "acct-7");
  EXPECT_FALSE(received()[2].second.contains("modelProvider"));

  setup->setOwnerAccount({std::string(), std::nullopt});
  ASSERT_EQ(received().size(), 4u);
  EXPECT_FALSE(received()[3].second.contains("accountId"));
  setup->setOwnerAccount({});
  EXPECT_EQ(received().size(), 4u);
}

TEST_F(SetupStateTest, AnArrivingAccountSendsTheAccountlessDevicesBackOnce) {
  channel->rec.makeAccountless(4);
  channel->rec.makeAccountless(5);
  setup->setSetup(true, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(channel->calls(), (std::vector<std::string>{"disconnect 4", "disconnect 5"}));
  EXPECT_EQ(lines, std::vector<std::string>{"conta Wendrel chegou · 2 aparelho(s) reconectam com acesso"});
  EXPECT_TRUE(setup->hasAccount());

  setup->setSetup(true, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(channel->calls().size(), 2u);
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
TEST(RodaziMacOrbReport, RunningOnlyWhereSupported) {
  EXPECT_EQ(RodaziMacOrbReport::state(false, true), std::nullopt);
  EXPECT_EQ(RodaziMacOrbReport::state(true, false), false);
  EXPECT_EQ(RodaziMacOrbReport::state(true, true), true);
}
}  // namespace corvane::test
