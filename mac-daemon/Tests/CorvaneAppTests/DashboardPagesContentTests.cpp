// The dashboard's Devices, Permissions, Remote access and Settings pages as
// values: what each shows from the model in the cases that matter, the unlock
// form's and a device's unlock states as event sequences, the one permission
// request rule, the Tailscale mark's measures and the dates the pages write.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <fstream>

#include <stdlib.h>

#include "CorvaneApp/Dashboard/DashDates.h"
#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/Dashboard/DevicesContent.h"
#include "CorvaneApp/Dashboard/PermissionAsk.h"
#include "CorvaneApp/Dashboard/PermissionsContent.h"
#include "CorvaneApp/Dashboard/RemoteAccessContent.h"
#include "CorvaneApp/Dashboard/SettingsContent.h"
#include "CorvaneApp/DeviceRegistry.h"
#include "CorvaneApp/HostSwitches.h"
#include "platform/sim/SimMac.h"

namespace corvane::dashpagestest {

using namespace std::chrono_literals;
using platform::PrivacyState;

struct PagesFixture : ::testing::Test {
  boost::asio::io_context ctx;
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  std::shared_ptr<platform::MemoryAccountPassword> account =
      std::make_shared<platform::MemoryAccountPassword>(std::string("right horse"));
  std::shared_ptr<platform::MemorySecretStore> keychain = std::make_shared<platform::MemorySecretStore>();
  std::shared_ptr<platform::HostUnlockSecret> secret = std::make_shared<platform::HostUnlockSecret>(keychain, account);
  std::map<std::string, std::set<std::string>> proven;
  const HostClock::WallTime now = HostClock::WallTime{} + std::chrono::hours(24 * 365 * 56);

  std::shared_ptr<DashboardModel> make() {
    DashboardModel::Environment env;
    env.defaults = defaults;
    env.platform = mac->platform();
    env.loginEnabled = [] { return false; };
    env.fullDiskAccess = [] { return false; };
    env.unlockSecret = secret;
    auto m = std::make_shared<DashboardModel>(std::move(env), std::string("tethra://pair?host=10.0.0.5&port=4820"),
                                              std::vector<std::string>{"10.0.0.5", "192.168.1.20"}, 4820);
    m->provenKeys = [this](const std::string& id) { return proven[id]; };
    return m;
  }
  PairedDevice device(std::string id, std::optional<std::string> name, std::optional<std::string> key = std::nullopt,
                      HostClock::duration ago = 3h) {
    return PairedDevice(std::move(id), std::move(name), now - ago, std::move(key));
  }
  // Devices in the registry the model's unlock changes load and save.
  void registry(DashboardModel& m, const PairedDeviceList::List& list) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      std::optional<std::string_view> name;
      if (it->name) name = *it->name;
      DeviceRegistry::seeing(*defaults, it->id, name, it->lastSeen);
      if (it->unlockKey) DeviceRegistry::allowingUnlock(*defaults, it->id, *it->unlockKey);
    }
    m.pairedDevices = DeviceRegistry::load(*defaults);
  }
  std::optional<std::string> storedKey(const std::string& id) const {
    for (const auto& d : DeviceRegistry::load(*defaults))
      if (d.id == id) return d.unlockKey;
    ADD_FAILURE() << "not stored: " << id;
    return std::nullopt;
  }
  static DevicesContent::DeviceRow rowOf(const DevicesContent& c, const std::string& id) {
    for (const auto& row : c.devices)
      if (row.id == id) return row;
    ADD_FAILURE() << "no row for " << id;
    return {};
  }
};

// ---- Dates

TEST(DashDates, LastSeenUsesNamedPhrasesAndFullUnitWords) {
  const auto now = HostClock::WallTime{} + std::chrono::hours(24 * 365 * 56);
  struct Case {
    HostClock::duration ago;
    const char* en;
  } cases[] = {
      {0s, "now"},
      {45s, "45 seconds ago"},
      {1min, "1 minute ago"},
      {3h + 20min, "3 hours ago"},
      {24h, "yesterday"},
      {50h, "2 days ago"},
      {std::chrono::hours(24 * 8), "last week"},
      {std::chrono::hours(24 * 40), "last month"},
      {std::chrono::hours(24 * 800), "2 years ago"},
      {-2min, "in 2 minutes"},
  };
  for (const auto& c : cases) EXPECT_EQ(DashDates::relative(now - c.ago, now, "en_US"), c.en);
  // The owner's language writes its own words.
  EXPECT_EQ(DashDates::relative(now - 24h, now, "de_DE"), "gestern");
  EXPECT_EQ(DashDates::relative(now - 3h, now, "pt_BR"), "h\u00e1 3 horas");
}

