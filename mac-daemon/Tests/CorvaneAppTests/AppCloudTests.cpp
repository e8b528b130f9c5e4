// The application's side of the owner's account and iCloud, with a real
// engine and the cloud service's HTTPS stand-in: the relays wired to the
// runner in every run, the new-device notice, an account token a device hands
// over, forgotten relay keys, replacing the host token, and this Mac's
// pairing entry in the key-value store with its ghosts.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "CloudStandIn.h"
#include "QuietShell.h"
#include "CorvaneApp/AppDelegate.h"
#include "CorvaneApp/Cloud/ICloudPublisher.h"
#include "CorvaneApp/Cloud/RodaziAccessWatch.h"
#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/EngineRunner.h"
#include "CorvaneApp/HostSwitches.h"
#include "CorvaneApp/IrohSwitch.h"
#include "CorvaneApp/Rodazi/RodaziModel.h"
#include "CorvaneApp/Shell/ShellView.h"
#include "CorvaneCore/Net/OutsideServices.h"
#include "CorvaneEngine/Cloud/VornCloudCredential.h"
#include "CorvaneEngine/Sessions/HelloDesk.h"
#include "CorvaneEngine/Sessions/SetupState.h"
#include "platform/KeyValueStore.h"
#include "platform/SecretStore.h"
#include "ProgramRun.h"

using namespace corvane;
using namespace std::chrono_literals;
using test::StandInReply;

namespace app_cloud_tests {

namespace fs = std::filesystem;
using cloud_stand_in::accountToken;
using cloud_stand_in::CloudStandInTest;


using apptest::QuietShell;

struct AppCloudTest : CloudStandInTest {
  OutsideServices previousServices = OutsideServices::current();
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  std::shared_ptr<platform::KeyValueStore> iCloud = platform::makeMemoryKeyValueStore();
  // Another Mac and the owner's devices on the same account.
  std::shared_ptr<platform::KeyValueStore> elsewhere = platform::makeMemoryKeyValueStoreSharing(iCloud);
  std::optional<fs::path> iCloudFolder;
  std::optional<AppConfig::Error> saveFailure;
  bool relaunchStarts = true;
  std::vector<std::string> relaunchedWithEntryToken;
  std::shared_ptr<AppDelegate> delegate;

  void SetUp() override {
    CloudStandInTest::SetUp();
    auto services = previousServices;
    services.cloud = cloud.url();
    OutsideServices::install(services);
    defaults->set(AppDelegate::welcomeSeenKey, true);
    write(home / "fw/sys/class/dmi/id/product_uuid", "4C4C4544-0042-3510-8052-B4C04F4E3332\n");
    write(home / "fw/sys/class/dmi/id/product_name", "MacBook Pro\n");
  }
  void TearDown() override {
    if (delegate) delegate->willTerminate(nullptr);
    driver->runFor(1s);
    delegate.reset();
    OutsideServices::install(previousServices);
    CloudStandInTest::TearDown();
  }

  void writeConfig(const std::string& token = "host-token-0123456789abcdefgh") {
    write(folder() / "config.json", "{\"token\":\"" + token + "\",\"host\":\"127.0.0.1\",\"port\":" +
                                        std::to_string(corvane::e2e::freeLoopbackPort()) +
                                        ",\"fps\":120,\"width\":1000,\"quality\":0.6,\"tls\":false,\"macId\":\"MAC-NEW\"}");
  }
  std::shared_ptr<platform::SecretStore> keychain() { return platform::openFileSecretStore(folder() / "Keychain"); }
  void signIn() { ASSERT_FALSE(VornCloudCredential::store(*keychain(), accountToken)); }

