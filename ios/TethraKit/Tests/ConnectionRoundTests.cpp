// Connection rounds in virtual time over scripted links: which links race,
// what the hello says, who wins, when a round fails and what it records, the
// tunnel candidate and its proof, the receive loop, the keep-alive and both
// ends of a connection.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include <fstream>
#include <map>

#include "CorvaneCore/Adapt/VideoFramePrefix.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Codec/H264ParameterSets.h"
#include "CorvaneCore/Link/Frames.h"
#include "CorvaneCore/Policies/WindowShots.h"
#include "TethraKit/Settings/KitDefaults.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Stream/ViewerNotes.h"
#include "TethraKit/Tunnel/IrohDialer.h"
#include "TethraKit/Tunnel/TunnelProof.h"
#include "TethraKit/Video/VideoIntake.h"
#include "MirrorClientTestKit.h"

#include <turbojpeg.h>

using namespace tethra;
namespace json = boost::json;
using namespace std::chrono_literals;

namespace connectionroundtest {

// A link whose replies the test gives. Receivers and pings are answered on the
// test's thread, as a link's own thread would.
class ScriptedLink : public MirrorLink {
 public:
  ScriptedLink(std::string url, MirrorPath path) : url(std::move(url)), path_(path) {
    auto host = this->url.substr(this->url.find("://") + 3);
    label_ = host.substr(0, host.rfind(':'));
  }
  std::string url;
  std::vector<std::string> sent;
  bool resumed = false;
  bool cancelled = false;
  bool answersPings = true;
  LinkReceiver waiting;
  LinkCompletion pendingPing;
  int receives = 0;

  std::string label() const override { return label_; }
  MirrorPath path() const override { return path_; }
  void setPath(MirrorPath p) { path_ = p; }
  void resume() override { resumed = true; }
  void sendText(std::string text, LinkCompletion completion) override {
    sent.push_back(std::move(text));
    completion(cancelled ? std::optional<LinkError>(LinkError{{}, "cancelled", {}}) : std::nullopt);
  }
  void sendData(std::vector<uint8_t>, LinkCompletion completion) override { completion(std::nullopt); }
  void receive(LinkReceiver receiver) override {
    ++receives;
    waiting = std::move(receiver);
  }
  void sendPing(LinkCompletion completion) override {
    if (answersPings) completion(std::nullopt);
    else pendingPing = std::move(completion);
  }
  void cancel() override {
    cancelled = true;
    if (waiting) std::exchange(waiting, {})(LinkError{{}, "cancelled", {}});
  }

  bool reply(std::string text) { return give(MirrorLinkMessage::ofText(std::move(text))); }
  bool reply(const json::object& o) { return reply(json::serialize(o)); }
  bool give(MirrorLinkMessage m) {
    if (!waiting) return false;
    std::exchange(waiting, {})(std::move(m));
    return true;
  }
  bool fail(std::string message, std::optional<TunnelDialFailure> dial = std::nullopt) {
    if (!waiting) return false;
    std::exchange(waiting, {})(LinkError{{}, std::move(message), dial});
    return true;
  }
  // The host closed the link saying it starts again.
  bool failRestarting() {
    if (!waiting) return false;
    std::exchange(waiting, {})(LinkError::restarting({}));
    return true;
  }
  // The resolver knew no such host name.
  bool failNameNotFound() {
    if (!waiting) return false;
    LinkError error{{}, "Host not found (authoritative)", std::nullopt};
    error.nameNotFound = true;
    std::exchange(waiting, {})(std::move(error));
    return true;
  }
  // The texts sent of a given type.
  std::vector<json::object> sentOfType(std::string_view type) const {
    std::vector<json::object> out;
    for (const auto& t : sent) {
      auto v = json::parse(t);
      if (v.is_object() && v.as_object().contains("type") && v.as_object().at("type").as_string() == type)
        out.push_back(v.as_object());
    }
    return out;
  }

 private:
  std::string label_;
  MirrorPath path_;
};

class TunnelDialer : public IrohDialing {
 public:
  std::optional<std::string> id = std::string("client-node-7");
  std::vector<std::shared_ptr<ScriptedLink>> dialed;
  std::optional<std::string> clientId() const override { return id; }
  std::shared_ptr<MirrorLink> dial(const IrohRoute&, const std::vector<std::string>&) override {
    auto link = std::make_shared<ScriptedLink>("iroh://tunnel:0", MirrorPath::tunnelRelay);
    dialed.push_back(link);
    return link;
  }
};

json::object authOk() { return {{"type", "auth_ok"}, {"name", "Studio"}, {"version", "1.0 (400)"}}; }

IrohRoute provingRoute() {
  IrohRoute r;
  r.node = "mac-node-0123456789abcdef";
  r.auth = "hmac1";
  return r;
}

class ConnectionRound : public ::testing::Test {
 protected:
  boost::asio::io_context main;
  std::unique_ptr<corvane::VirtualTimeDriver> driver;
  std::shared_ptr<MirrorClient> client;
  std::vector<std::shared_ptr<ScriptedLink>> links;
  std::size_t logStart = 0;

  void SetUp() override {
    ::setenv("VORN_VIEWER_LOG", (::testing::TempDir() + "connection-round-viewer.log").c_str(), 0);
    driver = std::make_unique<corvane::VirtualTimeDriver>(main);
    // The route choice lives in the defaults: each test starts with none.
    KitDefaults::install(platform::makeMemoryDefaults());
    make(ConnectionRole::main);
  }
  void TearDown() override {
    IrohDialer::setCurrent(nullptr);
    KitDefaults::install(nullptr);
    client.reset();
    driver.reset();
    corvane::HostClock::useRealTime();
  }
  void make(ConnectionRole role) {
    client = MirrorClient::make(main, role);
    client->setLinkMaker([this](boost::asio::io_context&, std::string url, std::shared_ptr<CertificatePinner>) {
      auto link = std::make_shared<ScriptedLink>(url, MirrorPaths::host(url.substr(url.find("://") + 3)));
      links.push_back(link);
      return link;
    });
    client->setReadsPhoneOnline([] { return true; });
    logStart = logSize();
  }
  void settle() { driver->poll(); }
  void runFor(corvane::HostClock::duration d) { driver->runFor(d); }
  void sleepMachine(corvane::HostClock::duration d) { driver->sleepMachine(d); }