TEST(DashDates, TrustedSinceIsTheAbbreviatedDateWithTheShortTime) {
  // 2026-01-05 09:41 UTC.
  const auto when = HostClock::WallTime{} + std::chrono::seconds(1767606060);
  const auto text = DashDates::dateAndTime(when, "en_US", "UTC");
  EXPECT_NE(text.find("Jan 5, 2026"), std::string::npos) << text;
  EXPECT_NE(text.find("9:41"), std::string::npos) << text;
  EXPECT_NE(text.find("AM"), std::string::npos) << text;
}

// ---- Devices

TEST_F(PagesFixture, ThePairingCardFollowsTheViewersAndTheLink) {
  auto m = make();
  auto c = DevicesContent::make(*m, {}, now);
  EXPECT_EQ(c.pairingTitle, "Pair a device");
  EXPECT_TRUE(c.linkRow);
  EXPECT_EQ(c.addressSummary, "10.0.0.5:4820\n192.168.1.20:4820");
  m->status = EngineStatus(2, "Screen", 1512, 982);
  m->link = std::nullopt;
  c = DevicesContent::make(*m, {}, now);
  EXPECT_EQ(c.pairingTitle, "Pair another device");
  // No link: no divider, no address text, no copy button.
  EXPECT_FALSE(c.linkRow);
  EXPECT_EQ(c.addressSummary, "");
}

TEST_F(PagesFixture, TheDeviceCardsAreTheEmptyRowOrTheListsThatHaveEntries) {
  auto m = make();
  ICloudPeer peer{"peer-1", std::string("Studio"), {"10.0.0.9"}, 4820};
  struct Case {
    bool devices, peers;
    bool empty;
    std::size_t rows, peerRows;
  } cases[] = {
      {false, false, true, 0, 0}, {true, false, false, 1, 0}, {false, true, false, 0, 1}, {true, true, false, 1, 1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.devices << k.peers);
    m->pairedDevices = k.devices ? PairedDeviceList::List{device("A1B2C3D4E5", std::string("Ana's iPhone"))}
                                 : PairedDeviceList::List{};
    m->iCloudPeers = k.peers ? std::vector<ICloudPeer>{peer} : std::vector<ICloudPeer>{};
    const auto c = DevicesContent::make(*m, {}, now);
    EXPECT_EQ(c.emptyDevices, k.empty);
    EXPECT_EQ(c.devices.size(), k.rows);
    EXPECT_EQ(c.peers.size(), k.peerRows);
  }
}

TEST_F(PagesFixture, DeviceLinesNameGlyphKeyAndShortId) {
  auto m = make();
  struct Case {
    std::string id;
    std::optional<std::string> name, key;
    const char *title, *symbol, *detail;
  } cases[] = {
      {"A1B2C3D4E5F6", std::nullopt, std::nullopt, "Device", "iphone", "Last seen 3 hours ago \u00b7 A1B2C3D4"},
      {"A1B2C3D4E5F6", std::string(""), std::nullopt, "Device", "iphone", "Last seen 3 hours ago \u00b7 A1B2C3D4"},
      {"dev-2", std::string("Ana's iPad"), std::nullopt, "Ana's iPad", "ipad", "Last seen 3 hours ago \u00b7 dev-2"},
      {"dev-3", std::string("MY IPAD PRO"), std::nullopt, "MY IPAD PRO", "ipad", "Last seen 3 hours ago \u00b7 dev-3"},
      {"dev-4", std::string("ipadOS tester"), std::nullopt, "ipadOS tester", "ipad",
       "Last seen 3 hours ago \u00b7 dev-4"},
      {"dev-5", std::string("Ana's iPhone"), std::string("abcdef0123456789"), "Ana's iPhone", "iphone",
       "Last seen 3 hours ago \u00b7 dev-5 \u00b7 key ABCD EF01 2345"},
      // A key shorter than 12 characters gives a shorter code.
      {"dev-6", std::string("Mini"), std::string("abcde"), "Mini", "iphone",
       "Last seen 3 hours ago \u00b7 dev-6 \u00b7 key ABCD E"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.detail);
    const auto row = DevicesContent::deviceRow(device(k.id, k.name, k.key), *m, now);
    EXPECT_EQ(row.name, k.title);
    EXPECT_EQ(row.symbol, k.symbol);
    EXPECT_EQ(row.detail, k.detail);
    EXPECT_EQ(row.canUnlock, k.key.has_value());
  }
}

