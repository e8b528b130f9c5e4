// The host's tunnel link in the simulated network and virtual time: over a
// connection behind two punchable NATs its path reading follows the transport
// from the relay to the direct path and back when that path dies; over a
// narrow direct path it tells a message processed only once the stream has
// sent all of it, so the viewer server's count of frames in flight sees the
// path fill.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

#include "../../VornTunnelTests/SimTunnelPair.h"
#include "CorvaneCore/Link/IrohFrame.h"
#include "CorvaneEngine/Iroh/IrohLink.h"

namespace corvane {
namespace iroh_link_simnat_tests {

using namespace corvane::testing::sim;
using namespace std::chrono_literals;

struct LinkOverSimNat : ::testing::Test, SimTunnelPair {
  void SetUp() override { watchRelay(); }
  void TearDown() override { closeAll(); }
};

TEST_F(LinkOverSimNat, TheHostLinksTunnelPathFollowsTheConnection) {
  int hostNat = net->addNat("198.51.100.1", NatKind::punchable);
  int dialerNat = net->addNat("198.51.101.1", NatKind::punchable);
  host = endpoint("10.1.0.2", hostNat, true);
  dialer = endpoint("10.2.0.2", dialerNat, false);
  // The link reads the stream itself; the pair's reader stays off.
  readOnAccept = false;
  connect();
  ASSERT_FALSE(HasFatalFailure());
  auto link = IrohLink::make(hosting, in, std::nullopt, HostClock::now() + 60s, [](bool) {}, makeTunnelTimer(ctx));
  EXPECT_EQ(link->tunnelPath(), TunnelPath::relay);
  ASSERT_TRUE(bothUntil(true, 2s));
  EXPECT_EQ(link->tunnelPath(), TunnelPath::direct);
  net->cut = [](const Address& from, const Address& to) {
    auto relayed = [](const Address& a) { return a.address().to_string() == "203.0.113.1"; };
    return !relayed(from) && !relayed(to);
  };
  ASSERT_TRUE(bothUntil(false, 5s));
  EXPECT_EQ(link->tunnelPath(), TunnelPath::relay);
  link->cancel(true);
  driver.runFor(100ms);
}

// A device on the internet that dialed the host's address directly; the
// host's way out is a 4 Mbit/s link with a drop-tail queue of 60 kB, and
// 40 ms each way (a 40 kB path). The device reads everything at once.
struct LinkOverNarrowPath : ::testing::Test, SimTunnelPair {
  static constexpr int64_t rate = 4'000'000;
  std::shared_ptr<IrohLink> link;
  int64_t hostWire = 0;     // bytes of the host's datagrams that left it
  int64_t deviceBytes = 0;  // stream bytes the device read
  int closed = 0;

