#pragma once
// Two tunnel endpoints in the simulated network (SimNetwork.h), in virtual
// time: a host that accepts and a dialer that reaches it through the relay
// double, with a stream between them and small helpers to run time and carry bytes.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <optional>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Crypto.h"
#include "SimNetwork.h"
#include "VornTunnel/Tunnel/PunchMessage.h"
#include "VornTunnel/Tunnel/QuicEndpoint.h"

namespace corvane::testing::sim {

inline bool onDirect(const TunnelConnection& c) {
  auto p = c.paths();
  return !p.empty() && p[0].isSelected && !p[0].isRelay;
}
inline bool onRelay(const TunnelConnection& c) {
  auto p = c.paths();
  return !p.empty() && p[0].isSelected && p[0].isRelay;
}

struct SimTunnelPair {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<SimNetwork> net = std::make_shared<SimNetwork>(ctx);
  std::shared_ptr<SimRelay> relay = SimRelay::make(net, ctx, "203.0.113.1");
  std::shared_ptr<QuicEndpoint> host, dialer;
  std::shared_ptr<TunnelConnection> dialing, hosting;
  std::shared_ptr<TunnelStream> out, in;
  std::vector<uint8_t> received;
  HostClock::time_point candidatesAt{};  // when the dialer's candidates crossed the relay
  std::optional<punch::Nonce> hostNonce;
  // Whether the pair reads the host's side of the stream (into `received`).
  bool readOnAccept = true;

  // Notes when the candidates cross the relay, and the host's nonce.
  void watchRelay() {
    relay->tap = [this](const relay::Key& from, const relay::Key&, std::span<const uint8_t> d) {
      auto c = punch::readCandidates(d);
      if (!c) return;
      if (dialer && from == dialer->id().key && candidatesAt == HostClock::time_point{}) candidatesAt = HostClock::now();
      if (host && from == host->id().key) hostNonce = c->nonce;
    };
  }
  void closeAll() {
    for (auto* e : {&dialer, &host})
      if (*e) (*e)->close();
    driver.runFor(1s);
  }

  std::shared_ptr<QuicEndpoint> endpoint(const std::string& ip, int nat, bool accept) {
    QuicEndpointOptions o;
    o.bindAddress = ip + ":0";
    o.secretKey = Crypto::ed25519Generate().privateKey;
    o.acceptIncoming = accept;
    o.relayMode = {IrohRelayMode::Kind::custom, {{relay->url(), Reflector::port, std::nullopt}}};
    o.relayConnector = relay->connector();
    o.network = net->host(ip, nat);
    std::string error;
    auto e = QuicEndpoint::bind(ctx, o, error);
    EXPECT_TRUE(e) << error;
    return e;
  }
  // Runs virtual time in small steps until `done` or `limit` passed; whether `done`.
  bool runUntil(const std::function<bool()>& done, HostClock::duration limit) {
    const auto end = HostClock::now() + limit;
    while (!done() && HostClock::now() < end) driver.runFor(10ms);
    return done();
  }
  // Both endpoints online, the dialer connected through the relay knowing
  // only the host's id and relay, and a stream open both ways.
  void connect() {
    ASSERT_TRUE(runUntil([&] { return host->homeRelay() && dialer->homeRelay(); }, 2s));
    host->acceptNext([this](std::shared_ptr<TunnelConnection> c) { hosting = std::move(c); });
    QuicDialTarget target;
    target.relayUrl = relay->url();
    std::string error;
    dialer->connect(host->id(), target, "vorn/1", [&](std::shared_ptr<TunnelConnection> c, std::string e) {
      dialing = std::move(c);
      error = std::move(e);
    });
    ASSERT_TRUE(runUntil([&] { return dialing && hosting; }, 5s)) << error;
    EXPECT_TRUE(onRelay(*dialing));
    dialing->openBiStream([this](std::shared_ptr<TunnelStream> s) { out = std::move(s); });
    hosting->acceptBiStream([this](std::shared_ptr<TunnelStream> s) {
      in = std::move(s);
      if (readOnAccept) readOn();
    });
    ASSERT_TRUE(runUntil([&] { return out != nullptr; }, 1s));
    send(std::vector<uint8_t>(10, 0));  // the host sees the stream once bytes arrive
    ASSERT_TRUE(runUntil([&] { return in != nullptr; }, 1s));
  }
  void readOn() {
    in->read(1 << 20, [this](std::optional<std::vector<uint8_t>> chunk) {
      if (!chunk || chunk->empty()) return;
      received.insert(received.end(), chunk->begin(), chunk->end());
      readOn();
    });
  }
  void send(std::vector<uint8_t> bytes) {
    TunnelBytes b;
    b.head = std::move(bytes);
    out->writeAll(std::move(b), [](bool) {});
  }
  // Sends `n` bytes of `value` and waits until they all arrived.
  bool carries(std::size_t n, uint8_t value) {
    received.clear();
    send(std::vector<uint8_t>(n, value));
    return runUntil([&] { return received.size() >= n; }, 10s) &&
           std::count(received.begin(), received.end(), value) == static_cast<std::ptrdiff_t>(n);
  }
  // Small writes keep both ends' path readings (taken as they send) fresh.
  bool bothUntil(bool direct, HostClock::duration limit) {
    auto both = [&] { return direct ? onDirect(*dialing) && onDirect(*hosting) : onRelay(*dialing) && onRelay(*hosting); };
    const auto end = HostClock::now() + limit;
    while (!both() && HostClock::now() < end) {
      send(std::vector<uint8_t>(100, 1));
      driver.runFor(20ms);
    }
    return both();
  }
};

}  // namespace corvane::testing::sim
