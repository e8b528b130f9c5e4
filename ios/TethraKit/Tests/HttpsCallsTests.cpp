// The kit's HTTPS calls against a loopback server whose certificate a test
// authority issued: route lookups, relay key registration and relay pings.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>

#include <thread>

#include "CorvaneCore/HostClock.h"
#include "KitTestCerts.h"
#include "LoopbackHttps.h"
#include "TethraKit/Cloud/HttpsSession.h"
#include "TethraKit/Cloud/TunnelRouteLookup.h"
#include "TethraKit/Relays/TunnelRelayInfo.h"

using namespace tethra;
using namespace std::chrono_literals;

namespace httpstest {

struct HttpsFixture : ::testing::Test {
  kittest::AuthorityPair certs = kittest::authorityAndServer();
  HttpsSession session{HttpsSession::Options{certs.authority.certificate}};
};

const std::string kToken = "pairing-token-that-must-stay-home";

}  // namespace httpstest

using namespace httpstest;

TEST_F(HttpsFixture, RouteLookupSendsTheTokenDigestAndReadsTheReply) {
  std::string withFraction = R"({"node":"n1","relays":[],"port":7000,"seenAt":"2026-12-17T10:11:12.345Z"})";
  std::string withoutFraction = R"({"node":"n1","relays":[],"port":7000,"seenAt":"2026-12-17T10:11:12Z"})";
  LoopbackHttps server(certs.server, {{200, R"({"node":"n1","relays":[],"port":7000})"},
                                      {200, withFraction},
                                      {200, withoutFraction},
                                      {404, withFraction},
                                      {500, withFraction},
                                      {200, ""},
                                      {200, R"({"node":"","port":7000})"},
                                      {302, withFraction, {}, false, {{"Location", "/v1/tunnel/route2"}}}});
  auto first = await(TunnelRouteLookup::lookUp(kToken, server.base(), session));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->route.node, "n1");
  EXPECT_EQ(first->route.port, 7000);
  EXPECT_FALSE(first->seenAt);
  auto fraction = await(TunnelRouteLookup::lookUp(kToken, server.base(), session));
  auto whole = await(TunnelRouteLookup::lookUp(kToken, server.base(), session));
  ASSERT_TRUE(fraction && fraction->seenAt && whole && whole->seenAt);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(*fraction->seenAt - *whole->seenAt).count(), 345);
  for (int i = 0; i < 5; ++i)  // 404, 500, empty body, empty node, a redirect that is not followed
    EXPECT_FALSE(await(TunnelRouteLookup::lookUp(kToken, server.base(), session))) << i;

  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 8u);
  for (const auto& s : seen) {
    EXPECT_EQ(s.method, "GET");
    EXPECT_EQ(s.target, "/v1/tunnel/route");
    EXPECT_EQ(s.headers.at("x-vorn-pairing"), TunnelRouteLookup::proof(kToken));
    EXPECT_EQ(s.everything.find(kToken), std::string::npos);
    EXPECT_TRUE(s.body.empty());
  }
  EXPECT_EQ(TunnelRouteLookup::proof(kToken).size(), 64u);
  EXPECT_EQ(TunnelRouteLookup::proof(kToken), TunnelRouteLookup::proof(kToken));
}

TEST_F(HttpsFixture, RelayKeyRegistrationSucceedsOnlyOn200) {
  LoopbackHttps server(certs.server, {{200, ""}, {201, ""}, {404, ""}});
  EXPECT_TRUE(await(TunnelRouteLookup::registerKey(kToken, "devkey", server.base() + "/", session)));
  EXPECT_FALSE(await(TunnelRouteLookup::registerKey(kToken, "devkey", server.base(), session)));
  EXPECT_FALSE(await(TunnelRouteLookup::registerKey(kToken, "devkey", server.base(), session)));
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/v1/relay/key");
  EXPECT_EQ(seen[0].headers.at("Content-Type"), "application/json");
  EXPECT_EQ(boost::json::parse(seen[0].body), (boost::json::object{{"key", "devkey"}}));
  EXPECT_EQ(seen[0].everything.find(kToken), std::string::npos);
}

