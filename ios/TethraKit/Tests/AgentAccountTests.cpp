// The owner's account and the widget credential between the device and the
// Mac: the Mac's setup record, the cloud calls against a loopback HTTPS
// server that a test authority certified, the delivery's guards and retry in
// virtual time, and the widget credential's spacing and checks.
#include "MirrorClientTestKit.h"

#include "CorvaneCore/Async.h"
#include "LoopbackHttps.h"
#include "TethraKit/Cloud/VornCloud.h"

using namespace mirrorclienttest;
using namespace httpstest;

namespace agentaccounttest {

const std::string kAccountToken = "vorn_ACCOUNT-SECRET-0123456789";
const std::string kMacToken = "vorn_MAC-SECRET-abcdef";

std::string setupMessage(bool account, const char* mac = "Studio") {
  return json::serialize(json::object{{"type", "rodazi_setup"}, {"account", account}, {"rodazi", "ready"},
                                      {"cloud", "https://cloud.example"}, {"mac", mac}});
}

class AgentAccount : public MirrorClientTest {
 protected:
  void SetUp() override {
    MirrorClientTest::SetUp();
    secrets = std::make_shared<platform::MemorySecretStore>();
    KitSecrets::install(secrets);
    MirrorClient::setWidgetCredentialAsked(std::nullopt);
    MirrorClient::setWidgetReload([this] { ++reloads; });
    client->onSendForTests([this](const json::object& m) { sent.push_back(m); });
  }
  void TearDown() override {
    MirrorClient::setWidgetReload({});
    KitSecrets::install(nullptr);
  }
  // The cloud calls go to the loopback server, or to a closed port while `down`.
  void useCloud(LoopbackHttps& server) {
    account = AppAccount{kAccountToken, server.base()};
    KeychainAppAccountStore::write(*account);
    auto calls = std::make_shared<CloudCalls>();
    calls->transport = [this](HttpsRequest r) -> boost::asio::awaitable<HttpsResponse> {
      ++calls_;
      if (down) r.url = "https://127.0.0.1:1/v1/me/mac-token";
      co_return await(session.send(std::move(r)));
    };
    client->setCloudCalls(calls);
  }
  void trusted(MirrorClient& c) {
    MirrorClientProbe::trustRoute(c, true);
    MirrorClientProbe::adopt(c, std::make_shared<RecordingLink>());
    MirrorClientProbe::setConnected(c, true);
  }
  std::vector<json::object> accountMessages() const {
    std::vector<json::object> out;
    for (const auto& m : sent)
      if (m.if_contains("action") && m.at("action") == "account") out.push_back(m);
    return out;
  }
  std::string tagged(const std::string& line) const { return "[" + client->tag() + "] " + line; }
  bool logged(const std::string& line) {
    auto log = clientLog();
    return std::find(log.begin(), log.end(), tagged(line)) != log.end();
  }
  void noSecretsLogged() {
    for (const auto& l : clientLog()) {
      EXPECT_EQ(l.find("SECRET"), std::string::npos) << l;
    }
  }

  kittest::AuthorityPair certs = kittest::authorityAndServer();
  HttpsSession session{HttpsSession::Options{certs.authority.certificate}};
  std::shared_ptr<platform::MemorySecretStore> secrets;
  std::optional<AppAccount> account;
  std::vector<json::object> sent;
  bool down = false;
  int calls_ = 0;
  int reloads = 0;
};

}  // namespace agentaccounttest

using namespace agentaccounttest;