  static std::size_t logSize() {
    ViewerLog::flush();
    std::ifstream in(ViewerLog::filePath(), std::ios::binary | std::ios::ate);
    return in ? std::size_t(in.tellg()) : 0;
  }
  std::vector<std::string> clientLog() {
    ViewerLog::flush();
    std::ifstream in(ViewerLog::filePath(), std::ios::binary);
    in.seekg(std::streamoff(logStart));
    std::vector<std::string> lines;
    std::string line, prefix = "[" + client->tag() + "] ";
    while (std::getline(in, line))
      if (auto at = line.find(prefix); at != std::string::npos) lines.push_back(line.substr(at + prefix.size()));
    return lines;
  }
  bool logged(std::string_view start) {
    for (const auto& l : clientLog())
      if (l.rfind(start, 0) == 0) return true;
    return false;
  }
  json::object hello(const ScriptedLink& link) {
    EXPECT_FALSE(link.sent.empty());
    return link.sent.empty() ? json::object{} : json::parse(link.sent.front()).as_object();
  }
  // Connects over two addresses, and lets the first answer auth_ok.
  std::shared_ptr<ScriptedLink> connectAndAdopt(std::optional<std::string> fp = std::string("ab12")) {
    client->connect(std::vector<std::string>{"10.0.0.2", "10.0.0.3"}, 4820, "tok", fp);
    settle();
    auto winner = links[links.size() - 2];
    EXPECT_TRUE(winner->reply(authOk()));
    settle();
    return winner;
  }
};

TEST(ConnectionRoundURLs, AddressesBecomeOneURLEachInOrder) {
  struct Case {
    std::vector<std::string> hosts;
    bool secure;
    std::vector<std::string> urls;
  };
  const std::vector<Case> cases = {
      {{" 192.168.1.5", "192.168.1.5", ""}, false, {"ws://192.168.1.5:4820"}},
      {{" 192.168.1.5", "192.168.1.5", ""}, true, {"wss://192.168.1.5:4820"}},
      {{"fe80::1", "[fd00::2]", "mac.local"}, true, {"wss://[fe80::1]:4820", "wss://[fd00::2]:4820", "wss://mac.local:4820"}},
      {{"  \n", "\t"}, false, {}},
      // Unicode's white space and line breaks are trimmed too (a no-break space, a line separator).
      {{"\u00A0mac.local\u2028"}, false, {"ws://mac.local:4820"}},
      {{"\u3000", "\u0085"}, false, {}},
      // An address that would make the URL name another host, path or query makes none.
      {{"evil.example@10.0.0.2", "10.0.0.2/x", "10.0.0.2?a", "10.0.0.2#f", "10.0.0 .2", "10.0.0.4"},
       false,
       {"ws://10.0.0.4:4820"}},
  };
  for (const auto& c : cases) EXPECT_EQ(MirrorClient::socketURLs(c.hosts, 4820, c.secure), c.urls);
}

TEST(ConnectionRoundURLs, ViewerInfoAndControlType) {
  auto main = MirrorClient::viewerInfoMessage(60, ConnectionRole::main);
  EXPECT_EQ(json::serialize(main["features"]), R"(["terminal","file_panel"])");
  EXPECT_EQ(main["maxFps"].as_int64(), 60);
  EXPECT_EQ(json::serialize(main["codecs"]), R"(["hevc","h264"])");
  auto pane = MirrorClient::viewerInfoMessage(0, ConnectionRole::pane);
  EXPECT_EQ(json::serialize(pane["features"]), R"(["terminal"])");
  EXPECT_FALSE(pane.contains("maxFps"));

  auto error = MirrorClient::controlType(R"({"type":"error","message":"token inválido"})");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->type, "error");
  EXPECT_EQ(error->message, "token inválido");
  EXPECT_FALSE(MirrorClient::controlType("[1]"));
  EXPECT_FALSE(MirrorClient::controlType(R"({"type":3})"));
  EXPECT_FALSE(MirrorClient::controlType("not json"));
}

TEST_F(ConnectionRound, OnlyBlankAddressesStartNothing) {
  client->connect(std::vector<std::string>{" ", ""}, 4820, "tok", std::nullopt);
  settle();
  EXPECT_EQ(client->lastError(), "invalid address");
  EXPECT_FALSE(client->isConnecting());
  EXPECT_TRUE(links.empty());
}

TEST_F(ConnectionRound, EveryAddressRacesAtOnceWithTheSameHello) {
  client->connect(std::vector<std::string>{"10.0.0.2", " 10.0.0.2", "fe80::1"}, 4820, "tok", std::string("AB12"), MirrorClient::ScreenPixels{1170, 2532}, 60);
  settle();
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0]->url, "wss://10.0.0.2:4820");
  EXPECT_EQ(links[1]->url, "wss://[fe80::1]:4820");
  EXPECT_TRUE(client->isConnecting());
  for (const auto& l : links) {
    EXPECT_TRUE(l->resumed);
    ASSERT_EQ(l->sent.size(), 1u);
    EXPECT_EQ(l->sent[0], links[0]->sent[0]);
  }
  auto h = hello(*links[0]);
  EXPECT_EQ(h["type"], "hello");
  EXPECT_EQ(h["token"], "tok");
  EXPECT_EQ(h["protocol"], 4);
  EXPECT_EQ(h["device"], "Mac");
  EXPECT_EQ(h["contextMenus"], true);
  EXPECT_EQ(h["screenWidth"], 1170);
  EXPECT_EQ(h["screenHeight"], 2532);
  EXPECT_FALSE(h.contains("role"));
  EXPECT_FALSE(h.contains("clientId"));
  EXPECT_FALSE(h.contains("deviceId"));  // none given by the application
  EXPECT_EQ(client->hosts(), (std::vector<std::string>{"10.0.0.2", " 10.0.0.2", "fe80::1"}));
  EXPECT_EQ(client->pinner()->pinned(), "AB12");
}

// Every role's hello says "device": "Mac".
TEST_F(ConnectionRound, TheHelloSaysDeviceMacInEveryRole) {
  for (auto role : {ConnectionRole::main, ConnectionRole::pane, ConnectionRole::local}) {
    make(role);
    client->deviceId(std::string("dev-7"));
    client->connect("10.0.0.2", 4820, "tok", std::nullopt);
    settle();
    ASSERT_FALSE(links.empty());
    EXPECT_EQ(hello(*links.back())["device"], "Mac") << int(role);
    client->disconnect();
    settle();
  }
}

TEST_F(ConnectionRound, HelloPerRole) {
  IrohDialer::setCurrent(std::make_shared<TunnelDialer>());
  make(ConnectionRole::local);
  client->connect("127.0.0.1", 4820, "tok", std::string("ab"), std::nullopt, std::nullopt, provingRoute());
  settle();
  auto local = hello(*links.back());
  EXPECT_EQ(local["deviceId"], "vorn-mac-local");
  EXPECT_EQ(local["role"], "local");
  EXPECT_FALSE(local.contains("clientId"));
  EXPECT_FALSE(local.contains("contextMenus"));
  runFor(1s);
  EXPECT_FALSE(logged("tentando o iroh"));  // the local role never dials the tunnel

  make(ConnectionRole::pane);
  client->connect("10.0.0.2", 4820, "tok", std::nullopt);
  settle();
  auto pane = hello(*links.back());
  EXPECT_EQ(pane["role"], "pane");
  EXPECT_EQ(pane["contextMenus"], true);
  EXPECT_EQ(pane["clientId"], "client-node-7");
  // A plain round logs no line of its own about ws, and never writes the token.
  for (const auto& l : clientLog()) {
    EXPECT_EQ(l.find("sem criptografia"), std::string::npos) << l;
    EXPECT_EQ(l.find("tok\""), std::string::npos);
  }
}

// The Mac knows a device by the id the application gives: every hello but the
// local role's (whose id is fixed) carries it; an empty one is left out.
TEST_F(ConnectionRound, TheApplicationsDeviceIdGoesInTheHello) {
  struct Case {
    ConnectionRole role;
    std::optional<std::string> given;
    std::optional<std::string> sent;
  };
  for (const auto& c : {Case{ConnectionRole::main, "D1", "D1"}, Case{ConnectionRole::pane, "D1", "D1"},
                        Case{ConnectionRole::local, "D1", "vorn-mac-local"},
                        Case{ConnectionRole::main, "", std::nullopt},
                        Case{ConnectionRole::main, std::nullopt, std::nullopt}}) {
    make(c.role);
    client->deviceId(c.given);
    client->connect("10.0.0.2", 4820, "tok", std::string("ab"));
    settle();
    auto h = hello(*links.back());
    if (c.sent) EXPECT_EQ(h["deviceId"], boost::json::value(*c.sent)) << c.given.value_or("none");
    else EXPECT_FALSE(h.contains("deviceId")) << c.given.value_or("none");
  }
}

TEST_F(ConnectionRound, TheFirstAuthOkWinsAndTheOthersAreCancelled) {
  client->connect(std::vector<std::string>{"10.0.0.2", "10.0.0.3"}, 4820, "tok", std::string("ab12"));
  settle();
  ASSERT_EQ(links.size(), 2u);
  ASSERT_TRUE(links[1]->reply(authOk()));
  settle();
  EXPECT_TRUE(client->isConnected());
  EXPECT_FALSE(client->isConnecting());
  EXPECT_EQ(client->connectionSerial(), 1);
  EXPECT_EQ(client->hostName(), "Studio");
  EXPECT_EQ(client->path(), MirrorPath::localNetwork);
  EXPECT_TRUE(links[0]->cancelled);
  EXPECT_FALSE(links[1]->cancelled);
  EXPECT_TRUE(logged("conectou via 10.0.0.3 · home network"));
  // The viewer announcement goes out on the winner, and the loop asks for the next message.
  ASSERT_EQ(links[1]->sentOfType("viewer_info").size(), 1u);
  EXPECT_TRUE(links[1]->waiting);
  // A late auth_ok of the cancelled candidate changes nothing.
  EXPECT_FALSE(links[0]->reply(authOk()));
  settle();
  EXPECT_EQ(client->connectionSerial(), 1);
}

