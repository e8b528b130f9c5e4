// The hello through the engine's gate: credentials on both transports, the
// back-off for wrong tokens, the roles that only this Mac may take, the trust
// book, the account gate, and a second hello on the same link.
#include "CorvaneEngine/Sessions/HelloDesk.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "../Engine/EngineFixture.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Pairing/PairedDevice.h"
#include "CorvaneCore/Policies/RefusalLines.h"
#include "CorvaneCore/Services/LogLine.h"
#include "CorvaneEngine/Iroh/TrustBook.h"
#include "LinkChannel.h"

namespace corvane::test {
namespace {

const std::string kToken = "0123456789abcdef0123";
const std::string kMacNode = "ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12";
const std::string kHelloPeer = "9f8e7d6c5b4a9f8e7d6c5b4a9f8e7d6c5b4a9f8e7d6c5b4a9f8e7d6c5b4a9f8e";

const LinkChannel::Origin home{};
const LinkChannel::Origin helloLoopback{ViewerTransport::websocket, "127.0.0.1", std::nullopt};
const LinkChannel::Origin tunnel{ViewerTransport::iroh, std::nullopt, kHelloPeer};

client::Hello person(std::string token = kToken) {
  client::Hello h;
  h.token = std::move(token);
  h.screenWidth = 1180;
  h.screenHeight = 820;
  h.protocolVersion = 4;
  h.device = "iPad da Ana";
  h.deviceId = "dev-ana";
  return h;
}
// `h` over the tunnel from the peer whose key it proves; `nonce` asks the Mac for its own proof.
client::Hello proven(client::Hello h, std::optional<std::string> nonce = std::nullopt) {
  h.clientId = kHelloPeer;
  h.proof = TunnelProof::hello(kToken, kMacNode, kHelloPeer);
  if (nonce) h.nonce = std::move(*nonce);
  return h;
}
client::Hello withRole(client::Hello h, std::string role) {
  h.role = std::move(role);
  return h;
}

std::string text(const boost::json::object& o, const char* key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string("<absent>");
}

class HelloDeskTest : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  std::unique_ptr<VirtualTimeDriver> driver = std::make_unique<VirtualTimeDriver>(ctx);
  std::shared_ptr<LinkChannel> channel = std::make_shared<LinkChannel>();
  std::shared_ptr<Engine> engine;
  std::unique_ptr<HelloDesk> desk;
  std::shared_ptr<TrustBook> book;
  std::vector<std::string> lines;
  std::vector<std::string> locals;  // companions handed to their own welcome
  std::vector<std::string> seen;    // devices reported to the application
  HelloDesk::Welcome welcome;

  void SetUp() override {
    Engine::Collaborators c;
    c.server = channel;
    c.sleepAssertions = std::make_shared<RecordingSleepAssertions>();
    engine = Engine::make(ctx, testConfig(), std::move(c));
    engine->callbacks().onLog = [this](const std::string& l) { lines.push_back(l); };
    engine->callbacks().onDeviceSeen = [this](const std::string& id, const std::optional<std::string>& name) {
      seen.push_back(id + "/" + name.value_or("-"));
    };
    book = std::make_shared<TrustBook>(std::nullopt, nullptr);
    engine->callbacks().trustBook = book;
    engine->callbacks().irohAdvert = [] {
      IrohAdvert advert;
      advert.node = kMacNode;
      return std::optional<IrohAdvert>(advert);
    };
    welcome.hostName = "Estúdio";
    welcome.family = "MacBook Pro";
    welcome.version = "2.4 (240)";
    welcome.nativeBase = [] { return std::optional<int64_t>(1512); };
    welcome.helloLocal = [this](ViewerId id, const std::optional<std::string>& device, const std::optional<std::string>&) {
      locals.push_back(std::to_string(id) + " " + device.value_or("-"));
      channel->markLocal(id);
    };
    welcome.setupState = [](ViewerId) { return sm::RodaziSetup{{{"type", "rodazi_setup"}, {"account", false}}}; };
  }

  void start() { desk = std::make_unique<HelloDesk>(engine->core(), welcome); }

  void say(ViewerId id, const LinkChannel::Origin& origin, const client::Hello& h) {
    channel->place(id, origin);
    engine->handle(id, ClientMessage{h});
  }

