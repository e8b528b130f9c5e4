// The session components the engine builds for itself: hello with what
// follows it, the account gate over the setup state, tunnel entries, and the
// pairing window's dependence on encrypted links.
#include <gtest/gtest.h>

#include <algorithm>

#include <boost/json.hpp>

#include "../Sessions/LinkChannel.h"
#include "CorvaneCore/Policies/DockOrder.h"
#include "CorvaneCore/Support/OwnerVoiceprint.h"
#include "CorvaneEngine/Iroh/SessionPaths.h"
#include "CorvaneEngine/Iroh/TrustBook.h"
#include "CorvaneEngine/Sessions/DriverSeat.h"
#include "CorvaneEngine/Sessions/HelloDesk.h"
#include "CorvaneEngine/Sessions/SetupState.h"
#include "EngineFixture.h"
#include "platform/OwnerVoiceprintKeychain.h"

namespace corvane::test {
namespace {

const std::string kSessionsPeer(64, 'e');

// The Dock order a device arranged earlier, as the Mac keeps it.
struct KeptDockOrder final : DockOrderKeeping {
  std::vector<std::string> order;
  std::vector<std::string> load() const override { return order; }
  void save(const std::vector<std::string>& o) override { order = o; }
};

// The owner's voiceprint as the keychain keeps it.
struct KeptVoiceprint final : platform::OwnerVoiceprintKeeping {
  std::optional<OwnerVoiceprint> print;
  std::optional<OwnerVoiceprint> load() const override { return print; }
  bool save(const OwnerVoiceprint& p) override {
    print = p;
    return true;
  }
  void remove() override { print.reset(); }
  std::optional<std::string> erasedId() const override { return std::nullopt; }
  void setErasedId(std::optional<std::string>) override {}
};

class EngineSessions : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  std::unique_ptr<VirtualTimeDriver> driver = std::make_unique<VirtualTimeDriver>(ctx);
  std::shared_ptr<LinkChannel> channel = std::make_shared<LinkChannel>();
  std::shared_ptr<RecordingSleepAssertions> assertions = std::make_shared<RecordingSleepAssertions>();
  std::shared_ptr<Engine> engine;
  std::vector<std::string> lines;
  int tailscaleReads = 0;
  std::shared_ptr<KeptDockOrder> dockOrder;
  std::shared_ptr<KeptVoiceprint> voiceprint;

  void build() {
    Engine::Collaborators c;
    c.server = channel;
    c.runBlocking = [](std::function<void()> job) { job(); };
    c.sessions.tailscaleStatus = [this] {
      ++tailscaleReads;
      return std::optional<std::string>(
          R"({"Peer":{"k":{"TailscaleIPs":["100.100.7.7"],"Active":true,"Relay":"fra","CurAddr":""}}})");
    };
    c.sleepAssertions = assertions;
    if (dockOrder) c.desk.dockOrders = dockOrder;
    if (voiceprint) c.assistant.voiceprints = voiceprint;
    c.host = {"Estúdio", "MacBook Pro", "2.4 (240)", "https://nuvem.example/"};
    c.desk.wallpaper = [](std::optional<Viewer::Size>,
                          bool preview) -> boost::asio::awaitable<std::optional<std::string>> {
      co_return std::optional<std::string>(preview ? "p" : "full");
    };
    engine = Engine::make(ctx, testConfig(), std::move(c));
    engine->callbacks().onLog = [this](const std::string& l) { lines.push_back(l); };
  }