TEST_F(ConnectionRound, FirstRepliesThatDropACandidate) {
  struct Case {
    std::string reply;
    std::string lastError;
    bool refused;
  };
  const std::vector<Case> cases = {
      {R"({"type":"error","message":"token inválido"})", "token inválido", true},
      {R"({"type":"error","message":"device_not_trusted"})", "device_not_trusted", true},
      {R"({"type":"error","message":"busy"})", "busy", false},
      {R"({"type":"meta","width":3})", "none of the Mac's addresses responded", false},
      {"not json at all", "none of the Mac's addresses responded", false},
  };
  for (const auto& c : cases) {
    client->connect("10.0.0.2", 4820, "tok", std::nullopt);
    settle();
    ASSERT_TRUE(links.back()->reply(c.reply));
    settle();
    EXPECT_FALSE(client->isConnecting()) << c.reply;
    EXPECT_TRUE(links.back()->cancelled) << c.reply;
    EXPECT_EQ(client->lastError(), c.lastError) << c.reply;
    EXPECT_EQ(client->lastRoundRefused(), c.refused) << c.reply;
  }
  EXPECT_EQ(client->failedRounds(), int64_t(cases.size()));
}

TEST_F(ConnectionRound, ALinkFailureIsTheReasonAndTheCertificateRefusalIsRecorded) {
  client->connect("10.0.0.2", 4820, "tok", std::string("ab12"));
  settle();
  client->pinner()->accepts(std::string_view("ffff"));  // the server showed another certificate
  ASSERT_TRUE(links.back()->fail("certificate verify failed"));
  settle();
  EXPECT_EQ(client->lastError(), "certificate verify failed");
  EXPECT_TRUE(client->lastRoundMetOtherCertificate());
  EXPECT_TRUE(logged("alcance · o Mac respondeu com outro certificado · a impressão não é a do pareamento"));
  EXPECT_TRUE(logged("alcance · 1 rodada(s) sem conexão · recusa false · relay - · "));
}

TEST_F(ConnectionRound, ARoundIsMarkedAsNamesNotFoundOnlyWhenNoAddressGotFurther) {
  // What the second address does while the first is a name nobody knows.
  enum class Second { alsoUnknownName, refusesTheLink, staysSilent, answersWithAnError };
  struct Case {
    const char* what;
    Second second;
    bool onlyNames;
  } cases[] = {
      {"both names unknown", Second::alsoUnknownName, true},
      {"an address that refuses the connection", Second::refusesTheLink, false},
      {"an address that stays silent", Second::staysSilent, false},
      {"a Mac that answers with an error", Second::answersWithAnError, false},
  };
  for (const auto& c : cases) {
    links.clear();
    client->connect(std::vector<std::string>{"mac.local", "10.0.0.3"}, 4820, "tok", std::nullopt);
    settle();
    ASSERT_EQ(links.size(), 2u) << c.what;
    ASSERT_TRUE(links[0]->failNameNotFound()) << c.what;
    settle();
    switch (c.second) {
      case Second::alsoUnknownName: ASSERT_TRUE(links[1]->failNameNotFound()); break;
      case Second::refusesTheLink: ASSERT_TRUE(links[1]->fail("Connection refused")); break;
      case Second::staysSilent: runFor(8100ms); break;
      case Second::answersWithAnError: ASSERT_TRUE(links[1]->reply(R"({"type":"error","message":"busy"})")); break;
    }
    settle();
    EXPECT_FALSE(client->isConnecting()) << c.what;
    EXPECT_EQ(client->lastRoundOnlyNamesNotFound(), c.onlyNames) << c.what;
  }
  // A connection clears it, and so does the next round that reaches an address.
  client->connect(std::vector<std::string>{"mac.local"}, 4820, "tok", std::nullopt);
  settle();
  ASSERT_TRUE(links.back()->failNameNotFound());
  settle();
  ASSERT_TRUE(client->lastRoundOnlyNamesNotFound());
  client->connect(std::vector<std::string>{"10.0.0.2"}, 4820, "tok", std::nullopt);
  settle();
  ASSERT_TRUE(links.back()->reply(authOk()));
  settle();
  ASSERT_TRUE(client->isConnected());
  EXPECT_FALSE(client->lastRoundOnlyNamesNotFound());
}

TEST_F(ConnectionRound, SilentCandidatesFailAtEightSeconds) {
  client->connect(std::vector<std::string>{"10.0.0.2", "10.0.0.3"}, 4820, "tok", std::nullopt);
  settle();
  runFor(7900ms);
  EXPECT_TRUE(client->isConnecting());
  EXPECT_FALSE(links[0]->cancelled);
  runFor(200ms);
  EXPECT_FALSE(client->isConnecting());
  EXPECT_TRUE(links[0]->cancelled);
  EXPECT_TRUE(links[1]->cancelled);
  EXPECT_EQ(client->lastError(), "none of the Mac's addresses responded");
  EXPECT_EQ(client->failedRounds(), 1);
  EXPECT_TRUE(logged("caiu: none of the Mac's addresses responded"));
}

TEST_F(ConnectionRound, AReplyAfterANewerConnectIsDiscarded) {
  client->connect("10.0.0.2", 4820, "tok", std::nullopt);
  settle();
  auto old = links.back();
  auto oldReceiver = old->waiting;  // the reply is already on its way
  client->connect("10.0.0.3", 4820, "tok", std::nullopt);
  settle();
  EXPECT_TRUE(old->cancelled);
  ASSERT_TRUE(oldReceiver);
  oldReceiver(MirrorLinkMessage::ofText(json::serialize(authOk())));
  settle();
  EXPECT_EQ(client->connectionSerial(), 0);
  EXPECT_TRUE(client->isConnecting());
  // The stale round's time limit does not end the new round early either.
  ASSERT_TRUE(links.back()->reply(authOk()));
  settle();
  runFor(10s);
  EXPECT_TRUE(client->isConnected());
}

TEST_F(ConnectionRound, FailedRoundsAndOfflineSinceAcrossRounds) {
  auto winner = connectAndAdopt();
  ASSERT_TRUE(client->isConnected());
  ASSERT_TRUE(winner->fail("Connection reset by peer"));
  settle();
  EXPECT_FALSE(client->isConnected());
  EXPECT_EQ(client->lastError(), "Connection reset by peer");
  EXPECT_TRUE(logged("caiu: Connection reset by peer"));
  ASSERT_TRUE(client->offlineSince());
  const auto lostAt = *client->offlineSince();

  for (int round = 1; round <= 2; ++round) {
    runFor(5s);
    client->connect("10.0.0.2", 4820, "tok", std::nullopt);
    settle();
    ASSERT_TRUE(links.back()->fail("refused"));
    settle();
    EXPECT_EQ(client->failedRounds(), round);
    EXPECT_EQ(client->offlineSince(), lostAt);  // the first moment of the outage stays
  }
  runFor(2s);
  connectAndAdopt();
  EXPECT_EQ(client->failedRounds(), 0);
  EXPECT_FALSE(client->offlineSince());
  EXPECT_EQ(client->connectionSerial(), 2);
  EXPECT_TRUE(logged("conectou via 10.0.0.2 · home network · depois de 12 s sem conexão"));
}

TEST_F(ConnectionRound, AliveEveryThreeSecondsOnlyWhileConnected) {
  auto link = connectAndAdopt();
  auto alives = [&] {
    int n = 0;
    for (const auto& t : link->sent) n += t == R"({"type":"alive"})";
    return n;
  };
  runFor(2900ms);
  EXPECT_EQ(alives(), 0);
  runFor(200ms);
  EXPECT_EQ(alives(), 1);
  runFor(6s);
  EXPECT_EQ(alives(), 3);
  ASSERT_TRUE(link->fail("gone"));
  settle();
  runFor(30s);
  EXPECT_EQ(alives(), 3);
}

