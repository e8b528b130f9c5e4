// The account watch against the cloud service's HTTPS stand-in, in virtual
// time: the route published once and again only after ten minutes, the
// trusted keys registered every six hours until the service says it has no
// such registration, the devices reported with their tunnel sessions, the
// account's removal, and the reach report logged once per change.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "CloudStandIn.h"
#include "CorvaneApp/Cloud/RodaziAccessWatch.h"
#include "CorvaneCore/Services/NativeAppAccess.h"

using namespace corvane;
using namespace std::chrono_literals;
using test::StandInReply;

namespace access_watch_tests {

using cloud_stand_in::CloudStandInTest;

const std::string accountJson =
    R"({"account":{"id":"acct-1"},"token":{"id":"tok-1","label":"Studio"},"disabledDevices":["dev-off"]})";
const char* routeOk = R"({"ok":true})";
const char* keyOk = R"({"key":"k"})";

IrohAdvert advert(std::optional<std::string> relay, int64_t port) {
  IrohAdvert a;
  a.node = "node-1";
  a.relay = std::move(relay);
  if (a.relay) a.relays = {*a.relay};
  a.port = port;
  return a;
}

struct AccessWatchTest : CloudStandInTest {
  std::shared_ptr<RodaziAccessWatch> watch;
  std::optional<RodaziAccessWatch::Route> route;
  std::vector<std::string> keys;
  std::vector<std::pair<std::string, std::string>> paired;
  std::vector<std::string> connected;
  bool onRelay = false;
  std::vector<std::vector<TunnelRelay>> relaysOffered;
  std::vector<std::set<std::string>> hidden;
  std::vector<bool> reach;
  std::vector<NativeAppAccess> native;
  int removed = 0;

  void SetUp() override {
    CloudStandInTest::SetUp();
    cloud.answer("GET", "/v1/me", StandInReply{200, {}, accountJson});
    cloud.answer("POST", "/v1/me/route", StandInReply{200, {}, routeOk});
    cloud.answer("POST", "/v1/me/relay-key", StandInReply{200, {}, keyOk});
    watch = RodaziAccessWatch::make(ctx.get_executor(), access(), log());
    watch->onRelay = [this](const std::vector<TunnelRelay>& r) { relaysOffered.push_back(r); };
    watch->onHiddenDevices = [this](const std::set<std::string>& d) { hidden.push_back(d); };
    watch->onReach = [this](bool away) { reach.push_back(away); };
    watch->onNativeApps = [this](const NativeAppAccess& a) { native.push_back(a); };
    watch->onAccountRemoved = [this] { ++removed; };
    watch->pairedDevices = [this] { return paired; };
    watch->connectedDevices = [this] { return connected; };
    watch->tunnelRoute = [this] { return route; };
    watch->trustedKeys = [this] { return keys; };
    watch->isOnRelay = [this] { return onRelay; };
  }

