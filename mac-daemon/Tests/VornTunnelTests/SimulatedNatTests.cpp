// Tunnel endpoints behind simulated NAT boxes, in virtual time: a connection
// starts on the relay, punches a direct path where the NATs allow it, falls
// back when that path dies, and is never steered by a third endpoint.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <iostream>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Crypto.h"
#include "SimTunnelPair.h"
#include "VornTunnel/Tunnel/PunchMessage.h"
#include "VornTunnel/Tunnel/QuicEndpoint.h"

namespace corvane {
namespace simnat_tests {

using namespace corvane::testing::sim;
using namespace std::chrono_literals;

struct SimNat : ::testing::Test, SimTunnelPair {
  void SetUp() override { watchRelay(); }
  void TearDown() override { closeAll(); }
  // Two punchable NATs, the host and dialer behind them, connected and gone direct.
  void directPair() {
    int hostNat = net->addNat("198.51.100.1", NatKind::punchable);
    int dialerNat = net->addNat("198.51.101.1", NatKind::punchable);
    host = endpoint("10.1.0.2", hostNat, true);
    dialer = endpoint("10.2.0.2", dialerNat, false);
    connect();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(bothUntil(true, 2s));
  }
  // Every path but the relay's is cut while `directCut` is set. The flag is
  // the fixture's: the network still asks it while TearDown closes the pair.
  bool directCut = false;
  void cutDirectWhileSet() {
    net->cut = [this](const Address& from, const Address& to) {
      auto isRelay = [](const Address& a) { return a.address().to_string() == "203.0.113.1"; };
      return directCut && !isRelay(from) && !isRelay(to);
    };
  }
};

struct NatCase {
  const char* name;
  NatKind dialerNat, hostNat;
  bool direct;
  double loss;
};

// Behind two NATs, the connection goes direct where some side's mapping is
// reusable towards the other; with both symmetric it stays on the relay, open
// and without error. The dialer alone moves the connection, on an answer to
// its own probes, so a symmetric host behind the dialer's punchable NAT stays
// relayed too.
TEST_F(SimNat, APunchableNatPairGoesDirectAndSymmetricNatsStayOnTheRelay) {
  const NatCase cases[] = {
      {"punchable both", NatKind::punchable, NatKind::punchable, true, 0},
      {"punchable both, 10% loss", NatKind::punchable, NatKind::punchable, true, 0.1},
      {"symmetric dialer", NatKind::symmetric, NatKind::punchable, true, 0},
      {"symmetric host", NatKind::punchable, NatKind::symmetric, false, 0},
      {"symmetric both", NatKind::symmetric, NatKind::symmetric, false, 0},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case on fresh addresses of the one network.
    const auto n = std::to_string(++round);
    int hostNat = net->addNat("198.51.100." + n, c.hostNat);
    int dialerNat = net->addNat("198.51.101." + n, c.dialerNat);
    net->loss = c.loss;
    host = endpoint("10.1." + n + ".2", hostNat, true);
    dialer = endpoint("10.2." + n + ".2", dialerNat, false);
    candidatesAt = {};
    connect();
    if (HasFatalFailure()) return;
    const auto opened = HostClock::now();
    bool direct = bothUntil(true, 5s);
    EXPECT_EQ(direct, c.direct);
    if (direct) {
      const auto toDirect = std::chrono::duration_cast<std::chrono::milliseconds>(HostClock::now() - candidatesAt);
      std::cout << c.name << ": direct " << toDirect.count() << " ms after the candidates went out ("
                << std::chrono::duration_cast<std::chrono::milliseconds>(HostClock::now() - opened).count()
                << " ms after the connection opened)\n";
      EXPECT_LE(toDirect, 1s);
      EXPECT_EQ(dialing->paths()[0].remoteAddress.rfind("198.51.100." + n + ":", 0), 0u)
          << dialing->paths()[0].remoteAddress;
      const auto relayedBefore = relay->forwarded;
      EXPECT_TRUE(carries(200'000, 0x5A));
      EXPECT_LT(relay->forwarded - relayedBefore, 10u);
    } else {
      EXPECT_TRUE(onRelay(*dialing));
      EXPECT_EQ(dialing->paths()[0].remoteAddress, relay->url());
      EXPECT_TRUE(carries(200'000, 0x33));
    }
    bool closed = false;
    dialing->onClosed([&](TunnelCloseInfo) { closed = true; });
    driver.poll();
    EXPECT_FALSE(closed);
    dialer->close();
    host->close();
    driver.runFor(1s);
    dialing = hosting = nullptr;
    out = in = nullptr;
  }
}

// The direct path dies: after 3 s of silence the dialer moves back to the
// relay and the host follows; 30 s later punching starts over and, the path
// being back, the connection goes direct again.
TEST_F(SimNat, ALostDirectPathFallsBackToTheRelayAndIsPunchedAgainLater) {
  directPair();
  if (HasFatalFailure()) return;
  directCut = true;
  cutDirectWhileSet();
  const auto cut = HostClock::now();
  send(std::vector<uint8_t>(100, 1));
  driver.runFor(2500ms);
  EXPECT_TRUE(onDirect(*dialing)) << "moved before 3 s of silence";
  ASSERT_TRUE(bothUntil(false, 1500ms)) << dialing->paths()[0].remoteAddress << " / " << hosting->paths()[0].remoteAddress;
  const auto back = std::chrono::duration_cast<std::chrono::milliseconds>(HostClock::now() - cut);
  std::cout << "back on the relay " << back.count() << " ms after the cut\n";
  EXPECT_EQ(dialing->paths()[0].remoteAddress, relay->url());
  EXPECT_TRUE(carries(50'000, 3));
  directCut = false;
  driver.runFor(25s);
  EXPECT_TRUE(onRelay(*dialing));
  EXPECT_TRUE(bothUntil(true, 7s));
  EXPECT_TRUE(carries(50'000, 4));
}

// The same on an idle connection: nothing is sent after the cut, so the
// dialer's first packets through the relay carry only its path check and
// what QUIC has to say of its own. The host must still follow within the
// same bound rather than at a later retransmission of the dialer's, the
// second time too (after the connection went direct again).
TEST_F(SimNat, AnIdleConnectionFallsBackOnBothSidesAsFastAsABusyOne) {
  directPair();
  if (HasFatalFailure()) return;
  cutDirectWhileSet();
  std::vector<uint8_t> got;  // what the host sends, as the dialer reads it
  std::function<void()> readBack = [&] {
    out->read(1 << 20, [&](std::optional<std::vector<uint8_t>> chunk) {
      if (!chunk || chunk->empty()) return;
      got.insert(got.end(), chunk->begin(), chunk->end());
      readBack();
    });
  };
  readBack();
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    driver.runFor(2s);  // settled: only the direct path's keep-alives cross
    ASSERT_TRUE(onDirect(*dialing) && onDirect(*hosting));
    directCut = true;
    const auto cut = HostClock::now();
    HostClock::time_point dialerBack{}, hostBack{};
    const HostClock::time_point never{};
    while (HostClock::now() - cut < 15s && (dialerBack == never || hostBack == never)) {
      driver.runFor(10ms);
      if (dialerBack == never && onRelay(*dialing)) dialerBack = HostClock::now();
      if (hostBack == never && onRelay(*hosting)) hostBack = HostClock::now();
    }
    auto ms = [&](HostClock::time_point t) {
      return t == never ? -1 : std::chrono::duration_cast<std::chrono::milliseconds>(t - cut).count();
    };
    std::cout << "idle, round " << round << ": dialer on the relay " << ms(dialerBack) << " ms, host " << ms(hostBack)
              << " ms after the cut\n";
    ASSERT_NE(dialerBack, never);
    ASSERT_NE(hostBack, never);
    EXPECT_LE(dialerBack - cut, 3500ms);
    EXPECT_LE(hostBack - cut, 3500ms);
    EXPECT_EQ(hosting->paths()[0].remoteAddress, relay->url());
    // The host's bytes reach the dialer over it.
    got.clear();
    TunnelBytes b;
    b.head = std::vector<uint8_t>(20'000, static_cast<uint8_t>(round));
    in->writeAll(std::move(b), [](bool) {});
    EXPECT_TRUE(runUntil([&] { return got.size() >= 20'000; }, 3s)) << got.size();
    EXPECT_EQ(std::count(got.begin(), got.end(), static_cast<uint8_t>(round)), 20'000);
    // The path comes back and the connection is punched direct again.
    directCut = false;
    ASSERT_TRUE(bothUntil(true, 40s));
  }
}

// The dialer's host moves behind another NAT box: its direct path dies, the
// connection falls back to the relay, and since the network changed it punches
// again at once (not 30 s later), finding the host from its new public address.
TEST_F(SimNat, ANetworkChangePunchesAgainAtOnceFromTheNewAddress) {
  int hostNat = net->addNat("198.51.100.1", NatKind::punchable);
  int dialerNat = net->addNat("198.51.101.1", NatKind::punchable);
  int otherNat = net->addNat("198.51.102.1", NatKind::punchable);
  host = endpoint("10.1.0.2", hostNat, true);
  dialer = endpoint("10.2.0.2", dialerNat, false);
  connect();
  ASSERT_TRUE(bothUntil(true, 2s));
  EXPECT_EQ(hosting->paths()[0].remoteAddress.rfind("198.51.101.1:", 0), 0u);
  net->moveHost("10.2.0.2", otherNat);
  const auto moved = HostClock::now();
  ASSERT_TRUE(bothUntil(false, 5s));
  ASSERT_TRUE(bothUntil(true, 3s)) << "no punching after the network change";
  std::cout << "direct again " << std::chrono::duration_cast<std::chrono::milliseconds>(HostClock::now() - moved).count()
            << " ms after the move\n";
  EXPECT_LT(HostClock::now() - moved, 10s);
  EXPECT_EQ(hosting->paths()[0].remoteAddress.rfind("198.51.102.1:", 0), 0u) << hosting->paths()[0].remoteAddress;
  EXPECT_TRUE(carries(50'000, 6));
}

// A third endpoint on the internet, also on the relay, tries to pull the
// connection to itself: candidates of its own through the relay, probes and
// answers with made-up nonces, and even answers with the host's real nonce
// (as a sniffer of the relay's traffic would). QUIC's path check fails there,
// so the connection stays where it was, and nothing punches the third party.
TEST_F(SimNat, ProbesAndCandidatesFromAThirdEndpointNeverMoveTheConnection) {
  // The host's symmetric NAT keeps the genuine connection on the relay.
  int hostNat = net->addNat("198.51.100.1", NatKind::symmetric);
  host = endpoint("10.1.0.2", hostNat, true);
  dialer = endpoint("192.0.2.10", -1, false);
  connect();
  ASSERT_TRUE(runUntil([&] { return hostNonce.has_value(); }, 2s));

  auto strangerKey = Crypto::ed25519Generate().privateKey;
  std::string error;
  auto stranger = net->host("192.0.2.66")->bind(ctx.get_executor(), at("192.0.2.66", 4000), error);
  ASSERT_TRUE(stranger) << error;
  int punchesToStranger = 0, quicToStranger = 0;
  stranger->start({[&](const uint8_t* d, std::size_t n, const Address&) {
                     ++(punch::isPunch({d, n}) ? punchesToStranger : quicToStranger);
                   },
                   nullptr});
  RelayClientOptions so;
  so.url = relay->url();
  so.secretKey = strangerKey;
  auto strangerRelay = relay->connector()(so);
  strangerRelay->start({});
  driver.runFor(100ms);
  ASSERT_TRUE(strangerRelay->isReady());

  punch::Candidates forged;
  forged.answerWanted = true;
  forged.nonce = {7, 7, 7, 7, 7, 7, 7, 7};
  forged.addresses = {{{192, 0, 2, 66}, 4000}};
  auto forgedBytes = punch::encode(forged);
  const Address dialerAt = at("192.0.2.10", dialer->port());
  for (int i = 0; i < 20; ++i) {
    strangerRelay->send(dialer->id().key, forgedBytes);
    strangerRelay->send(host->id().key, forgedBytes);
    auto probe = punch::probe(forged.nonce);
    auto guess = punch::answer(forged.nonce);
    auto sniffed = punch::answer(*hostNonce);
    stranger->send(probe.data(), probe.size(), dialerAt);
    stranger->send(guess.data(), guess.size(), dialerAt);
    stranger->send(sniffed.data(), sniffed.size(), dialerAt);
    send(std::vector<uint8_t>(100, 1));
    driver.runFor(100ms);
    ASSERT_TRUE(onRelay(*dialing)) << dialing->paths()[0].remoteAddress;
  }
  driver.runFor(3s);
  EXPECT_TRUE(onRelay(*dialing));
  EXPECT_TRUE(onRelay(*hosting));
  EXPECT_EQ(punchesToStranger, 0);
  // The sniffed answer did make the dialer try the stranger's address, and
  // QUIC's encrypted path check (which the stranger cannot answer) refused it.
  EXPECT_GT(quicToStranger, 0);
  EXPECT_TRUE(carries(100'000, 9));
  strangerRelay->close();
  stranger->close();
}

// Candidates beyond the 16th are dropped: the dialer probes the first 16 of
// the host's list and never the 17th.
TEST_F(SimNat, ASeventeenthCandidateIsNeverProbed) {
  int hostNat = net->addNat("198.51.100.1", NatKind::symmetric);
  host = endpoint("10.1.0.2", hostNat, true);
  dialer = endpoint("192.0.2.10", -1, false);
  connect();
  driver.runFor(3s);  // the genuine round of probes is over
  ASSERT_TRUE(onRelay(*dialing));
  std::vector<std::shared_ptr<DatagramSocket>> baits;
  std::vector<int> probes(17, 0);
  punch::Candidates many;
  many.nonce = {1, 2, 3, 4, 5, 6, 7, 8};
  auto bait = net->host("192.0.2.77");
  for (uint16_t i = 0; i < 17; ++i) {
    std::string error;
    auto s = bait->bind(ctx.get_executor(), at("192.0.2.77", uint16_t(6000 + i)), error);
    ASSERT_TRUE(s) << error;
    s->start({[&probes, i](const uint8_t* d, std::size_t n, const Address&) {
                if (punch::readProbe({d, n})) probes[i] += 1;
              },
              nullptr});
    baits.push_back(s);
    many.addresses.push_back({{192, 0, 2, 77}, uint16_t(6000 + i)});
  }
  // The encoder itself stops at 16, so the message is put together by hand.
  auto bytes = punch::encode(many);
  ASSERT_EQ(bytes[10], 16);
  bytes[10] = 17;
  bytes.insert(bytes.end(), {4, 192, 0, 2, 77, uint8_t((6000 + 16) >> 8), uint8_t((6000 + 16) & 0xFF)});
  relay->forward(host->id().key, dialer->id().key, bytes);
  driver.runFor(3s);
  for (int i = 0; i < 16; ++i) EXPECT_GT(probes[i], 0) << "candidate " << i + 1;
  EXPECT_EQ(probes[16], 0);
  for (auto& s : baits) s->close();
}

}  // namespace simnat_tests
}  // namespace corvane
