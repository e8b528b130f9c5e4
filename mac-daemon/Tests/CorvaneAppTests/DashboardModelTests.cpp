#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/DeviceRegistry.h"
#include "CorvaneCore/Services/PermissionPane.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
using platform::PrivacyState;

namespace dashboardtest {

struct Watch {
  std::vector<std::string> seen;
  std::vector<ObservationRegistrar::Observation> held;
  // Hears every property of the model.
  void all(DashboardModel& m, const std::vector<std::string>& names) {
    for (const auto& n : names)
      held.push_back(m.registrar->observe(n, [this](std::string_view p, ObservationRegistrar::Phase phase) {
        if (phase == ObservationRegistrar::Phase::didSet) seen.emplace_back(p);
      }));
  }
};

const std::vector<std::string> everyField = {
    "status", "screenRecording", "accessibility", "loginEnabled", "link", "pairingSecret", "pairingWindowOpen",
    "pairedAt", "pairRequestedAt", "addresses", "port", "loginProblem", "microphone", "fullDiskAccess",
    "askedFullDiskAccess", "recommendedSkipped", "versionLabel", "installsUpdatesAutomatically", "updatePending",
    "reach", "askedAccessibility", "askedScreenRecording", "screenRecordingAtLaunch", "accessibilityAtLaunch", "tabs",
    "activeTab", "rodazi", "iCloudPeers", "iCloudDevices", "pairedDevices", "unlockPasswordStored", "unlockNotice",
    "unlockNoticeDevice", "pendingUnlock", "toggleRefresh", "unlockWasReset", "terminalEnabled", "stayAwake",
    "lidAwake", "lidSupported", "lidHelper", "lidReason", "trustedDevices", "tokenNotice", "rodaziOnMac",
    "rodaziOnMacRunning", "rodaziOnMacStopped", "rodaziLanguage", "rodaziLanguages", "rodaziMicrophone",
    "rodaziMicrophones", "tailscaleIP", "onboardingFinished", "introSeen", "rodaziRelaunchPending"};

struct DashboardModelTest : ::testing::Test {
  boost::asio::io_context ctx;
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  std::shared_ptr<platform::UserDefaults> suite = platform::makeMemoryDefaults();
  std::shared_ptr<platform::MemoryAccountPassword> account =
      std::make_shared<platform::MemoryAccountPassword>(std::string("right horse"));
  std::shared_ptr<platform::MemorySecretStore> keychain = std::make_shared<platform::MemorySecretStore>();
  std::shared_ptr<platform::HostUnlockSecret> secret = std::make_shared<platform::HostUnlockSecret>(keychain, account);
  bool fullDisk = false;
  bool login = false;

  DashboardModel::Environment environment() {
    DashboardModel::Environment env;
    env.defaults = defaults;
    env.rodaziSuite = suite;
    env.platform = mac->platform();
    env.loginEnabled = [this] { return login; };
    env.fullDiskAccess = [this] { return fullDisk; };
    env.unlockSecret = secret;
    return env;
  }
  std::unique_ptr<DashboardModel> make(std::vector<std::string> addresses = {"192.168.1.20"}) {
    return std::make_unique<DashboardModel>(environment(), std::string("tethra://pair?host=x"), std::move(addresses),
                                            4820);
  }
  void pair(const std::string& id) { DeviceRegistry::seeing(*defaults, id, std::nullopt, HostClock::wallNow()); }
};

}  // namespace dashboardtest

using namespace dashboardtest;