// The keep-alive and the statistics wait on the clock that counts the machine's sleep: each is due
// at once after a sleep longer than its period.
TEST_F(ConnectionRound, TheKeepAliveAndStatisticsCountTheMachinesSleep) {
  auto link = connectAndAdopt();
  auto alives = [&] {
    int n = 0;
    for (const auto& t : link->sent) n += t == R"({"type":"alive"})";
    return n;
  };
  link->setPath(MirrorPath::tunnelRelay);
  runFor(1s);
  EXPECT_EQ(alives(), 0);
  EXPECT_NE(client->path(), MirrorPath::tunnelRelay);
  sleepMachine(10s);
  settle();
  EXPECT_EQ(alives(), 1);
  EXPECT_EQ(client->path(), MirrorPath::tunnelRelay) << "the statistics refreshed the path";
}

TEST_F(ConnectionRound, ASecondAdoptionReplacesTheKeepAlive) {
  auto first = connectAndAdopt();
  runFor(1s);
  auto second = connectAndAdopt();
  auto alives = [](const ScriptedLink& l) {
    int n = 0;
    for (const auto& t : l.sent) n += t == R"({"type":"alive"})";
    return n;
  };
  runFor(6100ms);
  EXPECT_EQ(alives(*second), 2);
  EXPECT_EQ(alives(*first), 0);
}

TEST_F(ConnectionRound, APathChangeIsLoggedOnceAtTheNextStatistics) {
  auto link = connectAndAdopt();
  link->setPath(MirrorPath::tunnelRelay);
  runFor(5100ms);
  EXPECT_EQ(client->path(), MirrorPath::tunnelRelay);
  link->setPath(MirrorPath::tunnelDirect);
  runFor(10s);
  EXPECT_EQ(client->path(), MirrorPath::tunnelDirect);
  int changes = 0;
  for (const auto& l : clientLog()) changes += l == "caminho: Wendrel Relay (via relay) → Wendrel Relay (direct)";
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(logged("caminho: home network → Wendrel Relay (via relay)"));
}

// Every 5 s the statistics line names the frame rate and the round trip, but
// only while connected and once there is something to say; the telemetry
// window closes every 5 s only while a tab is shown and the video is not paused.
TEST_F(ConnectionRound, TheStatisticsLineAndTheTelemetryWindowFollowWhatIsShown) {
  auto link = connectAndAdopt();
  auto count = [&](std::string_view start) {
    int n = 0;
    for (const auto& l : clientLog()) n += l.rfind(start, 0) == 0;
    return n;
  };
  runFor(5100ms);
  EXPECT_EQ(count("fps "), 0);  // no frame rate, no round trip yet
  MirrorClientProbe::setReadouts(*client, 30, std::nullopt);
  runFor(5s);
  EXPECT_EQ(clientLog().back(), "fps 30 · rtt —");
  MirrorClientProbe::setReadouts(*client, 30, 42);
  runFor(5s);
  EXPECT_TRUE(logged("fps 30 · rtt 42 ms"));
  EXPECT_EQ(count("vídeo · janela "), 0);  // no tab shown: every tick is quiet

  ASSERT_TRUE(link->reply(R"({"type":"tabs","active":2,"items":[{"id":2,"app":"Notes","windowId":20}]})"));
  settle();
  ASSERT_EQ(client->activeTabId(), 2);
  runFor(11s);
  const int shown = count("vídeo · janela ");
  EXPECT_GE(shown, 1);
  client->setVideoPaused(true);
  runFor(11s);
  EXPECT_LE(count("vídeo · janela "), shown + 1);  // at most the window open at the pause
  const int paused = count("vídeo · janela ");
  runFor(11s);
  EXPECT_EQ(count("vídeo · janela "), paused);

  const int lines = count("fps ");
  ASSERT_TRUE(link->fail("gone"));
  settle();
  runFor(20s);
  EXPECT_EQ(count("fps "), lines);  // not connected: no statistics line
}

TEST_F(ConnectionRound, TheActiveTabIsAskedForAgainAfterAReconnection) {
  auto link = connectAndAdopt();
  ASSERT_TRUE(link->reply(R"({"type":"tabs","active":7,"items":[{"id":7,"title":"a","app":"A"}]})"));
  settle();
  ASSERT_TRUE(link->fail("gone"));
  settle();
  auto again = connectAndAdopt();
  EXPECT_EQ(client->reactivating(), 7);
  auto asks = again->sentOfType("tab");
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(json::serialize(asks[0]), R"({"type":"tab","action":"activate","tabId":7})");
  EXPECT_TRUE(logged("reativando aba 7 após reconectar"));
  runFor(2400ms);
  EXPECT_EQ(client->reactivating(), 7);
  runFor(200ms);
  EXPECT_EQ(client->reactivating(), -1);
  EXPECT_TRUE(logged("aba 7 não voltou · lista do Mac vale"));
}

// A floating prompt in front is no tab to come back to: a reconnection awaits the plain tab shown
// before it, or nothing when the Mac no longer lists that tab.
TEST_F(ConnectionRound, AReconnectionWithAFloatingPromptInFrontAwaitsThePlainTabBeforeIt) {
  struct Case {
    const char* promptList;  // the list that puts the prompt (id 9) in front
    int64_t awaited;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"type":"tabs","active":9,"items":[{"id":7,"title":"a","app":"A"},
               {"id":9,"title":"Save?","app":"A","prompt":true,"kind":"dialog"}]})", 7},
           {R"({"type":"tabs","active":9,"items":[{"id":9,"title":"Save?","app":"A","prompt":true,"kind":"tool"}]})", -1},
           {R"({"type":"tabs","active":9,"items":[{"id":7,"title":"a","app":"A"},
               {"id":9,"title":"Sheet","app":"A","prompt":true,"kind":"sheet"}]})", 9}}) {
    auto link = connectAndAdopt();
    ASSERT_TRUE(link->reply(R"({"type":"tabs","active":7,"items":[{"id":7,"title":"a","app":"A"}]})"));
    settle();
    ASSERT_TRUE(link->reply(c.promptList));
    settle();
    ASSERT_EQ(client->activeTabId(), 9);
    ASSERT_TRUE(link->fail("gone"));
    settle();
    auto again = connectAndAdopt();
    EXPECT_EQ(client->reactivating(), c.awaited) << c.promptList;
    const auto asks = again->sentOfType("tab");
    if (c.awaited == -1) {
      EXPECT_TRUE(asks.empty());
    } else {
      ASSERT_EQ(asks.size(), 1u);
      EXPECT_EQ(asks[0].at("tabId").as_int64(), c.awaited);
    }
    client->disconnect();
    settle();
  }
}

TEST_F(ConnectionRound, AdoptionPrimesTheViewportWithTheAreaTheViewHasNow) {
  struct Case {
    ConnectionRole role;
    AreaPixels area;
    bool keepsChosen;
    std::optional<std::string> primed;  // the viewport sent, none: nothing
    std::optional<std::string> line;    // the log line, none: no prime line
  };
  const std::vector<Case> cases = {
      {ConnectionRole::main, {1180.6, 820}, false, R"({"type":"viewport","seq":0,"width":1180,"height":820})",
       R"(prime · {"width":1180,"height":820})"},
      {ConnectionRole::main, {}, false, std::nullopt, "prime IGNORADO · área 0x0"},
      {ConnectionRole::main, {640, 0}, false, std::nullopt, "prime IGNORADO · área 640x0"},
      // A client that keeps the tab it chose sends its own viewport with that tab.
      {ConnectionRole::main, {1180, 820}, true, std::nullopt, std::nullopt},
      {ConnectionRole::local, {1180, 820}, false, std::nullopt, std::nullopt},
      {ConnectionRole::pane, {1180, 820}, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.role) << " " << c.area.width << "x" << c.area.height << " "
                                    << c.keepsChosen);
    links.clear();
    make(c.role);
    client->visibleAreaPixels(c.area);
    client->keepsChosenActive(c.keepsChosen);
    auto link = connectAndAdopt();
    auto sent = link->sentOfType("viewport");
    if (c.primed) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(json::serialize(sent[0]), *c.primed);
    } else {
      EXPECT_TRUE(sent.empty());
    }
    bool anyPrime = false;
    for (const auto& l : clientLog()) anyPrime |= l.rfind("prime", 0) == 0;
    if (c.line) EXPECT_TRUE(logged(*c.line));
    else EXPECT_FALSE(anyPrime);
  }
}

