#include "VornRelay/RelayServer.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/udp.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cstring>
#include <future>
#include <thread>

#include "CorvaneCore/Net/UnsentLowWater.h"
#include "RelayHarness.h"
#include "VornTunnel/Relay/Reflector.h"

namespace corvane {
namespace {

using namespace relaytest;
namespace http = boost::beast::http;

template <class T>
bool holds(const std::optional<relay::Frame>& f) {
  return f && std::holds_alternative<T>(*f);
}

TEST(RelayServer, PingAnswersOkWithAnEmptyBodyAndOtherPathsAreNotFound) {
  Relay relay;
  for (auto [target, status] : {std::pair{"/ping", 200}, std::pair{"/ping?x=1", 200}, std::pair{"/other", 404}}) {
    asio::io_context io;
    asio::ssl::context tls{asio::ssl::context::tls_client};
    tls.load_verify_file(relay.ca.caFile);
    tls.set_verify_mode(asio::ssl::verify_peer);
    beast::ssl_stream<beast::tcp_stream> s(io, tls);
    asio::ip::tcp::resolver r(io);
    beast::get_lowest_layer(s).connect(r.resolve("127.0.0.1", std::to_string(relay.server->port())));
    s.handshake(asio::ssl::stream_base::client);
    http::request<http::empty_body> req(http::verb::get, target, 11);
    req.set(http::field::host, "127.0.0.1");
    http::write(s, req);
    beast::flat_buffer b;
    http::response<http::string_body> res;
    http::read(s, b, res);
    EXPECT_EQ(res.result_int(), unsigned(status)) << target;
    EXPECT_TRUE(res.body().empty());
  }
}

TEST(RelayServer, DeliversDatagramsWithTheProvenSenderAndReportsAbsentPeers) {
  Relay relay;
  RawClient a(relay.server->port(), relay.ca.caFile), b(relay.server->port(), relay.ca.caFile);
  ASSERT_TRUE(a.ready());
  ASSERT_TRUE(b.ready());

  a.write(relay::Send{b.id, {1, 2, 3}});
  auto got = b.read();
  ASSERT_TRUE(holds<relay::Receive>(got));
  EXPECT_EQ(std::get<relay::Receive>(*got).from, a.id);
  EXPECT_EQ(std::get<relay::Receive>(*got).datagram, (std::vector<uint8_t>{1, 2, 3}));

  relay::Key nobody{};
  nobody.fill(9);
  a.write(relay::Send{nobody, {4}});
  auto gone = a.read();
  ASSERT_TRUE(holds<relay::PeerGone>(gone));
  EXPECT_EQ(std::get<relay::PeerGone>(*gone).peer, nobody);

  a.write(relay::Ping{{1, 2, 3, 4, 5, 6, 7, 8}});
  auto pong = a.read();
  ASSERT_TRUE(holds<relay::Pong>(pong));
  EXPECT_EQ(std::get<relay::Pong>(*pong).data, (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(RelayServer, OversizedDatagramsAndForgedSendersAreDropped) {
  Relay relay;
  RawClient a(relay.server->port(), relay.ca.caFile), b(relay.server->port(), relay.ca.caFile);
  ASSERT_TRUE(a.ready());
  ASSERT_TRUE(b.ready());
  std::vector<uint8_t> big = relay::encode(relay::Send{b.id, {}});
  big.resize(big.size() + relay::maxDatagram + 1, 0x55);
  a.write(big);
  // A receive frame naming someone else as its sender, straight to the relay.
  relay::Key forged{};
  forged.fill(3);
  a.write(relay::encode(relay::Receive{forged, {6, 6}}));
  a.write(relay::Send{b.id, {7}});
  // Only the honest datagram arrives, stamped with a's proven id.
  auto got = b.read();
  ASSERT_TRUE(holds<relay::Receive>(got));
  EXPECT_EQ(std::get<relay::Receive>(*got).from, a.id);
  EXPECT_EQ(std::get<relay::Receive>(*got).datagram, std::vector<uint8_t>{7});
  EXPECT_EQ(relay.server->stats().dropped, 2u);
}

// A batch goes on as one message stamped with the sender's proven id, whatever
// id the sender wrote; a malformed one is dropped whole, one to an absent peer
// is answered with peer gone.
TEST(RelayServer, ABatchGoesOnWithTheProvenSenderAndABadOneIsDropped) {
  Relay relay;
  RawClient a(relay.server->port(), relay.ca.caFile), b(relay.server->port(), relay.ca.caFile);
  ASSERT_TRUE(a.ready());
  ASSERT_TRUE(b.ready());
  std::vector<uint8_t> data(2 * relay::maxDatagram + 5, 0x61);
  data.back() = 0x62;
  auto bad = relay::encodeBatch(relay::FrameType::sendBatch, b.id, data, relay::maxDatagram);
  bad.pop_back();  // the last datagram runs past the end
  a.write(bad);
  a.write(relay::encodeBatch(relay::FrameType::sendBatch, b.id, data, relay::maxDatagram));
  auto got = b.read();
  ASSERT_TRUE(holds<relay::ReceiveBatch>(got));
  const auto& batch = std::get<relay::ReceiveBatch>(*got);
  EXPECT_EQ(batch.peer, a.id);
  ASSERT_EQ(batch.size(), 3u);
  EXPECT_EQ(batch[2].size(), 5u);
  EXPECT_EQ(batch[2].back(), 0x62);
  EXPECT_EQ(relay.server->stats().relayed, 3u);
  EXPECT_EQ(relay.server->stats().dropped, 1u);
  // A receive batch written to the relay, naming a sender of its own choosing, goes nowhere.
  relay::Key forged{};
  forged.fill(3);
  a.write(relay::encodeBatch(relay::FrameType::receiveBatch, forged, data, relay::maxDatagram));
  relay::Key nobody{};
  nobody.fill(9);
  a.write(relay::encodeBatch(relay::FrameType::sendBatch, nobody, data, relay::maxDatagram));
  auto gone = a.read();
  ASSERT_TRUE(holds<relay::PeerGone>(gone));
  EXPECT_EQ(std::get<relay::PeerGone>(*gone).peer, nobody);
  EXPECT_EQ(relay.server->stats().dropped, 2u);
}

TEST(RelayServer, TokensAreRequiredAndRefusalsAreToldApart) {
  RelayServerOptions o;
  o.tokens = std::vector<std::string>{"alpha-token", "beta-token"};
  Relay relay(o);
  struct Case {
    std::string token;
    bool accepted;
    uint16_t code;
  };
  for (const auto& c : {Case{"", false, relay::closeTokenMissing}, Case{"wrong", false, relay::closeTokenRefused},
                        Case{"beta-token", true, 0}}) {
    RawClient client(relay.server->port(), relay.ca.caFile);
    bool ready = client.ready(c.token);
    EXPECT_EQ(ready, c.accepted) << c.token;
    if (!c.accepted) {
      EXPECT_EQ(client.closeCode, c.code) << c.token;
      EXPECT_TRUE(relay::isTokenRefusal(client.closeCode));
    }
  }
  for (const auto& line : relay.log()) {
    EXPECT_EQ(line.find("alpha-token"), std::string::npos) << line;
    EXPECT_EQ(line.find("beta-token"), std::string::npos) << line;
    EXPECT_EQ(line.find("wrong"), std::string::npos) << line;
  }
}

TEST(RelayServer, ABadSignatureOrAnyFrameBeforeTheProofIsRefused) {
  Relay relay;
  {
    RawClient c(relay.server->port(), relay.ca.caFile);
    auto sig = Crypto::ed25519Sign(c.secret, relay::authMessage(std::array<uint8_t, 32>{}));  // the wrong challenge
    c.write(relay::Auth{c.id, *sig, ""});
    EXPECT_FALSE(c.read());
    EXPECT_EQ(c.closeCode, relay::closeBadSignature);
  }
  {
    RawClient c(relay.server->port(), relay.ca.caFile);
    c.write(relay::Send{c.id, {1}});
    EXPECT_FALSE(c.read());
    EXPECT_EQ(c.closeCode, relay::closeProtocol);
  }
}

// The older connection does not answer the relay's ping in time (its client
// reads nothing meanwhile, as a connection the network dropped would), so the
// newer one takes the id.
TEST(RelayServer, ANewerProvenConnectionOfAnIdReplacesTheOlder) {
  RelayServerOptions o;
  o.holderCheck = std::chrono::milliseconds(300);
  Relay relay(o);
  RawClient first(relay.server->port(), relay.ca.caFile), sender(relay.server->port(), relay.ca.caFile);
  ASSERT_TRUE(first.ready());
  ASSERT_TRUE(sender.ready());
  RawClient second(relay.server->port(), relay.ca.caFile);
  second.secret = first.secret;
  second.id = first.id;
  ASSERT_TRUE(second.ready());
  EXPECT_TRUE(holds<relay::Ping>(first.read()));  // the check it left unanswered
  EXPECT_FALSE(first.read());
  EXPECT_EQ(first.closeCode, relay::closeReplaced);
  sender.write(relay::Send{first.id, {42}});
  auto got = second.read();
  ASSERT_TRUE(holds<relay::Receive>(got));
  EXPECT_EQ(std::get<relay::Receive>(*got).datagram, std::vector<uint8_t>{42});
}

// Two live endpoints of one key: the one holding the id answers the relay's
// ping and keeps it, and the newcomer is refused with its own code instead of
// pushing the holder out (which would then push back, for ever). Once the
// holder leaves, a newcomer gets the id.
TEST(RelayServer, AnIdWhoseHolderAnswersIsRefusedToASecondConnection) {
  RelayServerOptions o;
  o.holderCheck = std::chrono::milliseconds(300);
  Relay relay(o);
  RawClient holder(relay.server->port(), relay.ca.caFile), sender(relay.server->port(), relay.ca.caFile);
  ASSERT_TRUE(holder.ready());
  ASSERT_TRUE(sender.ready());
  std::promise<std::vector<uint8_t>> received;
  std::thread answering([&] {
    bool told = false;
    while (auto f = holder.read()) {
      if (auto* ping = std::get_if<relay::Ping>(&*f)) holder.write(relay::Pong{ping->data});
      if (auto* r = std::get_if<relay::Receive>(&*f); r && !told) {
        told = true;
        received.set_value(r->datagram);
        return;
      }
    }
  });
  RawClient twin(relay.server->port(), relay.ca.caFile);
  twin.secret = holder.secret;
  twin.id = holder.id;
  EXPECT_FALSE(twin.ready());
  EXPECT_EQ(twin.closeCode, relay::closeIdInUse);
  sender.write(relay::Send{holder.id, {42}});
  auto got = received.get_future();
  ASSERT_EQ(got.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(got.get(), std::vector<uint8_t>{42});
  auto lines = relay.log();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("substituído") != std::string::npos; }),
            0);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("recusado · a chave já está em uso") != std::string::npos; }));