TEST_F(DashboardModelTest, AFirstLaunchReadsEveryDefaultAndStartsAtTheWelcomePage) {
  auto m = make();
  EXPECT_FALSE(m->onboardingFinished.get());
  EXPECT_FALSE(m->introSeen.get());
  EXPECT_FALSE(m->recommendedSkipped.get());
  EXPECT_TRUE(m->stayAwake.get());
  EXPECT_FALSE(m->lidAwake.get());
  EXPECT_TRUE(m->rodaziOnMac.get());
  EXPECT_FALSE(m->terminalEnabled.get());
  EXPECT_EQ(m->rodaziLanguage.get(), "auto");
  EXPECT_EQ(m->rodaziMicrophone.get(), "auto");
  EXPECT_EQ(m->activeTab.get(), -1);
  EXPECT_EQ(m->status.get(), EngineStatus(0, "Screen", 0, 0));
  EXPECT_FALSE(m->unlockPasswordStored.get());
  EXPECT_FALSE(m->unlockWasReset.get());
  EXPECT_EQ(m->lidHelper.get(), LidHelperStatus::notRegistered);
  EXPECT_TRUE(m->rodazi.get() != nullptr);
  EXPECT_TRUE(m->trustedDevices.get().isEmpty());
  EXPECT_TRUE(m->provenKeys.get()("any").empty());
  // The stand-in grants both at first and leaves the microphone undecided; refresh ran at construction.
  EXPECT_TRUE(m->screenRecording.get());
  EXPECT_TRUE(m->accessibility.get());
  EXPECT_EQ(m->microphone.get(), PrivacyState::notDetermined);
  EXPECT_EQ(m->link.get(), "tethra://pair?host=x");
  EXPECT_EQ(m->port.get(), 4820);
  EXPECT_EQ(m->onboardingStage(), OnboardingStage::welcome);
  EXPECT_TRUE(m->showsOnboarding());
}