TEST_F(ConnectionRound, APauseLikeTheLastLinksIsLoggedAgainOnANewLink) {
  const std::string line = VideoPauseNote{true, std::nullopt}.line();
  auto count = [&] {
    int n = 0;
    for (const auto& l : clientLog()) n += l == line;
    return n;
  };
  auto first = connectAndAdopt();
  client->setVideoPaused(true);
  client->setVideoPaused(true);
  EXPECT_EQ(count(), 1);
  ASSERT_TRUE(first->fail("gone"));
  settle();
  auto second = connectAndAdopt();
  client->setVideoPaused(true);
  EXPECT_EQ(count(), 2);
  (void)second;
}

TEST_F(ConnectionRound, AnAdoptedLinkThatDropsOnlyCountsWhileItIsTheAdoptedOne) {
  auto first = connectAndAdopt();
  auto staleReceiver = first->waiting;
  auto second = connectAndAdopt();
  ASSERT_TRUE(staleReceiver);
  staleReceiver(LinkError{{}, "old link closed", {}});
  settle();
  EXPECT_TRUE(client->isConnected());
  EXPECT_TRUE(logged("link antigo caiu depois de trocado · ignorado"));
  EXPECT_NE(client->lastError(), "old link closed");
  (void)second;
}

TEST_F(ConnectionRound, TheReceiveLoopDispatchesTextAndAcknowledgesVideo) {
  auto link = connectAndAdopt();
  std::vector<std::pair<int64_t, std::size_t>> video;
  std::vector<bool> configured;
  std::vector<std::optional<int64_t>> stills;
  client->setMediaSink({[&](int64_t tab, uint8_t, std::vector<uint8_t> p) { video.emplace_back(tab, p.size()); },
                        [&](std::vector<std::vector<uint8_t>>, bool hevc) { configured.push_back(hevc); },
                        [&](std::optional<int64_t> tab, std::vector<uint8_t>) { stills.push_back(tab); }});
  ASSERT_TRUE(link->reply(R"({"type":"tabs","active":2,"items":[{"id":2,"app":"Notes","windowId":20}]})"));
  settle();
  EXPECT_EQ(client->activeTabId(), 2);
  ASSERT_TRUE(link->reply("not json"));  // ignored, and the loop goes on
  settle();

  corvane::VideoFramePrefix prefix{17, 123456, 9};
  std::vector<uint8_t> au = {0, 0, 0, 1, 0x65, 0x88};
  const auto prefixBytes = prefix.encoded();
  auto body = std::vector<uint8_t>(prefixBytes.begin(), prefixBytes.end());
  body.insert(body.end(), au.begin(), au.end());
  auto params = corvane::H264ParameterSets::encode({{0x67, 1}, {0x68, 2}});
  struct Step {
    std::vector<uint8_t> bytes;
    int64_t expected;
  };
  const std::vector<Step> steps = {
      {corvane::FrameHeader::tagged(params, 258, corvane::FrameKind::videoConfig, 2), 2},  // 258 travels as 2
      {corvane::FrameHeader::tagged(params, 2, corvane::FrameKind::videoConfig, 0), -1},   // no tab expected: dropped
      {corvane::FrameHeader::tagged(params, 2, corvane::FrameKind::videoConfig, 0), 2},
      {corvane::FrameHeader::tagged(body, 2, corvane::FrameKind::video, 1), 2},
      {corvane::FrameHeader::tagged(body, 3, corvane::FrameKind::video, 1), 2},  // another tab: acknowledged only
      {corvane::FrameHeader::tagged(au, 2, corvane::FrameKind::audio, 0), 2},
      {{0x01, 0x02, 0x03, 0x04, 0x05}, 2},  // no header: a bare still
  };
  for (const auto& s : steps) {
    client->setExpectedTab(s.expected);
    ASSERT_TRUE(link->give(MirrorLinkMessage::ofData(s.bytes)));
    settle();
  }
  EXPECT_EQ(configured, (std::vector<bool>{true, false}));
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video[0], (std::pair<int64_t, std::size_t>{2, au.size()}));
  ASSERT_EQ(stills.size(), 1u);
  EXPECT_FALSE(stills[0]);
  // Both video frames are keyframes, so the pacer lets each go at once.
  auto acks = link->sentOfType("ack");
  ASSERT_EQ(acks.size(), 2u);
  EXPECT_EQ(json::serialize(acks[0]), R"({"type":"ack","seq":17,"sent":123456})");
  EXPECT_TRUE(link->waiting);
}

// A lost link's arrival-delay summary is logged before the waiting requests are answered and
// before the last telemetry window is closed.
TEST_F(ConnectionRound, ALostLinkLogsItsArrivalsBeforeItAnswersTheWaiters) {
  auto link = connectAndAdopt();
  ASSERT_TRUE(link->reply(R"({"type":"tabs","active":2,"items":[{"id":2,"app":"Notes","windowId":20}]})"));
  settle();
  corvane::VideoFramePrefix prefix{1, 1000, 9};
  const auto prefixBytes = prefix.encoded();
  std::vector<uint8_t> body(prefixBytes.begin(), prefixBytes.end());
  for (uint8_t b : {0, 0, 0, 1, 0x65, 0x88}) body.push_back(b);
  client->setExpectedTab(2);
  ASSERT_TRUE(link->give(MirrorLinkMessage::ofData(corvane::FrameHeader::tagged(body, 2, corvane::FrameKind::video, 1))));
  settle();
  std::optional<bool> arrivalsFirst;
  auto isArrivals = [](const std::string& l) { return l.starts_with("vídeo: 1 quadros"); };
  client->requestVoiceGrant(std::nullopt, [&](VoiceGrantAnswer) {
    const auto lines = clientLog();
    arrivalsFirst = std::any_of(lines.begin(), lines.end(), isArrivals);
  });
  settle();
  ASSERT_TRUE(link->fail("gone"));
  settle();
  EXPECT_EQ(arrivalsFirst, std::optional<bool>(true));
  const auto lines = clientLog();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), isArrivals), 1);
}