TEST(RodaziSetupReading, KeysAndDefaults) {
  auto read = [](const char* text) { return RodaziSetup::fromJson(json::parse(text).as_object()); };
  auto ready = read(R"({"type":"rodazi_setup","account":true,"rodazi":"ready","cloud":"https://c.example","mac":"M",
                        "macOrb":false,"accountId":"a1","modelProvider":"p","stage":"s","away":true})");
  ASSERT_TRUE(ready);
  EXPECT_FALSE(ready->needsSetup());
  EXPECT_EQ(ready->macOrb, std::optional<bool>(false));
  EXPECT_EQ(ready->modelProvider, std::optional<std::string>("p"));
  EXPECT_EQ(ready->mac, "M");
  auto installing = read(R"({"type":"rodazi_setup","account":"yes","rodazi":"installing","cloud":"https://c","mac":"M"})");
  ASSERT_TRUE(installing);
  EXPECT_TRUE(installing->needsSetup());
  EXPECT_FALSE(installing->account);
  EXPECT_FALSE(installing->macOrb);
  auto noCloud = read(R"({"type":"rodazi_setup","rodazi":"missing","cloud":"","mac":"M"})");
  ASSERT_TRUE(noCloud);
  EXPECT_EQ(noCloud->cloud, "");
  for (const char* bad : {R"({"type":"rodazi_setup","rodazi":"ready","cloud":"https://c"})",
                          R"({"type":"rodazi_setup","rodazi":"done","cloud":"https://c","mac":"M"})",
                          R"({"type":"rodazi_setup","rodazi":"ready","cloud":"not an address","mac":"M"})",
                          R"({"type":"other","rodazi":"ready","cloud":"https://c","mac":"M"})"})
    EXPECT_FALSE(read(bad)) << bad;
}

TEST_F(AgentAccount, SignInAndMacTokenCallsReadTheCloudsAnswers) {
  LoopbackHttps server(certs.server,
                       {{201, R"({"token":"vorn_new","account":{"email":"o@example.com"}})"},
                        {200, R"({"token":"vorn_old"})"},
                        {403, R"({"error":{"message":"Apple said no"}})"},
                        {500, ""},
                        {200, R"({"token":"other_prefix"})"},
                        {200, R"({"token":"vorn_issued"})"},
                        {401, ""},
                        {200, R"({"token":"nope"})"}});
  auto transport = [this](HttpsRequest r) { return session.send(std::move(r)); };
  VornCloudSignIn signIn(transport);
  using R = VornCloudSignIn::Result;
  using F = CloudFailure;
  auto run = [&](std::optional<std::string> code) {
    return await(signIn.exchange("ID-TOKEN", std::move(code), server.base(), "Phone"));
  };
  EXPECT_EQ(std::get<R>(run("CODE")), (R{"vorn_new", "o@example.com", true}));
  EXPECT_EQ(std::get<R>(run(std::nullopt)), (R{"vorn_old", std::nullopt, false}));
  EXPECT_EQ(std::get<F>(run(std::nullopt)), F::refused("Apple said no"));
  EXPECT_EQ(std::get<F>(run(std::nullopt)), F::refused("Wendrel refused the sign-in (500)"));
  EXPECT_EQ(std::get<F>(run(std::nullopt)), F::malformed());
  // A transport that comes back without an HTTP answer and without a reason.
  VornCloudSignIn silent([](HttpsRequest) -> boost::asio::awaitable<HttpsResponse> { co_return HttpsResponse{}; });
  EXPECT_EQ(std::get<F>(await(silent.exchange("ID-TOKEN", std::nullopt, server.base(), "Phone"))),
            F::unreachable("no HTTP response"));

  AppAccount acct{kAccountToken, server.base()};
  EXPECT_EQ(std::get<std::string>(await(VornMacToken::issue(acct, "Studio", transport))), "vorn_issued");
  EXPECT_EQ(std::get<F>(await(VornMacToken::issue(acct, "Studio", transport))),
            F::refused("Wendrel refused a token for Studio (401)"));
  EXPECT_EQ(std::get<F>(await(VornMacToken::issue(acct, "Studio", transport))), F::malformed());
  auto refused = await(VornMacToken::issue(AppAccount{kAccountToken, "https://127.0.0.1:1"}, "Studio", transport));
  EXPECT_EQ(std::get<F>(refused).kind, F::Kind::unreachable);

  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen[0].target, "/v1/auth/apple");
  EXPECT_EQ(json::parse(seen[0].body),
            (json::object{{"identityToken", "ID-TOKEN"}, {"label", "Phone"}, {"authorizationCode", "CODE"}}));
  EXPECT_EQ(json::parse(seen[1].body), (json::object{{"identityToken", "ID-TOKEN"}, {"label", "Phone"}}));
  EXPECT_EQ(seen[5].method, "POST");
  EXPECT_EQ(seen[5].target, "/v1/me/mac-token");
  EXPECT_EQ(seen[5].headers.at("Authorization"), "Bearer " + kAccountToken);
  EXPECT_EQ(json::parse(seen[5].body), (json::object{{"label", "Studio"}}));
}

TEST_F(AgentAccount, OneDeliveryPerRoundOfATokenIssuedForThatMac) {
  LoopbackHttps server(certs.server, {{200, R"({"token":")" + kMacToken + R"("})"},
                                      {200, R"({"token":"vorn_second"})"}});
  useCloud(server);
  trusted(*client);
  deliver(setupMessage(true));  // the Mac has an account: nothing to do
  deliver(setupMessage(false));
  deliver(setupMessage(false));  // the same round: no second try
  EXPECT_EQ(calls_, 1);
  ASSERT_EQ(accountMessages().size(), 1u);
  EXPECT_EQ(accountMessages()[0], MirrorClient::accountMessage(kMacToken, "Studio"));
  EXPECT_TRUE(logged("conta · Studio sem conta Wendrel · pedindo um token para ele"));
  EXPECT_TRUE(logged("conta · token entregue a Studio"));
  // The device's own token never goes to the Mac.
  for (const auto& m : sent) EXPECT_EQ(json::serialize(m).find(kAccountToken), std::string::npos);

  MirrorClientProbe::setConnectGeneration(*client, 1);  // a new round tries again
  deliver(setupMessage(false));
  EXPECT_EQ(accountMessages().size(), 2u);
  noSecretsLogged();
}

TEST_F(AgentAccount, AnUnreachableCloudIsTriedAgainAfterTwentySecondsARefusalNotUntilTheNextRound) {
  LoopbackHttps server(certs.server, {{200, R"({"token":"vorn_later"})"}, {403, ""}});
  useCloud(server);
  trusted(*client);
  corvane::VirtualTimeDriver driver(main);
  down = true;
  client->handleControl(setupMessage(false));
  driver.poll();
  EXPECT_EQ(calls_, 1);
  EXPECT_TRUE(accountMessages().empty());
  down = false;
  driver.runFor(std::chrono::seconds(19));
  EXPECT_EQ(calls_, 1);
  // The 20 s count the device's sleep: the last second passes asleep.
  driver.sleepMachine(std::chrono::seconds(1));
  driver.runFor(std::chrono::milliseconds(1));
  EXPECT_EQ(calls_, 2);
  ASSERT_EQ(accountMessages().size(), 1u);
  EXPECT_EQ(accountMessages()[0].at("token"), "vorn_later");
  auto log = clientLog();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
    return l.starts_with(tagged("conta · Wendrel fora do ar · tento de novo em 20 s · "));
  }));

  MirrorClientProbe::setConnectGeneration(*client, 1);
  client->handleControl(setupMessage(false));
  driver.runFor(std::chrono::seconds(60));
  EXPECT_EQ(calls_, 3);  // refused: no retry in this round
  EXPECT_TRUE(logged("conta · token para Studio não emitido · Wendrel refused a token for Studio (403)"));
}