  // One check to its end.
  bool check() {
    std::optional<bool> result;
    boost::asio::co_spawn(
        ctx, [&]() -> boost::asio::awaitable<void> { result = co_await watch->check(); }, boost::asio::detached);
    EXPECT_TRUE(settle([&] { return result.has_value(); }, 30s));
    return result.value_or(false);
  }
  std::vector<std::string> registeredKeys() const {
    std::vector<std::string> out;
    for (const auto& r : sent("POST", "/v1/me/relay-key")) out.emplace_back(body(r).at("key").as_string());
    return out;
  }
};

TEST_F(AccessWatchTest, TheRouteIsPublishedOnceAgainSilentlyAfterTenMinutesAndAtOnceWhenItChanges) {
  route = RodaziAccessWatch::Route{"proof-1", advert(std::nullopt, 7843)};
  ASSERT_TRUE(check());
  const std::string first = "Vorn Cloud: rota do Vorn Tunnel publicada · sem relay · porta 7843";
  EXPECT_EQ(count(first), 1);
  auto posts = sent("POST", "/v1/me/route");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(body(posts[0]).at("pairing"), "proof-1");
  EXPECT_EQ(body(posts[0]).at("route").at("port"), 7843);

  HostClock::advanceBy(600s);
  check();
  EXPECT_EQ(sent("POST", "/v1/me/route").size(), 1u);
  HostClock::advanceBy(1s);
  check();
  EXPECT_EQ(sent("POST", "/v1/me/route").size(), 2u);
  EXPECT_EQ(count(first), 1);

  // Another relay or port goes out at the next check, with its line.
  route->advert = advert(std::string("https://relay.example/"), 7844);
  check();
  EXPECT_EQ(sent("POST", "/v1/me/route").size(), 3u);
  EXPECT_EQ(count("Vorn Cloud: rota do Vorn Tunnel publicada · https://relay.example/ · porta 7844"), 1);

  // A failed publication is logged and tried again at the next check.
  route->advert = advert(std::nullopt, 7845);
  cloud.answer("POST", "/v1/me/route", StandInReply{500, {}, ""});
  check();
  EXPECT_TRUE(logged("Vorn Cloud: rota do Vorn Tunnel não publicada · http(500)"));
  EXPECT_EQ(watch->publishedRoute, advert(std::string("https://relay.example/"), 7844));
  cloud.answer("POST", "/v1/me/route", StandInReply{200, {}, routeOk});
  check();
  EXPECT_EQ(sent("POST", "/v1/me/route").size(), 5u);
  EXPECT_EQ(watch->publishedRoute, advert(std::nullopt, 7845));
}

TEST_F(AccessWatchTest, TrustedKeysAreRegisteredEverySixHoursAndNewOnesAtTheNextCheck) {
  keys = {"key-a", "key-b"};
  check();
  EXPECT_EQ(registeredKeys(), (std::vector<std::string>{"key-a", "key-b"}));
  HostClock::advanceBy(1h);
  keys.push_back("key-c");
  check();
  EXPECT_EQ(registeredKeys().size(), 3u);
  EXPECT_EQ(registeredKeys().back(), "key-c");
  HostClock::advanceBy(5h + 1s);  // key-a and key-b are older than six hours now, key-c is not
  check();
  EXPECT_EQ(registeredKeys(), (std::vector<std::string>{"key-a", "key-b", "key-c", "key-a", "key-b"}));

  // Any other failure stops this round; the rest wait for the next check.
  cloud.answer("POST", "/v1/me/relay-key", StandInReply{500, {}, ""});
  HostClock::advanceBy(7h);
  check();
  EXPECT_EQ(registeredKeys().size(), 6u);
  EXPECT_TRUE(logged("Vorn Cloud: chave de aparelho não registrada · http(500)"));

  // A service without relay-key registration: no more registrations in this run, new keys included.
  cloud.answer("POST", "/v1/me/relay-key", StandInReply{404, {}, ""});
  check();
  EXPECT_EQ(registeredKeys().size(), 7u);
  EXPECT_TRUE(watch->cloudLacksRelayKeys);
  keys.push_back("key-d");
  HostClock::advanceBy(7h);
  check();
  EXPECT_EQ(registeredKeys().size(), 7u);
  EXPECT_EQ(count(std::string(RodaziAccessWatch::noRelayKeysLine)), 1);
}

TEST_F(AccessWatchTest, PairedDevicesAreReportedWithTheirSessionsUntilTheServiceRecordedThem) {
  paired = {{"dev-1", "Phone"}, {"dev-2", ""}};
  connected = {"dev-1"};
  cloud.answer("POST", "/v1/me/devices",
               StandInReply{200, {}, R"({"reported":2,"disabledDevices":["dev-2"],"sessionsRecorded":false})"});
  check();
  auto reports = sent("POST", "/v1/me/devices");
  ASSERT_EQ(reports.size(), 1u);
  const auto first = body(reports[0]);
  EXPECT_EQ(first.at("devices").as_array().size(), 2u);
  EXPECT_EQ(first.at("devices").as_array()[1].at("name"), "");
  ASSERT_EQ(first.at("sessions").as_array().size(), 1u);
  EXPECT_EQ(first.at("sessions").as_array()[0].at("id"), "dev-1");
  EXPECT_EQ(hidden.back(), (std::set<std::string>{"dev-2"}));

  // dev-1 leaves: its closed session goes out until the service says it recorded it.
  connected.clear();
  HostClock::advanceBy(60s);
  watch->noteConnections();
  check();
  auto closedOnce = body(sent("POST", "/v1/me/devices").back());
  ASSERT_EQ(closedOnce.at("sessions").as_array().size(), 1u);
  EXPECT_TRUE(closedOnce.at("sessions").as_array()[0].as_object().contains("until"));
  cloud.answer("POST", "/v1/me/devices",
               StandInReply{200, {}, R"({"reported":2,"disabledDevices":[],"sessionsRecorded":true})"});
  check();
  EXPECT_EQ(body(sent("POST", "/v1/me/devices").back()).at("sessions").as_array().size(), 1u);
  check();
  auto afterDelivery = body(sent("POST", "/v1/me/devices").back());
  EXPECT_TRUE(!afterDelivery.contains("sessions") || afterDelivery.at("sessions").as_array().empty());

  // A failed report, or no paired device at all: the account's own disabled devices.
  cloud.answer("POST", "/v1/me/devices", StandInReply{500, {}, ""});
  check();
  EXPECT_EQ(hidden.back(), (std::set<std::string>{"dev-off"}));
  const auto reportsBefore = sent("POST", "/v1/me/devices").size();
  paired.clear();
  hidden.clear();
  check();
  EXPECT_EQ(sent("POST", "/v1/me/devices").size(), reportsBefore);
  EXPECT_EQ(hidden, (std::vector<std::set<std::string>>{{"dev-off"}}));
}

TEST_F(AccessWatchTest, ReachIsLoggedOncePerChangeAndAwayNeedsAPublishedRouteOnARelay) {
  onRelay = true;  // the relay alone is not enough
  check();
  check();
  EXPECT_EQ(reach, (std::vector<bool>{false}));
  EXPECT_EQ(count("Vorn Cloud: fora de casa ainda não"), 1);
  route = RodaziAccessWatch::Route{"proof-1", advert(std::string("https://relay.example/"), 7843)};
  check();
  check();
  EXPECT_EQ(reach, (std::vector<bool>{false, true}));
  EXPECT_EQ(count("Vorn Cloud: fora de casa pronto"), 1);
  // An account without native-app switches gives everything; without relays none are offered.
  EXPECT_EQ(native.back(), NativeAppAccess::everything());
  EXPECT_TRUE(relaysOffered.empty());

  cloud.answer("GET", "/v1/me",
               StandInReply{200, {},
                            R"({"account":{"id":"acct-1","nativeApps":{"rodazi":false}},"token":{"id":"t","label":"l"},)"
                            R"("relays":[{"url":"https://r1.example","token":"rt","name":"Lisbon"}]})"});
  check();
  ASSERT_EQ(relaysOffered.size(), 1u);
  EXPECT_EQ(relaysOffered[0][0].name, "Lisbon");
  EXPECT_EQ(native.back(), NativeAppAccess::fromCloud({{"rodazi", false}}));
}

TEST_F(AccessWatchTest, ARefusedTokenRemovesTheAccountAndWithoutATokenNothingIsAsked) {
  route = RodaziAccessWatch::Route{"proof-1", advert(std::string("https://relay.example/"), 7843)};
  onRelay = true;
  check();
  ASSERT_EQ(reach, (std::vector<bool>{true}));

  cloud.answer("GET", "/v1/me", StandInReply{401, {}, ""});
  EXPECT_FALSE(check());
  EXPECT_EQ(count(std::string(RodaziAccessWatch::removedLine)), 1);
  EXPECT_EQ(reach, (std::vector<bool>{true, false}));
  EXPECT_EQ(removed, 1);

  // Any other failure changes nothing and says nothing.
  cloud.answer("GET", "/v1/me", StandInReply{503, {}, ""});
  const auto before = logLines().size();
  EXPECT_FALSE(check());
  EXPECT_EQ(logLines().size(), before);
  EXPECT_EQ(removed, 1);

  token.reset();
  const auto requests = cloud.requests().size();
  EXPECT_FALSE(check());
  drain();
  EXPECT_EQ(cloud.requests().size(), requests);
  EXPECT_EQ(logLines().size(), before);
}

TEST_F(AccessWatchTest, TheLoopChecksAtOnceThenEveryMinuteAndCheckNowAnswers) {
  watch->start();
  ASSERT_TRUE(settle([&] { return native.size() == 1; }));
  driver->runFor(59s);
  drain();
  EXPECT_EQ(sent("GET", "/v1/me").size(), 1u);
  driver->runFor(1s);
  ASSERT_TRUE(settle([&] { return native.size() == 2; }));
  EXPECT_EQ(sent("GET", "/v1/me").size(), 2u);

  std::optional<bool> answered;
  watch->checkNow([&](bool fetched) { answered = fetched; });
  ASSERT_TRUE(settle([&] { return answered.has_value(); }));
  EXPECT_TRUE(*answered);
  token.reset();
  answered.reset();
  watch->checkNow([&](bool fetched) { answered = fetched; });
  ASSERT_TRUE(settle([&] { return answered.has_value(); }));
  EXPECT_FALSE(*answered);
}

}  // namespace access_watch_tests
