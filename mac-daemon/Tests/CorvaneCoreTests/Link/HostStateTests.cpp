#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Link/ConnectedDevice.h"
#include "CorvaneCore/Link/DeviceNetwork.h"
#include "CorvaneCore/Link/HostAccountPresentation.h"
#include "CorvaneCore/Link/HostUpdate.h"
#include "CorvaneCore/Link/InputTally.h"

using namespace corvane;

TEST(InputTally, Summary) {
  InputTally t;
  EXPECT_FALSE(t.summary());
  t = t.adding("key", true, std::nullopt).adding("key", true, std::nullopt).adding("click", true, std::nullopt);
  EXPECT_EQ(t.summary(), "vigia · dono: click 1, key 2 · host: nada");

  auto hostOnly = InputTally().adding("scroll", false, "hid").adding("key", false, std::nullopt);
  EXPECT_TRUE(hostOnly.origins.empty());  // a host event's origin is ignored
  EXPECT_EQ(hostOnly.summary(), "vigia · dono: nada · host: key 1, scroll 1");

  auto withOrigins = InputTally().adding("key", true, "usb").adding("key", false, std::nullopt);
  EXPECT_EQ(withOrigins.summary(), "vigia · dono: key 1 · origem: usb 1 · host: key 1");

  InputTally originsOnly;
  originsOnly.origins["usb"] = 3;
  EXPECT_FALSE(originsOnly.summary());
}

TEST(DeviceNetwork, DecodeAndLabel) {
  auto n = DeviceNetwork::decode(*jr::parseObject(R"({"type":"network","iface":"ethernet"})"));
  ASSERT_TRUE(n);
  EXPECT_EQ(n->interface, DeviceNetwork::Interface::other);
  EXPECT_EQ(n->label(), "outra · ipv6 não");
  EXPECT_FALSE(DeviceNetwork::decode(*jr::parseObject(R"({"type":"network"})")));
  EXPECT_FALSE(DeviceNetwork::decode(*jr::parseObject(R"({"iface":3})")));

  auto w = DeviceNetwork::decode(
      *jr::parseObject(R"({"iface":"wifi","ipv6":true,"expensive":true,"constrained":1,"ipv4":"yes"})"));
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->hasIPv4);
  EXPECT_EQ(w->label(), "wifi · ipv6 sim · cara · economia de dados");
  EXPECT_EQ(DeviceNetwork::decode(*jr::parseObject(R"({"iface":"cellular"})"))->kind(), "celular");
  EXPECT_EQ(DeviceNetwork::decode(*jr::parseObject(R"({"iface":"wired"})"))->kind(), "cabo");
}

TEST(DeviceNetwork, TheNetMessageCarriesAllSixKeysAndOnlyTheFourWordsReadAsAnInterface) {
  const DeviceNetwork wired{DeviceNetwork::Interface::wired, false, false, true, true};
  EXPECT_EQ(boost::json::serialize(wired.message()),
            R"({"type":"net","iface":"wired","expensive":false,"constrained":false,"ipv4":true,"ipv6":true})");
  const DeviceNetwork saving{DeviceNetwork::Interface::cellular, true, true, false, true};
  EXPECT_EQ(boost::json::serialize(saving.message()),
            R"({"type":"net","iface":"cellular","expensive":true,"constrained":true,"ipv4":false,"ipv6":true})");
  EXPECT_EQ(DeviceNetwork::decode(saving.message()), saving);
  EXPECT_NE(wired, (DeviceNetwork{DeviceNetwork::Interface::wired, false, false, true, false}));

  EXPECT_EQ(DeviceNetwork::interfaceFromRaw("other"), DeviceNetwork::Interface::other);
  EXPECT_EQ(DeviceNetwork::interfaceFromRaw("wifi"), DeviceNetwork::Interface::wifi);
  for (const char* word : {"Wifi", "ethernet", "", "wired "})
    EXPECT_EQ(DeviceNetwork::interfaceFromRaw(word), std::nullopt) << word;
}

