// Address validation: once many handshakes are in progress, a direct dial goes
// through a Retry, and a token opens one connection only.
#include <gtest/gtest.h>

#include <boost/asio/ip/udp.hpp>

#include <atomic>
#include <thread>

#include "TunnelLoopback.h"

namespace corvane {
namespace {

using namespace corvane::testing;
namespace asio = boost::asio;
using udp = asio::ip::udp;

// A UDP hop between dialers and the host. Packets from the host go back to
// the last dialer heard from, unless replies are dropped (a dialer whose
// handshake the host then waits on); it keeps what passed both ways.
class Hop {
 public:
  Hop(uint16_t hostPort, bool dropReplies)
      : dropReplies_(dropReplies),
        front_(io_, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        back_(io_, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        host_(asio::ip::make_address("127.0.0.1"), hostPort) {
    readFront();
    readBack();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Hop() {
    asio::post(io_, [this] {
      front_.close();
      back_.close();
    });
    thread_.join();
  }
  uint16_t port() const { return front_.local_endpoint().port(); }

  std::vector<std::vector<uint8_t>> toHost() {
    std::lock_guard g(m_);
    return up_;
  }
  std::vector<std::vector<uint8_t>> fromHost() {
    std::lock_guard g(m_);
    return down_;
  }
  // Sends bytes to the host as if from the dialer side again.
  void replay(std::vector<uint8_t> bytes) {
    asio::post(io_, [this, bytes = std::move(bytes)] { back_.send_to(asio::buffer(bytes), host_); });
  }

 private:
  void readFront() {
    front_.async_receive_from(asio::buffer(fbuf_), dialer_, [this](boost::system::error_code e, std::size_t n) {
      if (e) return;
      {
        std::lock_guard g(m_);
        up_.emplace_back(fbuf_.begin(), fbuf_.begin() + static_cast<std::ptrdiff_t>(n));
        last_ = dialer_;
      }
      back_.send_to(asio::buffer(fbuf_.data(), n), host_);
      readFront();
    });
  }
  void readBack() {
    back_.async_receive_from(asio::buffer(bbuf_), from_, [this](boost::system::error_code e, std::size_t n) {
      if (e) return;
      udp::endpoint to;
      {
        std::lock_guard g(m_);
        down_.emplace_back(bbuf_.begin(), bbuf_.begin() + static_cast<std::ptrdiff_t>(n));
        to = last_;
      }
      if (!dropReplies_ && to.port()) {
        boost::system::error_code ignored;
        front_.send_to(asio::buffer(bbuf_.data(), n), to, 0, ignored);
      }
      readBack();
    });
  }

  bool dropReplies_;
  asio::io_context io_;
  udp::socket front_, back_;
  udp::endpoint host_, dialer_, from_, last_;
  std::array<uint8_t, 2048> fbuf_{}, bbuf_{};
  std::mutex m_;
  std::vector<std::vector<uint8_t>> up_, down_;
  std::thread thread_;
};

// QUIC v1 long headers: 0x80 set, the type in bits 4-5 (0 Initial, 3 Retry).
bool isLong(const std::vector<uint8_t>& p, int type) { return !p.empty() && (p[0] & 0x80) && ((p[0] >> 4) & 3) == type; }
// An Initial whose token length (after the version and both ids) is not zero.
bool hasToken(const std::vector<uint8_t>& p) {
  if (!isLong(p, 0) || p.size() < 7) return false;
  std::size_t at = 5;
  at += 1 + p[at];  // destination id
  if (at >= p.size()) return false;
  at += 1 + p[at];  // source id
  return at < p.size() && p[at] != 0;
}

TEST(Retry, ADirectDialBeyondEightHandshakesGoesThroughARetryAndItsTokenIsGoodOnce) {
  Runtime runtime{2};
  QuicEndpointOptions o;
  o.bindAddress = "127.0.0.1:0";
  o.secretKey = freshSecret();
  o.acceptIncoming = true;
  o.handshakeTimeoutMs = 60'000;  // the stalled handshakes stay for the whole test
  std::string error;
  auto host = QuicEndpoint::bind(runtime.context(), o, error);
  ASSERT_TRUE(host) << error;
  runtime.start();

  // Nine dials whose answers never arrive keep nine handshakes in progress.
  Hop stall(host->port(), true);
  QuicEndpointOptions d;
  d.bindAddress = "127.0.0.1:0";
  d.secretKey = freshSecret();
  d.handshakeTimeoutMs = 60'000;
  auto stalled = QuicEndpoint::bind(runtime.context(), d, error);
  ASSERT_TRUE(stalled) << error;
  for (int i = 0; i < 9; ++i)
    stalled->connect("127.0.0.1", stall.port(), host->id(), "vorn/1", [](std::shared_ptr<TunnelConnection>, std::string) {});
  for (int i = 0; i < 200 && stall.fromHost().size() < 9; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_GE(stall.fromHost().size(), 9u);
  for (const auto& p : stall.fromHost()) EXPECT_FALSE(isLong(p, 3)) << "the first nine need no Retry";

  Hop hop(host->port(), false);
  auto dialer = dialerEndpoint(runtime.context(), freshSecret());
  auto dialed = dial(*dialer, hop.port(), host->id());
  ASSERT_TRUE(dialed.connection) << dialed.error;
  auto down = hop.fromHost();
  ASSERT_FALSE(down.empty());
  EXPECT_TRUE(isLong(down.front(), 3)) << "the host's first answer is a Retry";
  std::vector<uint8_t> withToken;
  for (const auto& p : hop.toHost())
    if (hasToken(p)) withToken = p;
  ASSERT_FALSE(withToken.empty());

  // Once that connection is gone, the same Initial again opens nothing.
  dialed.connection->close(0, "bye");
  closeOf(*dialed.connection, std::chrono::seconds(5));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  auto before = hop.fromHost().size();
  hop.replay(withToken);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(hop.fromHost().size(), before) << "a replayed token got an answer";

  closeAndWait(*dialer);
  closeAndWait(*stalled);
  closeAndWait(*host);
  runtime.stop();
}

}  // namespace
}  // namespace corvane
