// Tunnel endpoints that reach each other only through a relay server.
#include <gtest/gtest.h>

#include "../VornTunnelTests/TunnelLoopback.h"
#include "RelayHarness.h"
#include "VornTunnel/Tunnel/PunchMessage.h"
#include "VornTunnel/Tunnel/QuicEndpoint.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <thread>

namespace corvane {
namespace {

using namespace corvane::testing;
using namespace relaytest;

struct Relayed : ::testing::Test {
  Runtime runtime{2};
  std::unique_ptr<Relay> relay;
  std::shared_ptr<QuicEndpoint> host, dialer;
  std::array<uint8_t, 32> hostSecret = freshSecret();

  // Cuts every direct path of both endpoints while set.
  std::shared_ptr<std::atomic<bool>> directCut = std::make_shared<std::atomic<bool>>(false);

  // Punching is off unless asked, so that connections stay on the relay.
  // The host's endpoint options (a second endpoint with them has the host's key).
  QuicEndpointOptions hostOptions(std::optional<std::string> hostToken = std::nullopt, bool punch = false) {
    QuicEndpointOptions h;
    h.bindAddress = "127.0.0.1:0";
    h.secretKey = hostSecret;
    h.acceptIncoming = true;
    h.relayMode = {IrohRelayMode::Kind::custom, {{relay->url(), 7842, hostToken}}};
    h.relayCaFile = relay->ca.caFile;
    h.punch = punch;
    h.losesDirect = [cut = directCut] { return cut->load(); };
    return h;
  }
  void start(RelayServerOptions o = {}, std::optional<std::string> hostToken = std::nullopt, bool punch = false) {
    relay = std::make_unique<Relay>(o);
    runtime.start();
    std::string error;
    host = QuicEndpoint::bind(runtime.context(), hostOptions(hostToken, punch), error);
    ASSERT_TRUE(host) << error;
    QuicEndpointOptions d;
    d.bindAddress = "127.0.0.1:0";
    d.secretKey = freshSecret();
    d.relayCaFile = relay->ca.caFile;
    d.handshakeTimeoutMs = 30'000;
    d.punch = punch;
    d.losesDirect = [cut = directCut] { return cut->load(); };
    dialer = QuicEndpoint::bind(runtime.context(), d, error);
    ASSERT_TRUE(dialer) << error;
  }
  bool hostOnline() {
    auto p = std::make_shared<std::promise<bool>>();
    auto f = p->get_future();
    host->whenOnline([p] { p->set_value(true); });
    return waitFor(f).value_or(false);
  }
  void TearDown() override {
    if (dialer) closeAndWait(*dialer);
    if (host) closeAndWait(*host);
    runtime.stop();
  }
};

TEST_F(Relayed, ADialerKnowingOnlyTheHostsIdAndRelayReachesItAndStreamsFlow) {
  start();
  ASSERT_TRUE(hostOnline());
  EXPECT_EQ(host->homeRelay(), relay->url());
  auto incoming = std::make_shared<std::promise<std::shared_ptr<TunnelConnection>>>();
  auto incomingF = incoming->get_future();
  host->acceptNext([incoming](std::shared_ptr<TunnelConnection> c) { incoming->set_value(std::move(c)); });

  auto dialed = dialRelayed(*dialer, host->id(), relay->url());
  ASSERT_TRUE(dialed.connection) << dialed.error;
  auto accepted = waitFor(incomingF);
  ASSERT_TRUE(accepted && *accepted);
  EXPECT_EQ((*accepted)->remoteId(), dialer->id());

  auto out = openStream(*dialed.connection);
  ASSERT_TRUE(out);
  std::vector<uint8_t> message(300'000);
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(writeAll(*out, message));
  auto in = std::make_shared<std::promise<std::shared_ptr<TunnelStream>>>();
  auto inF = in->get_future();
  (*accepted)->acceptBiStream([in](std::shared_ptr<TunnelStream> s) { in->set_value(std::move(s)); });
  auto stream = waitFor(inF);
  ASSERT_TRUE(stream && *stream);
  std::vector<uint8_t> got;
  while (got.size() < message.size()) {
    auto chunk = readChunk(**stream);
    ASSERT_TRUE(chunk && !chunk->empty());
    got.insert(got.end(), chunk->begin(), chunk->end());
  }
  EXPECT_EQ(got, message);

  for (auto* c : {dialed.connection.get(), accepted->get()}) {
    auto paths = c->paths();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_TRUE(paths[0].isRelay);
    EXPECT_TRUE(paths[0].isSelected);
    EXPECT_EQ(paths[0].remoteAddress, relay->url());
  }
  EXPECT_GT(relay->server->stats().relayed, 100u);
}

bool onDirectPath(const TunnelConnection& c) {
  auto paths = c.paths();
  return !paths.empty() && paths[0].isSelected && !paths[0].isRelay;
}

// Reads until `count` bytes of `value` arrived; false when the stream ends first.
bool receives(TunnelStream& in, std::size_t count, uint8_t value) {
  std::size_t got = 0;
  while (got < count) {
    auto chunk = readChunk(in);
    if (!chunk || chunk->empty()) return false;
    got += static_cast<std::size_t>(std::count(chunk->begin(), chunk->end(), value));
  }
  return true;
}

// A connection dialed through the relay with punching on, and a stream on it.
struct Punched {
  std::shared_ptr<TunnelConnection> dialing, hosting;
  std::shared_ptr<TunnelStream> out, in;
  std::chrono::milliseconds took{};  // from the dial's end until both ends read the direct path
  bool both(bool direct) const { return onDirectPath(*dialing) == direct && onDirectPath(*hosting) == direct; }
  void nudge() {
    TunnelBytes b;
    b.head = std::vector<uint8_t>(100, 1);
    out->writeAll(std::move(b), [](bool) {});
  }
  // Small writes, so that each end's path reading (taken as it sends) stays
  // fresh, until both ends read the path or the generous limit passed.
  void nudgeUntil(bool direct, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!both(direct) && std::chrono::steady_clock::now() < deadline) {
      nudge();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
};

std::optional<Punched> punchedPair(Relayed& t) {
  t.start({}, std::nullopt, true);
  if (!t.hostOnline()) return std::nullopt;
  auto incoming = std::make_shared<std::promise<std::shared_ptr<TunnelConnection>>>();
  auto incomingF = incoming->get_future();
  t.host->acceptNext([incoming](std::shared_ptr<TunnelConnection> c) { incoming->set_value(std::move(c)); });
  auto dialed = dialRelayed(*t.dialer, t.host->id(), t.relay->url());
  if (!dialed.connection) return std::nullopt;
  const auto connected = std::chrono::steady_clock::now();
  auto accepted = waitFor(incomingF);
  if (!accepted || !*accepted) return std::nullopt;
  Punched p{dialed.connection, *accepted, openStream(*dialed.connection), nullptr};
  if (!p.out) return std::nullopt;
  auto in = std::make_shared<std::promise<std::shared_ptr<TunnelStream>>>();
  auto inF = in->get_future();
  p.hosting->acceptBiStream([in](std::shared_ptr<TunnelStream> s) { in->set_value(std::move(s)); });
  // The peer learns of a stream only from its first bytes, and the path may
  // turn direct before any nudge is needed: the stream is announced first.
  p.nudge();
  p.nudgeUntil(true, std::chrono::seconds(20));
  p.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - connected);
  auto stream = waitFor(inF);
  if (!stream || !*stream) return std::nullopt;
  p.in = *stream;
  return p;
}

// Both ends on loopback: the connection starts on the relay and moves to the
// direct path once a probe was answered and QUIC validated the path; both ends
// read it, and bytes go on flowing, the direct way.
TEST_F(Relayed, ARelayedConnectionMovesToTheDirectPathOnLoopback) {
  auto p = punchedPair(*this);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->both(true));
  RecordProperty("ms_to_direct", std::to_string(p->took.count()));
  std::cout << "direct path after " << p->took.count() << " ms\n";
  EXPECT_EQ(p->dialing->paths()[0].remoteAddress, "127.0.0.1:" + std::to_string(host->port()));
  EXPECT_EQ(p->hosting->paths()[0].remoteAddress, "127.0.0.1:" + std::to_string(dialer->port()));
  const auto relayedBefore = relay->server->stats().relayed;
  ASSERT_TRUE(writeAll(*p->out, std::vector<uint8_t>(200'000, 0x5A)));
  EXPECT_TRUE(receives(*p->in, 200'000, 0x5A));
  EXPECT_LT(relay->server->stats().relayed - relayedBefore, 20u);
}

// When the direct path dies the connection goes back to the relay after 3 s
// of silence, on both ends, and carries on there.
TEST_F(Relayed, ALostDirectPathFallsBackToTheRelay) {
  auto p = punchedPair(*this);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->both(true));
  directCut->store(true);
  const auto cut = std::chrono::steady_clock::now();
  p->nudgeUntil(false, std::chrono::seconds(30));
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - cut);
  std::cout << "back on the relay after " << took.count() << " ms\n";
  ASSERT_TRUE(p->both(false)) << p->dialing->paths()[0].remoteAddress << " / " << p->hosting->paths()[0].remoteAddress;
  EXPECT_EQ(p->dialing->paths()[0].remoteAddress, relay->url());
  ASSERT_TRUE(writeAll(*p->out, std::vector<uint8_t>(50'000, 3)));
  EXPECT_TRUE(receives(*p->in, 50'000, 3));
}

// Two endpoints of one key on one relay (a second copy of the host, say):
// the one that came first stays on the relay without a break and the second
// stays off, instead of the two pushing each other out every second; once
// the first goes, the second takes its place.
TEST_F(Relayed, TwoEndpointsOfOneKeyDoNotPushEachOtherOffTheRelay) {
  start();
  ASSERT_TRUE(hostOnline());
  std::string error;
  auto twin = QuicEndpoint::bind(runtime.context(), hostOptions(), error);
  ASSERT_TRUE(twin) << error;
  int hostAway = 0, twinOn = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  while (std::chrono::steady_clock::now() < until) {
    hostAway += host->homeRelay() ? 0 : 1;
    twinOn += twin->homeRelay() ? 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto count = [&](const std::string& text) {
    auto lines = relay->log();
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_EQ(hostAway, 0);
  EXPECT_EQ(twinOn, 0);
  EXPECT_EQ(count("substituído"), 0);
  EXPECT_GE(count("a chave já está em uso"), 1);

  closeAndWait(*host);
  host = nullptr;
  auto online = std::make_shared<std::promise<bool>>();
  auto onlineF = online->get_future();
  twin->whenOnline([online] { online->set_value(true); });
  EXPECT_TRUE(waitFor(onlineF, std::chrono::seconds(60)).value_or(false));
  EXPECT_EQ(twin->homeRelay(), relay->url());
  closeAndWait(*twin);
}

// The same on an idle connection, on loopback through the relay program's
// server: nothing is written after the cut, and the host follows the dialer
// back to the relay at once instead of seconds later.
TEST_F(Relayed, AnIdleConnectionFallsBackOnBothEndsTogether) {
  auto p = punchedPair(*this);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->both(true));
  std::this_thread::sleep_for(std::chrono::seconds(2));  // only the direct path's keep-alives cross
  directCut->store(true);
  const auto cut = std::chrono::steady_clock::now();
  std::optional<std::chrono::milliseconds> dialer, host;
  while (std::chrono::steady_clock::now() - cut < std::chrono::seconds(30) && (!dialer || !host)) {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - cut);
    if (!dialer && !onDirectPath(*p->dialing)) dialer = since;
    if (!host && !onDirectPath(*p->hosting)) host = since;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(dialer && host);
  std::cout << "idle: dialer on the relay after " << dialer->count() << " ms, host after " << host->count() << " ms\n";
  // Both readings come from the same clock, so a loaded machine delays them alike.
  EXPECT_LE(*host - *dialer, std::chrono::seconds(2));
  EXPECT_EQ(p->hosting->paths()[0].remoteAddress, relay->url());
  ASSERT_TRUE(writeAll(*p->in, std::vector<uint8_t>(50'000, 5)));
  EXPECT_TRUE(receives(*p->out, 50'000, 5));
}

QuicDialResult raceDial(QuicEndpoint& from, EndpointId expected, QuicDialTarget target) {
  auto p = std::make_shared<std::promise<QuicDialResult>>();
  auto f = p->get_future();
  from.dial(expected, std::move(target), "vorn/1", [p](QuicDialResult r) { p->set_value(std::move(r)); });
  auto r = waitFor(f, std::chrono::seconds(20));
  return r ? *r : QuicDialResult{nullptr, "timeout", std::nullopt};
}

// A dial races the direct addresses and the relay: the first path whose peer
// proves the key wins, and the dial says whether a relay took it.
TEST_F(Relayed, ADialRacesTheDirectAddressesAndTheRelay) {
  RelayServerOptions o;
  o.tokens = std::vector<std::string>{"the-token"};
  start(o, std::string("the-token"));
  ASSERT_TRUE(hostOnline());
  const auto hostAt = "127.0.0.1:" + std::to_string(host->port());
  QuicDialTarget refused;  // a wrong token and no direct address
  refused.relayUrl = relay->url();
  refused.relayToken = "not-it";
  auto none = raceDial(*dialer, host->id(), refused);
  EXPECT_FALSE(none.connection);
  EXPECT_EQ(none.reachedRelay, false);

  QuicDialTarget both;
  both.relayUrl = relay->url();
  both.relayToken = "the-token";
  both.directAddresses = {"0.0.0.0:9", "224.0.0.1:9", "not an address", hostAt};
  auto won = raceDial(*dialer, host->id(), both);
  ASSERT_TRUE(won.connection) << won.error;  // the unusable addresses were skipped, not fatal
  won.connection->close(0, "");

  QuicDialTarget directOnly;
  directOnly.directAddresses = {hostAt};
  auto direct = raceDial(*dialer, host->id(), directOnly);
  ASSERT_TRUE(direct.connection) << direct.error;
  EXPECT_EQ(direct.reachedRelay, std::nullopt);
  EXPECT_EQ(direct.connection->paths().at(0).remoteAddress, hostAt);

  auto nothing = raceDial(*dialer, host->id(), QuicDialTarget{});
  EXPECT_FALSE(nothing.connection);
  EXPECT_EQ(nothing.reachedRelay, std::nullopt);
}

// A third endpoint that knows the host sends it candidates through the relay,
// as if it were the dialer: the host has no connection with that key, so it
// never probes them, and the real connection never goes there.
TEST_F(Relayed, CandidatesFromAThirdEndpointMoveNothing) {
  start({}, std::nullopt, true);
  ASSERT_TRUE(hostOnline());
  auto dialed = dialRelayed(*dialer, host->id(), relay->url());
  ASSERT_TRUE(dialed.connection) << dialed.error;
  boost::asio::io_context io;
  boost::asio::ip::udp::socket bait(io, boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  bait.non_blocking(true);
  RawClient stranger(relay->server->port(), relay->ca.caFile);
  ASSERT_TRUE(stranger.ready());
  punch::Candidates forged;
  forged.answerWanted = true;
  forged.nonce = {7, 7, 7, 7, 7, 7, 7, 7};
  forged.addresses = {{{127, 0, 0, 1}, bait.local_endpoint().port()}};
  stranger.write(relay::Send{host->id().key, punch::encode(forged)});
  // A forged answer and probe straight at the dialer's socket change nothing either.
  boost::asio::ip::udp::endpoint dialerAt(boost::asio::ip::make_address("127.0.0.1"), dialer->port());
  bait.send_to(boost::asio::buffer(punch::answer(forged.nonce)), dialerAt);
  bait.send_to(boost::asio::buffer(punch::probe(forged.nonce)), dialerAt);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::array<uint8_t, 64> buffer{};
  boost::system::error_code ec;
  bait.receive(boost::asio::buffer(buffer), 0, ec);
  EXPECT_EQ(ec, boost::asio::error::would_block) << "something answered or probed the bait";
  const auto baitAddress = "127.0.0.1:" + std::to_string(bait.local_endpoint().port());
  for (const auto& p : dialed.connection->paths()) EXPECT_NE(p.remoteAddress, baitAddress);
}

TEST_F(Relayed, AMissingOrWrongTokenIsAReportedRefusal) {
  RelayServerOptions o;
  o.tokens = std::vector<std::string>{"the-token"};
  start(o, std::string("the-token"));
  ASSERT_TRUE(hostOnline());
  auto missing = dialRelayed(*dialer, host->id(), relay->url());
  EXPECT_FALSE(missing.connection);
  EXPECT_NE(missing.error.find("recusou o token"), std::string::npos) << missing.error;
  auto wrong = dialRelayed(*dialer, host->id(), relay->url(), std::string("not-it"));
  EXPECT_FALSE(wrong.connection);
  EXPECT_NE(wrong.error.find("recusou o token"), std::string::npos) << wrong.error;
  auto right = dialRelayed(*dialer, host->id(), relay->url(), std::string("the-token"));
  EXPECT_TRUE(right.connection) << right.error;
}

TEST_F(Relayed, ADialToAPeerTheRelayDoesNotHaveFailsAtOnce) {
  start();
  auto stranger = *EndpointId::ofSecret(freshSecret());
  // The handshake would wait 30 s; the relay's answer ends it first.
  auto dialed = dialRelayed(*dialer, stranger, relay->url());
  EXPECT_FALSE(dialed.connection);
  EXPECT_NE(dialed.error.find("não está conectado ao relay"), std::string::npos) << dialed.error;
}

TEST_F(Relayed, ARelayWhoseCertificateIsNotTrustedGetsNoTokenAndNoDial) {
  RelayServerOptions o;
  o.tokens = std::vector<std::string>{"the-token"};
  start(o, std::string("the-token"));
  QuicEndpointOptions d;
  d.bindAddress = "127.0.0.1:0";
  d.secretKey = freshSecret();  // no test authority: the relay's certificate fails
  std::string error;
  auto untrusting = QuicEndpoint::bind(runtime.context(), d, error);
  ASSERT_TRUE(untrusting) << error;
  auto dialed = dialRelayed(*untrusting, host->id(), relay->url(), std::string("the-token"));
  EXPECT_FALSE(dialed.connection);
  EXPECT_EQ(dialed.error.find("recusou o token"), std::string::npos) << dialed.error;
  closeAndWait(*untrusting);
  // The relay never saw a proof from it, so never a token either.
  for (const auto& line : relay->log()) EXPECT_EQ(line.find("recusado"), std::string::npos) << line;
}

}  // namespace
}  // namespace corvane