  void launch(bool normalRun = true, LaunchOptions::Environment env = {}) {
    AppDelegate::Setup setup{
        .ctx = ctx,
        .main = ctx.get_executor(),
        .env = std::move(env),
        .platform = {},
        .defaults = defaults,
        .folder = folder(),
        .log = log(),
        .terminate = nullptr,
        .makeAdvertiser = nullptr,
        .sleepAssertions = nullptr,
        .advertisedHosts = [](const AppConfig& c) { return std::vector<std::string>{c.host}; },
    };
    setup.firmwareRoot = home / "fw";
    if (normalRun) setup.shell = std::make_shared<QuietShell>();
    setup.updateHttps = std::make_shared<test::ScriptedHttpsSession>();
    setup.cloudHttps = session;
    setup.iCloud = iCloud;
    setup.iCloudFolder = iCloudFolder;
    setup.saveConfig = [this](const AppConfig& c) { return saveFailure ? saveFailure : c.save(); };
    setup.relaunchHost = [this] {
      relaunchedWithEntryToken.push_back(entryField("MAC-NEW", "token"));
      return relaunchStarts;
    };
    delegate = AppDelegate::make(std::move(setup));
    delegate->didFinishLaunching();
    driver->poll();
    ASSERT_TRUE(delegate->runner() && delegate->runner()->engine());
  }
  EngineCallbacks& engineCallbacks() { return delegate->runner()->engine()->callbacks(); }

