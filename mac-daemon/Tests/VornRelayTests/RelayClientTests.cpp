// The relay client's own sending side, against a real relay reached through a
// loopback proxy that can stop passing the client's bytes (a stuck relay).
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/strand.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>

#include "CorvaneCore/Net/UnsentLowWater.h"
#include "RelayHarness.h"
#include "VornTunnel/Relay/RelayClient.h"

namespace corvane {
namespace {

using namespace relaytest;
using tcp = asio::ip::tcp;

// Datagrams the peer received, by their sequence numbers.
struct Receiver {
  RawClient raw;
  std::thread thread;
  std::mutex lock;
  std::vector<uint32_t> seen;
  std::promise<void> marker;

  Receiver(uint16_t port, const std::string& ca) : raw(port, ca) {}
  ~Receiver() {
    boost::system::error_code ec;
    beast::get_lowest_layer(raw.ws).socket().shutdown(tcp::socket::shutdown_both, ec);
    if (thread.joinable()) thread.join();
  }
  void start() {
    thread = std::thread([this] {
      for (;;) {
        auto f = raw.read();
        if (!f) return;
        std::vector<std::span<const uint8_t>> got;
        if (auto* r = std::get_if<relay::Receive>(&*f)) got.push_back(r->datagram);
        if (auto* b = std::get_if<relay::ReceiveBatch>(&*f))
          for (std::size_t i = 0; i < b->size(); ++i) got.push_back((*b)[i]);
        for (auto d : got) {
          uint32_t seq = 0;
          std::memcpy(&seq, d.data(), sizeof seq);
          if (seq == UINT32_MAX) return marker.set_value();
          std::lock_guard g(lock);
          seen.push_back(seq);
        }
      }
    });
  }
};

TEST(RelayClient, AStuckRelayHoldsLittleOfWhatWasSentAndWhatItHoldsLeavesInOrder) {
  Relay relay;
  Receiver peer(relay.server->port(), relay.ca.caFile);
  ASSERT_TRUE(peer.raw.ready());
  peer.start();
  StallingProxy proxy(relay.server->port());

  asio::io_context io;
  auto strand = asio::make_strand(io);
  std::optional work(asio::make_work_guard(io));
  std::thread runner([&] { io.run(); });
  std::shared_ptr<RelayClient> client;
  // Runs on every way out of the test, failed assertions too.
  struct Stop {
    std::function<void()> run;
    ~Stop() { run(); }
  } stop{[&] {
    if (client) client->close();
    work.reset();
    runner.join();
  }};
  RelayClientOptions o;
  o.url = "https://127.0.0.1:" + std::to_string(proxy.port()) + "/";
  o.secretKey = Crypto::ed25519Generate().privateKey;
  o.caFile = relay.ca.caFile;
  client = RelayClient::make(strand, o);
  std::promise<void> ready;
  RelayClient::Handlers h;
  h.ready = [&] { ready.set_value(); };
  client->start(std::move(h));
  ASSERT_EQ(ready.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

  constexpr std::size_t size = 1200;
  auto datagram = [](uint32_t seq) {
    std::vector<uint8_t> d(size, 0x5a);
    std::memcpy(d.data(), &seq, sizeof seq);
    return d;
  };
  auto onStrand = [&](auto fn) {
    std::promise<void> done;
    asio::post(strand, [&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  };

  // The relay stops taking bytes; the sender keeps offering 9.6 MB, in steps,
  // as a stream's packets would come.
  proxy.flow(false);
  constexpr uint32_t offered = 8000;
  for (uint32_t seq = 0; seq < offered; seq += 50) {
    onStrand([&] {
      for (uint32_t s = seq; s < seq + 50; ++s) client->send(peer.raw.id, datagram(s));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  // Moving again, everything the host held leaves; then a datagram sent now
  // still goes through.
  proxy.flow(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  onStrand([&] { client->send(peer.raw.id, datagram(UINT32_MAX)); });
  ASSERT_EQ(peer.marker.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

  std::vector<uint32_t> seen;
  {
    std::lock_guard g(peer.lock);
    seen = peer.seen;
  }
  std::size_t held = seen.size() * size;
  std::cout << "[ held by a stuck relay road ] " << seen.size() << " of " << offered << " datagrams, " << held
            << " bytes\n";
  // What was kept left in the order it was sent, each once, from the first on:
  // only datagrams that met a full queue were dropped.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 0u);
  EXPECT_TRUE(std::ranges::adjacent_find(seen, std::greater_equal<>{}) == seen.end());
  // The queue's cap, the socket's unsent low water (plus a segment being
  // built) and the proxy's own small buffers; not the kernel's megabytes.
  EXPECT_LE(held, RelayClient::sendQueueCap + std::size_t(unsentLowWater) + (128u << 10));
}

}  // namespace
}  // namespace corvane
