// The account's cloud calls against a loopback HTTPS server whose certificate
// a test authority issued: the owner's name, a Mac's token and the account's
// deletion, every answer the service may give, a base with a path of its own,
// and an address that is not https, to which nothing is sent.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "KitTestCerts.h"
#include "LoopbackHttps.h"
#include "TethraKit/Cloud/AppAccount.h"
#include "TethraKit/Cloud/HttpsSession.h"
#include "TethraKit/Cloud/VornCloud.h"

namespace accountcallstest {

using namespace tethra;
namespace json = boost::json;
using httpstest::await;
using httpstest::LoopbackHttps;
using httpstest::Reply;

const std::string kToken = "vorn_ACCOUNT-TOKEN";

struct AccountCalls : ::testing::Test {
  kittest::AuthorityPair certs = kittest::authorityAndServer();
  HttpsSession session{HttpsSession::Options{certs.authority.certificate}};
  CloudTransport transport = [this](HttpsRequest r) { return session.send(std::move(r)); };
};

}  // namespace accountcallstest

using namespace accountcallstest;

TEST_F(AccountCalls, TheNameIsSentCleanedUnderTheBasesOwnPathAndEveryAnswerIsRead) {
  LoopbackHttps server(certs.server, {{200, "not even json"},
                                      {204, ""},
                                      {400, R"({"error":{"message":"Name too long"}})"},
                                      {500, ""},
                                      {403, R"({"error":"just text"})"}});
  const AppAccount account{kToken, server.base() + "/tenant/"};
  VornCloudName name(transport);
  using F = CloudFailure;
  EXPECT_EQ(await(name.save("  Ana\tMaria \n", "de\u00a0Souza", account)), std::nullopt);
  EXPECT_EQ(await(name.save("Ana", "Souza", account)), std::nullopt);
  EXPECT_EQ(await(name.save("Ana", "Souza", account)), F::refused("Name too long"));
  EXPECT_EQ(await(name.save("Ana", "Souza", account)), F::refused("Wendrel did not keep the name (500)"));
  EXPECT_EQ(await(name.save("Ana", "Souza", account)), F::refused("Wendrel did not keep the name (403)"));
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/tenant/v1/me/name");
  EXPECT_EQ(seen[0].headers.at("Authorization"), "Bearer " + kToken);
  EXPECT_EQ(seen[0].headers.at("Content-Type"), "application/json");
  EXPECT_EQ(json::parse(seen[0].body), (json::object{{"givenName", "Ana Maria"}, {"familyName", "de Souza"}}));
  const auto request = VornCloudName::request("A", "B", account);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->timeout, std::chrono::seconds(20));
}

TEST_F(AccountCalls, AMacTokenNeedsTheServicesPrefixAndAFailedStatusNamesTheMac) {
  LoopbackHttps server(certs.server, {{200, R"({"token":"vorn_mac"})"},
                                      {200, R"({"token":"other_mac"})"},
                                      {200, R"({"token":"VORN_mac"})"},
                                      {200, R"({"token":7})"},
                                      {409, R"({"error":{"message":"ignored"}})"}});
  const AppAccount account{kToken, server.base() + "/base"};
  using F = CloudFailure;
  auto issue = [&] { return await(VornMacToken::issue(account, "Studio", transport)); };
  EXPECT_EQ(std::get<std::string>(issue()), "vorn_mac");
  EXPECT_EQ(std::get<F>(issue()), F::malformed());
  EXPECT_EQ(std::get<F>(issue()), F::malformed());
  EXPECT_EQ(std::get<F>(issue()), F::malformed());
  EXPECT_EQ(std::get<F>(issue()), F::refused("Wendrel refused a token for Studio (409)"));
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].target, "/base/v1/me/mac-token");
  EXPECT_EQ(json::parse(seen[0].body), (json::object{{"label", "Studio"}}));
  const auto request = VornMacToken::request(account, "Studio");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "POST");
  EXPECT_EQ(request->timeout, std::chrono::seconds(20));
}