TEST_F(DashboardModelTest, StoredKeysAndSwitchesAreReadAtConstruction) {
  struct Case {
    const char* name;
    std::function<void(DashboardModelTest&)> given;
    std::function<void(const DashboardModel&)> check;
  } cases[] = {
      {"welcome seen stands in for intro seen",
       [](auto& t) { t.defaults->set(DashboardModel::welcomeSeenKey, true); },
       [](const auto& m) {
         EXPECT_TRUE(m.introSeen.get());
         EXPECT_TRUE(m.onboardingFinished.get());
       }},
      {"intro seen alone", [](auto& t) { t.defaults->set(DashboardModel::introSeenKey, true); },
       [](const auto& m) {
         EXPECT_TRUE(m.introSeen.get());
         EXPECT_FALSE(m.onboardingFinished.get());
       }},
      {"a text is no boolean", [](auto& t) { t.defaults->set(DashboardModel::welcomeSeenKey, StoredValue(std::string("yes"))); },
       [](const auto& m) { EXPECT_FALSE(m.onboardingFinished.get()); }},
      {"switches stored the other way",
       [](auto& t) {
         t.defaults->set("vorn.stayAwake", false);
         t.defaults->set("vorn.lidAwake", true);
         t.defaults->set("vorn.rodazi.onMac", false);
         t.defaults->set("vorn.terminal.enabled", true);
         t.defaults->set("vorn.unlockGrantsReset", true);
         t.defaults->set("vorn.onboarding.recommendedSkipped", true);
       },
       [](const auto& m) {
         EXPECT_FALSE(m.stayAwake.get());
         EXPECT_TRUE(m.lidAwake.get());
         EXPECT_FALSE(m.rodaziOnMac.get());
         EXPECT_TRUE(m.terminalEnabled.get());
         EXPECT_TRUE(m.unlockWasReset.get());
         EXPECT_TRUE(m.recommendedSkipped.get());
       }},
      {"the assistant's suite",
       [](auto& t) {
         t.suite->set("rodazi.speechLocale", StoredValue(std::string("pt-BR")));
         t.suite->set("rodazi.micDevice", StoredValue(std::string("usb-mic")));
       },
       [](const auto& m) {
         EXPECT_EQ(m.rodaziLanguage.get(), "pt-BR");
         EXPECT_EQ(m.rodaziMicrophone.get(), "usb-mic");
       }},
      {"a stored password", [](auto& t) { ASSERT_FALSE(t.secret->store("right horse")); },
       [](const auto& m) { EXPECT_TRUE(m.unlockPasswordStored.get()); }},
      {"only input devices are offered",
       [](auto& t) {
         t.mac->audio()->setDevices({{1, "mic-uid", "Desk Mic", platform::fourCharCode("usb "), 1},
                                     {2, "spk-uid", "Speakers", platform::fourCharCode("bltn"), 0}});
       },
       [](const auto& m) {
         EXPECT_EQ(m.rodaziMicrophones.get(), (std::vector<RodaziMicrophone::Device>{{"mic-uid", "Desk Mic"}}));
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    defaults = platform::makeMemoryDefaults();
    suite = platform::makeMemoryDefaults();
    keychain = std::make_shared<platform::MemorySecretStore>();
    secret = std::make_shared<platform::HostUnlockSecret>(keychain, account);
    c.given(*this);
    auto m = make();
    c.check(*m);
  }
  // Without a suite the choices read "auto".
  auto env = environment();
  env.rodaziSuite = nullptr;
  DashboardModel bare(env, std::nullopt, {}, 1);
  EXPECT_EQ(bare.rodaziLanguage.get(), "auto");
}

TEST_F(DashboardModelTest, RefreshReadsTheMacAndAnUnchangedMacRedrawsNothing) {
  auto m = make();
  Watch w;
  w.all(*m, everyField);
  m->refresh();
  EXPECT_TRUE(w.seen.empty());
  // Each change sets exactly its own field.
  mac->setPrivacyState("microphone", PrivacyState::denied);
  fullDisk = true;
  login = true;
  defaults->set(PermissionAsked::key(PermissionPane::accessibility), true);
  defaults->set(PermissionAsked::key(PermissionPane::screenRecording), true);
  defaults->set(PermissionAsked::key(PermissionPane::fullDiskAccess), true);
  mac->setPrivacyState("accessibility", PrivacyState::denied);
  m->refresh();
  EXPECT_EQ(w.seen, (std::vector<std::string>{"accessibility", "loginEnabled", "askedAccessibility",
                                              "askedScreenRecording", "microphone", "fullDiskAccess",
                                              "askedFullDiskAccess"}));
  EXPECT_TRUE(m->asked(PermissionPane::accessibility));
  EXPECT_TRUE(m->asked(PermissionPane::screenRecording));
  // Equal sets of stored fields notify nobody; a callback set always does.
  w.seen.clear();
  m->port = 4820;
  m->addresses = std::vector<std::string>{"192.168.1.20"};
  m->status = EngineStatus{};
  m->pairedDevices = PairedDeviceList::List{};
  m->rodazi = m->rodazi.get();
  EXPECT_TRUE(w.seen.empty());
  w.all(*m, {"onPairNewDevice"});
  DashboardModel::Action same = [] {};
  m->onPairNewDevice = same;
  m->onPairNewDevice = same;
  EXPECT_EQ(w.seen.size(), 2u);
}

TEST_F(DashboardModelTest, TheStageFollowsGrantsRestartsAndProgress) {
  struct Case {
    const char* name;
    bool srAtLaunch, axAtLaunch;
    PrivacyState sr, ax;
    bool intro, finished, fullDisk, skipped, paired, tab;
    OnboardingStage stage;
    bool restart, shows;
  } cases[] = {
      {"first launch", true, true, PrivacyState::granted, PrivacyState::granted, false, false, false, false, false,
       false, OnboardingStage::welcome, false, true},
      {"welcome passed, screen recording missing", false, true, PrivacyState::denied, PrivacyState::granted, true,
       false, false, false, false, false, OnboardingStage::permissions, false, true},
      {"granted after launch", false, true, PrivacyState::granted, PrivacyState::granted, true, false, false, false,
       false, false, OnboardingStage::reopening, true, true},
      {"granted after launch, welcome not passed", false, true, PrivacyState::granted, PrivacyState::granted, false,
       false, false, false, false, false, OnboardingStage::welcome, true, true},
      {"accessibility granted after launch, finished", true, false, PrivacyState::granted, PrivacyState::granted,
       true, true, true, false, true, true, OnboardingStage::reopening, true, true},
      {"full disk access missing", true, true, PrivacyState::granted, PrivacyState::granted, true, false, false,
       false, false, false, OnboardingStage::recommended, false, true},
      {"recommended skipped, no device", true, true, PrivacyState::granted, PrivacyState::granted, true, false,
       false, true, false, false, OnboardingStage::pair, false, true},
      {"a device, no tab", true, true, PrivacyState::granted, PrivacyState::granted, true, false, true, false, true,
       false, OnboardingStage::account, false, true},
      {"a tab", true, true, PrivacyState::granted, PrivacyState::granted, true, false, true, false, true, true,
       OnboardingStage::live, false, true},
      {"finished", true, true, PrivacyState::granted, PrivacyState::granted, true, true, true, false, true, true,
       OnboardingStage::live, false, false},
      {"finished, then accessibility revoked", true, true, PrivacyState::granted, PrivacyState::denied, true, true,
       true, false, true, true, OnboardingStage::permissions, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    defaults = platform::makeMemoryDefaults();
    mac->setPrivacyState("screenRecording", c.sr);
    mac->setPrivacyState("accessibility", c.ax);
    defaults->set(DashboardModel::introSeenKey, c.intro);
    defaults->set(DashboardModel::welcomeSeenKey, c.finished);
    defaults->set(DashboardModel::recommendedSkippedKey, c.skipped);
    fullDisk = c.fullDisk;
    if (c.paired) pair("device-1");
    auto m = make();
    m->screenRecordingAtLaunch = c.srAtLaunch;
    m->accessibilityAtLaunch = c.axAtLaunch;
    m->pairedDevices = DeviceRegistry::load(*defaults);
    if (c.tab) m->tabs = std::vector<TabInfo>{TabInfo{}};
    EXPECT_EQ(m->onboardingStage(), c.stage);
    EXPECT_EQ(m->needsRestart(), c.restart);
    EXPECT_EQ(m->showsOnboarding(), c.shows);
    EXPECT_NE(m->stageAfterWelcome(), OnboardingStage::welcome);
  }
  // A device seen is one in the paired list: a pairing whose device has not connected yet is none.
  defaults = platform::makeMemoryDefaults();
  mac->setPrivacyState("screenRecording", PrivacyState::granted);
  mac->setPrivacyState("accessibility", PrivacyState::granted);
  defaults->set(DashboardModel::introSeenKey, true);
  defaults->set(DashboardModel::recommendedSkippedKey, true);
  fullDisk = false;
  auto m = make();
  m->screenRecordingAtLaunch = true;
  m->accessibilityAtLaunch = true;
  m->pairedAt = HostClock::wallNow();
  EXPECT_FALSE(m->devicePaired());
  EXPECT_EQ(m->onboardingStage(), OnboardingStage::pair);
  pair("device-1");
  m->pairedDevices = DeviceRegistry::load(*defaults);
  EXPECT_TRUE(m->devicePaired());
  EXPECT_EQ(m->onboardingStage(), OnboardingStage::account);
}

TEST_F(DashboardModelTest, WithoutAPrivacyGateTheGrantsAreWhatThePlatformOffers) {
  auto env = environment();
  env.platform = platform::Platform{};
  DashboardModel none(env, std::nullopt, {}, 1);
  EXPECT_FALSE(none.screenRecording.get());
  EXPECT_FALSE(none.accessibility.get());
  EXPECT_EQ(none.microphone.get(), PrivacyState::notDetermined);
  EXPECT_EQ(none.onboardingStage(), OnboardingStage::welcome);
  // A platform that captures and trusts, with no gate of its own.
  env.platform = mac->platform();
  env.platform.privacy = nullptr;
  mac->setPrivacyState("accessibility", PrivacyState::denied);
  DashboardModel bare(env, std::nullopt, {}, 1);
  EXPECT_TRUE(bare.screenRecording.get());
  EXPECT_FALSE(bare.accessibility.get());  // the stand-in's accessibility answers from its grants
}

TEST_F(DashboardModelTest, OnboardingActionsWriteTheirKeyFirst) {
  defaults->set(DashboardModel::welcomeSeenKey, true);
  auto m = make();
  std::vector<std::string> order;
  auto o = m->registrar->observe("introSeen", [&](std::string_view, ObservationRegistrar::Phase phase) {
    if (phase == ObservationRegistrar::Phase::didSet)
      order.push_back("field, key " + std::string(defaults->flag(DashboardModel::introSeenKey).value() ? "on" : "off"));
  });
  m->backToWelcome();
  m->continueFromWelcome();
  EXPECT_EQ(order, (std::vector<std::string>{"field, key off", "field, key on"}));
  m->backToWelcome();
  EXPECT_EQ(defaults->flag(DashboardModel::welcomeSeenKey), true);  // untouched
  EXPECT_TRUE(make()->introSeen.get());                             // so a later start still passes the welcome

  m->skipRecommended();
  EXPECT_TRUE(m->recommendedSkipped.get());
  EXPECT_EQ(defaults->flag(DashboardModel::recommendedSkippedKey), true);

  m->openFullDiskAccessSettings();
  EXPECT_TRUE(m->askedFullDiskAccess.get());
  EXPECT_EQ(defaults->flag("vorn.asked.Privacy_AllFiles"), true);
  auto opened = mac->journal("workspace.openURL");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].detail.at("url").as_string(), PermissionPanes::settingsURL(PermissionPane::fullDiskAccess));
}

TEST_F(DashboardModelTest, AddressSummaryIsOneLinePerAddressWithNoTrailingBreak) {
  EXPECT_EQ(make({})->addressSummary(), "");
  EXPECT_EQ(make({"192.168.1.20"})->addressSummary(), "192.168.1.20:4820");
  EXPECT_EQ(make({"mac.local", "10.0.0.2"})->addressSummary(), "mac.local:4820\n10.0.0.2:4820");
}

// ---- Unlock rights over the real registry

TEST_F(DashboardModelTest, UnlockChoicesFollowTheProvenKeys) {
  pair("device-aaaa1");
  pair("device-bbbb2");
  auto m = make();
  m->pairedDevices = DeviceRegistry::load(*defaults);
  std::map<std::string, std::set<std::string>> proven;
  std::vector<std::string> lines;
  std::vector<std::map<std::string, std::string>> reports;
  m->provenKeys = [&](const std::string& id) { return proven[id]; };
  m->onUnlockChoice = [&](const std::string& line) { lines.push_back(line); };
  m->onUnlockersChanged = [&](const std::map<std::string, std::string>& u) { reports.push_back(u); };

  // None proven: the not-seen notice, nothing pending, the registry untouched.
  const auto before = DeviceRegistry::load(*defaults);
  m->setCanUnlock("device-aaaa1", true);
  EXPECT_EQ(m->unlockNotice.get(), std::string(DashboardModel::notSeenNotice));
  EXPECT_EQ(m->unlockNoticeDevice.get(), "device-aaaa1");
  EXPECT_FALSE(m->pendingUnlock.get());
  EXPECT_EQ(DeviceRegistry::load(*defaults), before);
  EXPECT_TRUE(reports.empty());

  // Two: the conflicting notice.
  proven["device-aaaa1"] = {"k1", "k2"};
  m->setCanUnlock("device-aaaa1", true);
  EXPECT_EQ(m->unlockNotice.get(), std::string(DashboardModel::conflictingNotice));
  EXPECT_FALSE(m->pendingUnlock.get());

  // One: pending until confirmed, then granted and reported.
  proven["device-aaaa1"] = {"k1"};
  defaults->set(DashboardModel::unlockGrantsResetKey, true);
  m->setCanUnlock("device-aaaa1", true);
  EXPECT_FALSE(m->unlockNotice.get());
  EXPECT_EQ(m->pendingUnlock.get(), (PendingUnlock{"device-aaaa1", "k1"}));
  EXPECT_TRUE(reports.empty());
  m->confirmUnlock();
  EXPECT_FALSE(m->pendingUnlock.get());
  EXPECT_FALSE(defaults->object(DashboardModel::unlockGrantsResetKey));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], (std::map<std::string, std::string>{{"device-aaaa1", "k1"}}));
  EXPECT_EQ(PairedDeviceList::unlockers(m->pairedDevices.get()), reports[0]);
  EXPECT_EQ(PairedDeviceList::unlockers(DeviceRegistry::load(*defaults)), reports[0]);
  EXPECT_EQ(m->toggleRefresh.get(), 3);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Can unlock · device-a · 0 chave(s) provada(s) nas conexões abertas",
                       "Can unlock · device-a · 2 chave(s) provada(s) nas conexões abertas",
                       "Can unlock · device-a · 1 chave(s) provada(s) nas conexões abertas"}));

  // Nothing pending: confirming changes and reports nothing.
  m->confirmUnlock();
  EXPECT_EQ(reports.size(), 1u);

  // Another device's switch drops the pending right without granting it.
  proven["device-bbbb2"] = {"k9"};
  m->setCanUnlock("device-bbbb2", true);
  ASSERT_TRUE(m->pendingUnlock.get());
  m->setCanUnlock("device-aaaa1", true);
  EXPECT_EQ(m->pendingUnlock.get(), (PendingUnlock{"device-aaaa1", "k1"}));
  m->setCanUnlock("device-bbbb2", false);
  EXPECT_FALSE(m->pendingUnlock.get());
  EXPECT_EQ(PairedDeviceList::unlockers(DeviceRegistry::load(*defaults)).count("device-bbbb2"), 0u);
  // Turning off a device without a key still saves and reports.
  EXPECT_EQ(reports.size(), 2u);
  // Turning the granted one off takes its key away.
  m->setCanUnlock("device-aaaa1", false);
  EXPECT_TRUE(PairedDeviceList::unlockers(DeviceRegistry::load(*defaults)).empty());
  EXPECT_EQ(reports.back(), (std::map<std::string, std::string>{}));
}