  std::vector<boost::json::object> to(ViewerId id) const { return channel->objectsTo(id); }
  std::vector<std::string> typesTo(ViewerId id) const { return channel->typesTo(id); }
  boost::json::object last(ViewerId id) const {
    auto all = to(id);
    EXPECT_FALSE(all.empty());
    return all.empty() ? boost::json::object{} : all.back();
  }
  bool disconnected(ViewerId id) const {
    auto calls = channel->calls();
    return std::find(calls.begin(), calls.end(), "disconnect " + std::to_string(id)) != calls.end();
  }
  bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  std::vector<std::string> capabilities(const boost::json::object& ok) const {
    std::vector<std::string> out;
    if (auto* c = ok.if_contains("capabilities"))
      for (const auto& v : c->as_array()) out.emplace_back(v.as_string());
    return out;
  }
};

TEST_F(HelloDeskTest, RightTokenIsAnsweredAndRecorded) {
  start();
  say(1, home, person());

  EXPECT_TRUE(channel->isAuthed(1));
  ASSERT_EQ(typesTo(1), std::vector<std::string>{"auth_ok"});
  auto ok = last(1);
  EXPECT_EQ(ok.at("name"), "Estúdio");
  EXPECT_EQ(ok.at("family"), "MacBook Pro");
  EXPECT_EQ(ok.at("version"), "2.4 (240)");
  EXPECT_EQ(ok.at("agent"), false);
  EXPECT_EQ(ok.at("terminal"), false);
  EXPECT_EQ(ok.at("scaleBase"), 1512);
  EXPECT_EQ(text(ok.at("iroh").as_object(), "node"), kMacNode);
  EXPECT_FALSE(ok.contains("challenge"));  // no TLS fingerprint
  EXPECT_FALSE(ok.contains("macProof"));
  EXPECT_EQ(capabilities(ok), HostCapabilities::advertised(engine->core().trials, {}));

  auto v = engine->core().viewer(1);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->deviceId, "dev-ana");
  EXPECT_EQ(v->protocolVersion, 4);
  EXPECT_EQ(v->screen, (Viewer::Size{1180, 820}));
  EXPECT_EQ(channel->deviceName(1), "iPad da Ana");
  EXPECT_TRUE(logged("iPad da Ana · desafio da chave não enviado (clientId ausente, TLS sem impressão)"));
  EXPECT_TRUE(logged("iPad da Ana conectou · 192.168.1.9:50001"));
  EXPECT_EQ(seen, std::vector<std::string>{"dev-ana/iPad da Ana"});
  EXPECT_FALSE(disconnected(1));
}

TEST_F(HelloDeskTest, CapabilitiesFollowTheMacInAdvertisingOrder) {
  welcome.micFeedPresent = [] { return true; };
  welcome.micDriverBundled = [] { return true; };
  welcome.terminalAvailable = [] { return true; };
  welcome.lidAwakeSupported = [] { return true; };
  engine->callbacks().onHostUpdateRequest = [] {};
  start();
  say(1, home, person());
  const auto ok = last(1);
  auto expected = HostCapabilities::running(engine->core().trials).names();
  for (auto name : {"mic.input", "mic.install", "host.update", "stay.awake", "unlock.secret", "terminal.enable",
                    "lid.awake"})
    expected.emplace_back(name);
  EXPECT_EQ(capabilities(ok), expected);
}

TEST_F(HelloDeskTest, RefusedCredentialsCloseTheLink) {
  struct Row {
    std::string what;
    LinkChannel::Origin origin;
    client::Hello hello;
    std::string log;
  };
  auto withProof = [](client::Hello h, std::string proof) {
    h.proof = std::move(proof);
    h.clientId = kHelloPeer;
    return h;
  };
  const std::vector<Row> rows{
      {"wrong token at home", home, person("not-the-token"), "token inválido · conexão encerrada"},
      {"empty token at home", home, person(""), "token inválido · conexão encerrada"},
      {"wrong token with a proof at home", home, withProof(person("nope"), "00"),
       "prova do túnel não confere · conexão encerrada"},
      {"wrong proof over the tunnel, even with the right token", tunnel, withProof(person(), std::string(64, 'a')),
       "prova do túnel não confere · conexão encerrada"},
      {"wrong plain token over the tunnel", tunnel, person("not-the-token"), "token inválido · conexão encerrada"},
  };
  start();
  ViewerId id = 10;
  for (const auto& r : rows) {
    ++id;
    lines.clear();
    // Each row from its own address, so the back-off of one does not decide the next.
    auto origin = r.origin;
    if (origin.host) origin.host = "192.168.1." + std::to_string(id);
    say(id, origin, r.hello);
    EXPECT_EQ(typesTo(id), std::vector<std::string>{"error"}) << r.what;
    EXPECT_EQ(last(id).at("message"), "token inválido") << r.what;
    EXPECT_TRUE(disconnected(id)) << r.what;
    EXPECT_FALSE(channel->isAuthed(id)) << r.what;
    EXPECT_TRUE(logged(r.log)) << r.what;
    auto calls = channel->linkCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "noteTokenRejected " + std::to_string(id)), calls.end()) << r.what;
    for (const auto& l : lines) EXPECT_EQ(l.find(kToken), std::string::npos) << "token in a log line: " << l;
  }
}

TEST_F(HelloDeskTest, WrongTokensBackOffPerAddress) {
  start();
  say(1, home, person("wrong"));
  say(2, home, person("wrong"));  // within the first second's back-off: refused unchecked
  // Right token, same address and device, still inside the back-off: refused
  // without a check, and told to wait rather than that its token is wrong.
  say(3, home, person());
  EXPECT_FALSE(channel->isAuthed(3));
  EXPECT_TRUE(disconnected(3));
  EXPECT_EQ(text(last(3), "message"), "too many attempts, try again in 1 s");
  EXPECT_TRUE(logged(std::string(HelloDesk::backingOffNote) + " · faltam 1 s · conexão encerrada"));

  // Another address is not held back.
  say(4, LinkChannel::Origin{ViewerTransport::websocket, "192.168.1.20", std::nullopt}, person());
  EXPECT_TRUE(channel->isAuthed(4));

  // One counted failure so far: one second of waiting, then the right token passes.
  driver->runFor(std::chrono::milliseconds(999));
  say(5, home, person());
  EXPECT_FALSE(channel->isAuthed(5));
  driver->runFor(std::chrono::milliseconds(2));
  say(6, home, person());
  EXPECT_TRUE(channel->isAuthed(6));

  // A success clears the record: the next wrong token starts again at one second.
  say(7, home, person("wrong"));
  driver->runFor(std::chrono::milliseconds(1001));
  say(8, home, person());
  EXPECT_TRUE(channel->isAuthed(8));
}

