// What the command-line device keeps between runs: the Mac's tunnel route
// comes back with the Mac, its relay tokens never in the defaults file, and
// the device's id stays the same from run to run.
#include <gtest/gtest.h>

#include "TethraState.h"

namespace tethrastatetest {

using tethra::IrohRoute;
using tethra::cli::SavedMac;
using tethra::cli::TethraState;

TEST(TethraState, TheMacsTunnelRouteIsKeptInTheSecretStoreAndComesBackWithTheMac) {
  auto defaults = platform::makeMemoryDefaults();
  auto secrets = std::make_shared<platform::MemorySecretStore>();
  IrohRoute route;
  route.node = "6e98c23bc3aa";
  route.relay = "https://relay.example/";
  route.relays = {"https://relay.example/"};
  route.port = 7843;
  route.relayToken = "relay-secret";
  route.auth = "hmac1";
  {
    TethraState state(defaults, secrets);
    SavedMac mac;
    mac.id = "mac-1";
    mac.entry.host = "10.0.0.2";
    mac.entry.token = "pairing-secret";
    mac.iroh = route;
    ASSERT_EQ(state.save({mac}), std::nullopt);
  }
  const auto stored = defaults->text(TethraState::macsKey).value_or("");
  EXPECT_EQ(stored.find("relay-secret"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("pairing-secret"), std::string::npos) << stored;

  TethraState again(defaults, secrets);
  auto macs = again.macs();
  ASSERT_EQ(macs.size(), 1u);
  EXPECT_EQ(macs[0].iroh, route);
  // A newer announcement replaces the kept one.
  route.port = 7900;
  ASSERT_EQ(again.saveRoute("mac-1", route), std::nullopt);
  EXPECT_EQ(again.macs()[0].iroh, route);
  // A Mac that never announced a route has none; an unreadable kept route counts as none.
  ASSERT_EQ(secrets->write(TethraState::routeService, "mac-1", "{not json"), platform::SecretStore::success);
  EXPECT_EQ(again.macs()[0].iroh, std::nullopt);
}

TEST(TethraState, TheDeviceIdIsMadeOnceAndKept) {
  auto defaults = platform::makeMemoryDefaults();
  auto secrets = std::make_shared<platform::MemorySecretStore>();
  const auto first = TethraState(defaults, secrets).deviceId();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 32u);
  EXPECT_EQ(TethraState(defaults, secrets).deviceId(), first);
  EXPECT_NE(TethraState(platform::makeMemoryDefaults(), secrets).deviceId(), first);
}

}  // namespace tethrastatetest
