// The engine's side of the coding sessions: the account's switch, persons only, turn-end
// notices to the owner's devices or pushed, bells and restarts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../Sessions/SessionFixture.h"
#include "CorvaneEngine/Desk/NativeAppSwitches.h"
#include "CorvaneEngine/Engine/EngineRidirir.h"
#include "CorvaneEngine/Ridirir/RidirirService.h"
#include "RidirirFakes.h"

namespace corvane::test::engine_ridirir_test {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr ViewerId phone = 1, ipad = 2, her = 3;

class EngineRidirirTest : public SessionTest {
 protected:
  std::shared_ptr<ridirir_test::ScriptedRidirirRunner> runner = std::make_shared<ridirir_test::ScriptedRidirirRunner>();
  std::shared_ptr<ridirir_test::ScriptedRidirirInstaller> installer =
      std::make_shared<ridirir_test::ScriptedRidirirInstaller>();
  fs::path bells = fs::temp_directory_path() / ("engine-ridirir-bells-" + std::to_string(::getpid()) + ".json");
  std::vector<std::pair<std::string, std::string>> pushed;

  void SetUp() override {
    Engine::Collaborators c;
    c.server = channel;
    c.sleepAssertions = assertions;
    c.ridirir.ridirirRunner = runner;
    c.ridirir.ridirirInstaller = installer;
    engine = Engine::make(ctx, testConfig(), std::move(c));
    engine->callbacks().onLog = [this](const std::string& l) { lines.push_back(l); };
    engine->callbacks().onUnattendedRidirirNotice = [this](const std::string& title, const std::string& text) {
      pushed.emplace_back(title, text);
    };
    coding().setBellsFile(bells);
    installer->installed = true;
    std::ofstream(bells) << R"(["s1"])";
  }
  void TearDown() override { fs::remove(bells); }

  EngineRidirir& coding() { return *engine->component<EngineRidirir>(); }
  void allow(bool on) {
    engine->component<NativeAppSwitches>()->setNativeApps(on ? NativeAppAccess::everything()
                                                            : NativeAppAccess::signup());
    driver->poll();
  }
  void ask(ViewerId from, std::optional<std::string> id, const char* request) {
    auto decoded = RidirirRequest::decode(boost::json::parse(request).as_object());
    ASSERT_TRUE(decoded);
    say(from, ClientMessage{client::Ridirir{std::move(id), std::move(*decoded)}});
    driver->poll();
  }
};

TEST_F(EngineRidirirTest, SwitchedOffTheRequestIsRefusedAndOnlyAnIdIsAnswered) {
  connect(phone, "iPhone");
  ask(phone, "ridirir-1", R"({"action":"list"})");
  ask(phone, std::nullopt, R"({"action":"close"})");
  EXPECT_EQ(loggedCount(std::string(EngineRidirir::offLog)), 2u);
  EXPECT_THAT(of(phone, "ridirir"), ElementsAre(boost::json::parse(
                                        R"({"type":"ridirir","id":"ridirir-1","ok":false,"error":"Ridirir is turned off for this account."})")));
  EXPECT_THAT(runner->commands, IsEmpty());
}

TEST_F(EngineRidirirTest, SwitchedOnPersonsAreServedAndTheAssistantIsNot) {
  connect(phone, "iPhone");
  connectAgent(her);
  allow(true);
  runner->calls.clear();
  runner->commands.clear();
  ask(her, "ridirir-1", R"({"action":"list"})");
  EXPECT_THAT(of(her, "ridirir"), IsEmpty());
  ask(phone, "ridirir-2", R"({"action":"list","limit":2})");
  ASSERT_EQ(runner->commands.size(), 1u);
  EXPECT_EQ(runner->commands[0].limit, 2);
  ASSERT_EQ(of(phone, "ridirir").size(), 1u);
  EXPECT_EQ(of(phone, "ridirir")[0].at("ok"), true);
}

TEST_F(EngineRidirirTest, NoticesGoToTheOwnersDevicesElseTheyArePushed) {
  connectAgent(her);
  const auto notice = [&](const char* fields) {
    runner->listener(RidirirPayload::of("notice", boost::json::parse(fields).as_object()));
  };
  notice(R"({"session":"s1"})");
  notice(R"({"session":"s1","title":"Build","text":"Tests pass."})");
  EXPECT_THAT(pushed, ElementsAre(std::pair<std::string, std::string>{"Claude", ""},
                                  std::pair<std::string, std::string>{"Build", "Tests pass."}));
  EXPECT_THAT(of(her, "ridirir_event"), IsEmpty());
  // A device that hides the assistant still hears them.
  connect(phone, "iPhone", std::nullopt, "phone-1");
  engine->setRodaziHiddenDevices({"phone-1"});
  notice(R"({"session":"s1","title":"Build"})");
  EXPECT_EQ(pushed.size(), 2u);
  EXPECT_THAT(of(phone, "ridirir_event"),
              ElementsAre(boost::json::parse(R"({"type":"ridirir_event","kind":"notice","session":"s1","title":"Build"})")));
  EXPECT_THAT(of(her, "ridirir_event"), IsEmpty());
}

TEST_F(EngineRidirirTest, BellsWakeTheWorkerOnlyWhileTheFeatureIsOn) {
  engine->wakeRidirirBells();
  engine->restartRidirir();
  driver->runUntilIdle();
  EXPECT_THAT(runner->calls, ElementsAre("shutdown"));  // off: the restart's shutdown, no wake
  runner->calls.clear();
  allow(true);  // switched on: the bells ring
  driver->runUntilIdle();
  EXPECT_THAT(runner->calls, ElementsAre("list"));
  EXPECT_EQ(runner->commands.back(), (RidirirCommand{"list", std::nullopt, std::nullopt, 1, {}, std::nullopt}));
  runner->calls.clear();
  engine->restartRidirir();
  driver->runUntilIdle();
  EXPECT_THAT(runner->calls, ElementsAre("shutdown", "list"));
  runner->calls.clear();
  allow(false);  // switched off: the worker is stopped
  EXPECT_THAT(runner->calls, ElementsAre("shutdown"));
  EXPECT_TRUE(logged("Ridirir · 1 sino(s) ligado(s) · acordando o daemon"));
}

}  // namespace corvane::test::engine_ridirir_test