TEST_F(HelloDeskTest, BackOffDoublesWithEachCountedFailure) {
  start();
  say(1, home, person("wrong"));
  driver->runFor(std::chrono::milliseconds(1001));
  say(2, home, person("wrong"));  // second failure: two seconds
  driver->runFor(std::chrono::milliseconds(1500));
  say(3, home, person());
  EXPECT_FALSE(channel->isAuthed(3));
  driver->runFor(std::chrono::milliseconds(501));
  say(4, home, person());
  EXPECT_TRUE(channel->isAuthed(4));
}

// A back-off is dated on the calendar: the Mac's sleep uses it up, so a device back after a sleep longer
// than its wait is checked at once.
TEST_F(HelloDeskTest, ABackOffTheMacSleptThroughIsOver) {
  start();
  say(1, home, person("wrong"));
  driver->runFor(std::chrono::milliseconds(100));
  driver->sleepMachine(std::chrono::seconds(2));
  say(2, home, person());
  EXPECT_TRUE(channel->isAuthed(2));
}

// The assistant's role is refused here unless the link is this Mac's; the
// companion's is handed to its own welcome from anywhere on the home network
// (that welcome turns away a link from elsewhere), and over the tunnel the
// verdict refuses both.
TEST_F(HelloDeskTest, MacOnlyRolesComeOnlyFromLoopback) {
  enum class Outcome { refused, companion, authed };
  struct Row {
    std::string what;
    LinkChannel::Origin origin;
    std::string role;
    Outcome outcome;
    std::string error;
    std::string log;
  };
  const std::vector<Row> rows{
      {"local from the home network", home, "local", Outcome::companion, "", ""},
      {"agent from the home network", home, "agent", Outcome::refused, "role_not_allowed",
       "iPad da Ana recusado · o papel agent só vale deste Mac"},
      {"local over the tunnel", tunnel, "local", Outcome::refused, "role_not_allowed",
       "iPad da Ana recusado pelo iroh · role_not_allowed"},
      {"agent over the tunnel", tunnel, "agent", Outcome::refused, "role_not_allowed",
       "iPad da Ana recusado pelo iroh · role_not_allowed"},
      {"local from ::ffff:127.0.0.1", {ViewerTransport::websocket, "::ffff:127.0.0.1", std::nullopt}, "local",
       Outcome::companion, "", ""},
      {"agent from 127.0.0.1", helloLoopback, "agent", Outcome::authed, "", ""},
  };
  start();
  ViewerId id = 0;
  std::vector<std::string> companions;
  for (const auto& r : rows) {
    ++id;
    say(id, r.origin, withRole(person(), r.role));
    switch (r.outcome) {
      case Outcome::refused:
        EXPECT_EQ(typesTo(id), std::vector<std::string>{"error"}) << r.what;
        EXPECT_EQ(text(last(id), "message"), r.error) << r.what;
        EXPECT_TRUE(disconnected(id)) << r.what;
        EXPECT_FALSE(channel->isAuthed(id) || channel->isLocal(id)) << r.what;
        EXPECT_TRUE(logged(r.log)) << r.what;
        break;
      case Outcome::companion:
        // The companion's welcome answers it; this desk sends nothing.
        companions.push_back(std::to_string(id) + " iPad da Ana");
        EXPECT_TRUE(typesTo(id).empty()) << r.what;
        EXPECT_FALSE(channel->isAuthed(id)) << r.what;
        break;
      case Outcome::authed:
        EXPECT_FALSE(disconnected(id)) << r.what;
        EXPECT_TRUE(channel->isAuthed(id)) << r.what;
        break;
    }
  }
  EXPECT_EQ(locals, companions);
}

TEST_F(HelloDeskTest, AgentFromLoopbackIsAuthenticatedWithoutAnAccount) {
  engine->callbacks().requiresAccount = true;
  start();
  auto h = withRole(person(), "agent");
  h.contextMenus = true;
  h.clientId = "agent-client";
  say(1, helloLoopback, h);
  EXPECT_TRUE(channel->isAuthed(1));
  auto ok = last(1);
  EXPECT_TRUE(capabilities(ok).empty());
  EXPECT_FALSE(ok.contains("iroh"));
  EXPECT_FALSE(ok.contains("challenge"));
  auto v = engine->core().viewer(1);
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->contextMenus);
  EXPECT_EQ(v->role, "agent");
  // Her own link is no device of the owner's: it is never reported as one seen.
  EXPECT_TRUE(seen.empty());
}

