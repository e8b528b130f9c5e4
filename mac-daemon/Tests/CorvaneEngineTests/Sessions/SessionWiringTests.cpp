// The presence components as the engine builds and joins them, on the
// stand-in Mac: hellos through the hello desk, the companion's
// chat, the owner's own mouse, and the persons' switches.
#include <gtest/gtest.h>

#include "CorvaneEngine/Sessions/AwakeSwitches.h"
#include "CorvaneEngine/Sessions/CompanionViewer.h"
#include "CorvaneEngine/Sessions/DeviceRequests.h"
#include "CorvaneEngine/Sessions/HelloDesk.h"
#include "CorvaneEngine/Sessions/OwnerInputMonitor.h"
#include "CorvaneEngine/Sessions/OwnerReturn.h"
#include "CorvaneEngine/Sessions/PresenceKeeper.h"
#include "CorvaneEngine/Sessions/SetupState.h"
#include "../Agent/FakeAgentWorker.h"
#include "SessionFixture.h"
#include "platform/sim/SimMac.h"

namespace corvane::test {
namespace {

using std::chrono::seconds;

class SessionWiringTest : public SessionTest {
 protected:
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  PresenceKeeper* presence = nullptr;
  AwakeSwitches* awake = nullptr;
  std::vector<bool> wantedLid;

  // The engine as the host builds it, over the stand-in Mac: every component
  // below is the engine's own.
  bool agentWorker = false;  // whether the host runs an assistant worker
  std::shared_ptr<FakeAgentWorker> worker;

  void SetUp() override { build(); }
  void build() {
    Engine::Collaborators c;
    c.server = channel;
    c.sleepAssertions = assertions;
    c.platform = mac->platform();
    c.host.hostName = "Estúdio";
    worker = agentWorker ? std::make_shared<FakeAgentWorker>() : nullptr;
    c.assistant.agentWorker = worker;
    engine = Engine::make(ctx, testConfig(), std::move(c));
    engine->callbacks().onLog = [this](const std::string& l) { lines.push_back(l); };
    engine->callbacks().onLidAwakeWanted = [this](bool on) { wantedLid.push_back(on); };
    presence = engine->component<PresenceKeeper>();
    awake = engine->component<AwakeSwitches>();
    ASSERT_NE(presence, nullptr);
    ASSERT_NE(awake, nullptr);
    for (auto* built : {static_cast<const void*>(engine->component<CompanionViewer>()),
                        static_cast<const void*>(engine->component<DeviceRequests>()),
                        static_cast<const void*>(engine->component<OwnerReturn>()),
                        static_cast<const void*>(engine->component<OwnerInputMonitor>()),
                        static_cast<const void*>(engine->component<HelloDesk>())})
      ASSERT_NE(built, nullptr);
  }