namespace {
// A small JPEG picture of one shade, `pad` zero bytes after its end marker.
std::vector<uint8_t> stillJpeg(uint8_t shade, std::size_t pad = 0) {
  std::vector<uint8_t> pixels(8 * 8 * 4, shade);
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(handle, pixels.data(), 8, 0, 8, TJPF_RGBA, &out, &size, TJSAMP_444, 90, 0);
  std::vector<uint8_t> bytes(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  bytes.resize(bytes.size() + pad, 0);
  return bytes;
}
}  // namespace

// The first picture after the Mac announced a new stream shape: one line with
// the times since the tab was asked to open and since the announcement, and the
// client's awaiting flags and open time are cleared, once.
TEST_F(ConnectionRound, TheFirstPictureAfterTheMetaIsLoggedOnceAndEndsTheWait) {
  auto link = connectAndAdopt();
  client->openTab(9, true);
  runFor(100ms);
  ASSERT_TRUE(link->reply(R"({"type":"tabs","active":261,"items":[{"id":261,"app":"A","title":"a","width":8,"height":8,"windowId":9}]})"));
  settle();
  ASSERT_TRUE(client->isAwaitingActiveFrame());
  runFor(50ms);
  ASSERT_TRUE(link->reply(R"({"type":"meta","tab":261,"width":8,"height":8,"viewport":3})"));
  settle();
  runFor(30ms);
  ASSERT_TRUE(link->give(MirrorLinkMessage::ofData(corvane::FrameHeader::tagged(stillJpeg(20), 5, corvane::FrameKind::full, 0))));
  settle();
  EXPECT_FALSE(client->isAwaitingActiveFrame());
  EXPECT_FALSE(client->openedAt());
  EXPECT_EQ(client->videoIntake()->readouts().settledViewport, 3);
  EXPECT_TRUE(logged("primeiro quadro · aba 261 · +180 ms após openTab · +30 ms após meta"));
  ASSERT_TRUE(link->give(MirrorLinkMessage::ofData(corvane::FrameHeader::tagged(stillJpeg(30), 5, corvane::FrameKind::full, 0))));
  settle();
  long lines = 0;
  for (const auto& l : clientLog()) lines += l.rfind("primeiro quadro", 0) == 0;
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(client->videoIntake()->readouts().firstFrameGeneration, 1);
}

TEST_F(ConnectionRound, StillsThumbnailsAndWindowShotsReachTheirTabsAndWindows) {
  auto link = connectAndAdopt();
  ASSERT_TRUE(link->reply(R"({"type":"tabs","active":261,"items":[{"id":261,"app":"A","title":"a","width":8,"height":8,"windowId":9}]})"));
  settle();
  ASSERT_EQ(client->activeTabId(), 261);
  auto& readouts = client->videoIntake()->readouts();
  auto give = [&](std::vector<uint8_t> bytes) {
    ASSERT_TRUE(link->give(MirrorLinkMessage::ofData(std::move(bytes))));
    settle();
  };
  // A full picture of another tab byte is ignored; 261 travels as 5; no header shows whatever is active.
  give(corvane::FrameHeader::tagged(stillJpeg(10), 6, corvane::FrameKind::full, 0));
  EXPECT_FALSE(client->frame());
  give(corvane::FrameHeader::tagged(stillJpeg(20), 5, corvane::FrameKind::full, 0));
  ASSERT_TRUE(client->frame());
  EXPECT_FALSE(client->isAwaitingActiveFrame());  // a still of the active tab ends the wait
  EXPECT_EQ(client->frameSize(), (VideoPixelSize{8, 8}));  // no video yet: the still's size
  EXPECT_EQ(client->readout().text(), "No video yet");
  EXPECT_EQ(readouts.fps, 1);  // the still counts as a picture of the active tab
  give({0x01, 0x02, 0x03, 0x04, 0x05});  // no header and no picture: dropped
  give(stillJpeg(30));
  ASSERT_TRUE(client->frame());
  EXPECT_NEAR(client->frame()->rgba[0], 30, 3);
  // A thumbnail's byte resolves to the known tab on builds from 326 (this host is 400).
  give(corvane::FrameHeader::tagged(stillJpeg(40), 5, corvane::FrameKind::thumbnail, 0));
  EXPECT_EQ(client->thumbnails().count(261), 1u);

  // Window shots: every one is acknowledged; only the current request's shots are kept.
  client->requestWindowShots({9, 11, 12}, 200);
  settle();
  const auto requests = link->sentOfType("window_shots");
  ASSERT_EQ(requests.size(), 1u);
  const int64_t current = requests[0].at("seq").as_int64();
  auto shot = [&](int64_t window, int64_t seq, std::vector<uint8_t> jpeg) {
    give(corvane::FrameHeader::tagged(corvane::WindowShotPayload::encode(window, seq, jpeg), 0,
                                      corvane::FrameKind::windowShot, 0));
  };
  shot(9, current - 1, stillJpeg(50));  // an older request's shot: acknowledged only
  EXPECT_EQ(client->windowShots().count(9), 0u);
  shot(9, current, stillJpeg(50));
  shot(11, current, {0xFF, 0xD8, 0x00});  // does not decode: the window failed
  auto acks = link->sentOfType("window_shot_ack");
  ASSERT_EQ(acks.size(), 3u);
  EXPECT_EQ(json::serialize(acks[0]), R"({"type":"window_shot_ack","windowId":9,"seq":)" + std::to_string(current - 1) + "}");
  EXPECT_EQ(client->windowShots().count(9), 1u);
  EXPECT_EQ(client->failedShots().count(11), 1u);
  EXPECT_TRUE(logged("visão · foto 11 · 0 kB"));
  const auto big = stillJpeg(60, 2048);
  shot(12, current, big);
  EXPECT_TRUE(logged("visão · foto 12 · " + std::to_string(big.size() / 1024) + " kB"));
}

TEST_F(ConnectionRound, VerifyAliveAnswersOnce) {
  std::vector<bool> answers;
  client->verifyAlive([&](bool a) { answers.push_back(a); });
  EXPECT_EQ(answers, std::vector<bool>{false});  // no link: at once

  auto link = connectAndAdopt();
  answers.clear();
  client->verifyAlive([&](bool a) { answers.push_back(a); });
  runFor(5s);
  EXPECT_EQ(answers, std::vector<bool>{true});

  link->answersPings = false;
  answers.clear();
  client->verifyAlive([&](bool a) { answers.push_back(a); });
  runFor(2900ms);
  EXPECT_TRUE(answers.empty());
  runFor(200ms);
  EXPECT_EQ(answers, std::vector<bool>{false});
  std::exchange(link->pendingPing, {})(std::nullopt);  // the pong arrives too late
  settle();
  EXPECT_EQ(answers, std::vector<bool>{false});
}

TEST_F(ConnectionRound, DisconnectCancelsEverythingAndKeepsLastError) {
  client->connect(std::vector<std::string>{"10.0.0.2", "10.0.0.3"}, 4820, "tok", std::nullopt);
  settle();
  client->disconnect();
  settle();
  EXPECT_TRUE(links[0]->cancelled);
  EXPECT_TRUE(links[1]->cancelled);
  EXPECT_FALSE(client->isConnecting());
  runFor(10s);  // the old round's time limit finds a newer round number
  EXPECT_EQ(client->failedRounds(), 0);
  EXPECT_FALSE(client->lastError());
  EXPECT_FALSE(logged("caiu"));
}

// A loss seen while neither connected nor connecting is no outage: no "caiu"
// line and no offline moment, but the reason and every waiter's answer stand.
TEST_F(ConnectionRound, ALossWhileIdleRecordsTheReasonAndAnswersWaitersWithoutAnOutage) {
  bool answered = false;
  MirrorClientProbe::waitVoice(*client, "v1", [&](VoiceGrantAnswer a) {
    answered = std::holds_alternative<VoiceGrantError>(a) && std::get<VoiceGrantError>(a) == VoiceGrantError::notConnected();
  });
  MirrorClientProbe::linkLost(*client, "gone");
  settle();
  EXPECT_TRUE(answered);
  EXPECT_EQ(client->lastError(), std::optional<std::string>("gone"));
  EXPECT_FALSE(client->offlineSince());
  EXPECT_FALSE(logged("caiu"));
}

TEST_F(ConnectionRound, APaneForgetsItsTabsWhenTheLinkDrops) {
  make(ConnectionRole::pane);
  auto link = connectAndAdopt();
  ASSERT_TRUE(link->reply(R"({"type":"tabs","active":4,"items":[{"id":4,"title":"a","app":"A"}]})"));
  settle();
  ASSERT_EQ(client->activeTabId(), 4);
  ASSERT_TRUE(link->fail("gone"));
  settle();
  EXPECT_EQ(client->activeTabId(), -1);
  EXPECT_TRUE(client->tabs().empty());
  EXPECT_FALSE(client->path());
}

// Terminal output frames reach the app's hook on the main strand with their
// prefix, flags and bytes; a frame whose prefix does not read is dropped.
TEST_F(ConnectionRound, TerminalFramesReachTheTerminalHook) {
  auto link = connectAndAdopt();
  corvane::TerminalFramePrefix prefix{3, 2, 4096};
  auto encodedPrefix = prefix.encoded();
  auto withOutput = [&](std::vector<uint8_t> out) {
    auto body = encodedPrefix;
    body.insert(body.end(), out.begin(), out.end());
    return body;
  };
  // Before a hook is installed the frame goes nowhere, and the loop goes on.
  ASSERT_TRUE(link->give(MirrorLinkMessage::ofData(
      corvane::FrameHeader::tagged(withOutput({'a'}), 0, corvane::FrameKind::terminal, 0))));
  settle();
  struct Got {
    corvane::TerminalFramePrefix prefix;
    uint8_t flags;
    std::string bytes;
  };
  std::vector<Got> got;
  client->terminalFrames([&](const corvane::TerminalFramePrefix& p, uint8_t flags, std::vector<uint8_t> bytes) {
    got.push_back({p, flags, std::string(bytes.begin(), bytes.end())});
  });
  const std::vector<std::vector<uint8_t>> frames = {
      corvane::FrameHeader::tagged(withOutput({'l', 's', '\n'}), 0, corvane::FrameKind::terminal,
                                   corvane::TerminalFrameFlags::snapshot),
      corvane::FrameHeader::tagged(encodedPrefix, 0, corvane::FrameKind::terminal, 0),  // a prefix without output
      corvane::FrameHeader::tagged(withOutput({'x'}), 5, corvane::FrameKind::terminal, 0),
  };
  for (const auto& f : frames) {
    ASSERT_TRUE(link->give(MirrorLinkMessage::ofData(f)));
    settle();
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].prefix, prefix);
  EXPECT_EQ(got[0].flags, corvane::TerminalFrameFlags::snapshot);
  EXPECT_EQ(got[0].bytes, "ls\n");
  EXPECT_EQ(got[1].bytes, "x");
  EXPECT_EQ(link->receives, 6);  // auth_ok, then one receive per frame, and the next one armed
}