// One device and her worker connected are one device: her link is in no list of connected devices
// and is never reported as a device seen.
TEST_F(HelloDeskTest, HerWorkerIsNoConnectedDevice) {
  start();
  auto agent = withRole(person(), "agent");
  agent.device = "Rodazi";
  agent.deviceId = "rodazi-worker-sim";
  say(1, helloLoopback, agent);
  EXPECT_TRUE(engine->connectedDevices().empty());
  say(2, home, person());
  ASSERT_EQ(engine->connectedDevices().size(), 1u);
  EXPECT_EQ(engine->connectedDevices()[0].identity, "dev-ana");
  EXPECT_EQ(seen, std::vector<std::string>{"dev-ana/iPad da Ana"});
}

TEST_F(HelloDeskTest, AgentStartsPausedWhileTheOwnerHasTheMac) {
  engine->core().presence.set(OwnerPhase::ownerHasMac);
  start();
  say(1, helloLoopback, withRole(person(), "agent"));
  ASSERT_EQ(typesTo(1), (std::vector<std::string>{"auth_ok", "agent_event"}));
  EXPECT_EQ(last(1).at("kind"), "paused");
  say(2, home, person());
  EXPECT_EQ(typesTo(2), std::vector<std::string>{"auth_ok"});
}

TEST_F(HelloDeskTest, AccountlessViewerGetsExactlyItsThreeMessages) {
  engine->callbacks().requiresAccount = true;
  start();
  auto h = person();
  h.clientId = kHelloPeer;
  say(1, home, h);
  EXPECT_TRUE(channel->isAccountless(1));
  EXPECT_FALSE(channel->isAuthed(1));
  EXPECT_FALSE(disconnected(1));
  ASSERT_EQ(typesTo(1), (std::vector<std::string>{"auth_ok", "error", "rodazi_setup"}));
  auto all = to(1);
  EXPECT_EQ(all[1].at("message"), "account_required");
  const auto& ok = all[0];
  EXPECT_EQ(ok.at("agent"), false);
  for (auto key : {"terminal", "iroh", "scaleBase", "challenge", "capabilities"})
    EXPECT_FALSE(ok.contains(key)) << key;
  EXPECT_TRUE(logged("iPad da Ana conectou · este Mac ainda não tem conta Wendrel · só a conta passa"));

  // Once the setup state says there is an account, the same hello is authenticated.
  welcome.hasAccount = [] { return true; };
  start();
  say(2, home, person());
  EXPECT_TRUE(channel->isAuthed(2));
}

// A later hello on the same link runs the whole sequence again: the link
// becomes what the new hello says, with a new answer.
TEST_F(HelloDeskTest, SecondHelloRunsTheWholeSequenceAgain) {
  int recounts = 0;  // the devices keeping the Mac awake, counted again by each answered hello
  welcome.recountAwake = [&] { ++recounts; };
  start();
  say(1, helloLoopback, person());
  ASSERT_TRUE(channel->isAuthed(1));

  struct Row {
    std::string what;
    client::Hello hello;
    std::optional<std::string> role, deviceId;
    bool answered;  // false: handed to the companion's welcome
  };
  auto otherDevice = person();
  otherDevice.deviceId = "dev-bruno";
  otherDevice.protocolVersion = 3;
  auto noDevice = person();
  noDevice.deviceId.reset();
  const std::vector<Row> rows{
      {"to the assistant", withRole(person(), "agent"), "agent", "dev-ana", true},
      {"to a pane", withRole(person(), "pane"), "pane", "dev-ana", true},
      {"to another device", otherDevice, std::nullopt, "dev-bruno", true},
      {"to no device", noDevice, std::nullopt, std::nullopt, true},
      {"to the companion", withRole(person(), "local"), std::nullopt, std::nullopt, false},
  };
  for (const auto& r : rows) {
    const auto before = typesTo(1).size();
    say(1, helloLoopback, r.hello);
    EXPECT_FALSE(disconnected(1)) << r.what;
    if (!r.answered) {
      EXPECT_EQ(typesTo(1).size(), before) << r.what;
      EXPECT_EQ(locals, std::vector<std::string>{"1 iPad da Ana"}) << r.what;
      continue;
    }
    ASSERT_GT(typesTo(1).size(), before) << r.what;
    EXPECT_EQ(typesTo(1)[before], "auth_ok") << r.what;
    const auto ok = to(1)[before];
    EXPECT_EQ(ok.contains("scaleBase"), r.hello.protocolVersion >= 4) << r.what;
    EXPECT_EQ(capabilities(ok).empty(), r.role == "agent") << r.what;
    auto v = engine->core().viewer(1);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->role, r.role) << r.what;
    EXPECT_EQ(v->deviceId, r.deviceId) << r.what;
    EXPECT_EQ(v->protocolVersion, r.hello.protocolVersion) << r.what;
  }
  EXPECT_EQ(recounts, 5);

  // The assistant's role from elsewhere is still refused on a second hello.
  say(2, home, person());
  ASSERT_TRUE(channel->isAuthed(2));
  say(2, home, withRole(person(), "agent"));
  EXPECT_EQ(text(last(2), "message"), "role_not_allowed");
  EXPECT_TRUE(disconnected(2));

  // A wrong token on a second hello still closes the link.
  say(1, helloLoopback, person("wrong"));
  EXPECT_TRUE(disconnected(1));
}

