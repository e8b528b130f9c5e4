// The command-line device's account calls against the cloud service's HTTPS
// stand-in, and the links it opens: pairing links, quick links that launch an
// app only when the owner says yes, and island links that name their Mac.
#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/json.hpp>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "../../mac-daemon/Tests/Support/HttpsStandIn.h"
#include "ProgramRun.h"
#include "ScriptedWebSocketHost.h"
#include "TethraKit/Cloud/AppAccount.h"
#include "platform/SecretStore.h"

namespace device_account_e2e {

namespace fs = std::filesystem;
namespace json = boost::json;
using corvane::e2e::ProgramRun;
using corvane::e2e::ScriptedWebSocketHost;
using corvane::test::HttpsStandIn;
using corvane::test::StandInReply;

class DeviceAccountE2E : public ::testing::Test {
 protected:
  fs::path home = fs::temp_directory_path() / ("vt-account-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  HttpsStandIn cloud;

  void SetUp() override {
    fs::remove_all(home);
    fs::create_directories(home);
  }
  void TearDown() override { fs::remove_all(home); }

  // The device is signed in: its account is in its own keychain folder.
  void signIn(const std::string& cloudBase) {
    tethra::KitSecrets::install(
        platform::openFileSecretStore(home / "Library" / "Application Support" / "Vorn" / "Keychain"));
    ASSERT_TRUE(tethra::KeychainAppAccountStore::write({"vorn_DEVICE-ACCOUNT-SECRET", cloudBase}));
    tethra::KitSecrets::install(nullptr);
  }
  ProgramRun tethra(std::vector<std::string> args, const std::string& name) {
    return ProgramRun(VORN_TETHRA_PROGRAM, home, std::move(args), name,
                      {"SSL_CERT_FILE=" + cloud.authorityFile().string()});
  }
};

TEST_F(DeviceAccountE2E, TheAccountsNameAndDeletionReachTheCloudUnderItsOwnPath) {
  auto none = tethra({"account"}, "none");
  EXPECT_EQ(none.exitCode(), 0);
  EXPECT_EQ(none.output(), "account: none on this device\n");
  const auto base = cloud.url() + "/tenant/";
  signIn(base);
  auto shown = tethra({"account"}, "shown");
  EXPECT_EQ(shown.exitCode(), 0);
  EXPECT_EQ(shown.output(), "account: signed in\ncloud: " + base + "\n");

  cloud.answer("POST", "/tenant/v1/me/name", {200});
  auto named = tethra({"account", "name", "  Ana\tMaria ", "de  Souza"}, "named");
  EXPECT_EQ(named.exitCode(), 0) << named.errors();
  EXPECT_EQ(named.output(), "name saved: Ana Maria de Souza\n");
  cloud.answer("POST", "/tenant/v1/me/name", {422, {}, R"({"error":{"message":"That name is not allowed"}})"});
  auto refused = tethra({"account", "name", "Ana", "Souza"}, "refused");
  EXPECT_EQ(refused.exitCode(), 1);
  EXPECT_NE(refused.errors().find("That name is not allowed"), std::string::npos) << refused.errors();
  auto blank = tethra({"account", "name", " ", "Souza"}, "blank");
  EXPECT_EQ(blank.exitCode(), 1);

  // Without --yes nothing is sent; the service may want a fresh Sign in with Apple first.
  auto asked = tethra({"account", "delete"}, "asked");
  EXPECT_EQ(asked.exitCode(), 1);
  cloud.answer("DELETE", "/tenant/v1/me", {409, {}, R"({"error":{"type":"apple_reauthorization_required"}})"});
  auto reauth = tethra({"account", "delete", "--yes"}, "reauth");
  EXPECT_EQ(reauth.exitCode(), 1);
  EXPECT_NE(reauth.errors().find("fresh Sign in with Apple"), std::string::npos) << reauth.errors();
  cloud.answer("DELETE", "/tenant/v1/me", {200, {}, R"({"deleted":true})"});
  auto deleted = tethra({"account", "delete", "--yes"}, "deleted");
  EXPECT_EQ(deleted.exitCode(), 0) << deleted.errors();
  EXPECT_EQ(deleted.output(), "account deleted\n");
  auto after = tethra({"account"}, "after");
  EXPECT_EQ(after.exitCode(), 0);
  EXPECT_EQ(after.output(), "account: none on this device\n");

  const auto requests = cloud.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer vorn_DEVICE-ACCOUNT-SECRET");
  EXPECT_EQ(json::parse(requests[0].body), (json::object{{"givenName", "Ana Maria"}, {"familyName", "de Souza"}}));
  EXPECT_EQ(requests[2].method, "DELETE");
  EXPECT_TRUE(requests[2].body.empty());
  EXPECT_FALSE(requests[2].header("Content-Type"));
  // The token stays out of what the device prints and logs.
  for (const auto* run : {&shown, &named, &refused, &deleted}) {
    EXPECT_EQ(run->output().find("SECRET"), std::string::npos);
    EXPECT_EQ(run->errors().find("SECRET"), std::string::npos);
  }
  EXPECT_EQ(corvane::e2e::fileText(home / "Library" / "Logs" / "VornViewer.log").find("SECRET"), std::string::npos);
}

TEST_F(DeviceAccountE2E, AnAccountWhoseCloudIsNotHttpsSendsNothing) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor plain(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  plain.non_blocking(true);
  signIn("http://127.0.0.1:" + std::to_string(plain.local_endpoint().port()));
  auto named = tethra({"account", "name", "Ana", "Souza"}, "named");
  EXPECT_EQ(named.exitCode(), 1);
  EXPECT_NE(named.errors().find("not an https URL"), std::string::npos) << named.errors();
  boost::system::error_code ec;
  boost::asio::ip::tcp::socket socket(io);
  plain.accept(socket, ec);
  EXPECT_EQ(ec, boost::asio::error::would_block);
}

TEST_F(DeviceAccountE2E, LinksPairOpenOnlyWithConsentAndNameTheirMac) {
  std::mutex m;
  std::vector<std::string> launched;
  ScriptedWebSocketHost mac([&](const json::object& message) -> std::vector<json::object> {
    const auto type = ScriptedWebSocketHost::text(message, "type");
    if (type == "hello") return {{{"type", "auth_ok"}, {"name", "Studio"}, {"version", "1.4.1 (141)"}}};
    if (type == "launch_app") {
      std::lock_guard lock(m);
      launched.push_back(ScriptedWebSocketHost::text(message, "bundleId"));
    }
    return {};
  });
  // Links nobody should follow are refused with the reason.
  auto noBundle = tethra({"link", "wendrel://app?mac=M"}, "no-bundle");
  EXPECT_EQ(noBundle.exitCode(), 1);
  EXPECT_EQ(noBundle.output(), "");
  EXPECT_NE(noBundle.errors().find("names no app to open"), std::string::npos) << noBundle.errors();
  auto foreign = tethra({"link", "https://example.com/app?bundle=x"}, "foreign");
  EXPECT_EQ(foreign.exitCode(), 1);
  EXPECT_NE(foreign.errors().find("not a Wendrel link"), std::string::npos) << foreign.errors();

  // A pairing link goes to pair.
  const std::string pairLink = "tethra://pair?host=127.0.0.1&port=" + std::to_string(mac.port()) + "&token=t0ken";
  auto paired = tethra({"link", pairLink, "--yes"}, "pair");
  ASSERT_EQ(paired.exitCode(), 0) << paired.errors();
  auto macs = tethra({"macs"}, "macs");
  ASSERT_EQ(macs.exitCode(), 0);
  // The Mac's name as the list shows it: pairing by link names it by its address until it says more.
  const auto out = macs.output();
  const auto dot = out.find(" · ");
  ASSERT_NE(dot, std::string::npos) << out;
  const auto name = out.substr(out.find(". ") + 2, dot - out.find(". ") - 2);

  auto island = tethra({"link", "wendrel://rodazi"}, "island");
  EXPECT_EQ(island.exitCode(), 0) << island.errors();
  EXPECT_EQ(island.output(), "This link opens the assistant's chat with " + name + ".\n");
  auto unknown = tethra({"link", "wendrel://rodazi?mac=Elsewhere"}, "unknown");
  EXPECT_EQ(unknown.exitCode(), 1);

  // A quick link says what it would open, and opens it only with --yes.
  auto asked = tethra({"link", "wendrel://app?bundle=com.example.notes"}, "asked");
  EXPECT_EQ(asked.exitCode(), 1);
  EXPECT_EQ(asked.output(), "This link opens com.example.notes on " + name + ".\n");
  {
    std::lock_guard lock(m);
    EXPECT_TRUE(launched.empty());
  }
  auto opened = tethra({"link", "WENDREL://app?mac=" + name + "&bundle=com.example.notes", "--yes"}, "opened");
  EXPECT_EQ(opened.exitCode(), 0) << opened.errors();
  std::lock_guard lock(m);
  EXPECT_EQ(launched, (std::vector<std::string>{"com.example.notes"}));
}

}  // namespace device_account_e2e