TEST_F(DashboardModelTest, TheChoiceLineCarriesAtMostEightCharactersOfTheId) {
  EXPECT_EQ(DashboardModel::unlockChoiceLine("ABCDEFGHIJ", 1),
            "Can unlock · ABCDEFGH · 1 chave(s) provada(s) nas conexões abertas");
  EXPECT_EQ(DashboardModel::unlockChoiceLine("abc", 0), "Can unlock · abc · 0 chave(s) provada(s) nas conexões abertas");
}

TEST_F(DashboardModelTest, ForgettingATrustedDeviceDropsItsRightAndPendingChoice) {
  pair("dev-1");
  ASSERT_EQ(DeviceRegistry::allowingUnlock(*defaults, "dev-1", std::string_view("key-1")).size(), 1u);
  auto m = make();
  std::set<std::string> proven{"key-2"};
  m->provenKeys = [&](const std::string&) { return proven; };
  m->setCanUnlock("dev-1", true);
  ASSERT_TRUE(m->pendingUnlock.get());
  // Without the owner's callback nothing happens.
  m->forgetTrusted("dev-1");
  EXPECT_TRUE(m->pendingUnlock.get());
  EXPECT_EQ(PairedDeviceList::unlockers(DeviceRegistry::load(*defaults)).size(), 1u);

  TrustedDevices after;
  after.blockedDevices.insert("other");
  std::vector<std::string> asked;
  int reports = 0;
  m->onForgetTrusted = [&](const std::string& id) {
    asked.push_back(id);
    return after;
  };
  m->onUnlockersChanged = [&](const std::map<std::string, std::string>& u) {
    ++reports;
    EXPECT_TRUE(u.empty());
  };
  m->forgetTrusted("dev-1");
  EXPECT_EQ(asked, std::vector<std::string>{"dev-1"});
  EXPECT_EQ(m->trustedDevices.get(), after);
  EXPECT_FALSE(m->pendingUnlock.get());
  EXPECT_TRUE(PairedDeviceList::unlockers(DeviceRegistry::load(*defaults)).empty());
  EXPECT_EQ(reports, 1);
}