TEST_F(HelloDeskTest, TunnelHelloWithProofIsAnsweredWithTheMacsProof) {
  start();
  auto h = proven(person(""), "n-1");
  say(1, tunnel, h);

  EXPECT_TRUE(channel->isAuthed(1));
  auto ok = last(1);
  EXPECT_EQ(text(ok, "macProof"), TunnelProof::mac(kToken, "n-1", kHelloPeer));
  EXPECT_FALSE(ok.contains("challenge"));
  auto v = engine->core().viewer(1);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->provenKey, kHelloPeer);
  // A first entry over the tunnel: the peer proved its key, so it is trusted now.
  EXPECT_TRUE(book->knows(kHelloPeer));
  EXPECT_EQ(book->current().byClient.at(kHelloPeer).deviceId, "dev-ana");
  auto calls = channel->linkCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "helloAccepted 1"), calls.end());
  EXPECT_TRUE(logged("iPad da Ana conectou · iroh 9f8e7d6c5b"));
}

// The answer proof lets the device check the Mac before it has an account
// too: the accountless answer carries it as the full one does.
TEST_F(HelloDeskTest, AccountlessTunnelHelloWithProofIsAnsweredWithTheMacsProof) {
  engine->callbacks().requiresAccount = true;
  start();
  auto h = proven(person(""), "n-2");
  say(1, tunnel, h);
  ASSERT_TRUE(channel->isAccountless(1));
  ASSERT_EQ(typesTo(1), (std::vector<std::string>{"auth_ok", "error", "rodazi_setup"}));
  const auto ok = to(1)[0];
  EXPECT_EQ(text(ok, "macProof"), TunnelProof::mac(kToken, "n-2", kHelloPeer));
  for (auto key : {"terminal", "iroh", "scaleBase", "challenge", "capabilities"})
    EXPECT_FALSE(ok.contains(key)) << key;

  // Without a nonce there is nothing to prove over.
  h.nonce.reset();
  say(2, tunnel, h);
  ASSERT_TRUE(channel->isAccountless(2));
  EXPECT_FALSE(to(2)[0].contains("macProof"));
}

TEST_F(HelloDeskTest, TunnelPlainTokenIsAnOldHello) {
  start();
  auto h = person();
  h.clientId = kHelloPeer;
  h.device.reset();
  say(1, tunnel, h);
  EXPECT_TRUE(channel->isAuthed(1));
  EXPECT_TRUE(logged("aparelho · hello antigo pelo túnel (token em claro; app sem a prova)"));
  EXPECT_FALSE(last(1).contains("macProof"));
}

TEST_F(HelloDeskTest, TunnelRefusesAClientIdThatIsNotThePeer) {
  start();
  auto h = person();
  h.clientId = "someone-else";
  say(1, tunnel, h);
  EXPECT_EQ(last(1).at("message"), "device_not_trusted");
  EXPECT_TRUE(disconnected(1));
  EXPECT_TRUE(logged("iPad da Ana recusado pelo iroh · device_not_trusted"));
  EXPECT_FALSE(book->knows("someone-else"));
}

TEST_F(HelloDeskTest, HomeDeviceIsTrustedOnlyAfterItProvesItsKey) {
  engine->callbacks().tlsFingerprint = "AB:CD";
  start();
  auto h = person();
  h.clientId = kHelloPeer;
  say(1, home, h);

  auto ok = last(1);
  ASSERT_TRUE(ok.contains("challenge"));
  EXPECT_EQ(ok.at("challenge").as_string().size(), 64u);
  auto v = engine->core().viewer(1);
  EXPECT_EQ(v->challenge, std::string(ok.at("challenge").as_string()));
  EXPECT_EQ(v->provenKey, std::nullopt);
  EXPECT_TRUE(logged("iPad da Ana · desafio da chave enviado"));
  EXPECT_FALSE(book->knows(kHelloPeer));

  desk->deviceKeyProven(2);  // another link proves nothing for this one
  EXPECT_FALSE(book->knows(kHelloPeer));
  desk->deviceKeyProven(1);
  EXPECT_TRUE(book->knows(kHelloPeer));
  EXPECT_EQ(book->current().byClient.at(kHelloPeer).name, "iPad da Ana");
}