// Both ends answer every request still waiting for the Mac, once, as not
// connected, and clear what the Mac was showing.
TEST_F(ConnectionRound, BothEndsAnswerEveryWaiterOnceAndClearTheMacsViews) {
  using P = MirrorClientProbe;
  struct End {
    const char* name;
    std::function<void(ScriptedLink&)> end;
  };
  for (const auto& [name, end] : {End{"disconnect", [this](ScriptedLink&) { client->disconnect(); }},
                                  End{"link lost", [](ScriptedLink& l) { ASSERT_TRUE(l.fail("gone")); }}}) {
    SCOPED_TRACE(name);
    make(ConnectionRole::main);
    auto link = connectAndAdopt();
    std::map<std::string, int> calls;
    std::map<std::string, bool> notConnected;
    auto note = [&](const std::string& table, bool nc) {
      ++calls[table];
      notConnected[table] = nc;
    };
    auto findWaiter = [&](std::string table) {
      return [&, table](auto outcome) {
        using E = std::decay_t<decltype(std::get<1>(outcome))>;
        note(table, outcome.index() == 1 && std::get<1>(outcome) == E::notConnected());
      };
    };
    P::waitVoice(*client, "v1", [&](VoiceGrantAnswer a) {
      note("voice", std::holds_alternative<VoiceGrantError>(a) && std::get<VoiceGrantError>(a) == VoiceGrantError::notConnected());
      EXPECT_EQ(std::get<VoiceGrantError>(a).text(), "The Mac is not connected.");
    });
    P::waitUnlock(*client, "u1", [&](UnlockSecretOutcome o) {
      note("unlock", o.kind == UnlockSecretOutcome::Kind::notConnected);
    });
    P::menuReplies(*client).wait("m1", std::chrono::seconds(6), {}, {}, [&](MacMenuReply r) {
      note("menu", r == MacMenuReply::failed("not connected to the Mac"));
    });
    P::fileReplies(*client).wait("f1", findWaiter("file"));
    P::shelfReplies(*client).wait("s1", findWaiter("shelf"));
    P::findChannel(*client).folders.wait("d1", findWaiter("folders"));
    P::findChannel(*client).itemInfos.wait("i1", findWaiter("itemInfos"));
    P::filePanelReplies(*client).wait("p1", findWaiter("filePanel"));
    P::ridirirChannel(*client).setups.wait("r1", findWaiter("ridirirSetup"));
    P::ridirirChannel(*client).acks.wait("r2", findWaiter("ridirirAck"));
    P::terminalChannel(*client).lists.wait("t1", findWaiter("terminalListing"));
    P::terminalChannel(*client).enables.wait("t2", findWaiter("terminalAnswers"));
    // A waiter that asks again while being answered finds an empty table and stays waiting.
    P::waitVoice(*client, "v0", [&](VoiceGrantAnswer) {
      P::waitVoice(*client, "v-again", [&](VoiceGrantAnswer) { note("voice again", false); });
    });

    P::setFilePanel(*client, FilePanelPrompt{7, {}});
    P::setSystemPrompts(*client, {SystemPromptCard{1, {}}});
    P::setSystemDialogs(*client, {SystemDialogCard{2, "t", "m", {}}});
    P::setContextMenu(*client, MacContextMenu{3, 1, 0, 0, {}});
    P::setPrecision(*client, PrecisionTouchOffer{4, 1}, PrecisionTouchAnalysis{4, 1, "tap", "sure", 3, 1, 0.9, 2, {}});
    client->holdMenuWait(HoldMenuWait{1, corvane::HostClock::wallNow(), HoldMenuWait::Phase::waiting, 0});
    P::answerDialog(*client, 2);
    P::setPromptsAsWindows(*client, {5});
    P::setAwaitingResetEcho(*client, true);

    end(*link);
    settle();

    for (const char* table : {"voice", "unlock", "menu", "file", "shelf", "folders", "itemInfos", "filePanel",
                              "ridirirSetup", "ridirirAck", "terminalListing", "terminalAnswers"}) {
      EXPECT_EQ(calls[table], 1) << table;
      EXPECT_TRUE(notConnected[table]) << table;
    }
    EXPECT_EQ(calls.count("voice again"), 0u);
    EXPECT_FALSE(client->filePanel());
    EXPECT_TRUE(client->systemPrompts().empty());
    EXPECT_TRUE(client->systemDialogs().empty());
    EXPECT_FALSE(client->contextMenu());
    EXPECT_FALSE(client->precisionOffer());
    EXPECT_FALSE(client->precisionAnalysis());
    EXPECT_FALSE(client->holdMenuWait());
    EXPECT_FALSE(P::dialogAnswered(*client, 2));
    EXPECT_TRUE(client->promptsAsWindows().empty());
    EXPECT_FALSE(P::awaitingResetEcho(*client));
    EXPECT_FALSE(client->isConnected());
    EXPECT_FALSE(client->isConnecting());
  }
}

TEST_F(ConnectionRound, ALostLinkEndsTheConversationDeletionsAndADisconnectKeepsThem) {
  auto link = connectAndAdopt();
  MirrorClientProbe::setConversationDeleting(*client, {"c1", "c2"});
  client->disconnect();
  EXPECT_EQ(client->conversationHistory().deleting.size(), 2u);
  link = connectAndAdopt();
  ASSERT_TRUE(link->fail("gone"));
  settle();
  EXPECT_TRUE(client->conversationHistory().deleting.empty());
}

TEST_F(ConnectionRound, TheHelloOffersTheHeldWallpaperAndTheHistoryOnceATranscriptIsLoaded) {
  struct Row {
    HeavyIds ids;
    bool loaded;
    std::optional<json::object> have;
  };
  HeavyIds both;
  both.wallpaper = "w1";
  both.history = "h1";
  HeavyIds historyOnly;
  historyOnly.history = "h1";
  for (const auto& [ids, loaded, have] : {
           Row{HeavyIds{}, true, std::nullopt},
           Row{both, false, json::object{{"wallpaper", "w1"}}},
           Row{both, true, json::object{{"wallpaper", "w1"}, {"history", "h1"}}},
           Row{historyOnly, false, std::nullopt},
       }) {
    MirrorClientProbe::setHeavyIds(*client, ids);
    MirrorClientProbe::setTranscriptLoaded(*client, loaded);
    links.clear();
    client->connect("10.0.0.2", 4820, "tok", std::nullopt);
    settle();
    ASSERT_EQ(links.size(), 1u);
    auto h = hello(*links[0]);
    if (have) EXPECT_EQ(h["have"], json::value(*have)) << loaded;
    else EXPECT_FALSE(h.contains("have")) << loaded;
  }
}