TEST_F(HttpsFixture, UntrustedCertificatesAndBadURLsFail) {
  LoopbackHttps stranger(kittest::selfSigned("localhost"), {{200, R"({"node":"n1","relays":[],"port":1})"}});
  EXPECT_FALSE(await(TunnelRouteLookup::lookUp(kToken, stranger.base(), session)));
  HttpsRequest plain;
  plain.url = "http://localhost:1/";
  auto response = await(session.send(plain));
  EXPECT_EQ(response.status, 0);
  EXPECT_FALSE(response.error.empty());
}

TEST(TunnelRouteLookup, ReplyAndSeenAtReading) {
  using boost::json::value;
  value number = 5, dateOnly = "2026-12-17", offset = "2026-12-17T10:11:12+0100", fraction = "2026-12-17T10:11:12.5Z";
  EXPECT_FALSE(TunnelRouteLookup::seenAt(nullptr));
  EXPECT_FALSE(TunnelRouteLookup::seenAt(&number));
  EXPECT_FALSE(TunnelRouteLookup::seenAt(&dateOnly));
  EXPECT_TRUE(TunnelRouteLookup::seenAt(&offset));
  EXPECT_TRUE(TunnelRouteLookup::seenAt(&fraction));
  EXPECT_FALSE(TunnelRouteLookup::reply(boost::json::object{{"node", ""}}));
  auto r = TunnelRouteLookup::reply(boost::json::object{{"node", "n"}, {"auth", "hmac1"}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->route.speaksProof());
  EXPECT_EQ(TunnelRouteLookup::appending("https://cloud.example", "v1/tunnel/route"), "https://cloud.example/v1/tunnel/route");
  EXPECT_EQ(TunnelRouteLookup::appending("https://cloud.example/api/", "v1/relay/key"), "https://cloud.example/api/v1/relay/key");
}

namespace httpstest {
struct VirtualPing : HttpsFixture {
  void SetUp() override { corvane::HostClock::useVirtualTime(); }
  void TearDown() override { corvane::HostClock::useRealTime(); }
};
}  // namespace httpstest

TEST_F(VirtualPing, BestOfThreePingsAnsweredWith200) {
  using std::chrono::microseconds;
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    std::optional<int64_t> latency;
  } cases[] = {
      {"best of three", {{200, "", microseconds(40400)}, {200, "", microseconds(38600)}, {200, "", microseconds(55000)}}, 39},
      {"404s do not count", {{404, "", 1ms}, {404, "", 1ms}, {404, "", 1ms}}, std::nullopt},
      {"one answer among time-outs", {{200, "", 3500ms, true}, {200, "", 20ms}, {200, "", 3500ms, true}}, 20},
  };
  for (auto& c : cases) {
    LoopbackHttps server(certs.server, c.replies);
    EXPECT_EQ(await(RelayPing::latencyMs(server.base() + "/relay?x=1", session)), c.latency) << c.name;
    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 3u) << c.name;
    for (const auto& s : seen) EXPECT_EQ(s.target, "/ping");
  }
  EXPECT_FALSE(await(RelayPing::latencyMs("http://localhost/", session)));
}

namespace httpstest {

// An extra authority that holds no readable certificate is refused with a line saying why.
TEST(HttpsSessionAuthority, AnUnreadableExtraAuthorityIsRefusedOutLoud) {
  struct Row {
    std::string pem, reason;
  };
  const std::vector<Row> rows{{"not a certificate", "holds no PEM certificate"},
                              {"-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
                               "unreadable certificate ("}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reason);
    std::vector<std::string> lines;
    HttpsSession::Options options{row.pem};
    options.onLog = [&](const std::string& l) { lines.push_back(l); };
    HttpsSession session(std::move(options));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("https: extra certificate authority refused: " + row.reason, 0), 0u) << lines[0];
  }
  std::vector<std::string> lines;
  HttpsSession::Options good{kittest::authorityAndServer().authority.certificate};
  good.onLog = [&](const std::string& l) { lines.push_back(l); };
  HttpsSession session(std::move(good));
  EXPECT_TRUE(lines.empty());
}

}  // namespace httpstest