// A device that says hello without end with a name of 60 KB, one character (a letter and 30,000
// combining accents): each line carries the name cut to its log bound, and the device writes a
// bounded number of hello lines, so the log keeps its first line and stays small.
TEST_F(HelloDeskTest, EndlessHellosWithAHugeNameKeepTheLogSmall) {
  engine->callbacks().tlsFingerprint = "AB:CD";
  start();
  engine->core().log("first line of the run");
  std::string huge = "e";
  for (int i = 0; i < 30000; ++i) huge += "\u0301";
  auto h = person();
  h.clientId = kHelloPeer;
  h.device = huge;
  const int hellos = 2000;
  for (int i = 0; i < hellos; ++i) say(ViewerId(100 + i), home, h);
  EXPECT_TRUE(channel->isAuthed(ViewerId(100 + hellos - 1)));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "first line of the run");
  std::size_t bytes = 0, longest = 0;
  for (const auto& l : lines) {
    bytes += l.size();
    longest = std::max(longest, l.size());
  }
  EXPECT_LT(longest, LogLine::fieldBytes + 200);
  EXPECT_LT(bytes, std::size_t(2 * RefusalLines::burst) * (LogLine::fieldBytes + 200));
  const std::string shown = LogLine::field(huge);
  EXPECT_LE(shown.size(), LogLine::fieldBytes + std::string("…").size());
  EXPECT_TRUE(logged(shown + " · desafio da chave enviado"));
  EXPECT_TRUE(logged(shown + " conectou · 192.168.1.9:50100"));
  // Each link going tells no count of its own once the device has no line left to write.
  const auto before = lines.size();
  for (int i = 0; i < hellos; ++i) engine->core().removeViewer(ViewerId(100 + i));
  EXPECT_EQ(lines.size(), before);
}

// The same from one address that makes up a new device id for every hello: the address has its
// own bound, so the log keeps its first line and stays small whatever the ids; the lines left out
// are counted under the address once it may write again, and a device at another address is not
// held back by it.
TEST_F(HelloDeskTest, HellosUnderMadeUpDeviceIdsAreBoundedByTheirAddress) {
  engine->callbacks().tlsFingerprint = "AB:CD";
  start();
  engine->core().log("first line of the run");
  std::string huge = "e";
  for (int i = 0; i < 30000; ++i) huge += "\u0301";
  const int hellos = 2000;
  for (int i = 0; i < hellos; ++i) {
    auto h = person();
    h.clientId = kHelloPeer;
    h.device = huge;
    h.deviceId = "made-up-" + std::to_string(i);
    say(ViewerId(100 + i), home, h);
  }
  EXPECT_TRUE(channel->isAuthed(ViewerId(100 + hellos - 1)));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "first line of the run");
  std::size_t bytes = 0;
  for (const auto& l : lines) bytes += l.size();
  EXPECT_LT(bytes, std::size_t(2 * RefusalLines::burst) * (LogLine::fieldBytes + 200));

  // The same address in the mapped form a listener on both families gives it counts with it.
  LinkChannel::Origin mapped;
  mapped.host = "::ffff:192.168.1.9";
  const auto before = lines.size();
  auto again = person();
  again.deviceId = "made-up-mapped";
  say(ViewerId(99), mapped, again);
  EXPECT_EQ(lines.size(), before) << "held back with the address it maps";

  // Ten seconds on, the address earns a line back: the count of what was left out comes first.
  driver->runFor(RefusalLines::earnBack);
  auto h = person();
  h.deviceId = "made-up-last";
  say(ViewerId(100 + hellos), home, h);
  const auto told = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("entradas de 192.168.1.9 · ") && l.ends_with(" linhas deixadas fora do registro");
  });
  EXPECT_NE(told, lines.end());

  // A new device at another address is held back with all the others: made-up ids from ever new
  // addresses write no more than one address does.
  LinkChannel::Origin elsewhere;
  elsewhere.host = "192.168.1.44";
  const auto held = lines.size();
  auto stranger = person();
  stranger.deviceId = "made-up-elsewhere";
  say(ViewerId(49), elsewhere, stranger);
  EXPECT_EQ(lines.size(), held);
  // The owner's own device, proven on this Mac, is never the one left out, at any address.
  book->record(kHelloPeer, "dev-ana", std::nullopt);
  auto owners = person();
  owners.deviceId = "dev-ana";
  say(ViewerId(50), elsewhere, owners);
  EXPECT_TRUE(logged("iPad da Ana conectou · 192.168.1.44:50050"));
  say(ViewerId(51), home, owners);
  EXPECT_TRUE(logged("iPad da Ana conectou · 192.168.1.9:50051"));
}

// The hellos of an IPv6 peer count by its /64, which it holds whole; strangers' wrong tokens are
// bounded with them.
TEST_F(HelloDeskTest, HellosFromOneIpv6PrefixAndWrongTokensAreBoundedAsOne) {
  start();
  const int hellos = 500;
  for (int i = 0; i < hellos; ++i) {
    LinkChannel::Origin from;
    from.host = "2001:db8:1:2:" + std::to_string(i) + "::1";
    auto h = person();
    h.deviceId = "made-up-" + std::to_string(i);
    if (i % 2) h.token = "wrong";
    say(ViewerId(100 + i), from, h);
  }
  const auto hellosLogged = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find(" conectou · ") != std::string::npos || l.starts_with("token inválido") ||
           l.starts_with("hello recusado");
  });
  EXPECT_LE(hellosLogged, RefusalLines::burst);
  EXPECT_GT(hellosLogged, 0);
  driver->runFor(RefusalLines::earnBack);
  LinkChannel::Origin from;
  from.host = "2001:db8:1:2:ffff::9";
  auto h = person();
  h.deviceId = "made-up-last";
  say(ViewerId(99), from, h);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("entradas de 2001:db8:1:2::/64 · ");
  }));
}