// Every device's line says when it was last seen, whether or not it is connected right now.
TEST_F(PagesFixture, EveryDeviceShowsWhenItWasLastSeenConnectedOrNot) {
  auto m = make();
  m->pairedDevices = PairedDeviceList::List{device("dev-on", std::string("Ana's iPhone"), std::string("abcdef0123456789")),
                                            device("dev-off", std::string("Ana's iPad"))};
  for (const auto& connected : {std::set<std::string>{"dev-on", "not-paired"}, std::set<std::string>{}}) {
    SCOPED_TRACE(connected.size());
    m->connectedDevices = connected;
    const auto c = DevicesContent::make(*m, {}, now);
    ASSERT_EQ(c.devices.size(), 2u);
    EXPECT_EQ(rowOf(c, "dev-on").detail, "Last seen 3 hours ago \u00b7 dev-on \u00b7 key ABCD EF01 2345");
    EXPECT_EQ(rowOf(c, "dev-off").detail, "Last seen 3 hours ago \u00b7 dev-off");
  }
}

TEST_F(PagesFixture, OtherMacsFallBackToTheHostThenTheIdAndShowTheirAddress) {
  auto m = make();
  m->iCloudPeers = std::vector<ICloudPeer>{
      {"peer-1", std::string("Studio"), {"10.0.0.9", "10.0.0.10"}, 4820},
      {"peer-2", std::nullopt, {"mini.local"}, 4821},
      {"peer-3", std::string(""), {}, 4822},
  };
  const auto c = DevicesContent::make(*m, {}, now);
  ASSERT_EQ(c.peers.size(), 3u);
  EXPECT_EQ(c.peers[0], (DevicesContent::PeerRow{"peer-1", "Studio", "10.0.0.9:4820", false}));
  EXPECT_EQ(c.peers[1], (DevicesContent::PeerRow{"peer-2", "mini.local", "mini.local:4821", true}));
  EXPECT_EQ(c.peers[2], (DevicesContent::PeerRow{"peer-3", "peer-3", "", true}));
}

TEST_F(PagesFixture, TheSwitchShowsTheKeyIsEnabledByTheStoredPasswordAndIsRebuiltByEveryFlip) {
  auto m = make();
  registry(*m, {device("dev-A", std::string("A"), std::string("keyaaaaaaaaaaaa")), device("dev-B", std::string("B"))});
  auto c = DevicesContent::make(*m, {}, now);
  // No password: a device that still holds a key shows on and disabled, with its code.
  EXPECT_TRUE(rowOf(c, "dev-A").canUnlock);
  EXPECT_FALSE(rowOf(c, "dev-A").switchEnabled);
  EXPECT_EQ(rowOf(c, "dev-A").switchHelp, "Save the Mac password first");
  EXPECT_NE(rowOf(c, "dev-A").detail.find("key KEYA AAAA AAAA"), std::string::npos);
  EXPECT_EQ(rowOf(c, "dev-A").switchIdentity, "dev-A-true-0");
  EXPECT_EQ(rowOf(c, "dev-B").switchIdentity, "dev-B-false-0");
  m->unlockPasswordStored = true;
  c = DevicesContent::make(*m, {}, now);
  EXPECT_TRUE(rowOf(c, "dev-B").switchEnabled);
  EXPECT_EQ(rowOf(c, "dev-B").switchHelp, "Let this device unlock the Mac with Face ID or Touch ID");
  // A flip with no proven key: the identity changes although the switch stays off, so it springs back.
  m->setCanUnlock("dev-B", true);
  c = DevicesContent::make(*m, {}, now);
  EXPECT_FALSE(rowOf(c, "dev-B").canUnlock);
  EXPECT_EQ(rowOf(c, "dev-B").switchIdentity, "dev-B-false-1");
  EXPECT_EQ(rowOf(c, "dev-B").notice, std::string(DashboardModel::notSeenNotice));
  EXPECT_EQ(rowOf(c, "dev-A").notice, std::nullopt);
}

