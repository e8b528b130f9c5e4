// The tunnel's relay choice, the rescue agent's registration and the
// lid-closed awake controller, each over stand-ins of the service manager and
// the awake helper.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <deque>
#include <map>

#include "CorvaneApp/IrohSwitch.h"
#include "CorvaneApp/LidAwakeController.h"
#include "CorvaneApp/RescueAgent.h"
#include "CorvaneCore/Pairing/Rescue.h"
#include "TempHome.h"
#include "platform/LaunchAgents.h"
#include "platform/UserDefaults.h"

using namespace corvane;
using platform::ServiceStatus;
using namespace std::chrono_literals;

namespace {

// The service manager as the tests set it.
struct FakeAgents final : platform::LaunchAgents {
  std::map<std::string, ServiceStatus> statuses;
  std::map<std::string, ServiceStatus> afterRegister;  // default: enabled
  std::optional<std::string> registerFailure;
  bool kickstartWorks = true;
  std::vector<std::string> calls;

  ServiceStatus status(std::string_view label) override {
    auto found = statuses.find(std::string(label));
    return found == statuses.end() ? ServiceStatus::notRegistered : found->second;
  }
  std::optional<std::string> registerJob(std::string_view label) override {
    calls.push_back("register " + std::string(label));
    auto next = afterRegister.find(std::string(label));
    statuses[std::string(label)] = next == afterRegister.end() ? ServiceStatus::enabled : next->second;
    return registerFailure;
  }
  std::optional<std::string> unregisterJob(std::string_view label) override {
    calls.push_back("unregister " + std::string(label));
    statuses[std::string(label)] = ServiceStatus::notRegistered;
    return std::nullopt;
  }
  std::string print(std::string_view) override { return {}; }
  bool kickstart(std::string_view label) override {
    calls.push_back("kickstart " + std::string(label));
    return kickstartWorks;
  }
};

TEST(IrohSwitchTest, ChoosesTheRelays) {
  const std::vector<TunnelRelay> account{{"https://r1.test/", "t1", "eu", "one"}, {"https://r2.test/", "", "us", "two"}};
  auto encoded = [](const std::vector<TunnelRelay>& relays) {
    std::string text = "[";
    for (size_t i = 0; i < relays.size(); ++i) text += (i ? "," : "") + boost::json::serialize(relays[i].json());
    text += "]";
    return StoredValue::Bytes(text.begin(), text.end());
  };
  const struct {
    const char* what;
    StoredDictionary stored;
    bool hasAccount;
    std::optional<std::vector<std::string>> relays;
    std::map<std::string, std::string> tokens;
  } cases[] = {
      {"pinned, with blanks and empty pieces", {{"vorn.iroh.relays", StoredValue(" https://a.test/ ,, \thttps://b.test/,")}},
       false, std::vector<std::string>{"https://a.test/", "https://b.test/"}, {}},
      {"no pinned relays, no account", {}, false, std::nullopt, {}},
      {"an account whose relays all lack a token",
       {{"vorn.iroh.vornRelays", StoredValue(encoded({{"https://r2.test/", "", "", ""}}))}}, true, std::nullopt, {}},
      {"an account's usable relays", {{"vorn.iroh.vornRelays", StoredValue(encoded(account))}}, true,
       std::vector<std::string>{"https://r1.test/"}, {{"https://r1.test/", "t1"}}},
      {"a token alone", {{"vorn.iroh.relayToken", StoredValue("tok")}}, true,
       std::vector<std::string>{std::string(IrohSwitch::defaultRelay)}, {{std::string(IrohSwitch::defaultRelay), "tok"}}},
  };
  for (const auto& c : cases) {
    auto defaults = platform::makeMemoryDefaults(c.stored);
    auto setting = IrohSwitch::relay(*defaults, c.hasAccount);
    ASSERT_EQ(setting.has_value(), c.relays.has_value()) << c.what;
    if (!setting) continue;
    EXPECT_EQ(setting->relays, *c.relays) << c.what;
    EXPECT_EQ(setting->tokens, c.tokens) << c.what;
  }
  auto tokenOnly = platform::makeMemoryDefaults({{"vorn.iroh.relayToken", StoredValue("tok")}});
  EXPECT_EQ(IrohSwitch::vornRelays(*tokenOnly),
            (std::vector<TunnelRelay>{{std::string(IrohSwitch::defaultRelay), "tok", "", ""}}));
}

TEST(IrohSwitchTest, AdoptsTheAccountsRelays) {
  auto defaults = platform::makeMemoryDefaults();
  const std::vector<TunnelRelay> relays{{"https://r1.test/", "t1", "eu", "one"}, {"https://r2.test/", "t2", "us", "two"}};
  EXPECT_FALSE(IrohSwitch::adopt(*defaults, {}));
  EXPECT_FALSE(IrohSwitch::adopt(*defaults, {{"https://x.test/", "", "", ""}}));
  EXPECT_FALSE(defaults->data(IrohSwitch::vornRelaysKey));
  EXPECT_TRUE(IrohSwitch::adopt(*defaults, relays));
  EXPECT_EQ(IrohSwitch::vornRelays(*defaults), relays);
  EXPECT_EQ(defaults->text(IrohSwitch::vornRelayKey), "https://r1.test/");
  EXPECT_EQ(defaults->text(IrohSwitch::relayTokenKey), "t1");
  EXPECT_FALSE(IrohSwitch::adopt(*defaults, relays));  // the same list again
  auto moved = relays;
  moved[0].region = "ap";
  EXPECT_FALSE(IrohSwitch::adopt(*defaults, moved));  // a new region: kept, routing unchanged
  EXPECT_EQ(IrohSwitch::vornRelays(*defaults), moved);
  EXPECT_FALSE(IrohSwitch::adopt(*defaults, {}));  // an empty list keeps the old one
  EXPECT_EQ(IrohSwitch::vornRelays(*defaults), moved);
  moved[1].token = "t3";
  EXPECT_TRUE(IrohSwitch::adopt(*defaults, moved));
}

struct RescueAgentTest : ::testing::Test {
  FakeAgents agents;
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  std::vector<std::string> lines;
  RescueAgent::Context context(std::string build = "7") {
    return {agents, *defaults, std::move(build), [this](const std::string& l) { lines.push_back(l); }};
  }
};

TEST_F(RescueAgentTest, StaysOutWhileTheLoginAgentIsOff) {
  EXPECT_FALSE(RescueAgent::ensure(context()));
  EXPECT_EQ(lines, std::vector<std::string>{"socorro: item de login desligado · o socorro fica fora"});
  EXPECT_TRUE(agents.calls.empty());
}

TEST_F(RescueAgentTest, RegistersThenKickstartsOncePerBuild) {
  agents.statuses[OwnApps::hostAgentLabel] = ServiceStatus::enabled;
  EXPECT_TRUE(RescueAgent::ensure(context("7")));
  EXPECT_EQ(lines.back(), "socorro: agente registrado · ligado");
  EXPECT_EQ(defaults->text(RescueAgent::versionKey), "7");
  EXPECT_TRUE(RescueAgent::ensure(context("7")));
  EXPECT_EQ(agents.calls, std::vector<std::string>{"register " + std::string(Rescue::agentLabel)});
  EXPECT_TRUE(RescueAgent::ensure(context("8")));
  EXPECT_EQ(lines.back(), "socorro: host novo (8) · socorro reiniciado com ele");
  EXPECT_TRUE(RescueAgent::ensure(context("8")));
  EXPECT_EQ(std::count(agents.calls.begin(), agents.calls.end(), "kickstart " + std::string(Rescue::agentLabel)), 1);
  agents.kickstartWorks = false;
  defaults->remove(RescueAgent::versionKey);  // no version stored: a new build
  RescueAgent::ensure(context("8"));
  EXPECT_EQ(lines.back(), "socorro: host novo (8) · o reinício do socorro falhou");
}

TEST_F(RescueAgentTest, ARefusedOrPendingRegistration) {
  agents.statuses[OwnApps::hostAgentLabel] = ServiceStatus::enabled;
  agents.afterRegister[std::string(Rescue::agentLabel)] = ServiceStatus::notRegistered;
  agents.registerFailure = "Operation not permitted";
  EXPECT_FALSE(RescueAgent::ensure(context()));
  EXPECT_EQ(lines.back(), "socorro: o registro do agente falhou · Operation not permitted");
  EXPECT_FALSE(defaults->text(RescueAgent::versionKey));
  agents.registerFailure.reset();
  agents.afterRegister[std::string(Rescue::agentLabel)] = ServiceStatus::requiresApproval;
  EXPECT_FALSE(RescueAgent::ensure(context()));
  EXPECT_EQ(lines.back(), "socorro: agente registrado · status 2");

  EXPECT_EQ(RescueAgent::retire(agents, *defaults), std::nullopt);
  EXPECT_FALSE(defaults->text(RescueAgent::versionKey));
  const auto before = agents.calls.size();
  EXPECT_EQ(RescueAgent::retire(agents, *defaults), std::nullopt);  // never registered now: nothing
  EXPECT_EQ(agents.calls.size(), before);
}

// The awake helper as the tests set it: answers each call at once or fails.
struct FakeHelper final : AwakeHelperLink {
  std::deque<HoldResult> answers;
  std::vector<std::string>* calls = nullptr;
  void hold(std::function<void(HoldResult)> done) override {
    calls->push_back("hold");
    auto answer = answers.empty() ? HoldResult(HoldReply{true, std::nullopt}) : answers.front();
    if (!answers.empty()) answers.pop_front();
    done(answer);
  }
  void release(std::function<void(std::optional<std::string>)> done) override {
    calls->push_back("release");
    done(std::nullopt);
  }
  void invalidate() override { calls->push_back("invalidate"); }
};

struct LidAwakeTest : VirtualTimeHome {
  std::shared_ptr<FakeAgents> agents = std::make_shared<FakeAgents>();
  std::vector<std::string> calls, lines;
  std::vector<LidAwakeState> reports;
  int connections = 0;
  int approvalsOpened = 0;
  std::deque<AwakeHelperLink::HoldResult> nextAnswers;
  std::shared_ptr<LidAwakeController> controller;