// The host said it was starting again as it went (its links' close, or the update it was installing):
// the client says so for the 180 s a relaunch may take, through failed rounds, and not once it is back.
// A link that just ended, or an update that was only downloading, says nothing of a restart.
TEST_F(ConnectionRound, AHostThatSaidItRestartsIsRestartingUntilItIsBack) {
  using P = MirrorClientProbe;
  struct Case {
    const char* name;
    std::optional<HostUpdateState> update;
    bool closeSaysRestart;
    bool restarting;
  } cases[] = {
      {"the close says restart", std::nullopt, true, true},
      {"an update installing", HostUpdateState{HostUpdateState::Phase::installing, "2.0"}, false, true},
      {"an update downloading", HostUpdateState{HostUpdateState::Phase::downloading, "2.0"}, false, false},
      {"a link that just ended", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make(ConnectionRole::main);
    auto link = connectAndAdopt();
    if (c.update) P::setHostUpdate(*client, *c.update);
    EXPECT_FALSE(client->hostRestarting()) << "not while connected";
    ASSERT_TRUE(c.closeSaysRestart ? link->failRestarting() : link->fail("gone"));
    settle();
    EXPECT_EQ(client->hostRestarting(), c.restarting);
    if (c.closeSaysRestart) EXPECT_EQ(client->lastError(), "the Mac's host is restarting");
    runFor(100s);
    client->connect("10.0.0.2", 4820, "tok", std::nullopt);
    settle();
    ASSERT_TRUE(links.back()->failNameNotFound());
    settle();
    EXPECT_EQ(client->hostRestarting(), c.restarting) << "a round that fails while the host is away";
    runFor(80s);
    EXPECT_FALSE(client->hostRestarting()) << "a host not back within 3 minutes is not said to restart";
  }
  // Back: the next loss is judged afresh.
  make(ConnectionRole::main);
  auto link = connectAndAdopt();
  ASSERT_TRUE(link->failRestarting());
  settle();
  ASSERT_TRUE(client->hostRestarting());
  link = connectAndAdopt();
  EXPECT_FALSE(client->hostRestarting());
  ASSERT_TRUE(link->fail("gone"));
  settle();
  EXPECT_FALSE(client->hostRestarting());
}

// A link lost while the host updates itself starts one watch; the Mac not back
// within 3 minutes ends the update, its state and its loss, and a Mac that
// came back keeps it.
TEST_F(ConnectionRound, AHostLostWhileUpdatingIsWatchedOnceForThreeMinutes) {
  using P = MirrorClientProbe;
  auto update = HostUpdateState{HostUpdateState::Phase::installing, "2.0"};
  auto link = connectAndAdopt();
  P::setHostUpdate(*client, update);
  ASSERT_TRUE(link->fail("gone"));
  settle();
  const auto lostAt = P::hostUpdateLostAt(*client);
  ASSERT_TRUE(lostAt);
  runFor(100s);
  client->connect("10.0.0.2", 4820, "tok", std::nullopt);  // a round that fails: no second watch
  settle();
  ASSERT_TRUE(links.back()->fail("Connection refused"));
  settle();
  EXPECT_EQ(P::hostUpdateLostAt(*client), lostAt);
  EXPECT_EQ(client->hostUpdate(), update);
  runFor(79s);
  EXPECT_EQ(client->hostUpdate(), update);
  EXPECT_FALSE(logged("o Mac não voltou em 3 min"));
  EXPECT_TRUE(client->updatingHost());
  runFor(1s);
  // The update is given up: the notice, its state and the loss all go.
  EXPECT_FALSE(client->updatingHost());
  EXPECT_FALSE(client->hostUpdateLabel());
  EXPECT_FALSE(client->hostUpdateBar());
  EXPECT_EQ(client->hostUpdate(), std::nullopt);
  EXPECT_EQ(P::hostUpdateLostAt(*client), std::nullopt);
  EXPECT_TRUE(logged("atualização do host · o Mac não voltou em 3 min · aviso some"));

  // The Mac comes back within the watch: the update state is the Mac's again.
  make(ConnectionRole::main);
  link = connectAndAdopt();
  P::setHostUpdate(*client, update);
  ASSERT_TRUE(link->fail("gone"));
  settle();
  runFor(60s);
  link = connectAndAdopt();
  P::setHostUpdate(*client, HostUpdateState{HostUpdateState::Phase::downloading, "2.1"});
  runFor(130s);
  EXPECT_EQ(client->hostUpdate(), (HostUpdateState{HostUpdateState::Phase::downloading, "2.1"}));
  // A loss while no update runs starts nothing.
  P::setHostUpdate(*client, std::nullopt);
  ASSERT_TRUE(link->fail("gone"));
  settle();
  EXPECT_FALSE(P::hostUpdateLostAt(*client));
}

// ---- the tunnel candidate ----------------------------------------------------

class TunnelRound : public ConnectionRound {
 protected:
  std::shared_ptr<TunnelDialer> dialer = std::make_shared<TunnelDialer>();
  void SetUp() override {
    ConnectionRound::SetUp();
    IrohDialer::setCurrent(dialer);
  }
  // The tunnel hello's nonce, and the Mac's answer with a proof over it.
  json::object provenAuthOk(const ScriptedLink& tunnel, std::string_view token) {
    auto h = json::parse(tunnel.sent.front()).as_object();
    auto ok = authOk();
    ok["macProof"] = TunnelProof::mac(token, std::string(h["nonce"].as_string()), "client-node-7");
    return ok;
  }
};

TEST_F(TunnelRound, EveryAddressFailingBeforeTheTunnelWaitsForIt) {
  client->connect("10.0.0.2", 4820, "tok", std::string("ab12"), std::nullopt, std::nullopt, provingRoute());
  settle();
  ASSERT_TRUE(links.back()->fail("Connection refused"));
  settle();
  EXPECT_TRUE(client->isConnecting());
  EXPECT_EQ(client->failedRounds(), 0);
  EXPECT_TRUE(dialer->dialed.empty());
  runFor(450ms);
  ASSERT_EQ(dialer->dialed.size(), 1u);
  auto tunnel = dialer->dialed[0];
  EXPECT_TRUE(logged("tentando o iroh · mac-node-0"));
  auto h = json::parse(tunnel->sent.front()).as_object();
  EXPECT_FALSE(h.contains("token"));  // the token never goes through the tunnel
  EXPECT_TRUE(h.contains("proof"));
  EXPECT_EQ(h["nonce"].as_string().size(), 32u);
  ASSERT_TRUE(tunnel->reply(provenAuthOk(*tunnel, "tok")));
  settle();
  EXPECT_TRUE(client->isConnected());
  EXPECT_EQ(client->path(), MirrorPath::tunnelRelay);
  EXPECT_TRUE(logged("conectou via tunnel · Wendrel Relay (via relay)"));
}

TEST_F(TunnelRound, AWrongMacProofIsDroppedAndItsRouteNeverStored) {
  std::vector<IrohRoute> stored;
  client->onIrohRoute([&](const IrohRoute& r) { stored.push_back(r); });
  client->connect("10.0.0.2", 4820, "tok", std::string("ab12"), std::nullopt, std::nullopt, provingRoute());
  settle();
  ASSERT_TRUE(links.back()->fail("Connection refused"));
  runFor(450ms);
  ASSERT_EQ(dialer->dialed.size(), 1u);
  auto tunnel = dialer->dialed[0];
  auto forged = provenAuthOk(*tunnel, "another token");
  forged["iroh"] = json::object{{"node", "forged-node"}};
  ASSERT_TRUE(tunnel->reply(forged));
  settle();
  EXPECT_FALSE(client->isConnected());
  EXPECT_TRUE(tunnel->cancelled);
  EXPECT_EQ(client->lastError(), "the Mac did not prove itself through the tunnel");
  EXPECT_TRUE(logged("iroh · auth_ok sem a prova do Mac · candidato derrubado, rota não gravada"));
  EXPECT_TRUE(stored.empty());
}

TEST_F(TunnelRound, ConditionsThatKeepTheTunnelOut) {
  // No fingerprint: logged and never dialed.
  client->connect("10.0.0.2", 4820, "tok", std::nullopt, std::nullopt, std::nullopt, provingRoute());
  settle();
  EXPECT_TRUE(logged("iroh fora · Automatic · certificado false · discador true · prova sim"));
  // An old host without the proof scheme.
  auto old = provingRoute();
  old.auth.reset();
  client->connect("10.0.0.2", 4820, "tok", std::string("ab"), std::nullopt, std::nullopt, old);
  settle();
  EXPECT_TRUE(logged("iroh fora · Automatic · certificado true · discador true · prova não (host antigo)"));
  // A dialer without a client id.
  dialer->id.reset();
  client->connect("10.0.0.2", 4820, "tok", std::string("ab"), std::nullopt, std::nullopt, provingRoute());
  settle();
  runFor(1s);
  EXPECT_TRUE(dialer->dialed.empty());
  // When a WebSocket candidate wins first, the tunnel is not tried.
  dialer->id = "client-node-7";
  client->connect("10.0.0.2", 4820, "tok", std::string("ab"), std::nullopt, std::nullopt, provingRoute());
  settle();
  ASSERT_TRUE(links.back()->reply(authOk()));
  settle();
  runFor(1s);
  EXPECT_TRUE(dialer->dialed.empty());
}

}  // namespace connectionroundtest