TEST_F(PagesFixture, OneDevicesUnlockRightMovesThroughItsStates) {
  auto m = make();
  m->unlockPasswordStored = true;
  registry(*m, {device("dev-A", std::string("A")), device("dev-B", std::string("B"))});
  auto row = [&](const std::string& id) { return rowOf(DevicesContent::make(*m, {}, now), id); };
  const std::string allowA =
      "Allow the key ABCD 1234 EFGH? On that device, Wendrel \u203a Settings \u203a Unlock shows its key. Allow "
      "only if they are the same.";

  // Off → two proven keys: still off, the two-keys notice under the device.
  proven["dev-A"] = {"k1", "k2"};
  m->setCanUnlock("dev-A", true);
  EXPECT_FALSE(row("dev-A").canUnlock);
  EXPECT_EQ(row("dev-A").notice, std::string(DashboardModel::conflictingNotice));
  EXPECT_EQ(row("dev-A").confirmation, std::nullopt);

  // Off → one proven key: waiting, the switch still off, the confirmation under the device.
  proven["dev-A"] = {"abcd1234efgh5678"};
  m->setCanUnlock("dev-A", true);
  EXPECT_FALSE(row("dev-A").canUnlock);
  EXPECT_EQ(row("dev-A").notice, std::nullopt);
  ASSERT_TRUE(row("dev-A").confirmation);
  EXPECT_EQ(row("dev-A").confirmation->title, allowA);

  // Waiting → Cancel: off; switching on again asks again with the key proven now.
  m->pendingUnlock = std::nullopt;
  EXPECT_EQ(row("dev-A").confirmation, std::nullopt);
  proven["dev-A"] = {"ffff0000eeee1111"};
  m->setCanUnlock("dev-A", true);
  ASSERT_TRUE(row("dev-A").confirmation);
  EXPECT_NE(row("dev-A").confirmation->title.find("FFFF 0000 EEEE"), std::string::npos);

  // Waiting on A, then B flipped: A's confirmation is gone and the notice now belongs to B.
  m->setCanUnlock("dev-B", true);
  EXPECT_EQ(row("dev-A").confirmation, std::nullopt);
  EXPECT_EQ(row("dev-A").notice, std::nullopt);
  EXPECT_EQ(row("dev-B").notice, std::string(DashboardModel::notSeenNotice));

  // Waiting → Allow: on with that key; the notice stays where it was.
  proven["dev-A"] = {"abcd1234efgh5678"};
  m->setCanUnlock("dev-A", true);
  m->confirmUnlock();
  EXPECT_TRUE(row("dev-A").canUnlock);
  EXPECT_EQ(row("dev-A").switchIdentity, "dev-A-true-" + std::to_string(m->toggleRefresh.get()));
  EXPECT_NE(row("dev-A").detail.find(" \u00b7 key ABCD 1234 EFGH"), std::string::npos);
  EXPECT_EQ(storedKey("dev-A"), std::string("abcd1234efgh5678"));

  // On → off: the key is gone from the line and the registry.
  m->setCanUnlock("dev-A", false);
  EXPECT_FALSE(row("dev-A").canUnlock);
  EXPECT_EQ(row("dev-A").detail.find("key"), std::string::npos);
  EXPECT_EQ(storedKey("dev-A"), std::nullopt);
}

TEST_F(PagesFixture, TheResetNoticeShowsUntilOneDeviceHoldsAKey) {
  defaults->set(DashboardModel::unlockGrantsResetKey, true);
  auto m = make();
  registry(*m, {device("dev-A", std::string("A")), device("dev-B", std::string("B"))});
  EXPECT_TRUE(DevicesContent::make(*m, {}, now).resetNotice);
  m->pairedDevices = PairedDeviceList::List{device("dev-A", std::string("A"), std::string("abcdabcdabcd")),
                                            device("dev-B", std::string("B"))};
  EXPECT_FALSE(DevicesContent::make(*m, {}, now).resetNotice);
  // Without the registry's flag there is never a notice.
  defaults->remove(DashboardModel::unlockGrantsResetKey);
  auto fresh = make();
  EXPECT_FALSE(DevicesContent::make(*fresh, {}, now).resetNotice);
}

// Preferences this start could not read: the Devices page says why the list is empty.
TEST_F(PagesFixture, PreferencesSetAsideAreShownWithTheirReason) {
  auto m = make();
  EXPECT_FALSE(DevicesContent::make(*m, {}, now).setAsideNotice);
  m->preferencesSetAside = std::string("the file is not a JSON object");
  const auto notice = DevicesContent::make(*m, {}, now).setAsideNotice;
  ASSERT_TRUE(notice);
  EXPECT_EQ(*notice, std::string(DevicesContent::setAsideTitle) + "the file is not a JSON object");
}