  client::Hello person(std::string deviceId = "dev-1") const {
    client::Hello h;
    h.token = "0123456789abcdef0123";
    h.protocolVersion = 4;
    h.device = "iPad";
    h.deviceId = std::move(deviceId);
    h.screenWidth = 1180;
    h.screenHeight = 820;
    return h;
  }
  // The "type" of every message sent to the viewer, in order.
  std::vector<std::string> types(ViewerId id) const {
    std::vector<std::string> out;
    for (const auto& s : channel->sent())
      if (s.to == id) out.emplace_back(boost::json::parse(s.json).as_object().at("type").as_string());
    return out;
  }
  boost::json::object first(ViewerId id, std::string_view type) const {
    for (const auto& s : channel->sent()) {
      auto o = boost::json::parse(s.json).as_object();
      if (s.to == id && o.at("type").as_string() == type) return o;
    }
    return {};
  }
};

TEST_F(EngineSessions, AHelloIsAnsweredByTheEnginesOwnDeskWithWhatFollowsIt) {
  build();
  ASSERT_NE(engine->component<HelloDesk>(), nullptr);
  ASSERT_NE(engine->component<DriverSeat>(), nullptr);
  engine->sleepGuard().setOption(true);
  engine->handle(1, ClientMessage{person()});
  EXPECT_TRUE(channel->rec.isAuthed(1));
  EXPECT_EQ(types(1), (std::vector<std::string>{"auth_ok", "stay_awake_state", "native_apps"}));
  const auto ok = first(1, "auth_ok");
  EXPECT_EQ(ok.at("name").as_string(), "Estúdio");
  EXPECT_EQ(ok.at("version").as_string(), "2.4 (240)");
  EXPECT_EQ(first(1, "stay_awake_state").at("on").as_bool(), true);
  driver->runFor(std::chrono::seconds(6));
  EXPECT_EQ(types(1).back(), "wallpaper");
  EXPECT_EQ(first(1, "wallpaper").at("image").as_string(), "p");

  // A pane gets neither the stay-awake state nor the picture: after its
  // answer only the snapshot of the hello job (no history, no clipboard).
  auto pane = person();
  pane.role = std::string(Viewer::paneRole);
  engine->handle(2, ClientMessage{pane});
  driver->runFor(std::chrono::seconds(6));
  EXPECT_EQ(types(2), (std::vector<std::string>{"auth_ok", "native_apps", "lock_state", "tabs", "rodazi_setup",
                                                "agent_holding", "agent_windows"}));
}

// What every viewer but the assistant's link is sent after the answer comes in
// one order: the owner's voiceprint, the Dock order, then the native-app switches.
TEST_F(EngineSessions, TheVoiceprintThenTheDockOrderThenTheNativeAppsFollowTheAnswer) {
  dockOrder = std::make_shared<KeptDockOrder>();
  dockOrder->order = {"com.apple.Music", "com.apple.finder"};
  voiceprint = std::make_shared<KeptVoiceprint>();
  OwnerVoiceprint print;
  print.id = "vp-1";
  print.anchor.assign(OwnerVoiceprint::dimension, 0.25);
  print.current.assign(OwnerVoiceprint::dimension, 0.5);
  print.learned = 3;
  print.created = "2026-12-01T10:00:00Z";
  voiceprint->print = print;
  build();

  engine->handle(1, ClientMessage{person()});
  EXPECT_EQ(types(1), (std::vector<std::string>{"auth_ok", "stay_awake_state", "voiceprint", "dock_order",
                                                "native_apps"}));
  EXPECT_EQ(first(1, "voiceprint").at("print").as_object().at("id").as_string(), "vp-1");
  EXPECT_EQ(first(1, "dock_order").at("order").as_array().size(), 2u);

  // A pane is no person's main view, yet it is told the same three in the same order.
  auto pane = person();
  pane.role = std::string(Viewer::paneRole);
  engine->handle(2, ClientMessage{pane});
  EXPECT_EQ(types(2), (std::vector<std::string>{"auth_ok", "voiceprint", "dock_order", "native_apps"}));

  // The assistant's own link is told none of them.
  auto agent = person("rodazi-worker");
  agent.role = std::string(Viewer::agentRole);
  channel->place(3, LinkChannel::Origin{ViewerTransport::websocket, "127.0.0.1", std::nullopt});
  engine->handle(3, ClientMessage{agent});
  const auto toHer = types(3);
  ASSERT_FALSE(toHer.empty());
  EXPECT_EQ(toHer.front(), "auth_ok");
  for (const char* type : {"voiceprint", "dock_order", "native_apps"})
    EXPECT_EQ(std::count(toHer.begin(), toHer.end(), type), 0) << type;
}

TEST_F(EngineSessions, TheAccountGateFollowsTheSetupState) {
  build();
  engine->callbacks().requiresAccount = true;
  engine->handle(1, ClientMessage{person()});
  EXPECT_TRUE(channel->rec.isAccountless(1));
  EXPECT_EQ(types(1), (std::vector<std::string>{"auth_ok", "error", "rodazi_setup"}));
  const auto setup = first(1, "rodazi_setup");
  EXPECT_EQ(setup.at("mac").as_string(), "Estúdio");
  EXPECT_EQ(setup.at("cloud").as_string(), "https://nuvem.example/");
  EXPECT_EQ(setup.at("account").as_bool(), false);

  engine->setSetup(true, std::nullopt, std::nullopt, std::nullopt);
  const auto calls = channel->calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "disconnect 1"), calls.end());
  engine->handle(2, ClientMessage{person()});
  EXPECT_TRUE(channel->rec.isAuthed(2));
}

