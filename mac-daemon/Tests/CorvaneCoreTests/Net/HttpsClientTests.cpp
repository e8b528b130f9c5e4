// The host's HTTPS client against the loopback stand-in: answers of every
// kind come back as answers, trust and size limits fail with the Mac's codes,
// and a silent server ends at the idle time-out in virtual time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Net/HttpsClient.h"
#include "Support/HttpsStandIn.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::HttpsStandIn;
using test::StandInReply;

HttpsResult runHttps(HttpsSession& session, HttpsRequest request) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, session.send(std::move(request)), boost::asio::use_future);
  io.run();
  return future.get();
}

HttpsRequest httpsGet(const std::string& url) {
  HttpsRequest r;
  r.url = url;
  r.timeout = 10s;
  return r;
}

struct HttpsClientTest : ::testing::Test {
  HttpsStandIn standIn;
  HttpsClient client{HttpsClient::Options{false, standIn.authorityFile(), {{"elsewhere.test", "127.0.0.1"}}}};
};

TEST_F(HttpsClientTest, AnswersOfEveryStatusComeBackAsAnswers) {
  struct Case {
    int status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  const std::vector<Case> cases{
      {200, R"({"ok":true})", {{"Content-Type", "application/json"}}},
      {204, "", {}},
      {404, "no such thing", {}},
      {302, "", {{"Location", "https://localhost:1/elsewhere"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    std::string path = "/s" + std::to_string(c.status);
    standIn.answer("GET", path, StandInReply{c.status, c.headers, c.body});
    auto result = runHttps(client, httpsGet(standIn.url() + path));
    ASSERT_TRUE(std::holds_alternative<HttpsResponse>(result)) << std::get<HttpsError>(result).message;
    const auto& response = std::get<HttpsResponse>(result);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    for (const auto& [k, v] : c.headers) EXPECT_EQ(response.header(k), v);
  }
  // The redirect was not followed: one request per case, nothing more.
  EXPECT_EQ(standIn.requests().size(), cases.size());
}

TEST_F(HttpsClientTest, SendsMethodHeadersAndBodyAsGiven) {
  standIn.answer("POST", "/v1/thing", StandInReply{201, {}, "made"});
  HttpsRequest r = httpsGet(standIn.url() + "/v1/thing?x=1");
  r.method = "POST";
  r.headers = {{"Authorization", "Bearer abc"}, {"Content-Type", "application/json"}};
  r.body = R"({"a":1})";
  auto result = runHttps(client, r);
  ASSERT_TRUE(std::holds_alternative<HttpsResponse>(result));
  EXPECT_EQ(std::get<HttpsResponse>(result).status, 201);
  auto seen = standIn.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/v1/thing?x=1");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer abc");
  EXPECT_EQ(seen[0].body, R"({"a":1})");
  EXPECT_FALSE(seen[0].header("Cookie"));
}

TEST_F(HttpsClientTest, UntrustedServersAndWrongNamesFailAsCertificateErrors) {
  // Another authority: the system's store holds no test authority, and no extra file is set.
  HttpsClient stranger{HttpsClient::Options{false, std::nullopt, {}}};
  auto other = runHttps(stranger, httpsGet(standIn.url() + "/"));
  ASSERT_TRUE(std::holds_alternative<HttpsError>(other));
  EXPECT_EQ(std::get<HttpsError>(other).code, HttpsError::serverCertificateUntrusted);

  // The right authority, but the certificate does not name the host asked for.
  auto wrongName = runHttps(client, httpsGet("https://elsewhere.test:" + std::to_string(standIn.port()) + "/"));
  ASSERT_TRUE(std::holds_alternative<HttpsError>(wrongName));
  EXPECT_EQ(std::get<HttpsError>(wrongName).code, HttpsError::serverCertificateUntrusted);
  EXPECT_NE(std::get<HttpsError>(wrongName).message.find("elsewhere.test"), std::string::npos);
  EXPECT_TRUE(standIn.requests().empty());
}

TEST_F(HttpsClientTest, OnlyHttpsUrlsAreSent) {
  struct Case {
    std::string url;
    int code;
  };
  for (const auto& c : std::vector<Case>{{"http://localhost:" + std::to_string(standIn.port()) + "/", HttpsError::unsupportedURL},
                                         {"ftp://localhost/", HttpsError::unsupportedURL},
                                         {"not a url", HttpsError::badURL},
                                         {"https:///nohost", HttpsError::badURL}}) {
    SCOPED_TRACE(c.url);
    auto result = runHttps(client, httpsGet(c.url));
    ASSERT_TRUE(std::holds_alternative<HttpsError>(result));
    EXPECT_EQ(std::get<HttpsError>(result).code, c.code);
  }
  EXPECT_TRUE(standIn.requests().empty());
}

TEST_F(HttpsClientTest, BodiesOverTheCapFailAndExactlyTheCapPasses) {
  constexpr int64_t cap = 64 * 1024;
  const std::string exact(cap, 'x');
  const std::string over(cap + 1, 'x');
  struct Case {
    std::string name;
    StandInReply reply;
    bool passes;
  };
  const std::vector<Case> cases{
      {"announced exact", StandInReply{200, {}, exact}, true},
      {"announced over", StandInReply{200, {}, over}, false},
      {"streamed exact", StandInReply{200, {}, {}, {exact.substr(0, 1000), exact.substr(1000)}}, true},
      {"streamed over", StandInReply{200, {}, {}, {exact, "y"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = "/" + std::to_string(&c - cases.data());
    standIn.answer("GET", path, c.reply);
    HttpsRequest r = httpsGet(standIn.url() + path);
    r.maxBodyBytes = cap;
    auto result = runHttps(client, r);
    if (c.passes) {
      ASSERT_TRUE(std::holds_alternative<HttpsResponse>(result)) << std::get<HttpsError>(result).message;
      EXPECT_EQ(std::get<HttpsResponse>(result).body, exact);
    } else {
      ASSERT_TRUE(std::holds_alternative<HttpsError>(result));
      EXPECT_EQ(std::get<HttpsError>(result).code, HttpsError::dataLengthExceedsMaximum);
    }
  }
}

TEST_F(HttpsClientTest, ARefusedConnectionCannotConnect) {
  // A port on which nobody listens: bind one, then close it.
  unsigned short port;
  {
    HttpsStandIn gone;
    port = gone.port();
  }
  auto result = runHttps(client, httpsGet("https://localhost:" + std::to_string(port) + "/"));
  ASSERT_TRUE(std::holds_alternative<HttpsError>(result));
  EXPECT_EQ(std::get<HttpsError>(result).code, HttpsError::cannotConnectToHost);
}

TEST_F(HttpsClientTest, ASilentServerEndsAtTheIdleTimeOutInVirtualTime) {
  standIn.answer("GET", "/hang", StandInReply{.silent = true});
  struct Case {
    std::string name;
    bool mute;  // never even the handshake
  };
  for (const auto& c : std::vector<Case>{{"never speaks", true}, {"reads and never answers", false}}) {
    SCOPED_TRACE(c.name);
    standIn.neverSpeak(c.mute);
    boost::asio::io_context io;
    VirtualTimeDriver driver(io);
    auto start = HostClock::now();
    // Named in the test's map: the system's resolver works on a thread of its
    // own, which virtual time does not wait for.
    HttpsClient mapped{HttpsClient::Options{false, standIn.authorityFile(), {{"localhost", "127.0.0.1"}}}};
    HttpsRequest r = httpsGet(standIn.url() + "/hang");
    r.timeout = 15s;
    std::optional<HttpsResult> result;
    boost::asio::co_spawn(
        io, mapped.send(r), [&](std::exception_ptr, HttpsResult value) { result = std::move(value); });
    driver.runUntilIdle();
    ASSERT_TRUE(result);
    ASSERT_TRUE(std::holds_alternative<HttpsError>(*result));
    EXPECT_EQ(std::get<HttpsError>(*result).code, HttpsError::timedOut);
    EXPECT_EQ(std::get<HttpsError>(*result).message, "The request timed out.");
    EXPECT_GE(HostClock::now() - start, 15s);
  }
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// An extra authority file that cannot be read or parsed is refused with a line naming it and why;
// the client goes on with the authorities it has.
TEST(HttpsClientAuthority, AnUnusableExtraAuthorityFileIsRefusedOutLoud) {
  const auto dir = std::filesystem::temp_directory_path() / ("vorn-https-ca-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto garbage = dir / "garbage.pem", broken = dir / "broken.pem";
  std::ofstream(garbage) << "not a certificate\n";
  std::ofstream(broken) << "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
  struct Row {
    std::filesystem::path file;
    std::string reason;
  };
  const std::vector<Row> rows{{dir / "missing.pem", "não pôde ser lido"},
                              {garbage, "não tem certificado PEM"},
                              {broken, "certificado ilegível ("}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file.string());
    std::vector<std::string> lines;
    HttpsClient::Options options{false, row.file, {}};
    options.onLog = [&](const std::string& l) { lines.push_back(l); };
    HttpsClient client(std::move(options));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("https: autoridade extra " + row.file.string() + " recusada: " + row.reason, 0), 0u)
        << lines[0];
  }
  // A good file says nothing and is trusted.
  HttpsStandIn standIn;
  std::vector<std::string> lines;
  HttpsClient::Options options{false, standIn.authorityFile(), {}};
  options.onLog = [&](const std::string& l) { lines.push_back(l); };
  HttpsClient client(std::move(options));
  EXPECT_TRUE(lines.empty());
  standIn.answer("GET", "/ok", StandInReply{200, {}, "ok"});
  EXPECT_TRUE(std::holds_alternative<HttpsResponse>(runHttps(client, httpsGet(standIn.url() + "/ok"))));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corvane