  void hello(ViewerId id, std::string host, std::optional<std::string> role, std::string device) {
    client::Hello h;
    h.token = testConfig().token;
    h.device = device;
    h.deviceId = "dev-" + device;
    h.role = std::move(role);
    h.protocolVersion = 4;
    channel->place(id, {ViewerTransport::websocket, std::move(host), std::nullopt});
    say(id, ClientMessage{h});
  }
};

TEST_F(SessionWiringTest, AssistantIsPausedByTheOwnersMouseAndToldWhereTheOwnerIs) {
  awake->setLidAwakeSupported(true);
  awake->setLidAwake(true);
  hello(9, "127.0.0.1", "agent", "Rodazi");
  ASSERT_EQ(of(9, "owner_presence").size(), 1u);
  EXPECT_EQ(of(9, "owner_presence")[0].at("away"), true);

  hello(1, "192.168.1.9", std::nullopt, "iPad");
  EXPECT_EQ(wantedLid, std::vector<bool>{true});
  EXPECT_EQ(of(1, "stay_awake_state").size(), 1u);
  EXPECT_EQ(of(1, "lid_awake_state").size(), 1u);
  EXPECT_EQ(of(9, "owner_presence").back().at("away"), false);
  say(1, ClientMessage{client::Presence{false}});
  EXPECT_EQ(of(9, "owner_presence").back().at("away"), true);

  // The companion's open chat with the owner at the Mac: reachable again.
  hello(5, "::1", "local", "Rodazi no Mac");
  ASSERT_TRUE(channel->isLocal(5));
  platform::Event move;
  move.type = platform::EventType::mouseMoved;
  move.location = {400, 400};
  mac->ownerEvent(move);
  driver->poll();
  say(5, ClientMessage{client::LocalPanels{{}, true}});
  EXPECT_EQ(of(9, "owner_presence").back().at("away"), false);

  // The assistant acts; the owner's mouse pauses it and 10 quiet seconds resume it.
  presence->agentStarted();
  mac->ownerEvent(move);
  driver->poll();
  EXPECT_EQ(textOf(of(1, "agent_event").back(), "kind"), "paused");
  say(9, ClientMessage{client::Key{}});
  EXPECT_EQ(textOf(of(9, "error").back(), "message"), Engine::ownerActiveText);
  driver->runFor(seconds(10));
  EXPECT_EQ(textOf(of(1, "agent_event").back(), "kind"), "resumed");
  EXPECT_EQ(textOf(of(1, "agent_event").back(), "id"), "10");
  EXPECT_TRUE(of(5, "agent_event").empty()) << "the broadcast reaches authenticated viewers";

  // The iPad leaves: the lid hold is let go.
  channel->close(1);
  engine->viewerGone(1);
  EXPECT_EQ(wantedLid, (std::vector<bool>{true, false}));
}


// Input at one of the host's own windows is the host's: a click on it, or a key while it is the
// app in front, is no owner input; the same click elsewhere is.
TEST_F(SessionWiringTest, InputAtTheHostsOwnWindowsIsNotTheOwnersInput) {
  platform::PanelOptions options;
  options.contentRect = {100, 100, 400, 300};  // bottom-left: the top-left frame is (100, 582) to (500, 882)
  options.level = 0;
  auto window = mac->makePanel(options);
  window->orderFrontRegardless();
  auto click = [&](double x, double y) {
    for (auto type : {platform::EventType::leftMouseDown, platform::EventType::leftMouseUp}) {
      platform::Event e;
      e.type = type;
      e.location = {x, y};
      mac->ownerEvent(e);
    }
    driver->poll();
  };
  click(300, 700);
  EXPECT_FALSE(presence->state().lastOwnerInput) << "a click on the host's window";
  click(800, 300);
  EXPECT_TRUE(presence->state().lastOwnerInput) << "a click on another app's window";
}

// The updater hears of the assistant's turn from the engine the host builds,
// so an update waits for her to finish what she is doing.
TEST_F(SessionWiringTest, TheUpdaterHearsWhetherTheAssistantIsInTheMiddleOfATurn) {
  EXPECT_FALSE(awake->updateUsage().agentTurn) << "no worker, no turn";
  agentWorker = true;
  engine.reset();
  build();
  EXPECT_FALSE(awake->updateUsage().agentTurn);
  worker->running = true;
  EXPECT_TRUE(awake->updateUsage().agentTurn);
  worker->running = false;
  EXPECT_FALSE(awake->updateUsage().agentTurn);
}

TEST_F(SessionWiringTest, EveryWelcomeSaysWhetherAnAssistantWorkerIsAttached) {
  for (const bool worker : {false, true}) {
    SCOPED_TRACE(worker ? "with a worker" : "without one");
    agentWorker = worker;
    engine.reset();
    build();
    const ViewerId ipad = worker ? 11 : 1, companion = worker ? 15 : 5;
    hello(ipad, "192.168.1.9", std::nullopt, "iPad");
    hello(companion, "::1", "local", "Rodazi no Mac");
    for (ViewerId id : {ipad, companion}) {
      ASSERT_EQ(of(id, "auth_ok").size(), 1u);
      EXPECT_EQ(of(id, "auth_ok")[0].at("agent"), worker);
    }
    EXPECT_EQ(engine->component<SetupState>()->setupState(false).rodazi == RodaziSetupState::Rodazi::ready, worker);
  }
}

// A device the owner's account hides her from is still told that the Mac has her, but gets neither
// her history nor her events; what it asks of her is answered with the refusal.
TEST_F(SessionWiringTest, ADeviceSheIsHiddenFromGetsNoneOfHerAndHearsWhyWhenItAsks) {
  agentWorker = true;
  engine.reset();
  build();
  engine->setRodaziHiddenDevices({"dev-iPhone"});
  hello(1, "192.168.1.9", std::nullopt, "iPad");
  hello(2, "192.168.1.10", std::nullopt, "iPhone");
  driver->poll();
  ASSERT_EQ(of(1, "auth_ok").size(), 1u);
  ASSERT_EQ(of(2, "auth_ok").size(), 1u);
  EXPECT_EQ(of(1, "auth_ok")[0].at("agent"), true);
  EXPECT_EQ(of(2, "auth_ok")[0].at("agent"), true);
  EXPECT_EQ(of(1, "agent_history").size(), 1u);
  EXPECT_TRUE(of(2, "agent_history").empty());

  const ClientMessage asks[] = {ClientMessage{client::AgentSay{"hello"}}, ClientMessage{client::AgentConversations{}},
                                ClientMessage{client::AgentReset{}}};
  const auto welcomed = of(2, "agent_event").size();
  for (const auto& ask : asks) say(2, ask);
  const auto events = of(2, "agent_event");
  const std::vector<boost::json::object> refusals(events.begin() + static_cast<std::ptrdiff_t>(welcomed), events.end());
  ASSERT_EQ(refusals.size(), std::size(asks));
  for (const auto& o : refusals) {
    EXPECT_EQ(textOf(o, "kind"), "error");
    EXPECT_EQ(textOf(o, "text"), "Rodazi is turned off for this device");
  }
  EXPECT_TRUE(of(2, "agent_conversations").empty());
}

}  // namespace
}  // namespace corvane::test