TEST_F(EngineSessions, AFirstTunnelEntryIsReportedOnce) {
  build();
  auto book = std::make_shared<TrustBook>(std::nullopt, nullptr);
  engine->callbacks().trustBook = book;
  std::vector<std::string> newcomers;
  engine->callbacks().onTunnelNewDevice = [&](const std::string& name) { newcomers.push_back(name); };
  auto h = person();
  h.clientId = kSessionsPeer;
  for (ViewerId id : {1, 2}) {
    channel->place(id, {ViewerTransport::iroh, std::nullopt, kSessionsPeer});
    engine->handle(id, ClientMessage{h});
    EXPECT_TRUE(channel->rec.isAuthed(id)) << id;
  }
  EXPECT_EQ(newcomers, std::vector<std::string>{"iPad"});
  EXPECT_TRUE(book->knows(kSessionsPeer));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "iPad entrou pela primeira vez pelo Vorn Tunnel"), 1);
}

TEST_F(EngineSessions, AnAuthenticatedHelloOpensASessionPathThatTheDepartureSumsUp) {
  build();
  channel->place(1, {ViewerTransport::websocket, "100.100.7.7", std::nullopt});
  engine->handle(1, ClientMessage{person()});
  auto* paths = engine->component<SessionPaths>();
  ASSERT_NE(paths, nullptr);
  const auto record = paths->entry(1);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->device, "iPad");
  EXPECT_EQ(record->host, "100.100.7.7");
  EXPECT_EQ(record->address, ConnectionAddress::Kind::tailscale);
  driver->poll();
  EXPECT_EQ(tailscaleReads, 1);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "caminho: iPad 100.100.7.7 → relay fra"), lines.end());

  // The assistant's own viewer gets no record.
  auto agent = person("agent-1");
  agent.role = std::string(Viewer::agentRole);
  channel->place(2, {ViewerTransport::websocket, "127.0.0.1", std::nullopt});
  engine->handle(2, ClientMessage{agent});
  EXPECT_TRUE(channel->rec.isAuthed(2));
  EXPECT_FALSE(paths->entry(2));

  driver->runFor(std::chrono::seconds(5));
  paths->noteSample(1, 18, 40, false, 120'000);
  channel->onViewerGone(1);
  EXPECT_FALSE(paths->entry(1));
  const auto summary = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("sessão: iPad · tailscale · ", 0) == 0;
  });
  ASSERT_NE(summary, lines.end());
  EXPECT_NE(summary->find("relay fra 100 %"), std::string::npos) << *summary;
}

// The engine opens the window it is asked to open (whether a host may pair is its runner's call),
// and a pairing message with no window open is the exchange's to ignore.
TEST_F(EngineSessions, PairingOpensWhenAskedAndAMessageOutsideTheWindowIsIgnored) {
  const VornPairingGrant grant{"0123456789abcdef0123", {"192.168.1.2"}, 4820, std::string(64, 'c'), "Estúdio"};
  build();
  channel->place(5, {ViewerTransport::websocket, "192.168.1.30", std::nullopt});
  engine->handle(5, ClientMessage{client::PairHello{"deadbeef", std::vector<uint8_t>(16, 1)}});
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "pareamento pelo código: mensagem fora da janela ou fora de ordem · conexão encerrada · 192.168.1.30:50005"),
            lines.end())
      << ::testing::PrintToString(lines);
  EXPECT_TRUE(engine->openPairing(VornPairingSecret(42), grant));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "pareamento pelo código: janela aberta por 120 s"), lines.end());
  engine->closePairing();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "pareamento pelo código: janela fechada"), lines.end());
}

}  // namespace
}  // namespace corvane::test
