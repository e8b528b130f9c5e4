#include <netinet/in.h>
#include <sys/socket.h>

#include <deque>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "RescueTestKit.h"
#include "VornRescue/RescueServer.h"

namespace vorn::rescueservertests {

using namespace vorn::testkit;
using namespace std::chrono_literals;

const std::string kState = R"({"host":{"running":false},"type":"rescue_state"})";
const std::string kOpened = R"({"how":"open","type":"restart_started"})";

std::string refusalText(std::string_view message) {
  return std::string(R"({"message":")") + std::string(message) + R"(","type":"error"})";
}

struct RescueServerFixture : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  Scratch scratch;
  Lines lines;
  RescueLog log{ctx, scratch.path / "Logs" / "VornRescue.log", lines.sink()};
  HostFiles host{scratch.path / "home"};
  StandInTools standIn{scratch.path / "tools"};
  fs::path hostExe = fakeHostProgram(scratch.path);
  std::shared_ptr<HostControl> control =
      std::make_shared<HostControl>(boost::asio::make_strand(ctx), toolsFor(standIn, hostExe, scratch.path / "home"));
  std::shared_ptr<RestartGateBox> restarts = std::make_shared<RestartGateBox>();
  RescueServer::Agent agent{ctx, host.files, log, restarts, control};
  std::shared_ptr<RescueServer> server;
  std::vector<std::unique_ptr<Device>> devices;

  void SetUp() override { server = startServer(); }
  void TearDown() override {
    devices.clear();
    if (server) server->close();
    driver.poll();
  }

  std::shared_ptr<RescueServer> startServer() {
    auto started = RescueServer::start(setupWith(randomKeyHex()), agent, {"127.0.0.1:0"});
    auto* s = std::get_if<std::shared_ptr<RescueServer>>(&started);
    EXPECT_TRUE(s);
    if (!s) return nullptr;
    boost::asio::co_spawn(ctx, (*s)->acceptLoop(), boost::asio::detached);
    return *s;
  }

  // A device the host trusts (and lets unlock the Mac) with its stream open.
  Device& trustedDevice(const std::string& deviceId = "device-1") {
    auto& d = newDevice();
    host.trust(d.id(), deviceId);
    host.pair({{"device-1", true}, {"device-2", true}, {deviceId, true}});
    return d;
  }
  Device& newDevice() {
    devices.push_back(std::make_unique<Device>(ctx));
    return *devices.back();
  }
  Device& connected(Device& d, std::shared_ptr<RescueServer> to = nullptr) {
    auto& s = to ? to : server;
    EXPECT_TRUE(d.dial(driver, s->port(), s->node())) << d.dialError;
    return d;
  }
  Device& admitted(const std::string& deviceId = "device-1") {
    auto& d = connected(trustedDevice(deviceId));
    d.sendHello(server->node(), host.token, deviceId);
    EXPECT_EQ(d.next(driver), kState);
    return d;
  }
  // Whether the server closed the connection with this code and reason.
  bool closedWith(Device& d, uint64_t code, std::string_view reason) {
    if (!d.awaitClose(driver)) return false;

    return d.closed->code == code && d.closed->reason == reason && d.closed->byApplication;
  }
  std::string shortOf(const Device& d) const { return d.id().substr(0, 10); }
};

TEST_F(RescueServerFixture, ATrustedDeviceWithTheRightProofLearnsTheHostStateAndAsksAgain) {
  auto& d = admitted("device-1");
  EXPECT_EQ(lines.count("socorro: " + shortOf(d) + " entrou · aparelho device-1"), 1);
  d.askStatus();
  EXPECT_EQ(d.next(driver), kState);
  // A text that is no request is ignored; the connection stays and answers the next one.
  d.send(R"({"type":"what"})");
  d.sendBytes(IrohFrame{IrohFrameKind::ping, {1, 2}}.encoded());
  d.askStatus();
  EXPECT_EQ(d.next(driver), kState);
  EXPECT_FALSE(d.closed);
}

TEST_F(RescueServerFixture, HellosThatFailTheChecksAreRefusedAndTheConnectionSaysByeTwoSecondsLater) {
  struct Row {
    const char* name;
    std::function<void(Device&)> send;  // what the device sends first
    std::function<void()> hostSide;     // how the host's files differ
    RescueRefusal refusal;
  };
  const std::string node = server->node();
  const std::vector<Row> rows = {
      {"a status request before any hello", [](Device& d) { d.askStatus(); }, [] {},
       RescueRefusal::notTrusted},
      {"a client id that is not the connection's",
       [&](Device& d) {
         RescueHello h{std::string(64, 'a'), "device-1", TunnelProof::hello(host.token, node, std::string(64, 'a'))};
         d.send(boost::json::serialize(h.json()));
       },
       [] {}, RescueRefusal::notTrusted},
      {"a proof made with another token", [&](Device& d) { d.sendHello(node, "other-token", "device-1"); }, [] {},
       RescueRefusal::badProof},
      {"no token in the host's configuration", [&](Device& d) { d.sendHello(node, host.token, "device-1"); },
       [&] { writeFile(host.files.directory / "config.json", "{}"); }, RescueRefusal::badProof},
      {"a device the trust book does not hold", [&](Device& d) { d.sendHello(node, host.token, "device-1"); },
       [&] { host.trustNobody(); }, RescueRefusal::notTrusted},
      {"a device that may not unlock the Mac", [&](Device& d) { d.sendHello(node, host.token, "device-1"); },
       [&] { host.pair({{"device-1", false}}); }, RescueRefusal::cannotUnlock},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    lines.clear();
    host.writeConfig(host.token);
    auto& d = connected(trustedDevice("device-1"));
    row.hostSide();
    row.send(d);
    EXPECT_EQ(d.next(driver), refusalText(text(row.refusal)));
    EXPECT_EQ(lines.count("socorro: " + shortOf(d) + " recusado · " + std::string(text(row.refusal))), 1);
    settle(driver);
    EXPECT_FALSE(d.closed) << "the device may read the answer first";
    driver.runFor(1900ms);
    settle(driver);
    EXPECT_FALSE(d.closed);
    driver.runFor(100ms);
    EXPECT_TRUE(closedWith(d, Rescue::closeBye, Rescue::byeReason));
  }
}

TEST_F(RescueServerFixture, AWrongProofHoldsThePeerBackAndAnAcceptedHelloClearsIt) {
  auto& d = connected(trustedDevice("device-1"));
  d.sendHello(server->node(), "wrong-token", "device-1");
  EXPECT_EQ(d.next(driver), refusalText("bad_proof"));
  // Inside the back-off the same peer is turned away at once, even before its first connection closed.
  Device again(ctx, d.secret);
  ASSERT_TRUE(again.dial(driver, server->port(), server->node(), false));
  EXPECT_TRUE(closedWith(again, Rescue::closeBusy, Rescue::busyReason));
  // Another device is not held back.
  auto& other = admitted("device-2");
  EXPECT_FALSE(other.closed);
  // Once the back-off is over the peer enters, and its record is cleared.
  driver.runFor(3s);
  EXPECT_TRUE(closedWith(d, Rescue::closeBye, Rescue::byeReason));
  Device third(ctx, d.secret);
  ASSERT_TRUE(third.dial(driver, server->port(), server->node()));
  third.sendHello(server->node(), host.token, "device-1");
  EXPECT_EQ(third.next(driver), kState);
}

TEST_F(RescueServerFixture, FourConnectionsPerPeerAndThirtyTwoInAllStayTheRestAreBusy) {
  // Eight peers with four connections each: 32 links, none with a hello yet.
  std::vector<std::unique_ptr<Device>> peers;
  std::vector<std::shared_ptr<TunnelConnection>> held;
  for (int p = 0; p < 8; ++p) {
    peers.push_back(std::make_unique<Device>(ctx));
    for (int c = 0; c < 4; ++c) {
      Device& d = *peers.back();
      ASSERT_TRUE(d.dial(driver, server->port(), server->node(), false)) << d.dialError;
      held.push_back(d.connection);
    }
  }
  settle(driver);
  for (const auto& p : peers) EXPECT_FALSE(p->closed) << "every one of the 32 is kept";
  // A fifth from a peer that holds four, and a 33rd from a new peer: busy.
  Device& first = *peers.front();
  ASSERT_TRUE(first.dial(driver, server->port(), server->node(), false));
  EXPECT_TRUE(closedWith(first, Rescue::closeBusy, Rescue::busyReason));
  Device late(ctx);
  ASSERT_TRUE(late.dial(driver, server->port(), server->node(), false));
  EXPECT_TRUE(closedWith(late, Rescue::closeBusy, Rescue::busyReason));
  // A connection that ends gives its place back.
  held.back()->close(0, "gone");
  settle(driver);
  Device next(ctx);
  ASSERT_TRUE(next.dial(driver, server->port(), server->node(), false));
  settle(driver);
  EXPECT_FALSE(next.closed);
}

TEST_F(RescueServerFixture, ASilentDeviceIsClosedAfterTenSecondsAndOneThatSpeaksAtNineIsAdmitted) {
  auto& silent = connected(trustedDevice("device-1"));
  auto& late = connected(trustedDevice("device-2"));
  driver.runFor(9s);
  late.sendHello(server->node(), host.token, "device-2");
  EXPECT_EQ(late.next(driver), kState);
  EXPECT_FALSE(silent.closed);
  driver.runFor(1s);
  EXPECT_TRUE(closedWith(silent, Rescue::closeNoHello, Rescue::noHelloReason));
  driver.runFor(5s);
  settle(driver);
  EXPECT_FALSE(late.closed);
  late.askStatus();
  EXPECT_EQ(late.next(driver), kState);
}

TEST_F(RescueServerFixture, AFrameOfExactlyTheLimitIsReadAndOneByteMoreEndsTheConnection) {
  for (std::size_t size : {Rescue::frameLimit, Rescue::frameLimit + 1}) {
    SCOPED_TRACE(size);
    auto& d = connected(trustedDevice("device-1"));
    RescueHello h{d.id(), "device-1", TunnelProof::hello(host.token, server->node(), d.id())};
    auto o = h.json();
    o["pad"] = "";
    const auto bare = boost::json::serialize(o).size();
    o["pad"] = std::string(size - bare, 'x');
    const auto text = boost::json::serialize(o);
    ASSERT_EQ(text.size(), size);
    d.send(text);
    if (size == Rescue::frameLimit) {
      EXPECT_EQ(d.next(driver), kState);
    } else {
      EXPECT_TRUE(closedWith(d, Rescue::closeBye, Rescue::byeReason));
      EXPECT_TRUE(d.texts.empty());
    }
  }
}

TEST_F(RescueServerFixture, TwoRequestsInOneReadAreAnsweredInOrder) {
  auto& d = admitted();
  auto both = IrohFrame::text(R"({"type":"rescue_status"})").encoded();
  auto restart = IrohFrame::text(R"({"type":"restart_host"})").encoded();
  both.insert(both.end(), restart.begin(), restart.end());
  d.sendBytes(both);
  EXPECT_EQ(d.next(driver), kState);
  EXPECT_EQ(d.next(driver), kOpened);
}

TEST_F(RescueServerFixture, RestartsAreSpacedByAMinuteAndAFailedOneIsNotCharged) {
  auto& d = admitted();
  standIn.set("open", "1");
  d.askRestart();
  EXPECT_EQ(d.next(driver), R"({"message":"restart_failed","type":"error"})");
  EXPECT_EQ(lines.last(), "socorro: host aberto pelo LaunchServices · falhou");
  standIn.set("open", "0");
  d.askRestart();
  EXPECT_EQ(d.next(driver), kOpened) << "a failed attempt leaves the gate open";
  EXPECT_EQ(lines.count("socorro: reinício do host pedido por device-1"), 2);
  EXPECT_EQ(standIn.calls().find("systemd-run --user --collect " + hostExe.string()) != std::string::npos, true);

  driver.runFor(20s);
  d.askRestart();
  EXPECT_EQ(d.next(driver), R"({"message":"too_soon","retryIn":40,"type":"error"})");
  EXPECT_EQ(lines.last(), "socorro: reinício pedido por device-1 · cedo demais, faltam 40 s");
  driver.runFor(20s);
  d.askStatus();
  EXPECT_EQ(d.next(driver), kState);
  driver.runFor(20s);
  d.askRestart();
  EXPECT_EQ(d.next(driver), kOpened);
  EXPECT_FALSE(d.closed);

  // The spacing is measured on the date: a minute the Mac spent asleep counts.
  driver.runFor(10s);
  driver.sleepMachine(50s);
  d.askRestart();
  EXPECT_EQ(d.next(driver), kOpened) << "the Mac slept through the rest of the minute";
}

TEST_F(RescueServerFixture, ADeviceRemovedFromTheTrustBookAfterItsHelloMayNotRestart) {
  auto& d = admitted("device-1");
  host.trustNobody();
  d.askStatus();
  EXPECT_EQ(d.next(driver), kState) << "status is not checked again";
  d.askRestart();
  EXPECT_EQ(d.next(driver), refusalText("device_not_trusted"));
  driver.runFor(2s);
  EXPECT_TRUE(closedWith(d, Rescue::closeBye, Rescue::byeReason));
  EXPECT_EQ(standIn.calls().find("systemd-run"), std::string::npos);
  EXPECT_EQ(lines.count("reinício do host pedido"), 0);
}

// A device's connection as the transport hands it to the server, for what a
// real QUIC peer cannot easily be made to do: stop reading while it still sends
// (its STOP_SENDING makes every write of the server's fail).
struct StoppedReader final : TunnelStream, std::enable_shared_from_this<StoppedReader> {
  boost::asio::io_context& ctx;
  std::deque<std::vector<uint8_t>> incoming;  // an empty chunk: the device finished
  ReadHandler waiting;
  bool refusesWrites = true;
  std::vector<std::string> written;  // the text of every frame the server got out
  int refused = 0;