TEST_F(DashboardModelTest, TheUnlockPasswordIsCheckedInPlaceAndFailsOnlyWithTheStoresError) {
  auto env = environment();
  std::vector<std::function<void()>> blocking, main;
  env.runBlocking = [&](std::function<void()> job) { blocking.push_back(std::move(job)); };
  env.onMain = [&](std::function<void()> job) { main.push_back(std::move(job)); };
  DashboardModel m(env, std::nullopt, {}, 1);
  int reports = 0;
  m.onUnlockersChanged = [&](const std::map<std::string, std::string>&) { ++reports; };
  std::vector<std::optional<DashboardModel::SaveFailure>> answers;
  auto done = [&](std::optional<DashboardModel::SaveFailure> f) { answers.push_back(std::move(f)); };

  // A wrong password changes nothing and is answered before the call returns.
  m.storeUnlockPassword("wrong horse", done);
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(answers[0] && answers[0]->secret);
  EXPECT_EQ(answers[0]->kind, DashboardModel::SaveFailure::Kind::secret);
  EXPECT_EQ(answers[0]->secret->kind, platform::HostUnlockSecret::Failure::Kind::wrongPassword);
  EXPECT_FALSE(m.unlockPasswordStored.get());
  EXPECT_EQ(reports, 0);
  EXPECT_FALSE(secret->isStored());

  // The next save is checked at once too: nothing is refused for being second.
  m.storeUnlockPassword("right horse", done);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_FALSE(answers[1]);
  EXPECT_TRUE(m.unlockPasswordStored.get());
  EXPECT_EQ(secret->read(), "right horse");
  EXPECT_EQ(reports, 1);
  EXPECT_TRUE(blocking.empty() && main.empty()) << "no queue hop";

  m.clearUnlockPassword();
  EXPECT_FALSE(m.unlockPasswordStored.get());
  EXPECT_EQ(reports, 2);
  m.unlockSecretStoredFromDevice();
  EXPECT_TRUE(m.unlockPasswordStored.get());
  EXPECT_EQ(reports, 3);
}