TEST_F(PagesFixture, ThePasswordAreaMovesThroughItsStates) {
  auto m = make();
  UnlockForm form;
  auto area = [&] { return DevicesContent::make(*m, form, now); };
  // Not stored: the form without Cancel; Save disabled while empty.
  auto c = area();
  EXPECT_EQ(c.passwordArea, DevicesContent::PasswordArea::form);
  EXPECT_FALSE(c.cancelShown);
  EXPECT_FALSE(c.saveEnabled);
  // A password of blanks enables Save.
  form.password = "   ";
  EXPECT_TRUE(area().saveEnabled);
  // A failed save keeps the text and shows the problem; the state stays.
  form.beginSave();
  c = area();
  EXPECT_FALSE(c.formEnabled);
  EXPECT_FALSE(c.saveEnabled);
  form.finishSave(DashboardModel::SaveFailure{DashboardModel::SaveFailure::Kind::secret,
                                              platform::HostUnlockSecret::Failure{
                                                  platform::HostUnlockSecret::Failure::Kind::wrongPassword, 0, ""}});
  c = area();
  EXPECT_EQ(form.password, "   ");
  EXPECT_EQ(c.passwordProblem, std::string("That is not the password of this Mac account."));
  EXPECT_EQ(c.passwordArea, DevicesContent::PasswordArea::form);
  EXPECT_TRUE(c.formEnabled);
  // A save that succeeds: stored, the field emptied, the problem gone.
  form.password = "right horse";
  form.beginSave();
  m->unlockPasswordStored = true;
  form.finishSave(std::nullopt);
  c = area();
  EXPECT_EQ(c.passwordArea, DevicesContent::PasswordArea::stored);
  EXPECT_EQ(form.password, "");
  EXPECT_EQ(c.passwordProblem, std::nullopt);
  // Change: the form with Cancel; Cancel clears the field and the problem.
  form.change();
  c = area();
  EXPECT_EQ(c.passwordArea, DevicesContent::PasswordArea::form);
  EXPECT_TRUE(c.cancelShown);
  form.password = "typo";
  form.passwordProblem = "x";
  form.cancel();
  c = area();
  EXPECT_EQ(c.passwordArea, DevicesContent::PasswordArea::stored);
  EXPECT_EQ(form.password, "");
  EXPECT_EQ(form.passwordProblem, std::nullopt);
  // Remove: back to the form while the keychain lets go.
  m->unlockPasswordStored = false;
  EXPECT_EQ(area().passwordArea, DevicesContent::PasswordArea::form);
}

TEST(DevicesContent, EveryFailureOfASaveHasItsText) {
  using F = platform::HostUnlockSecret::Failure;
  using S = DashboardModel::SaveFailure;
  struct Case {
    S failure;
    std::string text;
  } cases[] = {
      {S{S::Kind::secret, F{F::Kind::wrongPassword, 0, ""}}, "That is not the password of this Mac account."},
      {S{S::Kind::secret, F{F::Kind::keptByAnotherCopy, -25299, ""}},
       "The Keychain keeps an old password that another copy of Wendrel Host saved, and only that copy can remove "
       "it. Open Keychain Access, search for com.qorm.vorn.host.unlock.v2, delete it, then save again."},
      {S{S::Kind::secret, F{F::Kind::keychain, -25308, ""}}, "Could not save the password: keychain(-25308)"},
      {S{S::Kind::secret, F{F::Kind::directory, 0, "no node"}},
       "Could not save the password: directory(\"no node\")"},
      {S{S::Kind::noStore, std::nullopt}, "Could not save the password: this Mac has no keychain for it."},
  };
  for (const auto& c : cases) EXPECT_EQ(DevicesContent::problemText(c.failure), c.text);
}

TEST_F(PagesFixture, AnEmptySaveIsCheckedByTheAccountAndAnsweredAsAWrongPassword) {
  auto m = make();
  UnlockForm form;
  form.beginSave();
  std::optional<std::optional<DashboardModel::SaveFailure>> answer;
  m->storeUnlockPassword(form.password, [&](std::optional<DashboardModel::SaveFailure> f) { answer = f; });
  ASSERT_TRUE(answer);
  form.finishSave(*answer);
  EXPECT_EQ(form.passwordProblem, std::string("That is not the password of this Mac account."));
  EXPECT_FALSE(m->unlockPasswordStored.get());
}

// ---- Permissions

TEST_F(PagesFixture, EachPermissionRowOffersWhatItsStateAllows) {
  using T = PermissionsContent::Trailing;
  auto m = make();
  struct Case {
    PrivacyState screen, trust, mic;
    bool fullDisk;
    T accessibility, screenRecording, microphone, fullDiskAccess;
  } cases[] = {
      {PrivacyState::granted, PrivacyState::granted, PrivacyState::granted, true, T::allowed, T::allowed, T::allowed,
       T::allowed},
      {PrivacyState::notDetermined, PrivacyState::denied, PrivacyState::notDetermined, false, T::allow, T::allow,
       T::allow, T::openSettings},
      {PrivacyState::denied, PrivacyState::notDetermined, PrivacyState::denied, false, T::allow, T::allow,
       T::openSettings, T::openSettings},
      {PrivacyState::granted, PrivacyState::granted, PrivacyState::restricted, false, T::allowed, T::allowed,
       T::openSettings, T::openSettings},
  };
  for (const auto& k : cases) {
    mac->setPrivacyState("screenRecording", k.screen);
    mac->setPrivacyState("accessibility", k.trust);
    mac->setPrivacyState("microphone", k.mic);
    m->fullDiskAccess = k.fullDisk;
    m->refresh();
    m->fullDiskAccess = k.fullDisk;
    const auto c = PermissionsContent::make(*m);
    EXPECT_EQ(c.rows[0].pane, PermissionPane::accessibility);
    EXPECT_EQ(c.rows[0].trailing, k.accessibility);
    EXPECT_EQ(c.rows[1].pane, PermissionPane::screenRecording);
    EXPECT_EQ(c.rows[1].trailing, k.screenRecording);
    EXPECT_EQ(c.rows[2].pane, PermissionPane::microphone);
    EXPECT_EQ(c.rows[2].trailing, k.microphone);
    EXPECT_EQ(c.rows[3].pane, PermissionPane::fullDiskAccess);
    EXPECT_EQ(c.rows[3].trailing, k.fullDiskAccess);
  }
  const auto c = PermissionsContent::make(*m);
  EXPECT_EQ(c.rows[0].title, "Accessibility");
  EXPECT_EQ(c.rows[0].color, KitColor::blue);
  EXPECT_EQ(c.rows[1].icon, "record.circle");
  EXPECT_EQ(c.rows[2].detail, "Talk to Rodazi on this Mac.");
  EXPECT_EQ(c.rows[3].detail, "Lets Find show every folder, and Rodazi read Messages and Mail.");
}

