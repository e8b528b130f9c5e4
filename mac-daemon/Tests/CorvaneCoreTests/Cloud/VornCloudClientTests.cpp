// The cloud client over the HTTPS stand-in: each operation's method, path,
// headers and body keys, the answer rules, and time-outs in virtual time.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>

#include <functional>
#include <set>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Cloud/VornCloudClient.h"
#include "CorvaneCore/Net/HttpsClient.h"
#include "Support/HttpsStandIn.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::HttpsStandIn;
using test::StandInReply;
using Failure = VornCloudClient::Failure;

constexpr const char* cloudToken = "vorn_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";

template <class T>
T runCloud(boost::asio::awaitable<T> work) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, std::move(work), boost::asio::use_future);
  io.run();
  return future.get();
}

// Whatever the operation answered, reduced to a failure or nothing.
template <class T>
std::optional<Failure> failureOf(const VornCloudClient::Result<T>& r) {
  if (auto* f = std::get_if<Failure>(&r)) return *f;
  return std::nullopt;
}

std::set<std::string> keysOf(const std::string& body) {
  std::set<std::string> out;
  auto parsed = boost::json::parse(body);
  for (const auto& kv : parsed.as_object()) out.insert(std::string(kv.key()));
  return out;
}

PushDevice pushDevice(std::string kind, std::optional<std::string> ref) {
  return PushDevice{std::string(64, 'a'), "ios", "production", "Phone", std::move(kind), std::move(ref)};
}

DeviceSessionLedger::Session ledgerSession(bool traffic) {
  DeviceSessionLedger::Session s;
  s.device = "dev1";
  s.since = 1700000000;
  if (traffic) {
    s.traffic.relayBytes = 10;
    s.traffic.relay = "https://relay.example";
  }
  return s;
}

const char* pushReplyJson = R"({"devices":1,"sent":1,"unregistered":0,"failed":0})";

struct CloudClientTest : ::testing::Test {
  HttpsStandIn standIn;
  std::shared_ptr<HttpsSession> session =
      std::make_shared<HttpsClient>(HttpsClient::Options{false, standIn.authorityFile(), {}});
  VornCloudClient client{standIn.url(), cloudToken, session};
};

TEST_F(CloudClientTest, EachOperationSendsItsMethodPathAndBodyKeys) {
  IrohAdvert advert;
  advert.node = "node1";
  advert.relays = {"http://plain.example", "https://secure.example"};
  advert.port = 4433;
  const std::vector<std::pair<std::string, std::string>> devices{{"dev1", "Phone"}};
  struct Case {
    std::string name;
    std::string method, path;  // as the service sees them
    std::string answer;
    std::function<std::optional<Failure>()> call;
    std::set<std::string> bodyKeys;  // empty for GET and DELETE
  };
  const std::vector<Case> cases{
      {"me", "GET", "/v1/me", R"({"account":{"id":"a"},"token":{"id":"t","label":"Mac"}})",
       [&] { return failureOf(runCloud(client.me())); }, {}},
      {"usage", "GET", "/v1/usage?days=1",
       R"({"days":1,"totals":{"requests":1,"inputTokens":2,"outputTokens":3,"cacheReadTokens":4,"cacheWriteTokens":5}})",
       [&] { return failureOf(runCloud(client.usageToday())); }, {}},
      {"models", "GET", "/v1/models", R"({"data":[{"id":"m","provider":"p"}]})",
       [&] { return failureOf(runCloud(client.models())); }, {}},
      {"alert device", "POST", "/v1/devices", R"({"device":{"id":"d","platform":"ios","environment":"production"}})",
       [&] { return failureOf(runCloud(client.registerDevice(pushDevice("alert", std::nullopt)))); },
       {"token", "platform", "environment", "name"}},
      {"activity device", "POST", "/v1/devices",
       R"({"device":{"id":"d","platform":"ios","environment":"production"}})",
       [&] { return failureOf(runCloud(client.registerDevice(pushDevice("activity", "ref1")))); },
       {"token", "platform", "environment", "name", "kind", "ref"}},
      {"report without sessions", "POST", "/v1/me/devices", R"({"reported":1,"disabledDevices":[]})",
       [&] { return failureOf(runCloud(client.reportDevices(devices, {}))); }, {"devices"}},
      {"report with sessions", "POST", "/v1/me/devices", R"({"reported":1,"disabledDevices":[],"sessionsRecorded":true})",
       [&] { return failureOf(runCloud(client.reportDevices({}, {ledgerSession(false)}))); }, {"devices", "sessions"}},
      {"route", "POST", "/v1/me/route", R"({"ok":true})",
       [&] { return failureOf(runCloud(client.publishRoute("abc123", advert))); }, {"pairing", "route"}},
      {"relay key", "POST", "/v1/me/relay-key", R"({"key":"k"})",
       [&] { return failureOf(runCloud(client.registerRelayKey("k"))); }, {"key"}},
      {"delete relay key", "DELETE", "/v1/me/relay-key/Ab-_9", "",
       [&] { return failureOf(runCloud(client.deleteRelayKey("Ab-_9"))); }, {}},
      {"activity", "POST", "/v1/activity", pushReplyJson,
       [&] { return failureOf(runCloud(client.activity(IslandPush{}))); }, {"event", "ref", "state"}},
      {"widget", "POST", "/v1/widget/token", R"({"token":"w"})",
       [&] { return failureOf(runCloud(client.widgetToken("Widget"))); }, {"label"}},
      {"voice without language", "POST", "/v1/voice/session",
       R"({"clientSecret":"s","expiresAt":5,"model":"m","url":"u","voice":"v"})",
       [&] { return failureOf(runCloud(client.voiceSession(std::nullopt, "Studio"))); }, {"hostName"}},
      {"voice with language", "POST", "/v1/voice/session",
       R"({"clientSecret":"s","expiresAt":5,"model":"m","url":"u","voice":"v"})",
       [&] { return failureOf(runCloud(client.voiceSession("pt", "Studio"))); }, {"hostName", "language"}},
      {"push", "POST", "/v1/push", pushReplyJson,
       [&] { return failureOf(runCloud(client.push("T", "B", std::nullopt, "rodazi"))); }, {"title", "body", "thread"}},
      {"push collapsing", "POST", "/v1/push", pushReplyJson,
       [&] { return failureOf(runCloud(client.push("T", "B", "reply", "rodazi"))); },
       {"title", "body", "thread", "collapseId"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standIn.answer(c.method, c.path, StandInReply{c.method == "DELETE" ? 204 : 200, {}, c.answer});
    auto before = standIn.requests().size();
    EXPECT_EQ(c.call(), std::nullopt);
    auto seen = standIn.requests();
    ASSERT_EQ(seen.size(), before + 1);
    const auto& r = seen.back();
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.target, c.path);
    EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + cloudToken);
    if (c.method == "POST") {
      EXPECT_EQ(r.header("Content-Type"), "application/json");
      EXPECT_EQ(keysOf(r.body), c.bodyKeys);
      EXPECT_EQ(r.body.find('\n'), std::string::npos);  // compact
    } else {
      EXPECT_FALSE(r.header("Content-Type"));
      EXPECT_TRUE(r.body.empty());
    }
  }
}