TEST_F(HelloDeskTest, ScreenAndPauseFollowTheHello) {
  start();
  say(1, home, person());
  auto h = person();
  h.screenWidth = 0;
  h.screenHeight = 900;
  h.paused = true;
  say(1, home, h);
  EXPECT_EQ(engine->core().viewer(1)->screen, (Viewer::Size{1180, 820}));
  auto calls = channel->linkCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "videoPaused 1"), calls.end());
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

TEST_F(HelloDeskTest, AProofIsIgnoredOffTheTunnel) {
  start();
  auto h = person();
  h.proof = std::string(64, 'f');
  h.nonce = "n-2";
  say(1, home, h);
  EXPECT_TRUE(channel->isAuthed(1));
  EXPECT_FALSE(last(1).contains("macProof"));
  // Neither a rejection nor a tunnel entry; the home-network link takes full-size messages from now on.
  EXPECT_EQ(channel->linkCalls(), std::vector<std::string>{"helloAccepted 1"});
}

TEST_F(HelloDeskTest, WhatFollowsTheAnswerComesInItsOrderAndOnlyToWhomItConcerns) {
  std::vector<std::string> order;
  auto note = [&](std::string what) { return [&order, what](ViewerId id) { order.push_back(what + " " + std::to_string(id)); }; };
  welcome.tunnelEntry = [&](const std::optional<std::string>& client, const std::optional<std::string>& device) {
    order.push_back("tunnelEntry " + client.value_or("-") + " " + device.value_or("-"));
  };
  welcome.stayAwakeOption = [] { return true; };
  welcome.personMainExtras = note("personMainExtras");
  welcome.viewerExtras = note("viewerExtras");
  welcome.firstPicture = note("firstPicture");
  welcome.reclaimParkedTabs = [&](const std::string& device, ViewerId id) {
    order.push_back("reclaim " + device + " " + std::to_string(id));
  };
  welcome.ownerPresenceChanged = note("ownerPresenceChanged");
  welcome.sendWallpaper = [&](ViewerId id, std::optional<Viewer::Size> screen, HeavyHave::WallpaperPlan plan) {
    order.push_back("wallpaper " + std::to_string(id) + " " + std::to_string(static_cast<int>(screen->width)) +
                    (std::holds_alternative<HeavyHave::PreviewThenFull>(plan) ? " preview" : " full"));
  };
  engine->callbacks().onDeviceSeen = [&](const std::string& id, const std::optional<std::string>&) {
    order.push_back("seen " + id);
  };
  start();

  say(1, home, person());
  EXPECT_EQ(typesTo(1), (std::vector<std::string>{"auth_ok", "stay_awake_state"}));
  EXPECT_EQ(order, (std::vector<std::string>{"personMainExtras 1", "seen dev-ana", "reclaim dev-ana 1",
                                             "viewerExtras 1", "firstPicture 1", "ownerPresenceChanged 1",
                                             "wallpaper 1 1180 preview"}));

  // The assistant: no person-only state, no desktop picture, and no device of the owner's seen.
  order.clear();
  say(2, helloLoopback, withRole(person(), std::string(Viewer::agentRole)));
  EXPECT_EQ(typesTo(2), std::vector<std::string>{"auth_ok"});
  EXPECT_EQ(order, (std::vector<std::string>{"reclaim dev-ana 2", "firstPicture 2",
                                             "ownerPresenceChanged 2"}));

  // A pane: what every viewer gets, but no person-main state, parked tabs or desktop picture.
  order.clear();
  auto pane = withRole(person(), std::string(Viewer::paneRole));
  pane.have.wallpaper = "abc";
  say(3, home, pane);
  EXPECT_EQ(order, (std::vector<std::string>{"seen dev-ana", "viewerExtras 3", "firstPicture 3",
                                             "ownerPresenceChanged 3"}));

  // Over the tunnel the entry is noted before anything else.
  order.clear();
  auto h = proven(person());
  say(4, tunnel, h);
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), "tunnelEntry " + kHelloPeer + " iPad da Ana");
  EXPECT_EQ(std::count_if(order.begin(), order.end(), [](const std::string& s) { return s.rfind("tunnelEntry", 0) == 0; }), 1);
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

client::Hello fromDevice(std::string token, std::string deviceId) {
  client::Hello h = person(std::move(token));
  h.deviceId = std::move(deviceId);
  return h;
}