  explicit StoppedReader(boost::asio::io_context& c) : ctx(c) {}
  void read(std::size_t, ReadHandler handler) override {
    waiting = std::move(handler);
    deliver();
  }
  void deliver() {
    if (!waiting || incoming.empty()) return;
    auto chunk = std::move(incoming.front());
    incoming.pop_front();
    boost::asio::post(ctx, [h = std::exchange(waiting, nullptr), chunk = std::move(chunk)]() mutable {
      h(std::move(chunk));
    });
  }
  void sendText(const std::string& text) {
    incoming.push_back(IrohFrame::text(text).encoded());
    deliver();
  }
  void finishSending() {
    incoming.emplace_back();
    deliver();
  }
  void writeAll(TunnelBytes bytes, std::function<void(bool)> done) override {
    const bool ok = !refusesWrites;
    if (ok) {
      IrohFrameReader reader(IrohFrame::messageLimit);
      for (auto& f : reader.push(bytes.head).frames) written.emplace_back(f.payload.begin(), f.payload.end());
    } else {
      ++refused;
    }
    boost::asio::post(ctx, [done = std::move(done), ok] { done(ok); });
  }
  std::string writeError() const override { return refused ? "the peer stopped reading (code 0)" : ""; }
  void finish() override {}
};

struct OneStreamConnection final : TunnelConnection {
  EndpointId peer;
  std::shared_ptr<TunnelStream> stream;
  std::optional<std::pair<uint64_t, std::string>> closedWith;