TEST_F(AccountCalls, TheDeletionSendsItsBodyOnlyWithBothTextsAndReadsEveryAnswer) {
  using F = AccountDeletionFailure;
  struct Row {
    Reply reply;
    std::optional<F> failure;
  };
  const std::vector<Row> rows = {
      {{200, R"({"deleted":true})"}, std::nullopt},
      {{200, R"({"deleted":false})"}, F::malformed()},
      {{200, "{}"}, F::malformed()},
      {{200, R"({"deleted":"yes"})"}, F::malformed()},
      {{409, R"({"error":{"type":"apple_reauthorization_required"}})"}, F::reauthorizationRequired()},
      {{409, R"({"error":{"type":"other","message":"Busy"}})"}, F::refused("Busy")},
      {{409, R"({"error":{}})"}, F::refused("Wendrel refused to delete the account (409)")},
      {{403, R"({"error":{"type":"apple_reauthorization_required","message":"Forbidden"}})"}, F::refused("Forbidden")},
      {{500, "<html>"}, F::refused("Wendrel refused to delete the account (500)")},
  };
  std::vector<Reply> script;
  for (const auto& row : rows) script.push_back(row.reply);
  script.push_back({200, R"({"deleted":true})"});
  script.push_back({200, R"({"deleted":true})"});
  LoopbackHttps server(certs.server, script);
  const AppAccount account{kToken, server.base()};
  VornCloudAccountDeletion deletion(transport);
  for (const auto& row : rows)
    EXPECT_EQ(await(deletion.deleteAccount(account, std::nullopt, std::nullopt)), row.failure) << row.reply.body;
  EXPECT_EQ(await(deletion.deleteAccount(account, "CODE", "ID")), std::nullopt);
  EXPECT_EQ(await(deletion.deleteAccount(account, "CODE", std::nullopt)), std::nullopt);
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), rows.size() + 2);
  EXPECT_EQ(seen[0].method, "DELETE");
  EXPECT_EQ(seen[0].target, "/v1/me");
  EXPECT_EQ(seen[0].headers.at("Authorization"), "Bearer " + kToken);
  const auto& both = seen[rows.size()];
  EXPECT_EQ(both.headers.at("Content-Type"), "application/json");
  EXPECT_EQ(json::parse(both.body), (json::object{{"authorizationCode", "CODE"}, {"identityToken", "ID"}}));
  const auto& one = seen[rows.size() + 1];
  EXPECT_TRUE(one.body.empty());
  EXPECT_FALSE(one.headers.contains("Content-Type"));
  const auto request = VornCloudAccountDeletion::request(account, std::nullopt, std::nullopt);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->timeout, std::chrono::seconds(30));
}

TEST_F(AccountCalls, AnAddressThatIsNotHttpsHearsNothingAndTheCallIsUnreachable) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor plain(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  plain.non_blocking(true);
  const AppAccount account{kToken, "http://127.0.0.1:" + std::to_string(plain.local_endpoint().port())};
  auto name = await(VornCloudName(transport).save("Ana", "Souza", account));
  ASSERT_TRUE(name);
  EXPECT_EQ(name->kind, CloudFailure::Kind::unreachable);
  auto token = await(VornMacToken::issue(account, "Studio", transport));
  EXPECT_EQ(std::get<CloudFailure>(token).kind, CloudFailure::Kind::unreachable);
  auto deleted = await(VornCloudAccountDeletion(transport).deleteAccount(account, "CODE", "ID"));
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->kind, AccountDeletionFailure::Kind::unreachable);
  // Nobody connected: the bearer token never left.
  boost::system::error_code ec;
  boost::asio::ip::tcp::socket socket(io);
  plain.accept(socket, ec);
  EXPECT_EQ(ec, boost::asio::error::would_block);
  // And no request at all for a cloud address that is no URL.
  EXPECT_FALSE(VornCloudName::request("A", "B", AppAccount{kToken, "no address"}));
}

TEST(AccountStore, TheStoredAccountReadsOnlyWhenWhole) {
  auto secrets = std::make_shared<platform::MemorySecretStore>();
  KitSecrets::install(secrets);
  const auto put = [&](std::string_view bytes) {
    secrets->write(KeychainAppAccountStore::service, KeychainAppAccountStore::account, bytes);
  };
  EXPECT_FALSE(KeychainAppAccountStore::read());
  put(R"({"token":"vorn_a","cloud":"https://cloud.example/x/"})");
  EXPECT_EQ(KeychainAppAccountStore::read(), (AppAccount{"vorn_a", "https://cloud.example/x/"}));
  EXPECT_EQ(AppAccount::stored(), (AppAccount{"vorn_a", "https://cloud.example/x/"}));
  for (std::string_view bad : {"not json", R"({"token":"vorn_a"})", R"({"token":"vorn_a","cloud":"no address"})",
                               R"({"token":1,"cloud":"https://cloud.example"})"}) {
    put(bad);
    EXPECT_FALSE(KeychainAppAccountStore::read()) << bad;
    EXPECT_FALSE(AppAccount::stored()) << bad;
  }
  EXPECT_TRUE(KeychainAppAccountStore::remove());
  EXPECT_TRUE(KeychainAppAccountStore::remove());  // already gone is gone
  KitSecrets::install(nullptr);
}
