// What the command-line device keeps between runs: the Mac's tunnel route
// comes back with the Mac, its relay tokens never in the defaults file, and
// the device's id stays the same from run to run.
#include <gtest/gtest.h>

#include "MacCommands.h"
#include "TethraState.h"

namespace tethrastatetest {

using tethra::IrohRoute;
using tethra::MacEntry;
using tethra::cli::TethraState;

constexpr const char* macId = "7A0C1E2F-3B4D-4E5F-8061-728394A5B6C7";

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
    MacEntry mac(macId, "10.0.0.2", 4820, "pairing-secret");
    mac.iroh = route;
    ASSERT_EQ(state.save({mac}), std::nullopt);
  }
  const auto bytes = defaults->data(tethra::MacStore::listKey).value_or(platform::StoredValue::Bytes{});
  const std::string stored(bytes.begin(), bytes.end());
  EXPECT_NE(stored.find("10.0.0.2"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("relay-secret"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("pairing-secret"), std::string::npos) << stored;

  TethraState again(defaults, secrets);
  auto macs = again.macs();
  ASSERT_EQ(macs.size(), 1u);
  EXPECT_EQ(macs[0].iroh, route);
  EXPECT_EQ(macs[0].token, "pairing-secret");
  EXPECT_EQ(macs[0].tunnelAuth, "hmac1");
  // A newer announcement replaces the kept one.
  route.port = 7900;
  ASSERT_EQ(again.saveRoute(macId, route), std::nullopt);
  EXPECT_EQ(again.macs()[0].iroh, route);
  // A Mac that never announced a route has none; an unreadable kept route counts as none.
  ASSERT_EQ(secrets->write(TethraState::routeService, macId, "{not json"), platform::SecretStore::success);
  EXPECT_EQ(again.macs()[0].iroh, std::nullopt);
}

TEST(TethraState, TheOlderListIsTakenInOnceWithItsSecrets) {
  auto defaults = platform::makeMemoryDefaults();
  auto secrets = std::make_shared<platform::MemorySecretStore>();
  defaults->set(TethraState::olderMacsKey,
                platform::StoredValue(R"([{"id":"ab12","host":"10.0.0.2","port":4820,"hosts":["10.0.0.9"],)"
                                      R"("name":"Studio","addedByLink":true}])"));
  ASSERT_EQ(secrets->write(TethraState::tokenService, "ab12", "old-secret"), platform::SecretStore::success);
  TethraState state(defaults, secrets);
  auto macs = state.macs();
  ASSERT_EQ(macs.size(), 1u);
  EXPECT_EQ(macs[0].token, "old-secret");
  EXPECT_EQ(macs[0].hosts, (std::vector<std::string>{"10.0.0.2", "10.0.0.9"}));
  EXPECT_EQ(macs[0].name, "Studio");
  EXPECT_TRUE(macs[0].addedByLink);
  EXPECT_EQ(state.activeMac(), macs[0]);
  // The kit's list now exists and is what later runs read.
  EXPECT_EQ(TethraState(defaults, secrets).macs(), macs);
}

TEST(TethraState, TheOlderSingleSettingKeepsItsTokenInTheSecretStore) {
  auto defaults = platform::makeMemoryDefaults();
  auto secrets = std::make_shared<platform::MemorySecretStore>();
  tethra::MirrorConfigStore::save(*defaults, tethra::MirrorConfig("10.0.0.4", 4820, "single-secret"));
  TethraState state(defaults, secrets);
  auto macs = state.macs();
  ASSERT_EQ(macs.size(), 1u);
  EXPECT_EQ(macs[0].host, "10.0.0.4");
  EXPECT_EQ(macs[0].token, "single-secret");
  EXPECT_EQ(state.activeMac(), macs[0]);
  EXPECT_EQ(secrets->secret(TethraState::tokenService, macs[0].id), "single-secret");
  const auto bytes = defaults->data(tethra::MacStore::listKey).value_or(platform::StoredValue::Bytes{});
  const std::string stored(bytes.begin(), bytes.end());
  EXPECT_EQ(stored.find("single-secret"), std::string::npos) << stored;
  // Later runs read the same Mac with its token.
  EXPECT_EQ(TethraState(defaults, secrets).macs(), macs);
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

// A link copied with one wrong digit in its port is kept (that Mac may only be
// asleep); the right link then mends that Mac rather than adding a second one
// beside it that can never be reached.
TEST(TethraState, TheRightLinkMendsAMacPairedOnAWrongPort) {
  TethraState state(platform::makeMemoryDefaults(), std::make_shared<platform::MemorySecretStore>());
  const std::string fp = "a6fa9de8693ffa0f";
  tethra::cli::KeptPairing kept;
  ASSERT_EQ(tethra::cli::keepPairing(state, tethra::MirrorConfig("10.0.0.2", 4821, "corvane-t", {}, fp), std::nullopt,
                                     true, kept),
            std::nullopt);
  ASSERT_FALSE(kept.absorbed);
  const auto id = kept.mac.id;
  ASSERT_EQ(tethra::cli::keepPairing(state, tethra::MirrorConfig("10.0.0.2", 4820, "corvane-t", {}, fp), std::nullopt,
                                     true, kept),
            std::nullopt);
  EXPECT_TRUE(kept.absorbed);
  const auto macs = state.macs();
  ASSERT_EQ(macs.size(), 1u);
  EXPECT_EQ(macs[0].id, id);
  EXPECT_EQ(macs[0].port, 4820);
  EXPECT_EQ(state.activeId(), id);
}

}  // namespace tethrastatetest