  void acceptBiStream(StreamHandler handler) override { handler(stream); }
  void openBiStream(StreamHandler handler) override { handler(nullptr); }
  EndpointId remoteId() const override { return peer; }
  void close(uint64_t code, std::string_view reason) override {
    if (!closedWith) closedWith.emplace(code, std::string(reason));
  }
  TunnelConnectionStats stats() const override { return {}; }
  std::vector<TunnelPathInfo> paths() const override { return {}; }
  std::optional<int64_t> rttMs() const override { return std::nullopt; }
  void onClosed(std::function<void(TunnelCloseInfo)>) override {}
};

// A reply that cannot be written ends the session with "bye", the welcome's and a request's answer alike.
TEST_F(RescueServerFixture, AReplyThatCannotBeWrittenEndsTheSession) {
  const auto key = Crypto::ed25519Generate().privateKey;
  for (bool atTheWelcome : {true, false}) {
    SCOPED_TRACE(atTheWelcome ? "the welcome" : "a status answer");
    lines.clear();
    auto stream = std::make_shared<StoppedReader>(ctx);
    stream->refusesWrites = atTheWelcome;
    auto connection = std::make_shared<OneStreamConnection>();
    connection->peer = *EndpointId::ofSecret(key);
    connection->stream = stream;
    const std::string client = connection->peer.text();
    host.trust(client, "device-1");
    host.pair({{"device-1", true}});
    boost::asio::co_spawn(boost::asio::make_strand(ctx), server->handle(connection), boost::asio::detached);

    RescueHello hello{client, "device-1", TunnelProof::hello(host.token, server->node(), client)};
    stream->sendText(boost::json::serialize(hello.json()));
    if (!atTheWelcome) {
      ASSERT_TRUE(pumpUntil(driver, [&] { return !stream->written.empty(); }));
      stream->refusesWrites = true;
      stream->sendText(R"({"type":"rescue_status"})");
    }
    ASSERT_TRUE(pumpUntil(driver, [&] { return connection->closedWith.has_value(); }));
    EXPECT_EQ(stream->refused, 1);
    // The transport's own words for what failed.
    EXPECT_EQ(lines.count("socorro: a resposta não saiu · the peer stopped reading (code 0)"), 1);
    EXPECT_EQ(*connection->closedWith, std::make_pair(uint64_t{Rescue::closeBye}, std::string(Rescue::byeReason)));
    settle(driver);
  }
}

TEST(RescueServerStart, TheKeyMustBe32BytesAndATakenPortFallsBackToAnyPort) {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  Scratch scratch;
  Lines lines;
  RescueLog log{ctx, scratch.path / "VornRescue.log", lines.sink()};
  HostFiles host{scratch.path};
  RescueServer::Agent agent{ctx, host.files, log, std::make_shared<RestartGateBox>(), nullptr};

  for (const std::string& key : {std::string("abcd"), std::string(64, 'z'), randomKeyHex().substr(2)}) {
    auto started = RescueServer::start(setupWith(key), agent, {"127.0.0.1:0"});
    ASSERT_TRUE(std::holds_alternative<std::string>(started));
    EXPECT_EQ(std::get<std::string>(started), "badKey");
  }

  // Someone else holds the first port.
  int taken = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string first = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  const auto key = randomKeyHex();
  auto started = RescueServer::start(setupWith(key), agent, {first, "127.0.0.1:0"});
  ::close(taken);
  auto* server = std::get_if<std::shared_ptr<RescueServer>>(&started);
  ASSERT_TRUE(server);
  const auto said = lines.all();
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0].rfind("socorro: não liguei em " + first + " · ", 0), 0u) << said[0];
  auto id = EndpointId::ofSecret(*Hex::decode(key));
  EXPECT_EQ((*server)->node(), id->text());
  EXPECT_EQ(said[1], "socorro ligado · id " + id->shortText() + " · 127.0.0.1:" + std::to_string((*server)->port()));
  EXPECT_EQ(said[1].find(key), std::string::npos);
  (*server)->close();
  driver.poll();
}

}  // namespace vorn::rescueservertests
