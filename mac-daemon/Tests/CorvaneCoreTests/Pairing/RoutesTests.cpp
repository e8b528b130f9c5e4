#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "CorvaneCore/Adapt/TransferSample.h"
#include "CorvaneCore/Pairing/ConnectionAddress.h"
#include "CorvaneCore/Pairing/KeychainPurge.h"
#include "CorvaneCore/Pairing/MacAnnouncement.h"
#include "CorvaneCore/Pairing/PairingLink.h"
#include "CorvaneCore/Pairing/TunnelPath.h"
#include "CorvaneCore/Pairing/TunnelRelay.h"
#include "Fixture.h"

using namespace corvane;
using pairing_test::str;

// ------------------------------------------------------------------- relays

TEST(TunnelRelay, UsableAndChoice) {
  std::vector<TunnelRelay> granted{
      {"http://plain", "t", "", ""},      {"https://a", "", "", ""},   {"HTTPS://upper", "t", "", ""},
      {"https://a", "first", "", ""},     {"https://a", "second", "eu", "A"}, {"https://b", "tb", "us", "B"}};
  auto usable = TunnelRelay::usable(granted);
  ASSERT_EQ(usable.size(), 2u);
  EXPECT_EQ(usable[0].token, "first");
  EXPECT_EQ(usable[1].url, "https://b");
  EXPECT_EQ(TunnelRelay::routing(granted), (std::vector<std::string>{"https://a first", "https://b tb"}));

  EXPECT_EQ(TunnelRelayChoice::relays({"x", "x"}, false, granted), (std::vector<std::string>{"x", "x"}));
  EXPECT_EQ(TunnelRelayChoice::relays({}, false, granted), std::nullopt);
  EXPECT_EQ(TunnelRelayChoice::relays({}, true, granted), (std::vector<std::string>{"https://a", "https://b"}));
  EXPECT_EQ(TunnelRelayChoice::relays({}, true, {{"http://x", "t", "", ""}}), std::nullopt);
  EXPECT_EQ(TunnelRelayChoice::tokens(granted, {"https://a", "https://pinned"}),
            (std::map<std::string, std::string>{{"https://a", "first"}}));
  EXPECT_TRUE(TunnelRelayChoice::tokens(granted, {"https://pinned"}).empty());
}

