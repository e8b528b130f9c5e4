#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "TethraKit/Relays/TunnelRelayInfo.h"
#include "TethraKit/Tunnel/IrohDialer.h"
#include "TethraKit/Tunnel/IrohRoute.h"

using namespace tethra;
namespace json = boost::json;

namespace routetest {

std::optional<IrohRoute> read(std::string_view iroh) {
  return IrohRoute::fromAuthOk(json::object{{"type", "auth_ok"}, {"iroh", json::parse(iroh)}});
}

const std::string rescueNode(64, 'a');

}  // namespace routetest

using namespace routetest;

TEST(IrohRoute, ReadsTheAuthOkAnnouncement) {
  EXPECT_FALSE(IrohRoute::fromAuthOk(json::object{{"type", "auth_ok"}}));
  EXPECT_FALSE(read(R"("node")"));
  EXPECT_FALSE(read(R"({"node":""})"));
  EXPECT_FALSE(read(R"({"node":7})"));

  auto bare = read(R"({"node":"n1"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, (IrohRoute{"n1", std::nullopt, {}, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_FALSE(bare->speaksProof());

  auto full = read(R"({"node":"n1","relay":"https://a.relay.qorm.com","relays":["https://a.relay.qorm.com"],
    "port":7000,"relayToken":"rt","auth":"hmac1","rescue":{"node":")" + rescueNode + R"(","port":7844},
    "relayInfo":[{"url":"https://a.relay.qorm.com","token":"own","region":"eu","name":"Frankfurt"},
                 {"url":"http://plain","name":"x"}]})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->relay, "https://a.relay.qorm.com");
  EXPECT_EQ(full->port, 7000);
  EXPECT_EQ(full->relayToken, "rt");
  EXPECT_TRUE(full->speaksProof());
  ASSERT_TRUE(full->rescue);
  EXPECT_EQ(full->rescue->port, 7844);
  ASSERT_TRUE(full->relayInfo);
  EXPECT_EQ(full->relayInfo->size(), 1u);  // the plain-HTTP relay is dropped

  // Odd values count as absent, each with its default.
  auto odd = read(R"({"node":"n1","relay":"","relays":"x","port":"7","relayToken":"","auth":"",
    "rescue":{"node":"short","port":1},"relayInfo":[{"url":"ftp://x"}]})");
  ASSERT_TRUE(odd);
  EXPECT_EQ(*odd, *bare);
}

TEST(IrohRoute, PersistedFormRoundTripsAndNeedsNodeRelaysAndPort) {
  auto full = read(R"({"node":"n1","relay":"https://a.relay.qorm.com","relays":["https://a.relay.qorm.com","https://b"],
    "port":7000,"relayToken":"rt","auth":"hmac1","rescue":{"node":")" + rescueNode + R"(","port":7844},
    "relayInfo":[{"url":"https://a.relay.qorm.com","region":"eu","name":"Frankfurt"}]})");
  ASSERT_TRUE(full);
  EXPECT_EQ(IrohRoute::fromStored(full->json()), full);
  auto bare = read(R"({"node":"n1"})");
  auto stored = bare->json();
  EXPECT_EQ(stored.size(), 3u);  // node, relays, port only
  auto back = IrohRoute::fromStored(stored);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->auth);
  for (const char* key : {"node", "relays", "port"}) {
    auto missing = stored;
    missing.erase(key);
    EXPECT_FALSE(IrohRoute::fromStored(missing)) << key;
  }
  auto badInfo = full->json();
  badInfo["relayInfo"] = json::array{json::object{{"url", "https://x"}}};  // region and name are required here
  EXPECT_FALSE(IrohRoute::fromStored(badInfo));

  // A stored rescue is read back from its own keys, whatever its node looks like; it needs both keys.
  auto shortNode = full->json();
  shortNode["rescue"] = json::object{{"node", "abc"}, {"port", 7900}};
  auto kept = IrohRoute::fromStored(shortNode);
  ASSERT_TRUE(kept);
  ASSERT_TRUE(kept->rescue);
  EXPECT_EQ(*kept->rescue, (RescueRoute{"abc", 7900}));
  for (json::value rescue : {json::value(json::object{{"port", 7900}}), json::value(json::object{{"node", "abc"}}),
                             json::value(json::object{{"node", 5}, {"port", 7900}}), json::value("abc")}) {
    auto bad = full->json();
    bad["rescue"] = rescue;
    EXPECT_FALSE(IrohRoute::fromStored(bad)) << json::serialize(rescue);
  }
}