TEST_F(CloudClientTest, BodiesCarryTheRightValues) {
  standIn.answer("POST", "/v1/me/devices", StandInReply{200, {}, R"({"reported":2,"disabledDevices":["x"]})"});
  auto reply = runCloud(client.reportDevices({}, {ledgerSession(false), ledgerSession(true)}));
  ASSERT_TRUE(std::holds_alternative<VornCloudDevicesReply>(reply));
  EXPECT_EQ(std::get<VornCloudDevicesReply>(reply), (VornCloudDevicesReply{2, {"x"}, std::nullopt}));
  auto body = boost::json::parse(standIn.requests().back().body).as_object();
  EXPECT_EQ(body.at("devices"), boost::json::array());
  const auto& sessions = body.at("sessions").as_array();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_FALSE(sessions[0].as_object().contains("relay"));  // no traffic, no relay
  EXPECT_EQ(sessions[1].as_object().at("relay"), "https://relay.example");

  IrohAdvert advert;
  advert.node = "n";
  advert.relays = {"http://plain.example", "https://secure.example"};
  standIn.answer("POST", "/v1/me/route", StandInReply{200, {}, R"({"ok":false})"});
  EXPECT_EQ(failureOf(runCloud(client.publishRoute("proof", advert))), std::nullopt);
  auto route = boost::json::parse(standIn.requests().back().body).as_object();
  EXPECT_EQ(route.at("pairing"), "proof");
  EXPECT_EQ(route.at("route").as_object().at("relay"), "https://secure.example");
}