TEST(TunnelRelay, Json) {
  auto minimal = TunnelRelay::from(boost::json::parse(R"({"url":"https://r","token":"t"})"));
  ASSERT_TRUE(minimal);
  EXPECT_EQ(*minimal, (TunnelRelay{"https://r", "t", "", ""}));
  EXPECT_FALSE(TunnelRelay::from(boost::json::parse(R"({"url":"https://r"})")));
  EXPECT_EQ(boost::json::serialize(minimal->json()), R"({"url":"https://r","token":"t","region":"","name":""})");
}

TEST(IrohAdvert, Renderings) {
  IrohAdvert bare{"node", std::nullopt, {}, 7843, std::nullopt, std::nullopt, {}};
  auto j = bare.json();
  EXPECT_EQ(j.size(), 4u);
  EXPECT_EQ(boost::json::serialize(j), R"({"node":"node","relays":[],"port":7843,"auth":"hmac1"})");
  EXPECT_EQ(boost::json::serialize(bare.cloudRoute()), R"({"node":"node","relays":[],"port":7843,"auth":"hmac1"})");

  IrohAdvert mixed{"n", std::nullopt, {"http://a", "https://b", "https://c"}, 1, std::nullopt, std::nullopt, {}};
  EXPECT_FALSE(mixed.json().contains("relay"));
  EXPECT_EQ(mixed.cloudRoute().at("relay"), "https://b");
  IrohAdvert upper{"n", std::nullopt, {"HTTPS://b"}, 1, std::nullopt, std::nullopt, {}};
  EXPECT_FALSE(upper.cloudRoute().contains("relay"));

  IrohAdvert full{"n", std::string("https://home"), {"https://home"}, 7843, std::string("rt"),
                  RescueRoute{std::string(64, 'a'), 7844}, {{"https://x", "tx", "eu", "X"}, {"", "", "", ""}}};
  auto fj = full.json();
  EXPECT_EQ(fj.at("relay"), "https://home");
  EXPECT_EQ(fj.at("relayToken"), "rt");
  ASSERT_EQ(fj.at("relayInfo").as_array().size(), 2u);
  EXPECT_EQ(fj.at("relayInfo").as_array()[1], boost::json::parse(R"({"url":"","token":"","region":"","name":""})"));
  EXPECT_EQ(fj.at("rescue").at("port"), 7844);
  auto cloud = full.cloudRoute();
  EXPECT_FALSE(cloud.contains("relayToken"));
  EXPECT_FALSE(cloud.contains("relayInfo"));
  EXPECT_EQ(cloud.at("relay"), "https://home");
  EXPECT_EQ(cloud.at("rescue").at("node").as_string(), std::string(64, 'a'));
}

// ---------------------------------------------------------- path and traffic

namespace {
enum class Transport { tcp, quic };
struct QuicPath {
  bool isRelay;
  std::optional<std::string> relay;
};
struct Sample {
  int64_t sentBytes;
  Transport transport;
  std::optional<QuicPath> quicPath;
};
}  // namespace

TEST(TunnelPath, Reading) {
  using C = TunnelPaths::Candidate;
  EXPECT_EQ(TunnelPaths::reading({C{false, true}, C{true, false}, C{true, true}}), TunnelPath::direct);
  EXPECT_EQ(TunnelPaths::reading({C{false, false}, C{true, true}}), TunnelPath::relay);
  EXPECT_EQ(TunnelPaths::reading({}), TunnelPath::unread);
  EXPECT_EQ(TunnelPaths::kind(TunnelPath::unread), "sem leitura");
}

TEST(TunnelTraffic, AddsTheLinksTransferSamples) {
  corvane::QuicPathSample path;
  path.isRelay = true;
  path.relay = "https://relay.example";
  corvane::TransferSample sample;
  sample.sentBytes = 1200;
  sample.transport = corvane::TransferTransport::quic;
  sample.quicPath = path;
  EXPECT_EQ(TunnelTraffic{}.adding(sample), TunnelTraffic(1200, 0, "https://relay.example"));
  sample.transport = corvane::TransferTransport::tcp;
  EXPECT_EQ(TunnelTraffic{}.adding(sample), TunnelTraffic{});
}

TEST(TunnelTraffic, Accumulation) {
  TunnelTraffic t;
  EXPECT_EQ(t.adding(Sample{100, Transport::tcp, QuicPath{true, "r"}}), t);
  EXPECT_EQ(t.adding(Sample{100, Transport::quic, std::nullopt}), t);
  EXPECT_EQ(t.adding(Sample{0, Transport::quic, QuicPath{true, "r"}}), t);
  auto relayed = t.adding(Sample{100, Transport::quic, QuicPath{true, "https://r1"}});
  EXPECT_EQ(relayed, TunnelTraffic(100, 0, "https://r1"));
  auto unnamed = relayed.adding(Sample{50, Transport::quic, QuicPath{true, std::nullopt}});
  EXPECT_EQ(unnamed, TunnelTraffic(150, 0, "https://r1"));
  auto direct = unnamed.adding(Sample{7, Transport::quic, QuicPath{false, "ignored"}});
  EXPECT_EQ(direct, TunnelTraffic(150, 7, "https://r1"));

  EXPECT_EQ(direct.since(direct), TunnelTraffic(0, 0, std::nullopt));
  EXPECT_EQ(direct.since(unnamed), TunnelTraffic(0, 7, std::nullopt));
  EXPECT_EQ(direct.since(t), TunnelTraffic(150, 7, "https://r1"));
  EXPECT_EQ(TunnelTraffic(1, 2, "a").plus(TunnelTraffic(3, 4, std::nullopt)), TunnelTraffic(4, 6, "a"));
  EXPECT_EQ(TunnelTraffic(1, 2, "a").plus(TunnelTraffic(3, 4, "b")).relay, "b");
  EXPECT_TRUE(TunnelTraffic(5, 100, {}).restarted(TunnelTraffic(6, 1, {})));
  EXPECT_FALSE(TunnelTraffic(6, 1, {}).restarted(TunnelTraffic(6, 1, {})));
  EXPECT_TRUE(TunnelTraffic(0, 0, "r").isEmpty());
  EXPECT_EQ(TunnelTraffic(-5, -1, {}), TunnelTraffic::zero());
}

// ---------------------------------------------------------------- addresses

TEST(ConnectionAddress, Kinds) {
  using K = ConnectionAddress::Kind;
  const std::pair<const char*, K> cases[] = {
      {"100.64.0.1", K::tailscale}, {"100.127.255.255", K::tailscale}, {"100.128.0.1", K::internet},
      {"100.63.0.1", K::internet},  {"FD7A:115C:A1E0::1", K::tailscale}, {"127.0.0.1", K::loopback},
      {"::1", K::loopback},         {"fe80::1", K::lan},                 {"2001:db8::1", K::ipv6},
      {"10.0.0.5", K::lan},         {"192.168.1.20", K::lan},            {"172.16.0.1", K::lan},
      {"172.31.255.255", K::lan},   {"169.254.3.4", K::lan},             {"172.32.0.1", K::internet},
      {"203.0.113.7", K::internet}, {"studio", K::internet},
  };
  for (auto [address, kind] : cases) EXPECT_EQ(ConnectionAddress::kind(address), kind) << address;
  EXPECT_EQ(ConnectionAddress::kindFrom("tunnel"), K::tunnel);
  EXPECT_FALSE(ConnectionAddress::kindFrom("Tunnel"));
}

TEST(ConnectionAddress, UnmappedGivesTheIPv4OfAMappedAddressOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"::ffff:100.101.1.2", "100.101.1.2"}, {"::FFFF:192.168.1.4", "192.168.1.4"},
      {"::ffff:127.0.0.1", "127.0.0.1"},     {"100.101.1.2", "100.101.1.2"},
      {"2001:db8::1", "2001:db8::1"},        {"::ffff:2001:db8::1", "::ffff:2001:db8::1"},
      {"::ffff:", "::ffff:"},                {"::ffff:1.2.3", "::ffff:1.2.3"},
      {"::1", "::1"},
  };
  for (auto [address, plain] : cases) EXPECT_EQ(ConnectionAddress::unmapped(address), plain) << address;
}

TEST(TailscalePeerPath, Reading) {
  std::string status = R"({"Peer":{
    "k1":{"TailscaleIPs":["100.64.0.9"],"Active":false,"CurAddr":"1.2.3.4:41641"},
    "k2":{"TailscaleIPs":["100.64.0.2","fd7a::2"],"Active":true,"PeerRelay":"10.0.0.1:40000","CurAddr":"5.6.7.8:1"},
    "k3":{"TailscaleIPs":["100.64.0.3"],"Active":true,"CurAddr":"","Relay":"fra"},
    "k4":{"TailscaleIPs":["100.64.0.4"],"Active":true,"CurAddr":"9.9.9.9:41641","Relay":"fra"},
    "k5":{"Active":true,"CurAddr":"x"},
    "k6":{"TailscaleIPs":["100.64.0.6"],"Active":1,"CurAddr":"x"},
    "k7":{"TailscaleIPs":["100.64.0.7"],"Active":true,"CurAddr":5,"Relay":""}}})";
  using K = TailscalePeerPath::Kind;
  EXPECT_EQ(TailscalePeerPath::reading(status, "100.64.0.9").kind, K::unread);
  auto peerRelay = TailscalePeerPath::reading(status, "100.64.0.2");
  EXPECT_EQ(peerRelay, (TailscalePeerPath{K::peerRelay, "10.0.0.1:40000"}));
  EXPECT_EQ(peerRelay.kindText(), "peer relay");
  EXPECT_EQ(peerRelay.label(), "peer relay 10.0.0.1:40000");
  auto relay = TailscalePeerPath::reading(status, "100.64.0.3");
  EXPECT_EQ(relay.kindText(), "relay fra");
  EXPECT_EQ(relay.label(), "relay fra");
  auto direct = TailscalePeerPath::reading(status, "100.64.0.4");
  EXPECT_EQ(direct.kindText(), "direto");
  EXPECT_EQ(direct.label(), "direto 9.9.9.9:41641");
  EXPECT_EQ(TailscalePeerPath::reading(status, "100.64.0.6").kind, K::unread);
  EXPECT_EQ(TailscalePeerPath::reading(status, "100.64.0.7").kind, K::unread);
  EXPECT_EQ(TailscalePeerPath::reading(status, "100.64.0.99").kind, K::unread);
  EXPECT_EQ(TailscalePeerPath::reading("{not json", "100.64.0.2").kind, K::unread);
  EXPECT_EQ(TailscalePeerPath::reading(R"({"Self":{}})", "100.64.0.2").kind, K::unread);
  EXPECT_EQ(TailscalePeerPath{}.label(), "sem leitura");
  // A list with a non-text address is not a list of addresses; a peer that is not an object spoils the map.
  EXPECT_EQ(TailscalePeerPath::reading(R"({"Peer":{"k":{"TailscaleIPs":[1,"100.64.0.1"],"Active":true,"CurAddr":"x"}}})", "100.64.0.1").kind, K::unread);
  EXPECT_EQ(TailscalePeerPath::reading(R"({"Peer":{"a":3,"k":{"TailscaleIPs":["100.64.0.1"],"Active":true,"CurAddr":"x"}}})", "100.64.0.1").kind, K::unread);
}

// ------------------------------------------------------------- announcement

TEST(MacAnnouncement, TxtRecord) {
  MacAnnouncement a{std::string(250, 'n'), "MacBook Pro", "  1.4.2 \n", std::nullopt};
  auto txt = a.txt();
  EXPECT_EQ(txt.at("name"), std::string(200, 'n'));
  EXPECT_EQ(txt.at("ver"), "1.4.2");
  EXPECT_FALSE(txt.count("pid"));
  // 199 ASCII bytes then a 2-byte character: the character would end at byte 201 and is left out.
  MacAnnouncement cut{std::string(199, 'a') + "\xC3\xA9" + "zz", "m", "v", std::nullopt};
  EXPECT_EQ(cut.txt().at("name"), std::string(199, 'a'));
  // A flag emoji is one character of 8 bytes; it is never split.
  MacAnnouncement flags{std::string(195, 'a') + "\xF0\x9F\x87\xA7\xF0\x9F\x87\xB7", "m", "v", std::nullopt};
  EXPECT_EQ(flags.txt().at("name"), std::string(195, 'a'));
  MacAnnouncement blank{"   ", "m", "v", std::string("abcd1234")};
  EXPECT_FALSE(blank.txt().count("name"));
  EXPECT_EQ(blank.txt().at("pid"), "abcd1234");
  EXPECT_FALSE(blank.with(std::nullopt).txt().count("pid"));
  EXPECT_FALSE(blank.with(std::string("  ")).txt().count("pid"));
  EXPECT_EQ(blank.with(std::string("x")).txt().size(), 3u);
}

TEST(PairRequestGate, Admission) {
  auto T = [](double s) { return HostClock::time_point{} + HostClock::fromSeconds(s); };
  PairRequestGate gate;
  EXPECT_TRUE(gate.admit(T(100)));
  EXPECT_FALSE(gate.admit(T(119)));
  EXPECT_TRUE(gate.admit(T(120)));
  EXPECT_FALSE(gate.admit(T(50)));  // earlier than the last admitted one
  EXPECT_EQ(gate.lastAdmitted, T(120));
}

TEST(PairRequestRoute, Routes) {
  enum class Stage { welcome, permissions, recommended, reopening, pair, account, live };
  using R = PairRequestRoute;
  EXPECT_EQ(R::route(true, Stage::pair, Stage::permissions), (R{R::Kind::onboarding, false}));
  EXPECT_EQ(R::route(true, Stage::welcome, Stage::pair), (R{R::Kind::onboarding, true}));
  EXPECT_EQ(R::route(true, Stage::permissions, Stage::pair).kind, R::Kind::panel);
  EXPECT_EQ(R::route(true, Stage::welcome, Stage::permissions).kind, R::Kind::panel);
  EXPECT_EQ(R::route(false, Stage::pair, Stage::pair).kind, R::Kind::panel);
}

// ------------------------------------------------------------ pairing link

TEST(PairingAddresses, Tests) {
  for (const char* yes : {"100.64.0.1", "100.127.255.255", "100..64.0.1"}) EXPECT_TRUE(PairingAddresses::isTailscale(yes)) << yes;
  for (const char* no : {"100.63.0.1", "100.128.0.1", "10.64.0.1", "100.64.1", "fd7a:115c:a1e0::1"})
    EXPECT_FALSE(PairingAddresses::isTailscale(no)) << no;
  EXPECT_EQ(PairingAddresses::unique({" 10.0.0.2 ", "10.0.0.2", "", "\t", "mac.local"}),
            (std::vector<std::string>{"10.0.0.2", "mac.local"}));
  EXPECT_EQ(PairingAddresses::ordered(std::string_view("100.64.0.5"),
                                      {"192.168.1.4", "100.64.0.5", "169.254.1.1", "127.0.0.1", "10.0.0.3"},
                                      std::string_view("192.168.1.4")),
            (std::vector<std::string>{"100.64.0.5", "192.168.1.4", "10.0.0.3"}));
  EXPECT_EQ(PairingAddresses::ordered(std::nullopt, {"10.0.0.3"}, std::string_view("mac.local")),
            (std::vector<std::string>{"10.0.0.3", "mac.local"}));
}

TEST(PairingLink, BuildAndParse) {
  EXPECT_FALSE(PairingLink::url(std::vector<std::string>{" ", ""}, 4820, "t", std::nullopt));
  auto one = PairingLink::url("10.0.0.2", 4820, "tok", std::string_view(""));
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, "tethra://pair?host=10.0.0.2&port=4820&token=tok");
  auto two = *PairingLink::url(std::vector<std::string>{"10.0.0.2", "mac.local"}, 4820, "tok", std::string_view("ab"));
  EXPECT_EQ(two, "tethra://pair?host=10.0.0.2&port=4820&token=tok&hosts=10.0.0.2,mac.local&fp=ab");

  // A token with characters that a query must escape comes back unchanged.
  std::string token = "a+b/c=d&e f%g?h#i";
  auto link = *PairingLink::url(std::vector<std::string>{"fe80::1%en0", "10.0.0.2"}, 65535, token, std::string_view("FP"));
  auto parsed = PairingLink::parse(link);
  ASSERT_TRUE(parsed) << link;
  EXPECT_EQ(parsed->token, token);
  EXPECT_EQ(parsed->host, "fe80::1%en0");
  EXPECT_EQ(parsed->port, 65535);
  EXPECT_EQ(parsed->hosts, (std::vector<std::string>{"fe80::1%en0", "10.0.0.2"}));
  EXPECT_EQ(parsed->fingerprint, "FP");

  auto upper = PairingLink::parse("TETHRA://PAIR?host=h&port=1&token=t");
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->hosts, (std::vector<std::string>{"h"}));
  EXPECT_FALSE(upper->fingerprint);
  auto extraHosts = PairingLink::parse("tethra://pair?hosts=a,,b&host=c&port=80&token=t&host=d&fp=");
  ASSERT_TRUE(extraHosts);
  EXPECT_EQ(extraHosts->host, "c");
  EXPECT_EQ(extraHosts->hosts, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(extraHosts->fingerprint);
  auto valueless = PairingLink::parse("tethra://pair?host&host=h&port=1&token=t");
  ASSERT_TRUE(valueless);
  EXPECT_EQ(valueless->host, "h");

  for (const char* bad : {"tethra://pair?host=h&port=0&token=t", "tethra://pair?host=h&port=65536&token=t",
                          "tethra://pair?host=h&port=80a&token=t", "tethra://pair?host=h&token=t",
                          "tethra://pair?host=&port=1&token=t", "tethra://pair?host=h&port=1&token=",
                          "tethra://pair", "https://pair?host=h&port=1&token=t", "tethra://other?host=h&port=1&token=t",
                          "not a url at all", "tethra://pair?host=h&port=-1&token=t", "tethra://pair?",
                          "tethra://pair?#x", "tethra://pair?#host=h&port=1&token=t"})
    EXPECT_FALSE(PairingLink::parse(bad)) << bad;
}