TEST_F(AgentAccount, ATokenIssuedAfterTheRoundChangedIsDropped) {
  LoopbackHttps server(certs.server, {{200, R"({"token":"vorn_late"})"}});
  useCloud(server);
  trusted(*client);
  auto calls = std::make_shared<CloudCalls>();
  auto inner = [this](HttpsRequest r) -> boost::asio::awaitable<HttpsResponse> {
    auto response = await(session.send(std::move(r)));
    MirrorClientProbe::setConnectGeneration(*client, 7);  // the round ends while the cloud answers
    co_return response;
  };
  calls->transport = inner;
  client->setCloudCalls(calls);
  deliver(setupMessage(false));
  EXPECT_TRUE(accountMessages().empty());
  EXPECT_FALSE(logged("conta · token entregue a Studio"));
}

TEST_F(AgentAccount, TheAccountGoesOnlyOverAProvenRouteToAPairedMacInTheMainRole) {
  LoopbackHttps unused(certs.server, {});
  useCloud(unused);
  struct Row {
    ConnectionRole role;
    bool addedByLink;
    bool trusted;
    std::optional<std::string> error;
  } rows[] = {
      {ConnectionRole::local, false, true, std::nullopt},
      {ConnectionRole::pane, false, true, std::nullopt},
      {ConnectionRole::main, true, true, "This Mac needs your Wendrel account. Sign it in from App Settings › My Account."},
      {ConnectionRole::main, false, false, "This Mac needs your Wendrel account. Pair it again with the dot code to sign it in."},
  };
  for (const auto& row : rows) {
    client = MirrorClient::make(main, row.role);
    logStart = logSize();
    auto calls = std::make_shared<CloudCalls>();
    calls->transport = [this](HttpsRequest) -> boost::asio::awaitable<HttpsResponse> {
      ++calls_;
      co_return HttpsResponse{200, R"({"token":"vorn_x"})", {}};
    };
    client->setCloudCalls(calls);
    client->addedByLink(row.addedByLink);
    MirrorClientProbe::trustRoute(*client, row.trusted);
    deliver(setupMessage(false));
    EXPECT_EQ(client->lastError(), row.error) << int(row.role);
    EXPECT_TRUE(client->rodaziSetup());
    if (row.addedByLink)
      EXPECT_TRUE(logged("conta · Studio sem conta, adicionado por link · só pelo Sign in with Apple do dono"));
  }
  EXPECT_EQ(calls_, 0);
  EXPECT_TRUE(logged("conta · Studio sem conta, mas a conexão não provou ser este Mac · nada entregue"));
  // Without an account on the device nothing is tried.
  secrets->remove(KeychainAppAccountStore::service, KeychainAppAccountStore::account);
  client = MirrorClient::make(main, ConnectionRole::main);
  deliver(setupMessage(false));
  EXPECT_FALSE(client->lastError());
}

