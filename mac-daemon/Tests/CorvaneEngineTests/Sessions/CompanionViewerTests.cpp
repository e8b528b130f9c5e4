// The on-Mac companion: its welcome from loopback links only, the filter of
// what it may send, its panels and keyboard focus in the assistant's way, the
// owner's presence as it sees them, and its ticker.
#include "CorvaneEngine/Sessions/CompanionViewer.h"

#include <gtest/gtest.h>

#include "CorvaneEngine/Sessions/HelloDesk.h"
#include "CorvaneEngine/Sessions/PresenceKeeper.h"
#include "SessionFixture.h"

namespace corvane::test {
namespace {

using std::chrono::seconds;

const SessionChannel::Origin companionLoopback{ViewerTransport::websocket, "127.0.0.1", std::nullopt};

class CompanionViewerTest : public SessionTest {
 protected:
  std::shared_ptr<CompanionViewer> companion;
  CompanionViewer::Welcome welcome;
  bool agent = false;
  bool locked = false;
  int reevaluations = 0;

  void SetUp() override {
    SessionTest::SetUp();
    welcome.hostName = "Estúdio";
    welcome.family = "MacBook Pro";
    welcome.version = "2.4 (240)";
    welcome.hasAgent = [this] { return agent; };
    welcome.screenLocked = [this] { return locked; };
    welcome.localMirroring = [] { return true; };
    welcome.setupState = [](ViewerId) { return sm::RodaziSetup{{{"type", "rodazi_setup"}, {"account", true}}}; };
    welcome.agentWelcome = [this](ViewerId id) { channel->send(id, sm::AgentEvent{AgentEventKind::done}); };
    welcome.heldWindowIds = [] { return std::vector<int64_t>{41}; };
    welcome.ownerPresenceChanged = [this](std::optional<ViewerId>) { ++reevaluations; };
  }
  void build() { companion = CompanionViewer::make(core(), welcome); }