// ---- Switches

TEST_F(DashboardModelTest, SwitchesWriteTheirKeyThenTheFieldThenCallBack) {
  struct Case {
    const char* name;
    const char* key;  // none: the updater keeps it
    const char* field;
    void (DashboardModel::*set)(bool);
    DashboardModel::Field<DashboardModel::Switched> DashboardModel::*callback;
    bool initial;
  } cases[] = {
      {"terminal", "vorn.terminal.enabled", "terminalEnabled", &DashboardModel::setTerminal,
       &DashboardModel::onTerminalChanged, false},
      {"stay awake", "vorn.stayAwake", "stayAwake", &DashboardModel::setStayAwake, &DashboardModel::onStayAwakeChanged,
       true},
      {"lid awake", "vorn.lidAwake", "lidAwake", &DashboardModel::setLidAwake, &DashboardModel::onLidAwakeChanged,
       false},
      {"assistant on the Mac", "vorn.rodazi.onMac", "rodaziOnMac", &DashboardModel::setRodaziOnMac,
       &DashboardModel::onRodaziOnMacChanged, true},
      {"automatic updates", nullptr, "installsUpdatesAutomatically", &DashboardModel::setInstallsUpdatesAutomatically,
       &DashboardModel::onAutoUpdateChanged, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    defaults = platform::makeMemoryDefaults();
    auto m = make();
    std::vector<std::string> events;
    auto o = m->registrar->observe(c.field, [&](std::string_view, ObservationRegistrar::Phase phase) {
      if (phase == ObservationRegistrar::Phase::didSet) events.push_back("field");
    });
    // Without a callback the key and the field still change.
    ((*m).*c.set)(!c.initial);
    EXPECT_EQ(events, std::vector<std::string>{"field"});
    if (c.key) EXPECT_EQ(defaults->flag(c.key), !c.initial);
    else EXPECT_TRUE(defaults->dictionary().empty());
    events.clear();
    (*m).*c.callback = [&, key = c.key](bool on) {
      events.push_back(std::string("callback ") + (on ? "on" : "off") +
                       (key ? (defaults->flag(key) == on ? " after the key" : " before the key") : ""));
    };
    // The same value again: the key is written again, no observer hears it, the callback runs.
    if (c.key) defaults->remove(c.key);
    ((*m).*c.set)(!c.initial);
    const std::string on = !c.initial ? "on" : "off";
    EXPECT_EQ(events, std::vector<std::string>{"callback " + on + (c.key ? " after the key" : "")});
    if (c.key) EXPECT_EQ(defaults->flag(c.key), !c.initial);
  }
}

TEST_F(DashboardModelTest, TheAssistantAppStateChangesOnlyWhenItDiffers) {
  auto m = make();
  Watch w;
  w.all(*m, {"rodaziOnMacRunning", "rodaziOnMacStopped"});
  m->refreshRodaziOnMac(false, false);
  EXPECT_TRUE(w.seen.empty());
  m->refreshRodaziOnMac(true, false);
  m->refreshRodaziOnMac(true, false);
  m->refreshRodaziOnMac(false, true);
  EXPECT_EQ(w.seen, (std::vector<std::string>{"rodaziOnMacRunning", "rodaziOnMacRunning", "rodaziOnMacStopped"}));
}