TEST_F(AgentAccount, TheWidgetCredentialIsAskedForAtMostEveryThirtySeconds) {
  corvane::VirtualTimeDriver driver(main);
  auto count = [&] {
    return std::count_if(sent.begin(), sent.end(), [](const json::object& m) { return m.at("type") == "widget_credential"; });
  };
  client->requestWidgetCredentialIfNeeded();  // not connected
  EXPECT_EQ(count(), 0);
  MirrorClientProbe::adopt(*client, std::make_shared<RecordingLink>());
  MirrorClientProbe::setConnected(*client, true);
  WidgetVault::setCredential(WidgetCredential{"vorn_w", "https://cloud.example"});
  client->requestWidgetCredentialIfNeeded();
  EXPECT_EQ(count(), 0);  // held and not due
  WidgetVault::setNeedsRenewal(true);
  client->requestWidgetCredentialIfNeeded();
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(sent.back().at("id").as_string().size(), 36u);
  driver.runFor(std::chrono::seconds(10));
  client->requestWidgetCredentialIfNeeded();
  EXPECT_EQ(count(), 1);
  driver.runFor(std::chrono::seconds(21));
  client->requestWidgetCredentialIfNeeded();
  EXPECT_EQ(count(), 2);

  // Refused answers leave the vault as it was: no prefix, or a cloud widgets would reach in the clear.
  for (const char* bad : {R"({"type":"widget_credential","token":"wtok_SECRET","cloud":"https://c.example"})",
                          R"({"type":"widget_credential","token":"vorn_SECRET","cloud":"http://cloud.example"})",
                          R"({"type":"widget_credential","token":"vorn_SECRET"})",
                          R"({"type":"widget_credential","error":"no account"})"}) {
    client->handleControl(bad);
    driver.poll();
    EXPECT_EQ(WidgetVault::credential(), (WidgetCredential{"vorn_w", "https://cloud.example"})) << bad;
    EXPECT_TRUE(WidgetVault::needsRenewal());
  }
  EXPECT_TRUE(logged("widget · o Mac não deu a credencial · no account"));
  EXPECT_TRUE(logged("widget · o Mac não deu a credencial · resposta sem token"));
  EXPECT_EQ(reloads, 0);

  client->handleControl(R"({"type":"widget_credential","token":"vorn_SECRET-NEW","cloud":"https://cloud.example"})");
  driver.poll();
  EXPECT_EQ(WidgetVault::credential(), (WidgetCredential{"vorn_SECRET-NEW", "https://cloud.example"}));
  EXPECT_FALSE(WidgetVault::needsRenewal());
  EXPECT_FALSE(MirrorClient::widgetCredentialAsked());
  EXPECT_TRUE(logged("widget · credencial guardada · ok"));
  EXPECT_EQ(reloads, 1);
  // Due again: asked at once, without the thirty-second wait.
  WidgetVault::setNeedsRenewal(true);
  client->requestWidgetCredentialIfNeeded();
  EXPECT_EQ(count(), 3);
  // A loopback http cloud is taken (tests); the keychain failing is told.
  WidgetVault::setCredential(std::nullopt);
  secrets->failNext(platform::MemorySecretStore::Op::write, platform::SecretStore::ioError);
  client->handleControl(R"({"type":"widget_credential","token":"vorn_SECRET-2","cloud":"http://127.0.0.1:9"})");
  driver.poll();
  EXPECT_TRUE(logged("widget · credencial guardada · falhou no chaveiro"));
  // A renewal the keychain fails to keep is told as well: the credential it was
  // to replace is not read back as though the new one were stored.
  const auto failures = [&] {
    auto log = clientLog();
    return std::count(log.begin(), log.end(), tagged("widget · credencial guardada · falhou no chaveiro"));
  };
  const auto failedBefore = failures();
  WidgetVault::setCredential(WidgetCredential{"vorn_w", "https://cloud.example"});
  WidgetVault::setNeedsRenewal(true);
  secrets->failNext(platform::MemorySecretStore::Op::write, platform::SecretStore::ioError);
  client->handleControl(R"({"type":"widget_credential","token":"vorn_SECRET-3","cloud":"https://cloud.example"})");
  driver.poll();
  EXPECT_EQ(failures(), failedBefore + 1);
  EXPECT_FALSE(WidgetVault::credential());
  noSecretsLogged();
}
