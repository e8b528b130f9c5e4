// The onboarding pages' content as values over a real model on the stand-in
// Mac: the permissions page for each stage, the account page's rows, and the
// pair page's chips and names; then the one rule that asks for a permission,
// and the device app's address.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/Dashboard/OnboardingAccountContent.h"
#include "CorvaneApp/Dashboard/OnboardingLinks.h"
#include "CorvaneApp/Dashboard/OnboardingPairContent.h"
#include "CorvaneApp/Dashboard/OnboardingPermissionsContent.h"
#include "CorvaneApp/Dashboard/PermissionAsk.h"
#include "TempHome.h"
#include "platform/sim/SimMac.h"

namespace corvane::onboardingcontenttest {

using platform::PrivacyState;

struct OnboardingContentTest : ::testing::Test {
  boost::asio::io_context ctx;
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  bool fullDisk = false;

  std::unique_ptr<DashboardModel> make(std::optional<std::string> link = std::string("tethra://pair?host=x")) {
    DashboardModel::Environment env;
    env.defaults = defaults;
    env.rodaziSuite = platform::makeMemoryDefaults();
    env.platform = mac->platform();
    env.fullDiskAccess = [this] { return fullDisk; };
    auto m = std::make_unique<DashboardModel>(std::move(env), std::move(link), std::vector<std::string>{}, 4820);
    m->introSeen = true;
    return m;
  }
  void grants(bool sr, bool ax) {
    mac->setPrivacyState("screenRecording", sr ? PrivacyState::granted : PrivacyState::denied);
    mac->setPrivacyState("accessibility", ax ? PrivacyState::granted : PrivacyState::denied);
  }
};

TEST_F(OnboardingContentTest, ThePermissionsPageForEachStage) {
  using C = OnboardingPermissionsContent;
  using R = C::Required;
  struct Case {
    const char* name;
    bool sr, ax, atLaunch, fda, askedFda, reopening, revisiting;
    OnboardingStage stage;
    R srCard, axCard;
    FullDiskAccessStep fdaCard;
    std::string_view footer;
    C::Primary primary;
  } cases[] = {
      {"permissions: one missing", true, false, true, false, false, false, false, OnboardingStage::permissions,
       R::allowed, R::allow, FullDiskAccessStep::openSettings, C::reopensByItself, C::Primary::none},
      {"permissions: nothing granted", false, false, false, false, false, false, false, OnboardingStage::permissions,
       R::allow, R::allow, FullDiskAccessStep::openSettings, C::reopensByItself, C::Primary::none},
      {"reopening: both granted after launch, footer even without Full Disk Access", true, true, false, false, false,
       true, false, OnboardingStage::reopening, R::allowed, R::allowed, FullDiskAccessStep::openSettings, C::reopening,
       C::Primary::none},
      {"recommended, never sent to settings", true, true, true, false, false, false, false,
       OnboardingStage::recommended, R::allowed, R::allowed, FullDiskAccessStep::openSettings, C::recommendedNotAsked,
       C::Primary::notNow},
      {"recommended after the first Allow", true, true, true, false, true, false, false, OnboardingStage::recommended,
       R::allowed, R::allowed, FullDiskAccessStep::reopen, C::recommendedAsked, C::Primary::notNow},
      {"revisit at recommended: Continue, never Not now", true, true, true, false, false, false, true,
       OnboardingStage::recommended, R::allowed, R::allowed, FullDiskAccessStep::openSettings,
       C::recommendedNotAsked, C::Primary::continueOn},
      {"revisit with a permission missing: no primary", false, true, true, false, false, false, true,
       OnboardingStage::permissions, R::allow, R::allowed, FullDiskAccessStep::openSettings, C::reopensByItself,
       C::Primary::none},
      {"revisit with all three granted", true, true, true, true, true, false, true, OnboardingStage::pair, R::allowed,
       R::allowed, FullDiskAccessStep::allowed, C::reopensByItself, C::Primary::continueOn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    grants(c.sr, c.ax);
    fullDisk = c.fda;
    defaults->set(PermissionAsked::key(PermissionPane::fullDiskAccess), c.askedFda);
    auto m = make();
    m->screenRecordingAtLaunch = c.atLaunch && c.sr;
    m->accessibilityAtLaunch = c.atLaunch && c.ax;
    ASSERT_EQ(m->onboardingStage(), c.stage);
    const auto content = C::of(*m, c.reopening, c.revisiting);
    EXPECT_EQ(content.screenRecording, c.srCard);
    EXPECT_EQ(content.accessibility, c.axCard);
    EXPECT_EQ(content.fullDisk, c.fdaCard);
    EXPECT_EQ(content.footerText, c.footer);
    EXPECT_EQ(content.primary, c.primary);
  }
}

TEST_F(OnboardingContentTest, NotNowRecordsTheSkipAndMovesThePageOnToPair) {
  grants(true, true);
  auto m = make();
  m->screenRecordingAtLaunch = true;
  m->accessibilityAtLaunch = true;
  ASSERT_EQ(OnboardingPermissionsContent::of(*m, false, false).primary, OnboardingPermissionsContent::Primary::notNow);
  m->skipRecommended();
  EXPECT_EQ(defaults->flag(DashboardModel::recommendedSkippedKey), true);
  EXPECT_EQ(m->onboardingStage(), OnboardingStage::pair);
}

TEST_F(OnboardingContentTest, AllowPromptsOnceThenOpensSystemSettingsAndAGrantShowsAfterTheRefresh) {
  mac->setPrivacyState("screenRecording", PrivacyState::notDetermined);
  mac->setPrivacyState("accessibility", PrivacyState::notDetermined);
  mac->setPrivacyAnswer("screenRecording", false);
  mac->setPrivacyAnswer("accessibility", true);
  auto m = make();
  for (auto [pane, key, permission] :
       {std::tuple{PermissionPane::screenRecording, "vorn.asked.Privacy_ScreenCapture", "screenRecording"},
        std::tuple{PermissionPane::accessibility, "vorn.asked.Privacy_Accessibility", "accessibility"}}) {
    SCOPED_TRACE(permission);
    const auto prompts = mac->journal("privacy.request").size();
    const auto opened = mac->journal("workspace.openURL").size();
    PermissionAsk::allow(*m, pane);
    EXPECT_EQ(defaults->flag(key), true);
    ASSERT_EQ(mac->journal("privacy.request").size(), prompts + 1);
    EXPECT_EQ(mac->journal("privacy.request").back().detail.at("permission").as_string(), permission);
    EXPECT_EQ(mac->journal("workspace.openURL").size(), opened);
    // The second Allow never prompts again: it opens the pane.
    PermissionAsk::allow(*m, pane);
    EXPECT_EQ(mac->journal("privacy.request").size(), prompts + 1);
    ASSERT_EQ(mac->journal("workspace.openURL").size(), opened + 1);
    EXPECT_EQ(mac->journal("workspace.openURL").back().detail.at("url").as_string(), PermissionPanes::settingsURL(pane));
  }
  // The declined prompt left screen recording off; the granted one shows through the refresh.
  EXPECT_FALSE(m->screenRecording.get());
  EXPECT_TRUE(m->accessibility.get());
  // Full Disk Access and the microphone are never prompted: recorded, then their pane opens.
  const auto prompts = mac->journal("privacy.request").size();
  PermissionAsk::request(*m, PermissionPane::fullDiskAccess);
  EXPECT_EQ(defaults->flag("vorn.asked.Privacy_AllFiles"), true);
  EXPECT_EQ(mac->journal("privacy.request").size(), prompts);
  EXPECT_EQ(mac->journal("workspace.openURL").back().detail.at("url").as_string(),
            PermissionPanes::settingsURL(PermissionPane::fullDiskAccess));
  EXPECT_TRUE(m->askedFullDiskAccess.get());
}

TabInfo liveTab(int64_t id, std::string app) {
  TabInfo t;
  t.id = id;
  t.app = std::move(app);
  return t;
}

TEST_F(OnboardingContentTest, TheAccountPage) {
  using A = OnboardingAccountContent;
  auto m = make();
  auto assistant = RodaziModel::placeholder();
  m->rodazi = assistant;

  // Not signed in.
  auto c = A::of(*m, false);
  EXPECT_FALSE(c.signedIn);
  EXPECT_EQ(c.detail, std::string(A::signedOutDetail));
  EXPECT_EQ(c.away.detail, "Sign in to use it outside your Wi-Fi.");
  EXPECT_EQ(c.away.badge, OnboardingBadge::off);
  EXPECT_EQ(c.alerts.badge, OnboardingBadge::off);
  EXPECT_EQ(c.rodazi.detail, "Needs your account.");
  EXPECT_EQ(c.rodazi.badge, OnboardingBadge::off);
  EXPECT_FALSE(c.isLive || c.live || c.menuBarNoteShown);

  // Signed in before the account record came: no second line; away waits with a spinner, then its check.
  assistant->cloud = RodaziModel::CloudStatus{.tokenStored = true};
  c = A::of(*m, false);
  EXPECT_TRUE(c.signedIn);
  EXPECT_FALSE(c.detail);
  EXPECT_EQ(c.away.badge, OnboardingBadge::working);
  EXPECT_EQ(c.away.detail, "Your iPhone finds this Mac anywhere.");
  EXPECT_EQ(c.alerts.badge, OnboardingBadge::on);
  EXPECT_EQ(c.rodazi.detail, "Starting in a moment.");
  m->reach = HostReach{true};
  EXPECT_EQ(A::of(*m, false).away.badge, OnboardingBadge::on);
  VornCloudAccount account;
  account.account.email = "owner@example.com";
  assistant->cloud = RodaziModel::CloudStatus{.tokenStored = true, .account = account};
  EXPECT_EQ(A::of(*m, false).detail, "owner@example.com");
  account.account.email = "";
  assistant->cloud = RodaziModel::CloudStatus{.tokenStored = true, .account = account};
  EXPECT_FALSE(A::of(*m, false).detail);

  // The assistant's row by its facts: a pending relaunch wins over a running install; installed over failed.
  m->rodaziRelaunchPending = true;
  c = A::of(*m, false, {.installing = true});
  EXPECT_EQ(c.rodazi.detail, "Ready. Turns on when you close the window.");
  EXPECT_EQ(c.rodazi.badge, OnboardingBadge::ready);
  m->rodaziRelaunchPending = false;
  EXPECT_EQ(A::of(*m, false, {.installing = true}).rodazi.badge, OnboardingBadge::preparing);
  EXPECT_EQ(A::of(*m, false, {.installed = true, .failed = true}).rodaziStatus, OnboardingRodazi::ready);
  EXPECT_EQ(A::of(*m, false, {.failed = true}).rodazi.badge, OnboardingBadge::stopped);

  // The page reads those facts from the assistant's model: its installer's state, or its instance's files.
  struct InstallRow {
    RodaziInstaller::State state;
    bool configOnDisk;
    OnboardingRodazi want;
  };
  const auto folder = std::filesystem::temp_directory_path() / ("vorn-onboarding-" + std::to_string(::getpid()));
  const std::vector<InstallRow> installRows{
      {RodaziInstaller::State::notInstalled(), false, OnboardingRodazi::waiting},
      {RodaziInstaller::State::installing("Fetching the runtime"), false, OnboardingRodazi::installing},
      {RodaziInstaller::State::installed({}), false, OnboardingRodazi::ready},
      {RodaziInstaller::State::failed("no network"), false, OnboardingRodazi::stopped},
      {RodaziInstaller::State::notInstalled(), true, OnboardingRodazi::ready},
      {RodaziInstaller::State::failed("no network"), true, OnboardingRodazi::ready},
  };
  for (const auto& r : installRows) {
    RodaziInstance instance(folder / "rodazi");
    std::filesystem::remove_all(instance.directory);
    if (r.configOnDisk) {
      std::filesystem::create_directories(instance.home());
      std::ofstream(instance.configFile()) << "model: x\n";
    }
    auto installed = RodaziModel::make({.instance = instance});
    installed->cloud = RodaziModel::CloudStatus{.tokenStored = true};
    installed->installState = r.state;
    m->rodazi = installed;
    EXPECT_EQ(A::of(*m, false).rodaziStatus, r.want) << int(r.state.kind) << " " << r.configOnDisk;
  }
  std::filesystem::remove_all(folder);
  m->rodazi = assistant;

  // Live: the active tab, else the first, else no card; the note always.
  m->tabs = std::vector<TabInfo>{liveTab(4, "TextPad"), liveTab(9, "Browser")};
  m->activeTab = 9;
  c = A::of(*m, true);
  ASSERT_TRUE(c.live);
  EXPECT_EQ(c.live->app, "Browser");
  EXPECT_TRUE(c.menuBarNoteShown);
  m->activeTab = 77;
  EXPECT_EQ(A::of(*m, true).live->app, "TextPad");
  m->tabs = std::vector<TabInfo>{};
  c = A::of(*m, true);
  EXPECT_TRUE(c.isLive);
  EXPECT_FALSE(c.live);
  EXPECT_TRUE(c.menuBarNoteShown);
}

TEST_F(OnboardingContentTest, ThePairPage) {
  using P = OnboardingPairContent;
  auto m = make(std::nullopt);
  const HostClock::WallTime seen{};
  m->pairingSecret = VornPairingSecret(0x1234567);
  m->iCloudDevices = std::vector<ICloudDevice>{{"a", "Ana's iPad", "iPad13,1", seen},
                                               {"b", "Work Mac", "MacBookPro18,3", seen},
                                               {"c", "Phone", "", seen},
                                               {"d", "lower", "ipad", seen},
                                               {"e", "Fifth", "iPhone15,2", seen}};
  // No link: the sentence, but still the typed code; three chips by case-sensitive prefix.
  auto c = P::of(*m, std::nullopt);
  EXPECT_EQ(c.status, P::Status::noLink);
  EXPECT_EQ(c.typedCode, VornPairingSecret(0x1234567).manualCode());
  EXPECT_EQ(c.title, P::waitingTitle);
  ASSERT_EQ(c.chips.size(), 3u);
  EXPECT_EQ(c.chips[0].symbol, "ipad");
  EXPECT_EQ(c.chips[1].symbol, "laptopcomputer");
  EXPECT_EQ(c.chips[2].symbol, "iphone");
  EXPECT_EQ(c.chips[2].id, "c");
  m->iCloudDevices = std::vector<ICloudDevice>{{"d", "lower", "ipad", seen}};
  EXPECT_EQ(P::of(*m, std::nullopt).chips.at(0).symbol, "iphone");
  m->iCloudDevices = std::vector<ICloudDevice>{};
  c = P::of(*m, std::nullopt);
  EXPECT_TRUE(c.iCloudShown && c.iCloudListEmpty && c.chips.empty());
  m->link = std::string("tethra://pair");
  EXPECT_EQ(P::of(*m, std::nullopt).status, P::Status::waiting);
  m->pairingSecret = std::nullopt;
  EXPECT_FALSE(P::of(*m, std::nullopt).typedCode);

  // Paired: the device's name; the code and the iCloud part go though the secret stays.
  m->pairingSecret = VornPairingSecret(7);
  struct Name {
    std::vector<std::optional<std::string>> devices;
    const char* label;
  } names[] = {{{}, "Your iPhone detected and paired"},
               {{std::nullopt}, "Device detected and paired"},
               {{std::string("")}, "Device detected and paired"},
               {{std::string("Ana's iPhone"), std::string("Other")}, "Ana's iPhone detected and paired"}};
  for (const auto& n : names) {
    PairedDeviceList::List list;
    int i = 0;
    for (const auto& name : n.devices) list.emplace_back("dev-" + std::to_string(i++), name, seen, std::nullopt);
    m->pairedDevices = list;
    c = P::of(*m, HostClock::wallNow());
    EXPECT_EQ(c.pairedLabel, n.label);
    EXPECT_EQ(c.status, P::Status::paired);
    EXPECT_EQ(c.title, P::pairedTitle);
    EXPECT_FALSE(c.typedCode);
    EXPECT_FALSE(c.iCloudShown);
  }
}

struct OnboardingLinksTest : TempHome {};

TEST_F(OnboardingLinksTest, ThePackagesAddressWhenUsableElseTheBuiltInOne) {
  const auto bundle = home / "Wendrel Host.app";
  auto plist = [&](const std::string& value) {
    write(bundle / "Contents" / "Info.plist",
          "<plist><dict><key>VornIPhoneAppURL</key><string>" + value + "</string></dict></plist>");
  };
  EXPECT_EQ(OnboardingLinks::iPhoneApp(std::nullopt), OnboardingLinks::builtIn);
  EXPECT_EQ(OnboardingLinks::iPhoneApp(bundle), OnboardingLinks::builtIn);
  plist("https://apps.example.com/wendrel?id=1");
  EXPECT_EQ(OnboardingLinks::iPhoneApp(bundle), "https://apps.example.com/wendrel?id=1");
  for (const char* bad : {"wendrel.app/iphone", "javascript:alert(1)", "file:///etc/passwd", "https://", "/relative"}) {
    plist(bad);
    EXPECT_EQ(OnboardingLinks::iPhoneApp(bundle), OnboardingLinks::builtIn) << bad;
  }
  EXPECT_TRUE(OnboardingLinks::isUsable(OnboardingLinks::builtIn));
}

}  // namespace corvane::onboardingcontenttest