TEST(PairingProof, Digest) {
  for (const auto& c : pairing_test::vectors().at("pairingProof").as_array())
    EXPECT_EQ(PairingProof::of(str(c.at("text"))), str(c.at("digest")));
}

// ------------------------------------------------------------ keychain purge

TEST(KeychainPurge, BoundedLoop) {
  struct Script {
    int looks = 0, deletes = 0;
    int presentFor;                 // lookups that still find the item
    std::vector<int32_t> statuses;  // what each deletion returns (0 when exhausted)
    std::optional<int32_t> run() {
      return KeychainPurge::run([&] { return looks++ < presentFor; },
                                [&] { int32_t s = deletes < (int)statuses.size() ? statuses[deletes] : 0; ++deletes; return s; });
    }
  };
  Script absent{0, 0, 0, {}};
  EXPECT_EQ(absent.run(), std::nullopt);
  EXPECT_EQ(absent.looks, 1);
  EXPECT_EQ(absent.deletes, 0);

  Script once{0, 0, 1, {}};
  EXPECT_EQ(once.run(), std::nullopt);
  EXPECT_EQ(once.looks, 2);
  EXPECT_EQ(once.deletes, 1);

  Script failing{0, 0, 100, {0, -25244}};
  EXPECT_EQ(failing.run(), -25244);
  EXPECT_EQ(failing.looks, 2);
  EXPECT_EQ(failing.deletes, 2);

  Script sticky{0, 0, 100, {}};
  EXPECT_EQ(sticky.run(), 0);
  EXPECT_EQ(sticky.looks, 9);
  EXPECT_EQ(sticky.deletes, 8);

  Script lastMoment{0, 0, 8, {}};
  EXPECT_EQ(lastMoment.run(), std::nullopt);
  EXPECT_EQ(lastMoment.looks, 9);
}