  std::string entryField(const std::string& macId, const std::string& key) const {
    auto data = iCloud->data(std::string(ICloudSameMac::keyPrefix) + macId);
    if (!data) return "";
    auto o = boost::json::parse(std::string(data->begin(), data->end())).as_object();
    auto* v = o.if_contains(key);
    return v && v->is_string() ? std::string(v->as_string()) : (v ? boost::json::serialize(*v) : "");
  }
  void putEntry(const std::string& macId, std::optional<std::string> machine, std::string name, std::string model,
                std::vector<std::string> hosts = {"10.0.0.5"}) {
    ICloudPublication::Entry e{macId, std::move(name), std::move(hosts), 4820, "old-token", std::nullopt,
                               std::move(model), std::move(machine)};
    elsewhere->set(std::string(ICloudSameMac::keyPrefix) + macId,
                   StoredValue::bytes(ICloudPublication::encoded(e, HostClock::wallNow() - 24h)));
  }
  std::string thisMachine() const { return *ICloudSameMac::machine("4C4C4544-0042-3510-8052-B4C04F4E3332"); }
  std::string configToken() const {
    return boost::json::parse(contents(folder() / "config.json")).as_object().at("token").as_string().c_str();
  }
};

TEST_F(AppCloudTest, RelaysAreWiredInAHeadlessRunAndANewDeviceFromAwayMakesOneSecurityPush) {
  signIn();
  writeConfig();
  launch(false);
  // The account watch and the iCloud entry belong to a normal run.
  EXPECT_FALSE(delegate->accessWatch());
  driver->runFor(21s);
  EXPECT_TRUE(iCloud->dictionary().empty());
  cloud.answer("POST", "/v1/push", StandInReply{200, {}, cloud_stand_in::pushReply});
  engineCallbacks().onTunnelNewDevice("Ana's iPhone");
  ASSERT_TRUE(settle([&] { return sent("POST", "/v1/push").size() == 1; }));
  const auto notice = body(sent("POST", "/v1/push")[0]);
  EXPECT_EQ(notice.at("title"), "New device on Wendrel Relay");
  EXPECT_EQ(notice.at("thread"), "security");
  EXPECT_FALSE(notice.contains("collapseId"));
  EXPECT_EQ(std::string(notice.at("body").as_string()), "Ana's iPhone connected to " + delegate->runner()->hostName() +
                                   " from away. If it isn't yours, remove it in Wendrel Host → Settings → Away from home.");

  // The engine's push registration reaches the push relay; a failed notice is logged.
  cloud.answer("POST", "/v1/devices",
               StandInReply{200, {}, R"({"device":{"id":"d","platform":"ios","environment":"sandbox"}})"});
  engineCallbacks().onPushDevice(PushDevice{std::string(64, 'b'), "ios", "sandbox", "Ana's iPhone", "alert", {}});
  ASSERT_TRUE(settle([&] { return logged("push · Ana's iPhone registrado (sandbox)"); }));
  cloud.answer("POST", "/v1/push", StandInReply{500, {}, ""});
  engineCallbacks().onTunnelNewDevice("Tablet");
  ASSERT_TRUE(settle([&] { return logged("Vorn Tunnel: aviso de aparelho novo não saiu · http(500)"); }));

  // Without the account token nothing goes out and nothing is logged.
  VornCloudCredential::clear(*keychain());
  const auto lines = logLines().size();
  engineCallbacks().onTunnelNewDevice("Laptop");
  drain();
  EXPECT_EQ(sent("POST", "/v1/push").size(), 2u);
  EXPECT_EQ(logLines().size(), lines);
}

TEST_F(AppCloudTest, AnAccountTokenFromADeviceIsStoredAppliedAndCheckedAndARefusedOneIsForgotten) {
  writeConfig();
  launch();
  ASSERT_TRUE(delegate->accessWatch());
  // A malformed token changes nothing.
  engineCallbacks().onAccountToken("not a token", std::nullopt);
  driver->poll();
  EXPECT_TRUE(logged("Vorn Cloud: token da conta recebido do aparelho recusado · malformed"));
  EXPECT_FALSE(VornCloudCredential::read(*keychain()));

  cloud.answer("GET", "/v1/me", StandInReply{503, {}, ""});
  engineCallbacks().onAccountToken(accountToken, std::nullopt);
  driver->poll();
  EXPECT_TRUE(logged("Vorn Cloud: conta recebida do aparelho (sem rótulo) · token no chaveiro"));
  EXPECT_TRUE(logged("Vorn Cloud: token gravado no chaveiro"));
  EXPECT_EQ(VornCloudCredential::read(*keychain()), std::optional<std::string>(accountToken));
  // The immediate check found the service silent: the install waits for its answer.
  ASSERT_TRUE(settle([&] { return delegate->installAfterCloudAnswer(); }));
  EXPECT_TRUE(logged("instalador: Vorn Cloud não respondeu sobre a conta · instalo quando ele responder"));
  for (const auto& line : logLines()) EXPECT_EQ(line.find(accountToken), std::string::npos) << line;

  // The account's id, once the service names it, goes to the devices; the refused token takes it away.
  cloud.answer("GET", "/v1/me", StandInReply{200, {}, R"({"account":{"id":"acct-1"},"token":{"id":"t","label":"l"}})"});
  delegate->accessWatch()->checkNow();
  ASSERT_TRUE(settle([&] { return delegate->runner()->ownerAccount().id == std::optional<std::string>("acct-1"); }));

  // The service refuses the token: it is forgotten and the owner is told why.
  cloud.answer("GET", "/v1/me", StandInReply{401, {}, ""});
  delegate->accessWatch()->checkNow();
  ASSERT_TRUE(settle([&] { return logged(std::string(RodaziAccessWatch::removedLine)); }));
  EXPECT_FALSE(VornCloudCredential::read(*keychain()));
  EXPECT_EQ(delegate->cloudProblem(), std::optional<std::string>(AppDelegate::accountRemovedText));
  EXPECT_TRUE(logged("Vorn Cloud: token removido · a Rodazi fica sem modelo"));
  EXPECT_FALSE(delegate->installAfterCloudAnswer());  // the reach report ended the wait
  EXPECT_EQ(delegate->runner()->ownerAccount(), OwnerAccount{});
}

// A headless host of a package without the assistant's files: the stored token
// alone says the Mac holds the account, and the account check's answer names
// the account and its model's provider even though the usage question fails.
TEST_F(AppCloudTest, AHeadlessHostNamesTheStoredAccountAndItsModelProviderToDevices) {
  signIn();
  writeConfig();
  cloud.answer("GET", "/v1/me",
               StandInReply{200, {}, R"({"account":{"id":"acct-9"},"token":{"id":"t","label":"l"},)"
                                     R"("model":"sonnet","modelProvider":"anthropic"})"});
  cloud.answer("GET", "/v1/usage", StandInReply{503, {}, ""});
  launch(false);
  EXPECT_FALSE(delegate->accessWatch());
  auto* setup = delegate->runner()->engine()->component<SetupState>();
  EXPECT_TRUE(setup->setupState(false).account);
  ASSERT_TRUE(settle([&] { return delegate->runner()->ownerAccount().id.has_value(); }));
  EXPECT_EQ(delegate->runner()->ownerAccount(), (OwnerAccount{"acct-9", "anthropic"}));
  const auto wire = setup->setupState(false).json();
  EXPECT_EQ(wire.at("accountId").as_string(), "acct-9");
  EXPECT_EQ(wire.at("modelProvider").as_string(), "anthropic");
  EXPECT_TRUE(logged("Vorn Cloud: a conta nomeia o provedor do modelo da Rodazi · os aparelhos pedem consentimento para ele"));
  EXPECT_EQ(delegate->ensureRodaziModel()->cloud.get().problem, std::optional<std::string>("Wendrel answered 503."));

  // The token goes: no account, no provider.
  VornCloudCredential::clear(*keychain());
  delegate->ensureRodaziModel()->refreshCloud();
  ASSERT_TRUE(settle([&] { return !setup->setupState(false).account; }));
  EXPECT_EQ(delegate->runner()->ownerAccount(), OwnerAccount{});
  EXPECT_FALSE(setup->setupState(false).json().contains("modelProvider"));
}

TEST_F(AppCloudTest, TheAccountsAnswerReachesTheTunnelRelaysTheNativeAppSwitchesAndTheHiddenDevices) {
  signIn();
  writeConfig();
  cloud.answer("GET", "/v1/me",
               StandInReply{200, {},
                            R"({"account":{"id":"a","nativeApps":{"rodazi":false}},"token":{"id":"t","label":"l"},)"
                            R"("relays":[{"url":"https://r1.example/","token":"rt","name":"Lisbon"},)"
                            R"({"url":"https://r2.example/","token":"rt2"}],"disabledDevices":["dev-off"]})"});
  launch();
  ASSERT_TRUE(settle([&] { return logged("Vorn Cloud: fora de casa ainda não"); }));
  EXPECT_EQ(count("Vorn Cloud: relays do Vorn Tunnel recebidos · Lisbon https://r1.example/, https://r2.example/"), 1);
  EXPECT_EQ(IrohSwitch::vornRelays(*defaults).size(), 2u);
  EXPECT_EQ(delegate->runner()->nativeApps(), NativeAppAccess::fromCloud({{"rodazi", false}}));
  EXPECT_EQ(NativeAppsSwitch::current(*defaults), NativeAppAccess::fromCloud({{"rodazi", false}}));
  EXPECT_EQ(delegate->runner()->rodaziHidden(), (std::set<std::string>{"dev-off"}));
  // The account's id is what devices bind the owner's voiceprint to.
  ASSERT_TRUE(settle([&] { return delegate->runner()->ownerAccount().id.has_value(); }));
  EXPECT_EQ(delegate->runner()->ownerAccount().id, std::optional<std::string>("a"));
  EXPECT_EQ(delegate->runner()->engine()->component<SetupState>()->setupState(false).accountId,
            std::optional<std::string>("a"));
  // A started tunnel asks for a check 3 s later; the same relays again change nothing.
  // (The launch asked twice: the account watch, and the assistant model's account status.)
  auto started = delegate->runner()->callbacks.read([](const EngineRunner::Callbacks& c) { return c.onTunnelStarted; });
  ASSERT_TRUE(started);
  started();
  driver->runFor(2900ms);
  drain();
  EXPECT_EQ(sent("GET", "/v1/me").size(), 2u);
  driver->runFor(100ms);
  ASSERT_TRUE(settle([&] { return sent("GET", "/v1/me").size() == 3; }));
  drain();
  EXPECT_EQ(count("Vorn Cloud: relays do Vorn Tunnel recebidos · Lisbon https://r1.example/, https://r2.example/"), 1);
  for (const auto& line : logLines()) EXPECT_EQ(line.find("rt2"), std::string::npos) << line;
}

TEST_F(AppCloudTest, ForgottenRelayKeysAreDeletedOneAfterAnotherAndAFailureDoesNotStopTheRest) {
  signIn();
  writeConfig();
  launch();
  cloud.answer("DELETE", "/v1/me/relay-key/key-1", StandInReply{204, {}, ""});
  cloud.answer("DELETE", "/v1/me/relay-key/key-2", StandInReply{500, {}, ""});
  cloud.answer("DELETE", "/v1/me/relay-key/key-3", StandInReply{204, {}, ""});
  delegate->accessWatch()->keysRegisteredAt["key-1"] = HostClock::now();
  delegate->accessWatch()->keysRegisteredAt["key-9"] = HostClock::now();
  delegate->forgetRelayKeys({"key-1", "key-2", "key-3"});
  EXPECT_EQ(delegate->accessWatch()->keysRegisteredAt.count("key-1"), 0u);
  EXPECT_EQ(delegate->accessWatch()->keysRegisteredAt.count("key-9"), 1u);
  ASSERT_TRUE(settle([&] {
    size_t deletes = 0;
    for (const auto& r : cloud.requests()) deletes += r.method == "DELETE";
    return deletes == 3;
  }));
  std::vector<std::string> targets;
  for (const auto& r : cloud.requests())
    if (r.method == "DELETE") targets.push_back(r.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"/v1/me/relay-key/key-1", "/v1/me/relay-key/key-2",
                                               "/v1/me/relay-key/key-3"}));
  drain();
  EXPECT_EQ(count("Vorn Cloud: chave do aparelho removido não saiu da nuvem · http(500)"), 1);

  // Without the account token nothing happens, here or there.
  VornCloudCredential::clear(*keychain());
  delegate->accessWatch()->keysRegisteredAt["key-4"] = HostClock::now();
  delegate->forgetRelayKeys({"key-4"});
  drain();
  EXPECT_EQ(delegate->accessWatch()->keysRegisteredAt.count("key-4"), 1u);
  EXPECT_EQ(targets.size(), 3u);
}

TEST_F(AppCloudTest, ReplacingTheHostTokenSavesPublishesThenRestartsOrLeavesEverythingAsItWas) {
  struct Case {
    std::string name;
    LaunchOptions::Environment env;
    bool saveFails = false;
    bool restarts = true;
    std::optional<std::string> answer;
  };
  const std::vector<Case> cases{
      // On a loopback port of its own: the default one may be taken by another host on this machine.
      {"from the environment",
       {{"CORVANE_TOKEN", "env-token-0123456789abcdefgh"},
        {"CORVANE_HOST", "127.0.0.1"},
        {"CORVANE_PORT", std::to_string(corvane::e2e::freeLoopbackPort())}},
       false, true,
       std::string(AppDelegate::tokenFromEnvironmentText)},
      {"unwritable file", {}, true, true, std::string(AppDelegate::tokenNotSavedText)},
      {"no restart", {}, false, false, std::string(AppDelegate::tokenNoRestartText)},
      {"restart", {}, false, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeConfig("host-token-0123456789abcdefgh");
    for (const auto& [key, value] : iCloud->dictionary()) iCloud->remove(key);
    relaunchedWithEntryToken.clear();
    saveFailure = c.saveFails ? std::optional<AppConfig::Error>(AppConfig::Error{"NSCocoaErrorDomain", 513, "denied"})
                              : std::nullopt;
    relaunchStarts = c.restarts;
    launch(true, c.env);
    const auto before = entryField("MAC-NEW", "token");
    EXPECT_EQ(delegate->changeToken(), c.answer);
    if (!c.env.empty() || c.saveFails) {
      // Nothing changed: the file, the running configuration, the entry; no restart asked.
      EXPECT_EQ(configToken(), "host-token-0123456789abcdefgh");
      EXPECT_EQ(entryField("MAC-NEW", "token"), before);
      EXPECT_TRUE(relaunchedWithEntryToken.empty());
    } else {
      const auto token = configToken();
      EXPECT_NE(token, "host-token-0123456789abcdefgh");
      EXPECT_EQ(delegate->config()->token, token);
      // The entry held the new token before the restart was asked for.
      EXPECT_EQ(relaunchedWithEntryToken, std::vector<std::string>{token});
      for (const auto& line : logLines()) EXPECT_EQ(line.find(token), std::string::npos) << line;
    }
    if (c.saveFails) EXPECT_TRUE(logged("troca de token: o config.json não gravou · nada mudou · denied"));
    if (!c.restarts) EXPECT_TRUE(logged("troca de token: o host não reiniciou"));
    if (!c.env.empty()) EXPECT_TRUE(logged("troca de token recusada · este host lê o token de CORVANE_TOKEN"));
    delegate->willTerminate(nullptr);
    driver->runFor(1s);
    delegate.reset();
    lines.clear();
  }
}

TEST_F(AppCloudTest, ThePairingEntryIsPublishedAtLaunchItsGhostsGoAndUnchangedTicksWriteNothing) {
  writeConfig();
  // Set aside before the launch, by this Mac under older ids and by others.
  const std::string host = HelloDesk::processHostName();
  putEntry("OLD-SAME", thisMachine(), "Old name", "MacBook Air");
  putEntry("OLD-LEGACY", std::nullopt, host, "MacBook Pro");
  putEntry("OLD-OTHER-MODEL", std::nullopt, host, "iMac");
  putEntry("OTHER-MACHINE", std::string(32, 'f'), host, "MacBook Pro", {"10.0.0.7"});
  putEntry("OFFICE", std::string(32, 'e'), "Office", "Mac mini", {"10.0.0.9"});
  launch();
  ASSERT_EQ(delegate->runner()->hostName(), host);

  EXPECT_EQ(entryField("MAC-NEW", "token"), "host-token-0123456789abcdefgh");
  EXPECT_EQ(entryField("MAC-NEW", "tunnel"), "hmac1");
  EXPECT_EQ(entryField("MAC-NEW", "machine"), thisMachine());
  EXPECT_EQ(entryField("MAC-NEW", "model"), "MacBook Pro");
  EXPECT_EQ(entryField("MAC-NEW", "hosts"), R"(["127.0.0.1"])");
  EXPECT_EQ(entryField("MAC-NEW", "fingerprint"), "");  // TLS is off
  std::set<std::string> keys;
  for (const auto& [key, value] : iCloud->dictionary()) keys.insert(key);
  EXPECT_EQ(keys, (std::set<std::string>{"vorn.pair.MAC-NEW", "vorn.pair.OFFICE", "vorn.pair.OLD-OTHER-MODEL",
                                         "vorn.pair.OTHER-MACHINE"}));
  EXPECT_EQ(count("iCloud: 2 chave(s) antiga(s) deste Mac apagada(s) após publicação · 1 pelo mesmo machine, 1 sem "
                  "machine com nome e modelo iguais"),
            1);
  EXPECT_EQ(count("iCloud: 1 endereço(s) entregues para o pareamento"), 1);

  // Ticks with the same hosts, token and fingerprint write nothing.
  const auto published = iCloud->data("vorn.pair.MAC-NEW");
  driver->runFor(61s);
  EXPECT_EQ(iCloud->data("vorn.pair.MAC-NEW"), published);
  EXPECT_EQ(count("iCloud: 1 endereço(s) entregues para o pareamento"), 1);

  // Another writer's change: the ghost it brought goes, and the peers are read again.
  putEntry("OLD-AGAIN", thisMachine(), "Old name", "MacBook Air");
  iCloud->synchronize();
  driver->poll();
  EXPECT_FALSE(iCloud->data("vorn.pair.OLD-AGAIN"));
  EXPECT_EQ(count("iCloud: 1 chave(s) antiga(s) deste Mac apagada(s) após mudança no iCloud · 1 pelo mesmo machine, 0 "
                  "sem machine com nome e modelo iguais"),
            1);
  std::vector<std::string> peers;
  for (const auto& p : delegate->iCloudPeers()) peers.push_back(p.displayName());
  EXPECT_NE(std::find(peers.begin(), peers.end(), "Office"), peers.end());
}

// What another Mac or a device writes reaches the host window's lists when the store reports the
// change, not only at the window's next refresh (which a host that draws no window never makes).
TEST_F(AppCloudTest, AnOutsideChangeReachesTheDashboardsMacsAndDevicesAtOnce) {
  writeConfig();
  launch();
  auto model = delegate->ensureDashboardModel();
  ASSERT_TRUE(model);
  delegate->openDashboard();
  driver->poll();
  ASSERT_TRUE(model->iCloudPeers.get().empty());
  ASSERT_TRUE(model->iCloudDevices.get().empty());

  putEntry("OFFICE", std::string(32, 'e'), "Office", "Mac mini", {"10.0.0.9"});
  elsewhere->set("vorn.device.PAD",
                 StoredValue::bytes(R"({"seen":")" + ICloudSameMac::stamp(HostClock::wallNow()) + R"(","model":"iPad"})"));
  iCloud->synchronize();
  driver->poll();

  std::vector<std::string> macs, devices;
  for (const auto& p : model->iCloudPeers.get()) macs.push_back(p.displayName());
  for (const auto& d : model->iCloudDevices.get()) devices.push_back(d.id);
  EXPECT_EQ(macs, std::vector<std::string>{"Office"});
  EXPECT_EQ(devices, std::vector<std::string>{"PAD"});
}

TEST_F(AppCloudTest, NothingIsPublishedBeforeTheOwnerHasSeenTheWelcome) {
  defaults->set(AppDelegate::welcomeSeenKey, false);
  writeConfig();
  launch();
  driver->runFor(21s);
  EXPECT_TRUE(iCloud->dictionary().empty());
  EXPECT_FALSE(logged("iCloud"));
  // The owner finishes the onboarding in the host window.
  ASSERT_TRUE(delegate->ensureDashboardModel());
  delegate->finishOnboarding();
  EXPECT_EQ(defaults->flag(AppDelegate::welcomeSeenKey), true);
  driver->runFor(20s);
  EXPECT_EQ(entryField("MAC-NEW", "token"), "host-token-0123456789abcdefgh");
}

// The dashboard's onboarding decides: the welcome, permission and reopening pages publish nothing,
// the pages from pairing on publish before the onboarding is finished.
TEST_F(AppCloudTest, TheOnboardingPageDecidesWhetherTheEntryIsPublished) {
  struct Case {
    const char* name;
    bool introSeen, granted, grantedAtLaunch, finished;
    OnboardingStage stage;
    bool publishes;
  };
  const Case cases[] = {
      {"welcome page", false, false, false, false, OnboardingStage::welcome, false},
      {"permission page", true, false, false, false, OnboardingStage::permissions, false},
      {"reopening page", true, true, false, false, OnboardingStage::reopening, false},
      {"pairing page", true, true, true, false, OnboardingStage::pair, true},
      {"finished, a grant taken back", true, false, false, true, OnboardingStage::permissions, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (delegate) delegate->willTerminate(nullptr);
    driver->runFor(1s);
    delegate.reset();
    for (const auto& [key, value] : iCloud->dictionary()) iCloud->remove(key);
    defaults->set(AppDelegate::welcomeSeenKey, false);
    writeConfig();
    launch();
    auto& m = *delegate->ensureDashboardModel();
    m.onboardingFinished = c.finished;
    m.introSeen = c.introSeen;
    m.accessibility = m.screenRecording = c.granted;
    m.accessibilityAtLaunch = m.screenRecordingAtLaunch = c.grantedAtLaunch;
    m.recommendedSkipped = true;
    m.pairedDevices = PairedDeviceList::List{};
    m.tabs = std::vector<TabInfo>{};
    ASSERT_EQ(m.onboardingStage(), c.stage);
    // Asked at once: the window's own refresh would read the stand-in's permissions again.
    delegate->publishICloud();
    EXPECT_EQ(iCloud->data("vorn.pair.MAC-NEW").has_value(), c.publishes);
  }
}

// The assistant's settings ask the service for the account, usage and models once at launch and
// then every 15 minutes, the first time one full period after launch.
TEST_F(AppCloudTest, TheCloudStatusIsAskedForAgainEveryFifteenMinutes) {
  signIn();
  writeConfig();
  cloud.answer("GET", "/v1/me", StandInReply{200, {}, R"({"account":{"id":"acct-1"},"token":{"id":"t","label":"l"}})"});
  cloud.answer("GET", "/v1/usage", StandInReply{503, {}, ""});
  launch();
  ASSERT_TRUE(settle([&] { return !sent("GET", "/v1/usage").empty(); }));
  drain();
  const auto atLaunch = sent("GET", "/v1/usage").size();
  driver->runFor(899s);
  drain();
  EXPECT_EQ(sent("GET", "/v1/usage").size(), atLaunch);
  driver->runFor(2s);
  ASSERT_TRUE(settle([&] { return sent("GET", "/v1/usage").size() == atLaunch + 1; }));
  driver->runFor(900s);
  ASSERT_TRUE(settle([&] { return sent("GET", "/v1/usage").size() == atLaunch + 2; }));
}

TEST_F(AppCloudTest, SignedOutOfICloudIsLoggedOnceAndTheTickAfterSigningInPublishes) {
  iCloudFolder = home / "Library/Mobile Documents/com.qorm.vorn.kvs";
  iCloud = platform::openFolderKeyValueStore(*iCloudFolder);
  writeConfig();
  launch();
  driver->runFor(45s);
  EXPECT_EQ(count(std::string(ICloudPublisher::noAccountLine)), 1);
  EXPECT_FALSE(fs::exists(*iCloudFolder));

  fs::create_directories(*iCloudFolder);
  driver->runFor(20s);
  EXPECT_EQ(count("iCloud: 1 endereço(s) entregues para o pareamento"), 1);
  EXPECT_TRUE(iCloud->data("vorn.pair.MAC-NEW"));
  // A ghost another Mac's copy of this host leaves in the shared folder is noticed by the folder's watch.
  auto other = platform::openFolderKeyValueStore(*iCloudFolder);
  ICloudPublication::Entry e{"OLD-SAME", "Old", {"10.0.0.5"}, 4820, "t", std::nullopt, "Mac", thisMachine()};
  other->set("vorn.pair.OLD-SAME", StoredValue::bytes(ICloudPublication::encoded(e, HostClock::wallNow())));
  // The kernel's report arrives in real time; the watch then settles 0.2 s on the host's clock.
  const std::string noticed = "após mudança no iCloud · 1 pelo mesmo machine";
  for (int i = 0; i < 200 && !logged(noticed); ++i) {
    settle([] { return false; }, 0s);
    ctx.restart();
    ctx.run_for(10ms);
    driver->runFor(250ms);
  }
  ASSERT_TRUE(logged(noticed));
  EXPECT_FALSE(iCloud->data("vorn.pair.OLD-SAME"));
}

}  // namespace app_cloud_tests