  void hello(ViewerId id, std::optional<std::string> host) {
    channel->place(id, {ViewerTransport::websocket, std::move(host), std::nullopt});
    companion->helloLocal(id, std::string("Rodazi no Mac"), std::string("mac-local"));
  }
};

TEST_F(CompanionViewerTest, LoopbackHelloIsWelcomedInOrder) {
  agent = true;
  build();
  hello(5, "127.0.0.1");

  EXPECT_TRUE(channel->isLocal(5));
  EXPECT_FALSE(channel->isAuthed(5));
  EXPECT_EQ(channel->deviceName(5), "Rodazi no Mac");
  EXPECT_EQ(core().viewerRole(5), "local");
  EXPECT_EQ(core().viewer(5)->deviceId, "mac-local");
  EXPECT_TRUE(logged("Rodazi no Mac conectou"));
  EXPECT_EQ(typesTo(5), (std::vector<std::string>{"auth_ok", "lock_state", "local_mirroring", "rodazi_setup",
                                                  "agent_event", "agent_holding", "agent_windows", "voiceprint"}));
  const auto ok = to(5)[0];
  EXPECT_EQ(ok.at("agent"), true);
  EXPECT_EQ(ok.at("terminal"), false);
  EXPECT_FALSE(ok.contains("capabilities") || ok.contains("iroh") || ok.contains("challenge"));
  EXPECT_EQ(to(5)[1].at("unlock"), false);
  EXPECT_EQ(to(5)[2].at("active"), true);
  EXPECT_TRUE(companion->tickerRunning());
  EXPECT_EQ(reevaluations, 1);

  // Without an assistant worker its state is left out.
  agent = false;
  hello(6, "::ffff:127.0.0.1");
  EXPECT_EQ(typesTo(6), (std::vector<std::string>{"auth_ok", "lock_state", "local_mirroring", "rodazi_setup",
                                                  "agent_holding", "agent_windows", "voiceprint"}));
}

TEST_F(CompanionViewerTest, HelloFromAnotherMachineIsRefusedAndClosed) {
  build();
  struct Row {
    std::optional<std::string> host;
    std::string line;
  };
  const std::vector<Row> rows{
      {"fe80::1c2a:5bff:fe3d:8a11%en0", "conexão local recusada · não veio do próprio Mac (fe80::1c2a:5bff:fe3d:8a11%en0)"},
      {"192.168.1.9", "conexão local recusada · não veio do próprio Mac (192.168.1.9)"},
      {std::nullopt, "conexão local recusada · não veio do próprio Mac (?)"},
  };
  ViewerId id = 10;
  for (const auto& r : rows) {
    ++id;
    hello(id, r.host);
    EXPECT_TRUE(logged(r.line)) << r.line;
    EXPECT_TRUE(disconnected(id)) << r.line;
    EXPECT_FALSE(channel->isLocal(id)) << r.line;
    EXPECT_TRUE(to(id).empty()) << r.line;
  }
  EXPECT_FALSE(companion->tickerRunning());
}

TEST_F(CompanionViewerTest, HelloDeskHandsTheCompanionItsWelcome) {
  build();
  HelloDesk::Welcome desk;
  desk.helloLocal = [this](ViewerId id, const std::optional<std::string>& device, const std::optional<std::string>& d) {
    companion->helloLocal(id, device, d);
  };
  HelloDesk helloDesk(core(), desk);
  client::Hello h;
  h.token = testConfig().token;
  h.device = "Rodazi no Mac";
  h.role = "local";
  channel->place(5, companionLoopback);
  say(5, ClientMessage{h});
  EXPECT_TRUE(channel->isLocal(5));
  EXPECT_EQ(typesTo(5).front(), "auth_ok");
}

TEST_F(CompanionViewerTest, OnlyItsOwnMessagesPass) {
  build();
  hello(5, "127.0.0.1");
  connectAgent(9);
  connect(1, "iPad da Ana");
  std::vector<std::string> served;
  for (auto kind : {ClientKind::agentSay, ClientKind::tap, ClientKind::fileFetch, ClientKind::typeText})
    core().route(kind, [&served, kind](ViewerId id, const ClientMessage&) {
      served.push_back(std::to_string(id) + " " + std::string(ClientKinds::name(kind)));
    });

  reevaluations = 0;
  say(5, ClientMessage{client::AgentSay{"olá"}});
  EXPECT_EQ(reevaluations, 1);
  EXPECT_TRUE(companion->presence().lastInteraction);
  say(5, ClientMessage{client::Tap{10, 10}});
  say(5, ClientMessage{client::FileFetch{"f1"}});
  EXPECT_EQ(served, (std::vector<std::string>{"5 agentSay", "5 fileFetch"}));

  // Its text field has the keyboard: the assistant may not type, a device may.
  say(5, ClientMessage{client::LocalFocus{true}});
  served.clear();
  say(9, ClientMessage{client::TypeText{"abc"}});
  ASSERT_EQ(of(9, "error").size(), 1u);
  EXPECT_EQ(textOf(of(9, "error")[0], "message"), LocalRole::refusedTyping);
  EXPECT_TRUE(logged("Rodazi tentou digitar com a conversa do Mac no teclado · recusado"));
  core().activeViewer.set(ViewerId(1));
  say(1, ClientMessage{client::TypeText{"abc"}});
  EXPECT_EQ(served, std::vector<std::string>{"1 typeText"});

  say(5, ClientMessage{client::LocalFocus{false}});
  core().activeViewer.set(ViewerId(9));
  say(9, ClientMessage{client::TypeText{"abc"}});
  EXPECT_EQ(served.back(), "9 typeText");
}

TEST_F(CompanionViewerTest, PanelsReportOpennessAndPresence) {
  build();
  hello(5, "127.0.0.1");
  reevaluations = 0;
  lines.clear();
  client::LocalPanels open{{PanelRect{100, 100, 300, 400}}, true};
  say(5, ClientMessage{open});
  EXPECT_EQ(lines, std::vector<std::string>{"Rodazi no Mac · conversa aberta"});
  say(5, ClientMessage{open});  // same openness: nothing logged, still re-evaluated
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_EQ(reevaluations, 2);

  // The owner at the Mac with the chat open: present while the last touch is under 120 s old.
  EXPECT_FALSE(companion->localIsPresent()) << "the owner never touched the Mac";
  companion->ownerTouchedMac();
  driver->runFor(seconds(119));
  EXPECT_TRUE(companion->localIsPresent());
  locked = true;
  EXPECT_FALSE(companion->localIsPresent());
  locked = false;
  driver->runFor(seconds(1));
  EXPECT_FALSE(companion->localIsPresent());

  say(5, ClientMessage{client::LocalPanels{{}, false}});
  EXPECT_EQ(lines.back(), "Rodazi no Mac · conversa fechada");
}

TEST_F(CompanionViewerTest, PanelsInTheAssistantsWay) {
  build();
  hello(5, "127.0.0.1");
  hello(6, "::1");
  say(5, ClientMessage{client::LocalPanels{{PanelRect{100, 100, 300, 400}}, false}});
  EXPECT_FALSE(companion->localCovers(50, 50));
  companion->yieldLocalPanels();  // nothing was in the way
  EXPECT_TRUE(of(5, "local_yield").empty());

  EXPECT_TRUE(companion->localCovers(150, 150));
  companion->yieldLocalPanels();
  ASSERT_EQ(of(5, "local_yield").size(), 1u);
  EXPECT_EQ(of(5, "local_yield")[0].at("seconds"), 3);
  EXPECT_EQ(of(6, "local_yield").size(), 1u) << "every companion is asked";
  companion->yieldLocalPanels();  // the hit was taken
  EXPECT_EQ(of(5, "local_yield").size(), 1u);

  // Asked at most once per 3 s.
  EXPECT_TRUE(companion->askToMakeWay());
  driver->runFor(seconds(2));
  EXPECT_FALSE(companion->askToMakeWay());
  driver->runFor(seconds(1));
  EXPECT_TRUE(companion->askToMakeWay());
  EXPECT_EQ(of(5, "local_yield").size(), 3u);
}

TEST_F(CompanionViewerTest, TickerRunsWhileACompanionIsConnected) {
  build();
  hello(5, "127.0.0.1");
  hello(6, "127.0.0.1");
  core().voiceHolder.set(ViewerId(5));
  say(5, ClientMessage{client::LocalFocus{true}});
  say(5, ClientMessage{client::LocalPanels{{PanelRect{0, 0, 50, 50}}, true}});
  reevaluations = 0;
  driver->runFor(seconds(10));
  EXPECT_EQ(reevaluations, 2);

  channel->close(5);
  companion->localGone(5);
  EXPECT_TRUE(logged("Rodazi no Mac desconectou"));
  EXPECT_FALSE(core().viewer(5));
  EXPECT_FALSE(core().voiceHolder.get());
  EXPECT_FALSE(companion->localCovers(10, 10));
  EXPECT_TRUE(companion->presence().chatOpen.empty());
  connectAgent(9);
  EXPECT_FALSE(companion->refusedKeysWhileLocalTypes(9));
  EXPECT_TRUE(companion->tickerRunning()) << "one companion is still here";

  companion->localGone(6);  // the channel still lists it as it reports it gone
  EXPECT_FALSE(companion->tickerRunning());
  reevaluations = 0;
  driver->runFor(seconds(30));
  EXPECT_EQ(reevaluations, 0);
}

TEST_F(CompanionViewerTest, CompanionAtTheMacKeepsTheOwnerInApp) {
  // With the presence keeper: the companion's chat counts as the owner being reachable.
  std::shared_ptr<PresenceKeeper> keeper;
  welcome.ownerPresenceChanged = [&keeper](std::optional<ViewerId> newcomer) {
    if (keeper) keeper->ownerPresenceChanged(newcomer);
  };
  build();
  PresenceKeeper::Hooks hooks;
  hooks.localIsPresent = [this] { return companion->localIsPresent(); };
  keeper = PresenceKeeper::make(core(), hooks);
  connectAgent(9);
  keeper->ownerPresenceChanged(9);
  EXPECT_EQ(keeper->lastVerdict(), true);

  hello(5, "127.0.0.1");
  companion->ownerTouchedMac();
  say(5, ClientMessage{client::LocalPanels{{}, true}});
  EXPECT_EQ(keeper->lastVerdict(), false);
  ASSERT_EQ(of(9, "owner_presence").size(), 2u);

  // Two minutes without the owner touching the Mac: the ticker notices.
  driver->runFor(seconds(125));
  EXPECT_EQ(keeper->lastVerdict(), true);
  EXPECT_EQ(of(9, "owner_presence").size(), 3u);
}

}  // namespace
}  // namespace corvane::test