TEST_F(PagesFixture, TheRestartCardShowsOnlyForAGrantMadeWhileTheHostRuns) {
  mac->setPrivacyState("screenRecording", PrivacyState::denied);
  auto m = make();
  m->screenRecordingAtLaunch = m->screenRecording.get();
  m->accessibilityAtLaunch = m->accessibility.get();
  EXPECT_FALSE(PermissionsContent::make(*m).restartCard);
  mac->setPrivacyState("screenRecording", PrivacyState::granted);
  m->refresh();
  EXPECT_TRUE(PermissionsContent::make(*m).restartCard);
  // Withdrawn again: no card.
  mac->setPrivacyState("screenRecording", PrivacyState::denied);
  m->refresh();
  EXPECT_FALSE(PermissionsContent::make(*m).restartCard);
}

TEST_F(PagesFixture, AllowPromptsOnceThenOpensTheSettingsPane) {
  for (auto pane : {PermissionPane::accessibility, PermissionPane::screenRecording}) {
    const char* name = pane == PermissionPane::accessibility ? "accessibility" : "screenRecording";
    SCOPED_TRACE(name);
    mac->setPrivacyState(name, PrivacyState::notDetermined);
    auto m = make();
    const auto requests = mac->journal("privacy.request").size();
    const auto opens = mac->journal("workspace.openURL").size();
    PermissionAsk::allow(*m, pane);
    EXPECT_EQ(defaults->flag(PermissionAsked::key(pane)), true);
    EXPECT_EQ(mac->journal("privacy.request").size(), requests + 1);
    EXPECT_EQ(mac->journal("workspace.openURL").size(), opens);
    // The refresh read the asked flag back (the stand-in grants what it is asked).
    EXPECT_TRUE(m->asked(pane));
    mac->setPrivacyState(name, PrivacyState::denied);
    m->refresh();
    PermissionAsk::allow(*m, pane);
    EXPECT_EQ(mac->journal("privacy.request").size(), requests + 1);
    const auto opened = mac->journal("workspace.openURL");
    ASSERT_EQ(opened.size(), opens + 1);
    EXPECT_EQ(opened.back().detail.at("url").as_string(), PermissionPanes::settingsURL(pane));
  }
}

TEST_F(PagesFixture, FullDiskAccessOpensItsPaneAndRecordsNothing) {
  auto m = make();
  PermissionAsk::openSettings(*m, PermissionPane::fullDiskAccess);
  const auto opened = mac->journal("workspace.openURL");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened.back().detail.at("url").as_string(), PermissionPanes::settingsURL(PermissionPane::fullDiskAccess));
  EXPECT_EQ(defaults->flag(PermissionAsked::key(PermissionPane::fullDiskAccess)), std::nullopt);
  EXPECT_TRUE(mac->journal("privacy.request").empty());
}

TEST_F(PagesFixture, TheMicrophoneIsAskedWhileUndecidedAndTheModelRefreshesOnTheAnswer) {
  auto m = make();
  mac->setPrivacyAnswer("microphone", std::nullopt);  // the owner has not answered yet
  EXPECT_EQ(PermissionsContent::make(*m).rows[2].request, PermissionsContent::Request::microphone);
  std::vector<std::function<void()>> posted;
  PermissionsContent::requestMicrophone(m, [&](std::function<void()> job) { posted.push_back(std::move(job)); });
  EXPECT_TRUE(posted.empty());  // the system has not answered yet
  EXPECT_TRUE(mac->answerMicrophone(false));
  ctx.run();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(m->microphone.get(), PrivacyState::notDetermined);
  posted.front()();
  EXPECT_EQ(m->microphone.get(), PrivacyState::denied);
  // Denied: no prompt any more, the row sends the owner to System Settings.
  EXPECT_EQ(PermissionsContent::make(*m).rows[2].request, PermissionsContent::Request::none);
  EXPECT_EQ(PermissionsContent::make(*m).rows[2].trailing, PermissionsContent::Trailing::openSettings);
}