TEST(ConnectedDevice, RouteTable) {
  using R = ConnectedDevice::Route;
  const std::pair<std::optional<std::string_view>, R> cases[] = {
      {std::nullopt, R::network},
      {"127.0.0.1:4820", R::thisMac},
      {"::1:4820", R::thisMac},
      {"100.101.1.2:4820", R::tailscale},
      {"100.64.0.1:1", R::tailscale},
      {"100.127.255.255:1", R::tailscale},
      {"100.128.0.1:4820", R::network},
      {"100.63.0.1:4820", R::network},
      {"fd7a:115c:a1e0::1:4820", R::tailscale},
      {"FD7A:115C:A1E0::1:4820", R::tailscale},
      {"iroh 1a2b3c4d5e", R::relay},
      {"192.168.1.9:4820", R::network},
      {"100.101.1.2.5:4820", R::network},  // five numbers are not an IPv4 address
      // A listener on both families names IPv4 peers in IPv6 form.
      {"::ffff:127.0.0.1:50001", R::thisMac},
      {"[::ffff:127.0.0.1]:50001", R::thisMac},
      {"::ffff:100.101.1.2:4820", R::tailscale},
      {"::ffff:192.168.1.9:4820", R::network},
      {"[::1]:4820", R::thisMac},
  };
  for (const auto& [address, route] : cases) {
    EXPECT_EQ(ConnectedDevice::routeOf(address), route) << address.value_or("(none)");
  }
}

TEST(ConnectedDevice, ListAndMenuTitles) {
  std::vector<ConnectedDevice::Connection> conns{
      {"d1", std::nullopt, std::string("  Ana's iPhone\t"), std::string("192.168.1.2:5000")},
      {"d1", std::nullopt, std::string("Second"), std::string("127.0.0.1:1")},
      {"local", std::string("local"), std::string("Assistant"), std::nullopt},
      {"agent", std::string("agent"), std::nullopt, std::nullopt},
      {"d2", std::string("viewer"), std::string("   "), std::string("iroh abcdefghij")},
  };
  auto rows = ConnectedDevice::list(conns, std::string_view("d1"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "Ana's iPhone");
  EXPECT_TRUE(rows[0].isConductor);
  EXPECT_EQ(rows[1].name, "Device");
  EXPECT_EQ(rows[1].route, ConnectedDevice::Route::relay);
  EXPECT_EQ(rows[0].menuTitle(true), "Ana's iPhone — streaming · Wi\u2011Fi");
  EXPECT_EQ(rows[0].menuTitle(false), "Ana's iPhone — app open · Wi\u2011Fi");
  EXPECT_EQ(rows[1].menuTitle(true), "Device — app open · Relay");
  EXPECT_FALSE(ConnectedDevice::list(conns, std::nullopt)[0].isConductor);
}

// The menu line's last word is the route's own, read off the address alone: every home-network
// link reads Wi-Fi, and only the conductor's line says it streams, only while the host streams.
TEST(ConnectedDevice, MenuLineNamesTheRouteOfTheAddress) {
  struct Case {
    std::optional<std::string> address;
    bool conductor, streaming;
    std::string title;
  };
  const Case cases[] = {
      {"192.0.2.2:50001", false, false, "Pad \u2014 app open \u00b7 Wi\u2011Fi"},
      {std::nullopt, false, false, "Pad \u2014 app open \u00b7 Wi\u2011Fi"},
      {"::ffff:127.0.0.1:50001", true, true, "Pad \u2014 streaming \u00b7 this Mac"},
      {"100.101.1.2:50001", true, false, "Pad \u2014 app open \u00b7 Tailscale"},
      {"iroh 1a2b3c4d5e", false, true, "Pad \u2014 app open \u00b7 Relay"},
  };
  for (const auto& c : cases) {
    ConnectedDevice::Connection conn{"d1", std::nullopt, std::string("Pad"), c.address};
    auto rows = ConnectedDevice::list({conn}, c.conductor ? std::optional<std::string_view>("d1") : std::nullopt);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].menuTitle(c.streaming), c.title) << c.address.value_or("-");
  }
}