  void SetUp() override {
    net->delay = 40ms;
    host = endpoint("198.51.100.10", -1, true);
    dialer = endpoint("198.51.101.10", -1, false);
    ASSERT_TRUE(host && dialer);
    host->acceptNext([this](std::shared_ptr<TunnelConnection> c) { hosting = std::move(c); });
    std::string error;
    dialer->connect("198.51.100.10", host->port(), host->id(), "vorn/1",
                    [&](std::shared_ptr<TunnelConnection> c, std::string e) {
                      dialing = std::move(c);
                      error = std::move(e);
                    });
    ASSERT_TRUE(runUntil([&] { return dialing && hosting; }, 5s)) << error;
    dialing->openBiStream([this](std::shared_ptr<TunnelStream> s) { out = std::move(s); });
    hosting->acceptBiStream([this](std::shared_ptr<TunnelStream> s) { in = std::move(s); });
    ASSERT_TRUE(runUntil([&] { return out != nullptr; }, 1s));
    TunnelBytes hello;
    hello.head = IrohFrame::text(R"({"type":"hello","token":"secret"})").encoded();
    out->writeAll(std::move(hello), [](bool) {});
    ASSERT_TRUE(runUntil([&] { return in != nullptr; }, 1s));
    deviceReads();
    link = IrohLink::make(hosting, in, std::nullopt, HostClock::now() + 60s, [](bool) {}, makeTunnelTimer(ctx));
    ViewerLinkEvents events;
    events.received = [this](std::optional<std::string_view> b, bool isMessage, bool) {
      if (b && isMessage) link->helloAccepted(nullptr);
    };
    events.closed = [this] { ++closed; };
    link->start(events);
    net->bottleneck = SimNetwork::Bottleneck{boost::asio::ip::make_address("198.51.100.10"), rate, 60'000};
    net->wire = [this](const Address& from, const Address&, std::span<const uint8_t> d) {
      if (from.address() == net->bottleneck->from) hostWire += static_cast<int64_t>(d.size());
    };
  }
  void TearDown() override {
    if (link) link->cancel(true);
    closeAll();
  }
  void deviceReads() {
    out->read(1 << 20, [this](std::optional<std::vector<uint8_t>> chunk) {
      if (!chunk || chunk->empty()) return;
      deviceBytes += static_cast<int64_t>(chunk->size());
      deviceReads();
    });
  }
  static LinkMessage picture(std::size_t bytes) {
    LinkMessage m;
    m.body = std::make_shared<const std::vector<uint8_t>>(bytes, uint8_t(7));
    return m;
  }
};

TEST_F(LinkOverNarrowPath, AMessageIsProcessedOnlyOnceItsStreamHasSentAllOfIt) {
  // 24 pictures of 40 kB at 30 a second: 9.6 Mbit/s offered to a 4 Mbit/s path.
  constexpr int count = 24;
  constexpr int64_t size = 40'000;
  struct Seen {
    int index;
    int64_t end, hostWire, deviceBytes;
  };
  // Shared with the notices, which outlive the test if it stops early.
  auto seen = std::make_shared<std::vector<Seen>>();
  int64_t end = 0;
  for (int i = 0; i < count; ++i) {
    end += size + static_cast<int64_t>(IrohFrame::headerBytes);
    link->send(picture(size), ViewerLinkOpcode::binary,
               [this, i, end, seen] { seen->push_back({i, end, hostWire, deviceBytes}); });
    driver.runFor(33ms);
  }
  ASSERT_TRUE(runUntil([&] { return seen->size() == count && deviceBytes >= end; }, 10s));
  std::vector<int> order, expected(count);
  for (const auto& s : *seen) order.push_back(s.index);
  for (int i = 0; i < count; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
  EXPECT_EQ(closed, 0);
  // Every byte of the message (and of those before it) had left the host;
  // the datagrams' own bytes only make the wire's count larger.
  int64_t mostInHost = std::numeric_limits<int64_t>::min(), mostUndelivered = 0;
  for (const auto& s : *seen) {
    mostInHost = std::max(mostInHost, s.end - s.hostWire);
    mostUndelivered = std::max(mostUndelivered, s.end - s.deviceBytes);
  }
  EXPECT_LE(mostInHost, 0) << "a message was processed with bytes still in the host";
  // What the device had not yet read was on the path, as on a TCP link: the
  // notice does not wait for the device's acknowledgements.
  EXPECT_GT(mostUndelivered, 0);
  std::printf("at the notice: in the host at most %lld bytes, not yet delivered at most %lld; %lld datagrams "
              "dropped at the bottleneck\n",
              static_cast<long long>(std::max<int64_t>(mostInHost, 0)), static_cast<long long>(mostUndelivered),
              static_cast<long long>(net->bottleneckDropped));
}

// The viewer server's admission over this link: a picture every 33 ms, sent
// only while fewer than two are in flight (sent and not yet processed). The
// count must see the narrow path (pictures are held back) without starving it.
TEST_F(LinkOverNarrowPath, TheFramesInFlightCountSeesThePathFillAndKeepsItBusy) {
  constexpr int64_t size = 20'000;  // 4.8 Mbit/s offered
  // Shared with the notices, which may still come as the link ends after the test.
  auto inFlight = std::make_shared<int>(0);
  int offered = 0, held = 0, metOne = 0;
  int64_t bytesFrom = 0;
  HostClock::time_point from;
  for (int tick = 0; tick < 8 * 30; ++tick) {
    if (tick == 2 * 30) {  // past the start-up
      bytesFrom = deviceBytes;
      from = HostClock::now();
    }
    ++offered;
    if (*inFlight >= 1) ++metOne;
    if (*inFlight >= 2) {
      ++held;
    } else {
      ++*inFlight;
      link->send(picture(size), ViewerLinkOpcode::binary, [inFlight] { --*inFlight; });
    }
    driver.runFor(33ms);
  }
  const double seconds = std::chrono::duration<double>(HostClock::now() - from).count();
  const double busy = double(deviceBytes - bytesFrom) * 8 / seconds / double(rate);
  std::printf("path busy %.1f %% over %.1f s; of %d offers %d met one or more in flight, %d two (held)\n",
              busy * 100, seconds, offered, metOne, held);
  EXPECT_EQ(closed, 0);
  EXPECT_GT(busy, 0.85) << "the count holds back more than the path needs";
  // 20 % more offered than the path takes: about one picture in six is held.
  EXPECT_GT(held, offered / 12) << "pictures never counted in flight while the path is full";
}

}  // namespace iroh_link_simnat_tests
}  // namespace corvane
