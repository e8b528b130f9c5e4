#include "VornTunnel/Tunnel/QuicEndpoint.h"

#include <gtest/gtest.h>

#include "CorvaneCore/Async.h"
#include "TunnelLoopback.h"

namespace corvane {
namespace {

using namespace corvane::testing;

struct Loopback : ::testing::Test {
  Runtime runtime{2};
  std::array<uint8_t, 32> hostSecret = freshSecret();
  std::shared_ptr<QuicEndpoint> host;

  void SetUp() override {
    QuicEndpointOptions o;
    o.bindAddress = "127.0.0.1:0";
    o.secretKey = hostSecret;
    o.acceptIncoming = true;
    std::string error;
    host = QuicEndpoint::bind(runtime.context(), o, error);
    ASSERT_TRUE(host) << error;
    runtime.start();
  }
  void TearDown() override {
    if (host) closeAndWait(*host);
    runtime.stop();
  }

  std::future<std::shared_ptr<TunnelConnection>> nextIncoming() {
    auto p = std::make_shared<std::promise<std::shared_ptr<TunnelConnection>>>();
    host->acceptNext([p](std::shared_ptr<TunnelConnection> c) { p->set_value(std::move(c)); });
    return p->get_future();
  }
};

TEST(EndpointIdTest, TextFormsAndParsing) {
  auto pair = Crypto::ed25519Generate();
  auto id = EndpointId::ofSecret(pair.privateKey);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->key, pair.publicKey);
  EXPECT_EQ(id->text().size(), 64u);
  EXPECT_EQ(id->shortText(), id->text().substr(0, 10));
  EXPECT_EQ(EndpointId::parse(id->text()), id);
  EXPECT_FALSE(EndpointId::parse(id->text().substr(1)));
  EXPECT_FALSE(EndpointId::parse(std::string(64, 'g')));
  EXPECT_FALSE(EndpointId::ofSecret(std::vector<uint8_t>(31, 1)));
}

TEST_F(Loopback, BothSidesLearnTheVerifiedKeyAndBytesTravelInOrder) {
  auto clientSecret = freshSecret();
  auto dialer = dialerEndpoint(runtime.context(), clientSecret);
  ASSERT_TRUE(dialer);
  auto incoming = nextIncoming();
  auto dialed = dial(*dialer, host->port(), host->id());
  ASSERT_TRUE(dialed.connection) << dialed.error;
  EXPECT_EQ(dialed.connection->remoteId(), host->id());

  auto server = waitFor(incoming);
  ASSERT_TRUE(server && *server);
  EXPECT_EQ((*server)->remoteId(), *EndpointId::ofSecret(clientSecret));

  // The server echoes whatever arrives on the stream the client opened.
  auto serverStream = std::make_shared<std::promise<std::shared_ptr<TunnelStream>>>();
  auto serverStreamF = serverStream->get_future();
  (*server)->acceptBiStream([serverStream](std::shared_ptr<TunnelStream> s) { serverStream->set_value(s); });

  auto stream = openStream(*dialed.connection);
  ASSERT_TRUE(stream);
  std::vector<uint8_t> payload(3 << 20);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + (i >> 13));
  std::thread writer([&] { EXPECT_TRUE(writeAll(*stream, payload)); });
  auto echo = waitFor(serverStreamF);
  ASSERT_TRUE(echo && *echo);
  std::vector<uint8_t> received;
  while (received.size() < payload.size()) {
    auto chunk = readChunk(**echo, 262'144);
    ASSERT_TRUE(chunk && !chunk->empty());
    EXPECT_LE(chunk->size(), 262'144u);
    received.insert(received.end(), chunk->begin(), chunk->end());
  }
  writer.join();
  EXPECT_EQ(received, payload);

  // Statistics count what went over the wire.
  auto stats = dialed.connection->stats();
  EXPECT_GE(stats.udpBytesSent, static_cast<int64_t>(payload.size()));
  EXPECT_GT(stats.udpDatagramsSent, 0);
  auto paths = dialed.connection->paths();
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_TRUE(paths[0].isSelected);
  EXPECT_FALSE(paths[0].isRelay);
  EXPECT_EQ(paths[0].remoteAddress, "127.0.0.1:" + std::to_string(host->port()));
  EXPECT_TRUE(dialed.connection->rttMs().has_value());

  // Finishing the sending half reads as the end of the stream on the other side.
  stream->finish();
  auto end = readChunk(**echo);
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->empty());
  closeAndWait(*dialer);
}

TEST_F(Loopback, ApplicationCloseCodeAndReasonReachThePeer) {
  auto dialer = dialerEndpoint(runtime.context(), freshSecret());
  auto incoming = nextIncoming();
  auto dialed = dial(*dialer, host->port(), host->id());
  ASSERT_TRUE(dialed.connection) << dialed.error;
  auto server = waitFor(incoming);
  ASSERT_TRUE(server && *server);
  (*server)->close(3, "device_not_trusted");
  auto info = closeOf(*dialed.connection, std::chrono::seconds(5));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->code, 3u);
  EXPECT_EQ(info->reason, "device_not_trusted");
  EXPECT_TRUE(info->byApplication);
  EXPECT_TRUE(info->byPeer);
  // A write on the closed connection fails instead of hanging.
  auto stream = openStream(*dialed.connection);
  EXPECT_FALSE(stream);
  closeAndWait(*dialer);
}