  void SetUp() override {
    VirtualTimeHome::SetUp();
    controller = LidAwakeController::make({ctx.get_executor(), agents, [this] {
                                             ++connections;
                                             auto link = std::make_shared<FakeHelper>();
                                             link->calls = &calls;
                                             link->answers = std::move(nextAnswers);
                                             return link;
                                           },
                                           [this] { ++approvalsOpened; }});
    controller->log = [this](const std::string& l) { lines.push_back(l); };
    controller->onStatus = [this](LidHelperStatus h, bool active, std::optional<std::string> reason) {
      reports.push_back({false, h, active, reason});
    };
  }
  void TearDown() override {
    controller.reset();
    VirtualTimeHome::TearDown();
  }
  long holds() const { return std::count(calls.begin(), calls.end(), "hold"); }
};

TEST_F(LidAwakeTest, ApprovalThenRenewalUntilNoLongerWanted) {
  agents->afterRegister[std::string(LidAwakeController::label)] = ServiceStatus::requiresApproval;
  agents->registerFailure = "Operation not permitted";
  controller->setWanted(true);
  controller->optionChanged(true);
  driver->poll();
  EXPECT_EQ(lines.back(), "tampa fechada: ajudante aguardando aprovação em Ajustes do Sistema");
  EXPECT_EQ(reports.back().helper, LidHelperStatus::requiresApproval);
  EXPECT_EQ(approvalsOpened, 1) << "the pane where the owner approves it opens";
  EXPECT_EQ(holds(), 0);

  agents->statuses[std::string(LidAwakeController::label)] = ServiceStatus::enabled;  // the owner installed it
  driver->runFor(30s);
  EXPECT_EQ(holds(), 1);
  EXPECT_TRUE(reports.back().active);
  driver->runFor(60s);
  EXPECT_EQ(holds(), 3);

  controller->setWanted(false);
  driver->runFor(30s);  // the next renewal only reports and stops
  EXPECT_EQ(holds(), 3);
  EXPECT_FALSE(reports.back().active);
  driver->runFor(90s);
  EXPECT_EQ(holds(), 3);
}

TEST_F(LidAwakeTest, HelperDownThenANewConnection) {
  agents->statuses[std::string(LidAwakeController::label)] = ServiceStatus::enabled;
  nextAnswers = {AwakeHelperLink::HoldResult(std::string("Connection refused"))};
  controller->setWanted(true);
  controller->hold();
  driver->poll();
  EXPECT_EQ(lines.back(), "tampa fechada: o ajudante não respondeu · Connection refused");
  EXPECT_EQ(reports.back().reason, std::string(LidAwakeController::unavailable));
  EXPECT_FALSE(reports.back().active);
  driver->runFor(30s);
  EXPECT_EQ(connections, 2);
  EXPECT_TRUE(reports.back().active);
}

TEST_F(LidAwakeTest, TurningTheOptionOffReleasesThenUnregisters) {
  controller->optionChanged(false);  // never registered: only a report
  driver->poll();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(reports.size(), 1u);

  agents->statuses[std::string(LidAwakeController::label)] = ServiceStatus::enabled;
  controller->optionChanged(true);  // enabled already: a report, no registration, no hold
  EXPECT_TRUE(agents->calls.empty());
  EXPECT_EQ(holds(), 0);
  controller->setWanted(true);
  controller->hold();
  controller->optionChanged(false);
  driver->poll();
  EXPECT_FALSE(controller->wanted());
  EXPECT_EQ(calls, (std::vector<std::string>{"hold", "release", "invalidate"}));
  EXPECT_EQ(lines.back(), "tampa fechada: ajudante removido do sistema");
  EXPECT_EQ(reports.back().helper, LidHelperStatus::notRegistered);
}

TEST(LidAwakeHasLidTest, ABatteryOfTheSystem) {
  const auto root = std::filesystem::temp_directory_path() / ("vorn-power-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  auto supply = [&](const std::string& name, const std::string& type, const std::string& scope) {
    std::filesystem::create_directories(root / name);
    std::ofstream(root / name / "type") << type << "\n";
    if (!scope.empty()) std::ofstream(root / name / "scope") << scope << "\n";
  };
  EXPECT_FALSE(LidAwakeController::hasLid(root));
  supply("AC", "Mains", "");
  supply("hidpp_battery_0", "Battery", "Device");
  EXPECT_FALSE(LidAwakeController::hasLid(root));
  supply("BAT0", "Battery", "");
  EXPECT_TRUE(LidAwakeController::hasLid(root));
  std::filesystem::remove_all(root);
}

}  // namespace