TEST(HostUpdate, StateJson) {
  HostUpdateState current{HostUpdatePhase::current, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(boost::json::serialize(current.json()), R"({"type":"host_update_state","state":"current"})");
  EXPECT_TRUE(current.isFinished());
  HostUpdateState failed{HostUpdatePhase::failed, std::nullopt, std::nullopt, std::string("needs_mac")};
  auto o = failed.json();
  EXPECT_FALSE(o.contains("to"));
  EXPECT_FALSE(o.contains("progress"));
  EXPECT_EQ(o.at("reason"), "needs_mac");
  HostUpdateState dl{HostUpdatePhase::downloading, std::string("1.5 (300)"), 0.25, std::nullopt};
  EXPECT_FALSE(dl.isFinished());
  EXPECT_EQ(dl.json().at("to"), "1.5 (300)");
  EXPECT_EQ(dl.json().at("progress").as_double(), 0.25);
}

TEST(HostUpdate, ProgressFailureAndVersionRules) {
  EXPECT_FALSE(HostUpdateProgress::fraction(5, 0));
  EXPECT_EQ(HostUpdateProgress::fraction(120, 100), 1.0);
  EXPECT_EQ(HostUpdateProgress::fraction(25, 100), 0.25);

  struct W {
    std::optional<double> prev;
    double next;
    bool send;
  };
  const W ws[] = {{0.10, 0.149, false}, {0.10, 0.15, true}, {0.97, 1.0, true},
                  {0.5, 0.5, false},    {std::nullopt, 0, true}, {0.6, 0.4, false}};
  for (const auto& w : ws) EXPECT_EQ(HostUpdateProgress::worthSending(w.prev, w.next), w.send) << w.next;

  EXPECT_EQ(HostUpdateFailure::reason(1003, true), "needs_mac");
  EXPECT_EQ(HostUpdateFailure::reason(1002, true), "feed");
  EXPECT_EQ(HostUpdateFailure::reason(4002, true), "error");
  EXPECT_EQ(HostUpdateFailure::reason(1003, false), "feed");
  EXPECT_TRUE(HostUpdateInstall::needsMac(true, false));
  EXPECT_FALSE(HostUpdateInstall::needsMac(true, true));
  EXPECT_EQ(HostUpdateRequest::capabilityNames(true), std::vector<std::string>{"host.update"});
  EXPECT_TRUE(HostUpdateRequest::capabilityNames(false).empty());

  EXPECT_EQ(HostVersion::text("1.4", "212"), "1.4 (212)");
  EXPECT_EQ(HostVersion::text("1.4", ""), "1.4");
  EXPECT_EQ(HostVersion::text(std::nullopt, "212"), "");
  StoredDictionary info{{"CFBundleShortVersionString", StoredValue("2.0")}, {"CFBundleVersion", StoredValue(int64_t{7})}};
  EXPECT_EQ(HostVersion::current(info), "2.0");  // a build that is not text is ignored
}

TEST(HostAccountPresentation, StateTable) {
  using S = HostAccountState;
  using I = HostAccountIssue;
  struct Case {
    bool token, confirmed, checking;
    std::optional<I> issue;
    S state;
  };
  const Case cases[] = {
      {true, true, true, I::invalid, S::connected},     {false, false, true, I::invalid, S::checking},
      {true, false, false, I::invalid, S::signedOut},   {true, false, false, I::unreachable, S::unreachable},
      {false, false, false, I::other, S::attention},    {true, false, false, std::nullopt, S::attention},
      {false, false, false, std::nullopt, S::disconnected},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostAccountPresentation::state(c.token, c.confirmed, c.checking, c.issue), c.state);
  }
  EXPECT_EQ(FullDiskAccessSteps::state(true, true), FullDiskAccessStep::allowed);
  EXPECT_EQ(FullDiskAccessSteps::state(false, true), FullDiskAccessStep::reopen);
  EXPECT_EQ(FullDiskAccessSteps::state(false, false), FullDiskAccessStep::openSettings);
  EXPECT_TRUE(FullDiskAccessSteps::offersSkip(OnboardingStage::recommended, false));
  EXPECT_FALSE(FullDiskAccessSteps::offersSkip(OnboardingStage::recommended, true));
  EXPECT_FALSE(FullDiskAccessSteps::offersSkip(OnboardingStage::permissions, false));
}
