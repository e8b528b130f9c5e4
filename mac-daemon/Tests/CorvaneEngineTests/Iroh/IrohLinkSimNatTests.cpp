// The host's tunnel link over a connection behind two punchable NATs, in the
// simulated network and virtual time: its path reading follows the transport
// from the relay to the direct path and back when that path dies.
#include <gtest/gtest.h>

#include "../../VornTunnelTests/SimTunnelPair.h"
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

}  // namespace iroh_link_simnat_tests
}  // namespace corvane