TEST(IrohRoute, AnnouncingReplacesOnlyAGivenScheme) {
  auto route = *read(R"({"node":"n1"})");
  EXPECT_EQ(route.announcing(std::nullopt).auth, std::nullopt);
  EXPECT_EQ(route.announcing("hmac1").auth, "hmac1");
  EXPECT_TRUE(route.announcing("hmac1").speaksProof());
  EXPECT_EQ(route.announcing("hmac1").announcing(std::nullopt).auth, "hmac1");
}

TEST(IrohRoute, RelayTokensGoOnlyToRelaysInTheDomain) {
  struct Case {
    const char* name;
    const char* iroh;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {"route token to the relay inside the domain only",
       R"({"node":"n","relays":["https://relay.other.net","https://eu.relay.example"],"relayToken":"rt"})",
       {{"https://eu.relay.example", "rt"}}},
      {"a relay's own token wins over the route token",
       R"({"node":"n","relays":["https://eu.relay.example","https://us.relay.example"],"relayToken":"rt",
          "relayInfo":[{"url":"https://eu.relay.example","token":"own"}]})",
       {{"https://eu.relay.example", "own"}, {"https://us.relay.example", "rt"}}},
      {"an own token outside the domain goes nowhere",
       R"({"node":"n","relays":["https://relay.other.net"],"relayInfo":[{"url":"https://relay.other.net","token":"own"}]})",
       {}},
      {"no token at all", R"({"node":"n","relays":["https://eu.relay.example"]})", {}},
      {"only relays listed in relays get a token",
       R"({"node":"n","relays":[],"relayInfo":[{"url":"https://eu.relay.example","token":"own"}]})", {}},
      {"the first own token of a URL wins",
       R"({"node":"n","relays":["https://eu.relay.example","https://eu.relay.example"],
          "relayInfo":[{"url":"https://eu.relay.example","token":"one"},{"url":"https://eu.relay.example","token":"two"}]})",
       {{"https://eu.relay.example", "one"}}},
  };
  for (const auto& c : cases) {
    auto route = read(c.iroh);
    ASSERT_TRUE(route) << c.name;
    EXPECT_EQ(route->relayTokens("relay.example"), c.expected) << c.name;
  }
  auto httpRelay = read(R"({"node":"n","relays":["http://eu.relay.qorm.com"],"relayToken":"rt"})");
  EXPECT_TRUE(httpRelay->relayTokens().empty());
}

