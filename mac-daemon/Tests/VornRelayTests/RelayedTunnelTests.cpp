// Tunnel endpoints that reach each other only through a relay server.
#include <gtest/gtest.h>

#include "../VornTunnelTests/TunnelLoopback.h"
#include "RelayHarness.h"
#include "VornTunnel/Tunnel/QuicEndpoint.h"

namespace corvane {
namespace {

using namespace corvane::testing;
using namespace relaytest;

struct Relayed : ::testing::Test {
  Runtime runtime{2};
  std::unique_ptr<Relay> relay;
  std::shared_ptr<QuicEndpoint> host, dialer;
  std::array<uint8_t, 32> hostSecret = freshSecret();

  void start(RelayServerOptions o = {}, std::optional<std::string> hostToken = std::nullopt) {
    relay = std::make_unique<Relay>(o);
    runtime.start();
    QuicEndpointOptions h;
    h.bindAddress = "127.0.0.1:0";
    h.secretKey = hostSecret;
    h.acceptIncoming = true;
    h.relayMode = {IrohRelayMode::Kind::custom, {{relay->url(), 7842, hostToken}}};
    h.relayCaFile = relay->ca.caFile;
    std::string error;
    host = QuicEndpoint::bind(runtime.context(), h, error);
    ASSERT_TRUE(host) << error;
    QuicEndpointOptions d;
    d.bindAddress = "127.0.0.1:0";
    d.secretKey = freshSecret();
    d.relayCaFile = relay->ca.caFile;
    d.handshakeTimeoutMs = 30'000;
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