// ---- Remote access

TEST(RemoteAccessContent, TheFirstCardFollowsTheTailscaleAddress) {
  auto on = RemoteAccessContent::make(std::string("100.101.102.103"));
  EXPECT_TRUE(on.on);
  EXPECT_EQ(on.title, "Remote access is on");
  EXPECT_EQ(on.symbol, "checkmark.shield.fill");
  EXPECT_EQ(on.color, KitColor::green);
  EXPECT_EQ(on.address, std::string("100.101.102.103"));
  auto off = RemoteAccessContent::make(std::nullopt);
  EXPECT_FALSE(off.on);
  EXPECT_EQ(off.title, "Use Wendrel away from home");
  EXPECT_EQ(off.symbol, "globe");
  EXPECT_EQ(off.color, KitColor::indigo);
  EXPECT_EQ(off.address, std::nullopt);
}

TEST(RemoteAccessContent, TheTailscaleMarkFillsItsSizeWithThreeDotsAndTwoGaps) {
  const auto g = TailscaleMarkGeometry::of(20);
  EXPECT_NEAR(g.dot, 4.76, 0.005);
  EXPECT_NEAR(g.gap, 2.86, 0.005);
  EXPECT_NEAR(3 * g.dot + 2 * g.gap, 20, 1e-9);
  EXPECT_NEAR(g.offset(2) + g.dot, 20, 1e-9);
  // Corners and centre solid, the rest faint.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(TailscaleMarkGeometry::opacity(r, c), (r + c) % 2 ? 0.28 : 1.0);
}

TEST(RemoteAccessContent, GetTailscaleOpensOnlyAnAddressThePackageNames) {
  std::string scratch = (std::filesystem::temp_directory_path() / "vorn-tailscale-XXXXXX").string();
  ASSERT_NE(::mkdtemp(scratch.data()), nullptr);
  const auto bundle = std::filesystem::path(scratch) / "Wendrel Host.app";
  std::filesystem::create_directories(bundle / "Contents");
  auto info = [&](const std::string& value) {
    std::ofstream(bundle / "Contents" / "Info.plist", std::ios::trunc)
        << "<plist><dict><key>VornTailscaleDownloadURL</key><string>" << value << "</string></dict></plist>";
  };
  EXPECT_EQ(RemoteAccessContent::downloadAddress(bundle), std::nullopt);  // no file
  info("https://tailscale.com/download");
  EXPECT_EQ(RemoteAccessContent::downloadAddress(bundle), std::string("https://tailscale.com/download"));
  for (const char* bad : {"tailscale.com/download", "https://", "javascript:alert(1)", "file:///etc/passwd", "-x"}) {
    info(bad);
    EXPECT_EQ(RemoteAccessContent::downloadAddress(bundle), std::nullopt) << bad;
  }
  std::filesystem::remove_all(scratch);
}

// ---- Settings

TEST_F(PagesFixture, TheGeneralCardHasTwoRowsWithoutALidAndFourWhileTheHelperAwaitsApproval) {
  using A = SettingsContent::Action;
  auto m = make();
  auto actions = [&] {
    std::vector<A> out;
    for (const auto& row : SettingsContent::make(*m).general) out.push_back(row.action);
    return out;
  };
  EXPECT_EQ(actions(), (std::vector<A>{A::toggleLogin, A::stayAwake}));
  m->lidSupported = true;
  EXPECT_EQ(actions(), (std::vector<A>{A::toggleLogin, A::stayAwake, A::lidAwake}));
  m->lidAwake = true;
  m->lidHelper = LidHelperStatus::requiresApproval;
  EXPECT_EQ(actions(), (std::vector<A>{A::toggleLogin, A::stayAwake, A::lidAwake, A::lidApproval}));
  m->lidHelper = LidHelperStatus::enabled;
  EXPECT_EQ(actions(), (std::vector<A>{A::toggleLogin, A::stayAwake, A::lidAwake}));
  const auto general = SettingsContent::make(*m).general;
  EXPECT_EQ(general[2].detail,
            std::string("While a device is connected, this MacBook keeps running with the lid closed. It won't start "
                        "below 15 % battery, lets go at 10 % or if the Mac gets hot. Don't leave it running in a "
                        "closed bag."));
  EXPECT_FALSE(general[0].divider);
  EXPECT_TRUE(general[1].divider);
  // The login row shows the host's value and its problem.
  m->loginEnabled = true;
  m->loginProblem = std::string(DashboardModel::loginRefreshProblem);
  const auto login = SettingsContent::make(*m).general[0];
  EXPECT_TRUE(login.on);
  EXPECT_EQ(login.detail, std::string(DashboardModel::loginRefreshProblem));
}