TEST_F(CloudClientTest, AnswersBecomeFailuresByTheRules) {
  struct Case {
    std::string name;
    StandInReply reply;
    std::optional<Failure> get, post, remove;  // me, push, deleteRelayKey
  };
  const std::string account = R"({"account":{"id":"a"},"token":{"id":"t","label":"Mac"}})";
  const std::vector<Case> cases{
      {"401 with a body", {401, {}, R"({"error":"gone"})"}, Failure::unauthorized(), Failure::unauthorized(),
       Failure::unauthorized()},
      {"403", {403, {}, ""}, Failure::http(403), Failure::http(403), Failure::http(403)},
      {"500", {500, {}, "oops"}, Failure::http(500), Failure::http(500), Failure::http(500)},
      {"200 empty", {200, {}, ""}, Failure::http(200), Failure::http(200), std::nullopt},
      {"200 not JSON", {200, {}, "<html>"}, Failure::http(200), Failure::http(200), std::nullopt},
      {"200 missing a key", {200, {}, R"({"account":{"id":"a"},"devices":1,"sent":1,"unregistered":0})"},
       Failure::http(200), Failure::http(200), std::nullopt},
      {"204", {204, {}, ""}, Failure::http(204), Failure::http(204), std::nullopt},
      {"302", {302, {{"Location", "https://elsewhere.example/"}}, ""}, Failure::http(302), Failure::http(302),
       Failure::http(302)},
      {"extra keys", {200, {}, R"({"account":{"id":"a","x":1},"token":{"id":"t","label":"Mac"},"devices":1,"sent":1,"unregistered":0,"failed":0,"more":[1]})"},
       std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standIn.answer("GET", "/v1/me", c.reply);
    standIn.answer("POST", "/v1/push", c.reply);
    standIn.answer("DELETE", "/v1/me/relay-key/k", c.reply);
    EXPECT_EQ(failureOf(runCloud(client.me())), c.get);
    EXPECT_EQ(failureOf(runCloud(client.push("t", "b", std::nullopt, "th"))), c.post);
    EXPECT_EQ(failureOf(runCloud(client.deleteRelayKey("k"))), c.remove);
  }
  EXPECT_TRUE(VornCloudAccountRevocation::shouldForget(Failure::unauthorized()));
  EXPECT_FALSE(VornCloudAccountRevocation::shouldForget(Failure::http(403)));
  EXPECT_FALSE(VornCloudAccountRevocation::shouldForget(Failure::unreachable("x")));
}

TEST_F(CloudClientTest, ARelayKeyStaysOneSegmentAndAnEmptyOneIsNotSent) {
  standIn.answer("DELETE", "/v1/me/relay-key", StandInReply{204});
  struct Case {
    std::string key, target;
  };
  for (const auto& c : std::vector<Case>{{"a/../me", "/v1/me/relay-key/a%2F%2E%2E%2Fme"},
                                         {"..", "/v1/me/relay-key/%2E%2E"},
                                         {"k?x=1#f", "/v1/me/relay-key/k%3Fx%3D1%23f"},
                                         {"AZaz09-_", "/v1/me/relay-key/AZaz09-_"}}) {
    SCOPED_TRACE(c.key);
    runCloud(client.deleteRelayKey(c.key));
    EXPECT_EQ(standIn.requests().back().target, c.target);
  }
  auto before = standIn.requests().size();
  auto empty = runCloud(client.deleteRelayKey(""));
  ASSERT_TRUE(failureOf(empty));
  EXPECT_EQ(failureOf(empty)->kind, Failure::Kind::unreachable);
  EXPECT_EQ(standIn.requests().size(), before);
}

TEST_F(CloudClientTest, AnUnreachableServiceHasTheSessionsWordsAndNoToken) {
  VornCloudClient nowhere{"https://localhost:1", cloudToken, session};
  auto f = failureOf(runCloud(nowhere.me()));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->kind, Failure::Kind::unreachable);
  EXPECT_FALSE(f->message.empty());
  EXPECT_EQ(f->text().find(cloudToken), std::string::npos);
  EXPECT_EQ(f->text(), "unreachable(\"" + f->message + "\")");
  EXPECT_EQ(Failure::http(500).text(), "http(500)");
  EXPECT_EQ(Failure::unauthorized().text(), "unauthorized");
}

TEST(CloudClientTimeOuts, GetAndPostEndAtTheirTimeOutsInVirtualTime) {
  struct Case {
    std::string name;
    bool get;
    HostClock::duration limit;
  };
  for (const auto& c : std::vector<Case>{{"GET", true, 15s}, {"POST", false, 20s}}) {
    SCOPED_TRACE(c.name);
    auto session = std::make_shared<test::ScriptedHttpsSession>();
    session->push(test::ScriptedHttpsSession::Step{});  // silence
    VornCloudClient client{"https://cloud.example", cloudToken, session};
    boost::asio::io_context io;
    VirtualTimeDriver driver(io);
    auto start = HostClock::now();
    std::optional<Failure> failure;
    bool finished = false;
    auto done = [&](std::exception_ptr, auto result) {
      failure = failureOf(result);
      finished = true;
    };
    if (c.get) boost::asio::co_spawn(io, client.me(), done);
    else boost::asio::co_spawn(io, client.widgetToken("w"), done);
    driver.runUntilIdle();
    ASSERT_TRUE(finished);
    EXPECT_EQ(failure, Failure::unreachable("The request timed out."));
    EXPECT_EQ(HostClock::now() - start, c.limit);
    EXPECT_EQ(session->requests().at(0).timeout, c.limit);
    EXPECT_EQ(session->requests().at(0).maxBodyBytes, VornCloudClient::maxAnswerBytes);
  }
}

TEST(CloudClientUrls, PathsReplaceTheBasePath) {
  VornCloudClient client{"https://cloud.example:8443/api/", cloudToken, nullptr};
  EXPECT_EQ(client.url("/v1/me"), "https://cloud.example:8443/v1/me");
  EXPECT_EQ(client.url("/v1/usage?days=1"), "https://cloud.example:8443/v1/usage?days=1");
}

}  // namespace
}  // namespace corvane