// A peer that writes its last bytes and closes at once: our writes fail from
// then on, and the bytes it sent before it went are still read, then the end.
TEST_F(Loopback, BytesSentBeforeThePeerClosedAreReadAfterWritesFail) {
  auto dialer = dialerEndpoint(runtime.context(), freshSecret());
  auto incoming = nextIncoming();
  auto dialed = dial(*dialer, host->port(), host->id());
  ASSERT_TRUE(dialed.connection) << dialed.error;
  auto server = waitFor(incoming);
  ASSERT_TRUE(server && *server);
  auto accepted = std::make_shared<std::promise<std::shared_ptr<TunnelStream>>>();
  auto acceptedF = accepted->get_future();
  (*server)->acceptBiStream([accepted](std::shared_ptr<TunnelStream> s) { accepted->set_value(s); });
  auto stream = openStream(*dialed.connection);
  ASSERT_TRUE(stream);
  ASSERT_TRUE(writeAll(*stream, {1, 2, 3}));
  auto peer = waitFor(acceptedF);
  ASSERT_TRUE(peer && *peer);
  EXPECT_EQ(readChunk(**peer), (std::vector<uint8_t>{1, 2, 3}));

  const std::vector<uint8_t> last{4, 5, 6, 7};
  ASSERT_TRUE(writeAll(*stream, last));
  dialed.connection->close(0, "bye");
  ASSERT_TRUE(closeOf(**server, std::chrono::seconds(5)));
  EXPECT_FALSE(writeAll(**peer, {9}));
  std::vector<uint8_t> got;
  std::optional<std::vector<uint8_t>> chunk;
  while ((chunk = readChunk(**peer)) && !chunk->empty()) got.insert(got.end(), chunk->begin(), chunk->end());
  EXPECT_EQ(got, last);
  EXPECT_FALSE(chunk);  // a closed connection is an error, not a finished stream
  closeAndWait(*dialer);
}

TEST_F(Loopback, DialerRefusesAServerWithAnotherKeyAndAnUnknownProtocolFails) {
  auto dialer = dialerEndpoint(runtime.context(), freshSecret());
  auto impostor = *EndpointId::ofSecret(freshSecret());
  auto wrongKey = dial(*dialer, host->port(), impostor);
  EXPECT_FALSE(wrongKey.connection);
  auto wrongAlpn = dial(*dialer, host->port(), host->id(), "other/1");
  EXPECT_FALSE(wrongAlpn.connection);
  // Neither attempt was handed to the listening side.
  auto incoming = nextIncoming();
  EXPECT_EQ(incoming.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  auto good = dial(*dialer, host->port(), host->id());
  EXPECT_TRUE(good.connection) << good.error;
  closeAndWait(*dialer);
}

TEST_F(Loopback, ClosingTheEndpointEndsPendingAccepts) {
  auto incoming = nextIncoming();
  host->close();
  auto r = waitFor(incoming);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, nullptr);
}

TEST(QuicEndpointBind, BadAddressesAreRefusedWithAReason) {
  boost::asio::io_context ctx;
  for (std::string address : {"127.0.0.1", "127.0.0.1:99999", "not-an-ip:1", "127.0.0.1:x"}) {
    QuicEndpointOptions o;
    o.bindAddress = address;
    o.secretKey = freshSecret();
    std::string error;
    EXPECT_FALSE(QuicEndpoint::bind(ctx, o, error)) << address;
    EXPECT_FALSE(error.empty()) << address;
  }
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

using namespace corvane::testing;

TEST_F(Loopback, ListenerRefusesAClientThatShowsNoKey) {
  QuicEndpointOptions o;
  o.bindAddress = "127.0.0.1:0";
  o.secretKey = freshSecret();
  o.presentKey = false;
  std::string error;
  auto keyless = QuicEndpoint::bind(runtime.context(), o, error);
  ASSERT_TRUE(keyless) << error;
  auto incoming = nextIncoming();
  auto dialed = dial(*keyless, host->port(), host->id());
  if (dialed.connection) {
    // The client may finish its side first; the server then ends it at once.
    auto info = closeOf(*dialed.connection, std::chrono::seconds(5));
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->byApplication);
  }
  EXPECT_EQ(incoming.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  closeAndWait(*keyless);
}

}  // namespace
}  // namespace corvane