TEST_F(PagesFixture, TheUpdateRowHasTwoLooksAndTheTerminalRowItsDarkGrey) {
  auto m = make();
  m->versionLabel = std::string("Wendrel Host 0.1 (326)");
  auto row = SettingsContent::make(*m).updates[0];
  EXPECT_EQ(row.title, "Wendrel Host 0.1 (326)");
  EXPECT_EQ(row.color, KitColor::azure);
  EXPECT_EQ(row.button, "Check for updates\u2026");
  // The detail says what the last check found, and never that one ran when none did.
  const struct {
    UpdateCheck check;
    std::string detail;
  } checks[] = {
      {UpdateCheck::never, "Not checked for updates yet."},
      {UpdateCheck::upToDate, "Up to date with the last check."},
      {UpdateCheck::failed, "The last check for updates could not finish."},
  };
  EXPECT_EQ(m->updateCheck.get(), UpdateCheck::never) << "a new host has checked nothing";
  for (const auto& c : checks) {
    m->updateCheck = c.check;
    EXPECT_EQ(SettingsContent::make(*m).updates[0].detail, c.detail);
    EXPECT_EQ(SettingsContent::make(*m).updates[0].color, KitColor::azure);
  }
  m->updatePending = true;
  row = SettingsContent::make(*m).updates[0];
  EXPECT_EQ(row.color, KitColor::orange);
  EXPECT_EQ(row.detail, std::string("Update ready \u00b7 installs when your device disconnects."));
  const auto terminal = SettingsContent::make(*m).terminal;
  ASSERT_EQ(terminal.size(), 1u);
  EXPECT_EQ(terminal[0].color, KitColor::darkGray);
  EXPECT_EQ(terminal[0].symbol, "terminal.fill");
}

TEST_F(PagesFixture, TrustedDevicesComeOldestFirstAndOneRemoveTakesEveryClientOfTheDevice) {
  auto m = make();
  const auto t0 = HostClock::WallTime{} + std::chrono::seconds(1767606060);
  TrustedDevices trusted;
  // Two clients of one device (an older list kept both) and one of another.
  trusted.byClient["client-z"] = {"dev-1", std::string("Ana's iPad"), t0 + 1h};
  trusted.byClient["client-a"] = {"dev-2", std::nullopt, t0 + 2h};
  trusted.byClient["client-m"] = {"dev-1", std::string("Ana's iPad"), t0};
  m->trustedDevices = trusted;
  auto away = SettingsContent::make(*m).away;
  ASSERT_EQ(away.size(), 5u);
  EXPECT_EQ(away[0].title, "Wendrel Relay");
  EXPECT_EQ(away[1].title, "Change pairing token");
  EXPECT_EQ(away[2].client, "client-m");
  EXPECT_EQ(away[3].client, "client-z");
  EXPECT_EQ(away[4].client, "client-a");
  EXPECT_EQ(away[4].title, "Device");
  EXPECT_EQ(away[2].detail, "Trusted since " + DashDates::dateAndTime(t0));
  EXPECT_EQ(away[2].button, "Remove");
  std::vector<std::string> forgotten;
  m->onForgetTrusted = [&](const std::string& id) {
    forgotten.push_back(id);
    return m->trustedDevices.get().forgetting(id);
  };
  m->forgetTrusted(away[2].deviceId);
  EXPECT_EQ(forgotten, std::vector<std::string>{"dev-1"});
  away = SettingsContent::make(*m).away;
  ASSERT_EQ(away.size(), 3u);
  EXPECT_EQ(away[2].client, "client-a");
  // No trusted device: the card ends with the token row.
  m->trustedDevices = TrustedDevices{};
  EXPECT_EQ(SettingsContent::make(*m).away.back().action, SettingsContent::Action::changeToken);
}

TEST_F(PagesFixture, TheTokenRowShowsTheHostsAnswerAndAnAbsentCallbackClearsIt) {
  auto m = make();
  const auto standard = SettingsContent::make(*m).away[1].detail;
  ASSERT_TRUE(standard);
  EXPECT_TRUE(standard->starts_with("Every device stops connecting until it gets the new token."));
  int calls = 0;
  m->onChangeToken = [&]() -> std::optional<std::string> {
    ++calls;
    return std::string("This host reads its token from CORVANE_TOKEN. Change it there.");
  };
  SettingsContent::confirmTokenChange(*m);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(SettingsContent::make(*m).away[1].detail,
            std::string("This host reads its token from CORVANE_TOKEN. Change it there."));
  m->onChangeToken = nullptr;
  SettingsContent::confirmTokenChange(*m);
  EXPECT_EQ(m->tokenNotice.get(), std::nullopt);
  EXPECT_EQ(SettingsContent::make(*m).away[1].detail, standard);
}

}  // namespace corvane::dashpagestest