// Wrong tokens back off per address whatever device id they claim, so
// guesses under a new id each are no faster; a device that proved its key
// (its id and key in the trust book) has a wait of its own, so a stale device
// behind the same address never keeps the owner's device out.
TEST_F(HelloDeskTest, WrongTokensBackOffPerAddressButNotTheOwnersProvenDevice) {
  book->record("key-ana", "dev-ana", std::string("iPad da Ana"));
  auto proven = [](std::string token) {
    client::Hello h = fromDevice(std::move(token), "dev-ana");
    h.clientId = "key-ana";
    return h;
  };
  start();
  // An old install keeps trying a token the Mac no longer takes, under new ids.
  say(1, home, fromDevice("old-token", "dev-stale"));
  say(2, home, fromDevice("old-token", "dev-guess-2"));
  EXPECT_EQ(text(last(2), "message"), "too many attempts, try again in 1 s");
  driver->runFor(std::chrono::milliseconds(1001));
  say(3, home, fromDevice("old-token", "dev-guess-3"));  // counted: 2 s now
  EXPECT_EQ(text(last(3), "message"), "token inválido");
  // A new id with the right token behind the same address waits too, and so does a hello without an id.
  say(4, home, fromDevice(kToken, "dev-new"));
  EXPECT_FALSE(channel->isAuthed(4));
  EXPECT_EQ(text(last(4), "message"), "too many attempts, try again in 2 s");
  client::Hello anonymous = person();
  anonymous.deviceId.reset();
  say(5, home, anonymous);
  EXPECT_FALSE(channel->isAuthed(5));
  // The owner's proven device is not held back; its id claimed under another key is.
  say(6, home, proven(kToken));
  EXPECT_TRUE(channel->isAuthed(6));
  client::Hello claimed = proven(kToken);
  claimed.clientId = "key-mallory";
  say(7, home, claimed);
  EXPECT_FALSE(channel->isAuthed(7));
  // Another address is not held back.
  say(8, LinkChannel::Origin{ViewerTransport::websocket, "192.168.1.20", std::nullopt}, fromDevice(kToken, "dev-new"));
  EXPECT_TRUE(channel->isAuthed(8));
  // Once the address's window is over the right token passes and clears the record.
  driver->runFor(std::chrono::milliseconds(2001));
  say(9, home, fromDevice(kToken, "dev-new"));
  EXPECT_TRUE(channel->isAuthed(9));
  // The proven device's own stale token waits alone.
  say(10, home, proven("old-token"));
  say(11, home, proven(kToken));
  EXPECT_EQ(text(last(11), "message"), "too many attempts, try again in 1 s");
  say(12, home, fromDevice(kToken, "dev-other"));
  EXPECT_TRUE(channel->isAuthed(12));
}

TEST_F(HelloDeskTest, BackOffTextRoundsTheWaitUp) {
  const auto now = HostClock::wallNow();
  struct Row {
    std::chrono::milliseconds left;
    int64_t seconds;
  } rows[] = {{std::chrono::milliseconds(1), 1}, {std::chrono::milliseconds(1000), 1},
              {std::chrono::milliseconds(1001), 2}, {std::chrono::milliseconds(299'500), 300}};
  for (const auto& r : rows) EXPECT_EQ(HelloDesk::secondsLeft(now + r.left, now), r.seconds) << r.left.count();
  EXPECT_EQ(HelloDesk::tooManyAttempts(16), "too many attempts, try again in 16 s");
  EXPECT_NE(HelloDesk::backoffKey("10.0.0.1", std::string("a")), HelloDesk::backoffKey("10.0.0.1", std::string("b")));
  EXPECT_NE(HelloDesk::backoffKey("10.0.0.1", std::nullopt), HelloDesk::backoffKey("10.0.0.2", std::nullopt));
}

TEST_F(HelloDeskTest, AFullListOfDevicesTurnsNewDevicesAway) {
  std::set<std::string> known{"dev-ana"};
  std::vector<std::string> asked;
  engine->callbacks().deviceRoom = [&](const std::string& id) {
    asked.push_back(id);
    return known.count(id) > 0;
  };
  start();
  say(1, home, fromDevice(kToken, "dev-new"));
  EXPECT_FALSE(channel->isAuthed(1));
  EXPECT_TRUE(disconnected(1));
  // The refusal names how many devices the list keeps and what the owner does to let this one in.
  EXPECT_EQ(text(last(1), "message"),
            "too many devices on this Mac (256 at most): change its token, or remove devices on its Devices page");
  EXPECT_TRUE(logged("iPad da Ana recusado · a lista de aparelhos deste Mac está cheia"));
  EXPECT_TRUE(seen.empty());
  // A known device still comes in, and so do links that keep no record.
  say(2, home, fromDevice(kToken, "dev-ana"));
  EXPECT_TRUE(channel->isAuthed(2));
  say(3, helloLoopback, withRole(fromDevice(kToken, "dev-agent"), "agent"));
  EXPECT_TRUE(channel->isAuthed(3));
  // A wrong token is refused as such before the list is asked.
  say(4, {ViewerTransport::websocket, "192.168.1.77", std::nullopt}, fromDevice("wrong", "dev-other"));
  EXPECT_EQ(text(last(4), "message"), "token inválido");
  EXPECT_EQ(asked, (std::vector<std::string>{"dev-new", "dev-ana"}));

  // Over the tunnel a device the full list turns away is not trusted either.
  auto h = proven(fromDevice("", "dev-far"));
  say(5, tunnel, h);
  EXPECT_FALSE(channel->isAuthed(5));
  EXPECT_EQ(text(last(5), "message"), HelloDesk::tooManyDevices(PairedDeviceList::maxDevices));
  EXPECT_FALSE(book->knows(kHelloPeer));
  EXPECT_TRUE(book->current().isEmpty());
}

}  // namespace
}  // namespace corvane::test
