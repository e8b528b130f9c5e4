// The widget credential relayed from the application's provider, the push
// registration, the account token and the dock order, as persons' devices send them.
#include "CorvaneEngine/Sessions/DeviceRequests.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "SessionFixture.h"

namespace corvane::test {
namespace {

using std::chrono::seconds;

PushDevice pushDevice(std::string name) {
  PushDevice d;
  d.token = std::string(64, 'a');
  d.platform = "ipados";
  d.environment = "sandbox";
  d.name = std::move(name);
  d.kind = "alert";
  return d;
}

class DeviceRequestsTest : public SessionTest {
 protected:
  std::shared_ptr<DeviceRequests> requests;
  std::vector<std::string> labels;  // what the provider was asked with
  std::vector<std::string> docks;

  void SetUp() override {
    SessionTest::SetUp();
    DeviceRequests::Hooks hooks;
    hooks.updateDockOrder = [this](const std::vector<std::string>& order, ViewerId from) {
      std::string line = std::to_string(from);
      for (auto& b : order) line += " " + b;
      docks.push_back(line);
    };
    requests = DeviceRequests::make(core(), hooks);
    connect(1, "iPad da Ana");
    connect(2, "iPhone da Ana");
    connectAgent(9);
  }

  // A provider that takes `delay` and answers by the label: the iPhone is refused.
  void provide(HostClock::duration delay) {
    engine->callbacks().widgetCredentialProvider = [this, delay](std::string label)
        -> boost::asio::awaitable<WidgetCredentialResult> {
      labels.push_back(label);
      co_await after(delay);
      if (label.find("iPhone") != std::string::npos)
        co_return WidgetCredentialResult{WidgetCredentialResult::Failure{"Wendrel is out of reach"}};
      co_return WidgetCredentialResult{WidgetCredentialResult::Granted{"widget-secret-token", "https://cloud.example"}};
    };
  }
  bool anyLineHas(const std::string& part) const {
    return std::any_of(lines.begin(), lines.end(), [&](auto& l) { return l.find(part) != std::string::npos; });
  }
};

TEST_F(DeviceRequestsTest, WithoutAnAccountTheDeviceIsAnsweredAtOnce) {
  say(1, ClientMessage{client::WidgetCredential{"w1"}});
  ASSERT_EQ(typesTo(1), std::vector<std::string>{"widget_credential"});
  const auto answer = to(1)[0];
  EXPECT_EQ(textOf(answer, "id"), "w1");
  EXPECT_EQ(textOf(answer, "error"), "No Wendrel account on this Mac");
  EXPECT_FALSE(answer.contains("token"));
}

TEST_F(DeviceRequestsTest, ProviderAnswersEachDeviceOnItsOwn) {
  provide(seconds(2));
  say(1, ClientMessage{client::WidgetCredential{"a"}});
  say(2, ClientMessage{client::WidgetCredential{"b"}});
  say(9, ClientMessage{client::WidgetCredential{"c"}});
  driver->poll();
  EXPECT_EQ(labels, (std::vector<std::string>{"widget · iPad da Ana", "widget · iPhone da Ana"}));
  EXPECT_TRUE(to(1).empty()) << "answered only when the provider is done";

  driver->runUntilIdle();
  ASSERT_EQ(typesTo(1), std::vector<std::string>{"widget_credential"});
  EXPECT_EQ(textOf(to(1)[0], "id"), "a");
  EXPECT_EQ(textOf(to(1)[0], "token"), "widget-secret-token");
  EXPECT_EQ(textOf(to(1)[0], "cloud"), "https://cloud.example");
  ASSERT_EQ(typesTo(2), std::vector<std::string>{"widget_credential"});
  EXPECT_EQ(textOf(to(2)[0], "id"), "b");
  EXPECT_EQ(textOf(to(2)[0], "error"), "Wendrel is out of reach");
  EXPECT_TRUE(to(9).empty()) << "the assistant's viewer is not answered";

  EXPECT_TRUE(logged("widget · credencial entregue a iPad da Ana"));
  EXPECT_TRUE(logged("widget · credencial recusada para iPhone da Ana · Wendrel is out of reach"));
  EXPECT_EQ(lines.size(), 2u) << "nothing is logged for the assistant";
  EXPECT_FALSE(anyLineHas("widget-secret-token"));
}

TEST_F(DeviceRequestsTest, AnswerAfterTheEngineLetGoIsDropped) {
  provide(seconds(2));
  say(1, ClientMessage{client::WidgetCredential{"a"}});
  driver->poll();
  requests.reset();
  driver->runUntilIdle();
  EXPECT_TRUE(to(1).empty());
  EXPECT_TRUE(lines.empty());
}

TEST_F(DeviceRequestsTest, ABrokenProviderIsARefusal) {
  engine->callbacks().widgetCredentialProvider = [](std::string) -> boost::asio::awaitable<WidgetCredentialResult> {
    co_await after(seconds(1));
    throw std::runtime_error("keychain locked");
  };
  say(1, ClientMessage{client::WidgetCredential{"a"}});
  driver->runUntilIdle();
  ASSERT_EQ(typesTo(1), std::vector<std::string>{"widget_credential"});
  EXPECT_EQ(textOf(to(1)[0], "error"), WidgetCredentialResult::couldNotIssueText);
  EXPECT_TRUE(logged("widget · o provedor falhou para iPad da Ana · keychain locked"));
}

TEST_F(DeviceRequestsTest, PushRegistrationIsPassedOnWithoutItsToken) {
  std::vector<PushDevice> passed;
  engine->callbacks().onPushDevice = [&](const PushDevice& d) { passed.push_back(d); };
  say(1, ClientMessage{client::PushToken{pushDevice("iPad da Ana")}});
  say(2, ClientMessage{client::PushToken{pushDevice("")}});
  say(9, ClientMessage{client::PushToken{pushDevice("Rodazi")}});
  EXPECT_EQ(lines, (std::vector<std::string>{"push · token de iPad da Ana (sandbox)", "push · token de ipados (sandbox)"}));
  ASSERT_EQ(passed.size(), 2u);
  EXPECT_EQ(passed[0], pushDevice("iPad da Ana"));
  EXPECT_FALSE(anyLineHas(std::string(64, 'a')));
}

TEST_F(DeviceRequestsTest, AnAccountTokenFromAPersonGoesToTheApplicationAndNeverIntoTheLog) {
  const std::string token = "vorn_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";
  std::vector<std::pair<std::string, std::optional<std::string>>> handed;
  engine->callbacks().onAccountToken = [&](const std::string& t, const std::optional<std::string>& label) {
    handed.emplace_back(t, label);
  };
  say(1, ClientMessage{client::AgentAccount{token, std::string("Ana's phone")}});
  say(2, ClientMessage{client::AgentAccount{token, std::nullopt}});
  say(9, ClientMessage{client::AgentAccount{token, std::string("assistant")}});
  EXPECT_EQ(lines, (std::vector<std::string>{"Rodazi: conta recebida de iPad da Ana · Ana's phone",
                                             "Rodazi: conta recebida de iPhone da Ana · sem rótulo"}));
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[0], (std::pair<std::string, std::optional<std::string>>{token, std::string("Ana's phone")}));
  EXPECT_EQ(handed[1].second, std::nullopt);
  EXPECT_FALSE(anyLineHas(token));
}

TEST_F(DeviceRequestsTest, DockOrderFromPersonsOnly) {
  say(1, ClientMessage{client::DockOrder{{"com.apple.Safari", "com.apple.Notes"}}});
  say(9, ClientMessage{client::DockOrder{{"com.apple.Terminal"}}});
  EXPECT_EQ(docks, std::vector<std::string>{"1 com.apple.Safari com.apple.Notes"});
}

}  // namespace
}  // namespace corvane::test