  // The holder goes as another newcomer claims the id.
  answering.join();
  RawClient late(relay.server->port(), relay.ca.caFile);
  late.secret = holder.secret;
  late.id = holder.id;
  late.authenticate();
  boost::system::error_code ec;
  beast::get_lowest_layer(holder.ws).socket().close(ec);
  auto f = late.read();
  EXPECT_TRUE(f && std::holds_alternative<relay::Ready>(*f));
  sender.write(relay::Send{late.id, {43}});
  auto next = late.read();
  ASSERT_TRUE(holds<relay::Receive>(next));
  EXPECT_EQ(std::get<relay::Receive>(*next).datagram, std::vector<uint8_t>{43});
}

TEST(RelayServer, ConnectionsBeyondTheCapOfOneAddressAreRefused) {
  RelayServerOptions o;
  o.maxPerAddress = 2;
  Relay relay(o);
  RawClient a(relay.server->port(), relay.ca.caFile), b(relay.server->port(), relay.ca.caFile);
  EXPECT_THROW(RawClient(relay.server->port(), relay.ca.caFile), std::exception);
  ASSERT_TRUE(a.ready());
  EXPECT_GE(relay.server->stats().refused, 1u);
}

TEST(RelayServer, ASilentConnectionIsClosed) {
  RelayServerOptions o;
  o.idle = std::chrono::milliseconds(300);
  Relay relay(o);
  RawClient a(relay.server->port(), relay.ca.caFile);
  ASSERT_TRUE(a.ready());
  EXPECT_FALSE(a.read());  // nothing comes but the end
  // The relay forgets the endpoint just after closing its socket.
  for (int i = 0; i < 500 && relay.server->stats().connections != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(relay.server->stats().connections, 0u);
}

TEST(RelayServer, AFloodIsCutAtTheReceiversQueueWhileAnotherPairKeepsFlowing) {
  RelayServerOptions o;
  o.queueCap = 64 * 1024;
  Relay relay(o);
  auto port = relay.server->port();
  RawClient flooder(port, relay.ca.caFile), stalled(port, relay.ca.caFile), c(port, relay.ca.caFile),
      d(port, relay.ca.caFile);
  for (auto* x : {&flooder, &stalled, &c, &d}) ASSERT_TRUE(x->ready());
  // `stalled` never reads: its socket buffers fill, then the relay's queue.
  std::vector<uint8_t> payload(relay::maxDatagram, 0xee);
  auto frame = relay::encode(relay::Send{stalled.id, payload});
  for (int i = 0; i < 12000; ++i) flooder.write(frame);
  for (uint8_t i = 0; i < 50; ++i) c.write(relay::Send{d.id, {i}});
  for (uint8_t i = 0; i < 50; ++i) {
    auto got = d.read();
    ASSERT_TRUE(holds<relay::Receive>(got));
    EXPECT_EQ(std::get<relay::Receive>(*got).datagram, std::vector<uint8_t>{i});
  }
  // The relay works through the flood after the other pair's datagrams.
  for (int i = 0; i < 1000 && relay.server->stats().dropped == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(relay.server->stats().dropped, 0u);
}

// Polls a condition of the relay's own bookkeeping, at most 20 s.
template <class F>
bool eventually(F&& holds) {
  for (int i = 0; i < 2000; ++i) {
    if (holds()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return holds();
}

// A receiver that reads nothing while megabytes come for it: what the relay
// holds for it stays near the cap (not the write-joining layers' and the
// kernel's megabytes, seconds of delay at a slow receiver's rate), the
// datagrams past it are dropped and counted, and the relay's answers to the
// receiver itself still get through behind what was queued.
TEST(RelayServer, ASlowReceiverIsHeldToTheCapStillHearsTheRelayAndItsDropsAreCounted) {
  Relay relay;
  const std::size_t cap = RelayServerOptions{}.queueCap;
  const auto port = relay.server->port();
  RawClient sender(port, relay.ca.caFile), slow(port, relay.ca.caFile, 8 * 1024);
  ASSERT_TRUE(sender.ready());
  ASSERT_TRUE(slow.ready());

  constexpr std::size_t size = 1200;
  uint32_t offered = 0;
  auto datagrams = [&](uint32_t n) {
    std::vector<uint8_t> d(n * size, 0x5a);
    for (uint32_t i = 0; i < n; ++i, ++offered) std::memcpy(d.data() + i * size, &offered, sizeof offered);
    return d;
  };
  // Single datagrams and batches, about 4 MB in all.
  for (int i = 0; i < 400; ++i) {
    sender.write(relay::Send{slow.id, datagrams(1)});
    sender.write(relay::encodeBatch(relay::FrameType::sendBatch, slow.id, datagrams(8), size));
  }
  ASSERT_TRUE(eventually([&] {
    auto st = relay.server->stats();
    return st.relayed + st.dropped == offered;
  }));
  const auto st = relay.server->stats();
  EXPECT_GT(st.queueFull, 0u);
  EXPECT_EQ(st.queueFull, st.dropped);

  // Asked while its queue is full, the relay answers all the same.
  relay::Key nobody{};
  nobody.fill(9);
  slow.write(relay::Ping{{1, 2, 3, 4, 5, 6, 7, 8}});
  slow.write(relay::Send{nobody, {1}});
  std::vector<uint32_t> seen;
  bool pong = false, gone = false;
  while (!(pong && gone)) {
    auto f = slow.read();
    ASSERT_TRUE(f);
    std::vector<std::span<const uint8_t>> got;
    if (auto* r = std::get_if<relay::Receive>(&*f)) got.push_back(r->datagram);
    if (auto* b = std::get_if<relay::ReceiveBatch>(&*f))
      for (std::size_t i = 0; i < b->size(); ++i) got.push_back((*b)[i]);
    for (auto d : got) {
      EXPECT_FALSE(pong || gone) << "a datagram after the answers";
      uint32_t seq = 0;
      std::memcpy(&seq, d.data(), sizeof seq);
      seen.push_back(seq);
    }
    pong = pong || holds<relay::Pong>(f);
    gone = gone || holds<relay::PeerGone>(f);
  }
  EXPECT_EQ(relay.server->stats().controlDropped, 0u);
  EXPECT_EQ(seen.size(), st.relayed);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 0u);
  EXPECT_TRUE(std::ranges::adjacent_find(seen, std::greater_equal<>{}) == seen.end());
  // The cap, the socket's unsent low water and the small buffers of the two
  // ends' sockets and TLS.
  EXPECT_LE(seen.size() * size, cap + std::size_t(unsentLowWater) + (128u << 10));
}

// The relay's own frames pass the cap, but not without bound: an endpoint that
// keeps pinging and reads none of the answers fills a reserve of its own, past
// which answers are dropped and counted.
TEST(RelayServer, AnswersToAnEndpointThatDoesNotReadThemAreBounded) {
  Relay relay;
  const RelayServerOptions o;
  RawClient deaf(relay.server->port(), relay.ca.caFile, 8 * 1024), witness(relay.server->port(), relay.ca.caFile);
  ASSERT_TRUE(deaf.ready());
  ASSERT_TRUE(witness.ready());
  // A pong is 11 bytes on the wire: these answers come to twice the cap and reserve.
  const std::size_t pings = 2 * (o.queueCap + o.controlReserve) / 11;
  for (std::size_t i = 0; i < pings; ++i) deaf.write(relay::Ping{});
  // The relay reads one connection in order: once this arrives, every ping was seen.
  deaf.write(relay::Send{witness.id, {1}});
  ASSERT_TRUE(holds<relay::Receive>(witness.read()));
  const auto dropped = relay.server->stats().controlDropped;
  EXPECT_GT(dropped, 0u);
  // What the relay took for the deaf endpoint: the cap and the reserve, and the
  // small buffers of its socket, of the endpoint's and of TLS.
  const std::size_t kept = pings - dropped;
  EXPECT_LE(kept * 11, o.queueCap + o.controlReserve + std::size_t(unsentLowWater) + (128u << 10));
  // All of those answers then arrive.
  std::size_t pongs = 0;
  while (pongs < kept) {
    auto f = deaf.read();
    ASSERT_TRUE(f);
    if (holds<relay::Pong>(f)) pongs += 1;
  }
  EXPECT_EQ(relay.server->stats().controlDropped, dropped);
}

TEST(RelayServer, TheReflectorAnswersWithTheSendersAddress) {
  Relay relay;
  asio::io_context io;
  asio::ip::udp::socket s(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  Reflector::TransactionId id{9, 8, 7, 6, 5, 4, 3, 2};
  auto probe = Reflector::probe(id);
  asio::ip::udp::endpoint to(asio::ip::make_address("127.0.0.1"), relay.server->udpPort());
  s.send_to(asio::buffer(probe), to);
  std::vector<uint8_t> buf(256);
  asio::ip::udp::endpoint from;
  auto n = s.receive_from(asio::buffer(buf), from);
  auto seen = Reflector::read({buf.data(), n}, id);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->text(), "127.0.0.1:" + std::to_string(s.local_endpoint().port()));
}

}  // namespace
}  // namespace corvane