TEST(IrohRoute, SocketAddressesOfLiterals) {
  struct Case {
    const char* host;
    std::optional<std::string> address;
  } cases[] = {
      {"192.168.1.20", "192.168.1.20:7000"},  {" 10.0.0.1 ", "10.0.0.1:7000"},
      {"fe80::1", "[fe80::1]:7000"},          {"[fd7a:115c:a1e0::1]", "[fd7a:115c:a1e0::1]:7000"},
      {"studio.local", std::nullopt},         {"", std::nullopt},
      {"999.1.1.1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(IrohRoute::socketAddress(c.host, 7000), c.address) << c.host;

  auto route = *read(R"({"node":"n","port":7000,"rescue":{"node":")" + rescueNode + R"(","port":7844}})");
  std::vector<std::string> hosts{"studio.local", "192.168.1.20", "[::1]"};
  EXPECT_EQ(route.directAddresses(hosts), (std::vector<std::string>{"192.168.1.20:7000", "[::1]:7000"}));
  EXPECT_EQ(route.rescueAddresses(hosts), (std::vector<std::string>{"192.168.1.20:7844", "[::1]:7844"}));
  auto portless = *read(R"({"node":"n"})");
  EXPECT_TRUE(portless.directAddresses(hosts).empty());
  EXPECT_TRUE(portless.rescueAddresses(hosts).empty());
}

TEST(IrohDialer, TheSlotHoldsOneDialerAndDefaultsAnswerNothing) {
  struct StubDialer : IrohDialing {
    std::shared_ptr<MirrorLink> dial(const IrohRoute&, const std::vector<std::string>&) override { return nullptr; }
  };
  EXPECT_EQ(IrohDialer::current(), nullptr);
  auto dialer = std::make_shared<StubDialer>();
  IrohDialer::setCurrent(dialer);
  EXPECT_EQ(IrohDialer::current(), dialer);
  EXPECT_FALSE(dialer->clientId());
  EXPECT_FALSE(dialer->sign(std::vector<uint8_t>{1}));
  std::optional<RescueOutcome> outcome;
  dialer->rescue(IrohRoute{}, {}, "t", "d", [&](RescueOutcome o) { outcome = o; });
  EXPECT_EQ(outcome, RescueOutcome::unreachable());
  IrohDialer::setCurrent(nullptr);
  EXPECT_EQ(IrohDialer::current(), nullptr);
}

TEST(TunnelRelayInfo, ReadsRelaysAndLists) {
  auto info = TunnelRelayInfo::from(json::parse(R"({"url":"https://a.example","token":"","region":5})"));
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, (TunnelRelayInfo{"https://a.example", std::nullopt, "", ""}));
  EXPECT_FALSE(TunnelRelayInfo::from(json::parse(R"({"url":"http://a.example"})")));
  EXPECT_FALSE(TunnelRelayInfo::from(json::parse(R"(["https://a.example"])")));
  json::value unusable = json::parse(R"([{"url":"ftp://x"}, 3, {"name":"n"}])");
  EXPECT_FALSE(TunnelRelayInfo::list(&unusable));
  EXPECT_FALSE(TunnelRelayInfo::list(nullptr));
  json::value notArray = json::parse(R"({"url":"https://a"})");
  EXPECT_FALSE(TunnelRelayInfo::list(&notArray));
  json::value mixed = json::parse(R"([{"url":"ftp://x"}, {"url":"https://b","name":"B","token":"t"}])");
  auto list = TunnelRelayInfo::list(&mixed);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].token, "t");
}

TEST(RelayDirectory, LearnsNamedRelaysByHostWithoutTokens) {
  RelayDirectory::learn({{"https://nameless.example/a", "t", "", ""}});
  EXPECT_FALSE(RelayDirectory::info("https://nameless.example/a"));
  RelayDirectory::learn({{"https://eu.example/one", "secret", "Europe", ""}});
  auto eu = RelayDirectory::info("https://EU.example/other");
  ASSERT_TRUE(eu);
  EXPECT_FALSE(eu->token);
  EXPECT_EQ(RelayLabel::name(eu), "Europe");
  RelayDirectory::learn({{"https://Same.example/x", std::nullopt, "r1", "First"},
                         {"https://same.example/y", std::nullopt, "r2", "Second"}});
  EXPECT_EQ(RelayDirectory::info("https://same.example")->name, "Second");
  RelayDirectory::learn({{"just text", std::nullopt, "", "Plain"}});
  EXPECT_EQ(RelayDirectory::info("just text")->name, "Plain");
  EXPECT_EQ(RelayLabel::key("https://Host.Example:8443/p?q"), "host.example");
  EXPECT_EQ(RelayLabel::key("just text"), "just text");
}

TEST(RelayLabel, NamesAndLines) {
  EXPECT_EQ(RelayLabel::name(std::nullopt), "Wendrel Relay");
  EXPECT_EQ(RelayLabel::name(TunnelRelayInfo{"https://x", std::nullopt, "", ""}), "Wendrel Relay");
  EXPECT_EQ(RelayLabel::name(TunnelRelayInfo{"https://x", std::nullopt, "eu", "Frankfurt"}), "Frankfurt");
  EXPECT_EQ(RelayLabel::line("Frankfurt", 39), "Relay: Frankfurt \u00b7 39 ms");
  EXPECT_EQ(RelayLabel::line("Frankfurt", std::nullopt), "Relay: Frankfurt");
}

TEST(RelayPing, PingURLsAndRounding) {
  EXPECT_EQ(RelayPing::pingURL("https://eu.relay.example:8443/some/path?x=1#frag"),
            "https://eu.relay.example:8443/ping");
  EXPECT_EQ(RelayPing::pingURL("https://eu.relay.example"), "https://eu.relay.example/ping");
  EXPECT_FALSE(RelayPing::pingURL("http://eu.relay.example"));
  EXPECT_FALSE(RelayPing::pingURL("https:///nohost"));
  EXPECT_FALSE(RelayPing::pingURL("not a url"));
  using std::chrono::microseconds;
  struct Case {
    microseconds elapsed;
    int64_t ms;
  } cases[] = {{microseconds(40400), 40}, {microseconds(38600), 39}, {microseconds(38500), 39},
               {microseconds(38499), 38}, {microseconds(0), 0},      {microseconds(1500000), 1500}};
  for (const auto& c : cases) EXPECT_EQ(RelayPing::wholeMillis(c.elapsed), c.ms) << c.elapsed.count();
}
