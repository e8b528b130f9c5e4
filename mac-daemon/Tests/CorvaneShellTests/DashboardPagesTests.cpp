// The dashboard's Devices, Permissions, Remote access and Settings pages
// offscreen, over a model on the stand-in Mac: what each shows and what its
// buttons and switches do; a flip that grants nothing springs back with its
// notice under the device, and the unlock form answers from the stand-in
// account, disabled while the check runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include "CorvaneQtBase/SystemColors.h"
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <boost/asio/io_context.hpp>
#include <fstream>

#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/DeviceRegistry.h"
#include "CorvaneShell/BundleIcon.h"
#include "CorvaneShell/DashboardCards.h"
#include "CorvaneShell/DashboardKit.h"
#include "CorvaneShell/DashboardPages.h"
#include "CorvaneShell/KitSwitch.h"
#include "CorvaneQtBase/SymbolGlyphs.h"
#include "ShellFixture.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimMac.h"

namespace corvane::dashpagesshelltest {

using namespace shelltest;
using namespace std::chrono_literals;

// A model on the stand-in Mac with its account and a keychain; saves run in place unless deferred.
struct Pages {
  boost::asio::io_context io;
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(io);
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  std::shared_ptr<platform::MemorySecretStore> keychain = std::make_shared<platform::MemorySecretStore>();
  std::shared_ptr<DashboardModel> model;
  std::vector<std::function<void()>> deferred;  // checks held back when `defer` is set
  bool defer = false;
  std::map<std::string, std::set<std::string>> proven;

  // Without the Mac's workspace the pages fall back on the desktop's own means.
  explicit Pages(bool withWorkspace = true) {
    application();
    mac->setLoginPassword("right horse");
    DashboardModel::Environment env;
    env.defaults = defaults;
    env.platform = mac->platform();
    if (!withWorkspace) env.platform.workspace = nullptr;
    env.loginEnabled = [] { return false; };
    env.fullDiskAccess = [] { return false; };
    env.unlockSecret = std::make_shared<platform::HostUnlockSecret>(keychain, mac->platform().accountPassword);
    env.runBlocking = [this](std::function<void()> job) {
      if (defer) deferred.push_back(std::move(job));
      else job();
    };
    model = std::make_shared<DashboardModel>(std::move(env), std::string("tethra://pair?host=10.0.0.5&port=4820"),
                                             std::vector<std::string>{"10.0.0.5"}, 4820);
    model->provenKeys = [this](const std::string& id) { return proven[id]; };
  }
  void pair(const std::string& id, const std::string& name) {
    DeviceRegistry::seeing(*defaults, id, name, HostClock::wallNow() - 3h);
    model->pairedDevices = DeviceRegistry::load(*defaults);
  }
};

template <class Page>
void shown(Page& page) {
  page.resize(820, 900);
  page.show();
  settle();
}

// The texts of every label under `w`.
std::string labelsOf(QWidget* w) {
  std::string all;
  for (auto* label : w->findChildren<QLabel*>()) all += label->text().toStdString() + "\n";
  return all;
}

// A scrolled page is a plain scroll view: what passes under its top edge shows right up to that
// edge, with no fade laid over it, scrolled or at rest.
TEST(DashboardPages, AScrolledPageShowsItsContentRightUpToItsTopEdge) {
  qttest::application();
  QWidget window;
  QPalette ground = window.palette();
  ground.setColor(QPalette::Window, QColor(236, 236, 236));
  window.setPalette(ground);
  window.setAutoFillBackground(true);
  window.resize(400, 300);
  auto* scaffold = new SectionScaffold(&window);
  scaffold->setGeometry(0, 0, 400, 300);
  auto* block = new QLabel("SECTION");
  block->setAutoFillBackground(true);
  QPalette ink = block->palette();
  ink.setColor(QPalette::Window, Qt::black);
  block->setPalette(ink);
  block->setFixedHeight(2000);
  scaffold->addBlock(block);
  window.show();
  settle();
  for (int scrolled : {300, 0}) {
    SCOPED_TRACE(scrolled);
    scaffold->verticalScrollBar()->setValue(scrolled);
    settle();
    const QImage seen = window.grab().toImage();
    // At rest the page's 22-point padding shows the ground above the block; scrolled, the block
    // fills the top rows themselves.
    EXPECT_EQ(QColor(seen.pixel(100, 2)), scrolled ? QColor(Qt::black) : QColor(236, 236, 236));
    EXPECT_EQ(QColor(seen.pixel(100, 30)), QColor(Qt::black));
  }
}

TEST(DashboardPages, EveryPageSymbolHasAShapeOfItsOwn) {
  for (const char* name :
       {"iphone.radiowaves.left.and.right", "ipad", "desktopcomputer", "faceid", "info.circle.fill",
        "key.fill", "exclamationmark.triangle.fill", "accessibility", "record.circle",
        "mic.fill", "externaldrive.fill", "arrow.clockwise.circle.fill", "checkmark.shield.fill", "wifi", "power",
        "sun.max.fill", "laptopcomputer", "lock.shield.fill", "arrow.down.circle.fill", "arrow.triangle.2.circlepath",
        "terminal.fill", "point.3.connected.trianglepath.dotted"})
    EXPECT_TRUE(SymbolGlyphs::knows(name)) << name;
}

TEST(DashboardPages, DevicesPairsCopiesTheLinkAndLeadsToRemoteAccess) {
  Pages f;
  int remote = 0;
  DevicesSection page(f.model, [&] { ++remote; });
  shown(page);
  EXPECT_NE(labelsOf(&page).find("No devices yet"), std::string::npos);
  // Without the application's pairing action the button does nothing.
  QTest::mouseClick(page.pairButton(), Qt::LeftButton);
  int pairs = 0;
  f.model->onPairNewDevice = [&] { ++pairs; };
  settle();
  QTest::mouseClick(page.pairButton(), Qt::LeftButton);
  EXPECT_EQ(pairs, 1);
  // "Copy pairing link" leaves the link alone on the pasteboard.
  auto pasteboard = f.mac->platform().pasteboard;
  pasteboard->writeItems({platform::PasteboardItem{{{"public.png", "old"}}}});
  ASSERT_TRUE(page.copyLinkButton());
  QTest::mouseClick(page.copyLinkButton(), Qt::LeftButton);
  ASSERT_EQ(pasteboard->items().size(), 1u);
  EXPECT_EQ(pasteboard->string(platform::kPasteboardTypeString), std::string("tethra://pair?host=10.0.0.5&port=4820"));
  EXPECT_EQ(page.copyLinkButton()->text().toStdString(), "Copy pairing link");  // it shows nothing of its own
  // The address row: under the kit's divider, inset 38 points like every row divider, the address
  // stands on the first text baseline of the button's title.
  {
    ASSERT_TRUE(page.addressLine());
    // The kit's views carry no meta-object of their own: found by their C++ type.
    std::vector<RowDivider*> dividers;
    for (auto* w : page.addressLine()->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (auto* divider = dynamic_cast<RowDivider*>(w)) dividers.push_back(divider);
    ASSERT_EQ(dividers.size(), 1u);
    const QImage line = grab(*dividers.front());
    EXPECT_EQ(line.pixel(RowDivider::inset - 2, 0), line.pixel(0, 0)) << "drawn inside its inset";
    EXPECT_NE(line.pixel(RowDivider::inset + 2, 0), line.pixel(0, 0)) << "no line after its inset";
    QLabel* address = page.addressLine();
    const int addressBaseline =
        address->mapTo(&page, QPoint(0, address->contentsRect().top() + QFontMetrics(address->font()).ascent())).y();
    QPushButton* copy = page.copyLinkButton();
    EXPECT_EQ(addressBaseline, copy->mapTo(&page, QPoint(0, buttonBaseline(copy))).y());
  }
  EXPECT_NE(labelsOf(&page).find("10.0.0.5:4820"), std::string::npos);
  // Without a link: no address and no copy button.
  f.model->link = std::nullopt;
  settle();
  EXPECT_EQ(page.copyLinkButton(), nullptr);
  EXPECT_EQ(labelsOf(&page).find("10.0.0.5:4820"), std::string::npos);
  QTest::mouseClick(page.remoteCard(), Qt::LeftButton);
  EXPECT_EQ(remote, 1);
}

TEST(DashboardPages, AFlipWithNoProvenKeySpringsBackAndShowsTheNoticeUnderThatDevice) {
  Pages f;
  f.pair("ipad-1", "Ana's iPad");
  f.pair("phone-2", "Ana's iPhone");
  f.model->unlockPasswordStored = true;
  DevicesSection page(f.model, nullptr);
  shown(page);
  auto* toggle = page.unlockSwitch("ipad-1");
  ASSERT_TRUE(toggle);
  EXPECT_TRUE(toggle->isEnabled());
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_EQ(toggle->toolTip(), "Let this device unlock the Mac with Face ID or Touch ID");
  QTest::mouseClick(toggle, Qt::LeftButton);
  settle();
  // A new switch, off again, and the notice in the iPad's row group only.
  auto* after = page.unlockSwitch("ipad-1");
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->isChecked());
  EXPECT_EQ(after->identity(), "ipad-1-false-1");
  ASSERT_TRUE(page.noticeRow());
  EXPECT_EQ(page.noticeRow()->title()->text().toStdString(), DashboardModel::notSeenNotice);
  EXPECT_TRUE(page.noticeRow()->parentWidget()->isAncestorOf(after));
  EXPECT_FALSE(page.noticeRow()->parentWidget()->isAncestorOf(page.unlockSwitch("phone-2")));

  // One proven key: the confirmation under the device; Allow grants it and the switch shows on.
  f.proven["ipad-1"] = {"0123456789abcdef"};
  QTest::mouseClick(page.unlockSwitch("ipad-1"), Qt::LeftButton);
  settle();
  EXPECT_EQ(page.noticeRow(), nullptr);
  ASSERT_TRUE(page.allowButton());
  EXPECT_NE(labelsOf(&page).find("Allow the key 0123 4567 89AB?"), std::string::npos);
  QTest::mouseClick(page.allowButton(), Qt::LeftButton);
  settle();
  EXPECT_TRUE(page.unlockSwitch("ipad-1")->isChecked());
  EXPECT_EQ(page.allowButton(), nullptr);
  EXPECT_NE(labelsOf(&page).find("key 0123 4567 89AB"), std::string::npos);
  // Without a stored password the switch stays on but cannot be flipped.
  f.model->unlockPasswordStored = false;
  settle();
  EXPECT_TRUE(page.unlockSwitch("ipad-1")->isChecked());
  EXPECT_FALSE(page.unlockSwitch("ipad-1")->isEnabled());
  EXPECT_EQ(page.unlockSwitch("ipad-1")->toolTip(), "Save the Mac password first");
}

TEST(DashboardPages, ReturnInTheEmptyFieldAsksTheAccountAndTheFormShowsItsAnswer) {
  Pages f;
  f.defer = true;
  DevicesSection page(f.model, nullptr);
  shown(page);
  ASSERT_TRUE(page.passwordField());
  EXPECT_EQ(page.passwordField()->placeholderText(), "Mac password");
  EXPECT_EQ(page.passwordField()->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(page.saveButton()->isEnabled());
  EXPECT_EQ(page.cancelButton(), nullptr);
  page.passwordField()->setFocus();
  QTest::keyClick(page.passwordField(), Qt::Key_Return);
  settle();
  // The check runs in place: its answer is on the form at once, with no job handed off.
  EXPECT_TRUE(f.deferred.empty());
  ASSERT_TRUE(page.problemLine());
  EXPECT_EQ(page.problemLine()->text(), "That is not the password of this Mac account.");
  EXPECT_TRUE(page.passwordField()->isEnabled());

  // A wrong password stays in the field for another try; Save is enabled by typing.
  QTest::keyClicks(page.passwordField(), "wrong horse");
  EXPECT_TRUE(page.saveButton()->isEnabled());
  QTest::mouseClick(page.saveButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(page.passwordField()->text(), "wrong horse");
  EXPECT_EQ(page.problemLine()->text(), "That is not the password of this Mac account.");
  EXPECT_FALSE(f.model->unlockPasswordStored.get());

  // The right one: stored, the field gone, Change and Remove offered.
  page.passwordField()->clear();
  QTest::keyClicks(page.passwordField(), "right horse");
  QTest::keyClick(page.passwordField(), Qt::Key_Return);
  settle();
  EXPECT_TRUE(f.deferred.empty());
  EXPECT_TRUE(f.model->unlockPasswordStored.get());
  EXPECT_TRUE(f.keychain->contains(platform::HostUnlockSecret::service, platform::HostUnlockSecret::account));
  EXPECT_EQ(page.passwordField(), nullptr);
  EXPECT_EQ(page.form().password, "");
  ASSERT_TRUE(page.changeButton());
  EXPECT_NE(labelsOf(&page).find("Password saved on this Mac"), std::string::npos);
  // Change opens the form with Cancel; Cancel goes back.
  QTest::mouseClick(page.changeButton(), Qt::LeftButton);
  settle();
  ASSERT_TRUE(page.cancelButton());
  EXPECT_EQ(page.focusWidget(), page.passwordField());
  QTest::keyClicks(page.passwordField(), "abc");
  QTest::mouseClick(page.cancelButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(page.passwordField(), nullptr);
  EXPECT_EQ(page.form().password, "");
  // Remove: back to the form.
  QTest::mouseClick(page.removeButton(), Qt::LeftButton);
  settle();
  EXPECT_FALSE(f.model->unlockPasswordStored.get());
  ASSERT_TRUE(page.passwordField());
  EXPECT_EQ(page.passwordField()->text(), "");
}

TEST(DashboardPages, WhatTheOwnerTypesOutlivesARedrawOfThePage) {
  Pages f;
  DevicesSection page(f.model, nullptr);
  shown(page);
  page.activateWindow();
  page.passwordField()->setFocus();
  QTest::keyClicks(page.passwordField(), "half typ");
  auto* before = page.passwordField();
  // The window's refresh brings a viewer: the page is drawn again around the form.
  f.model->status = EngineStatus(1, "Screen", 1512, 982);
  settle();
  ASSERT_NE(page.passwordField(), before);
  EXPECT_EQ(page.passwordField()->text(), "half typ");
  EXPECT_EQ(page.focusWidget(), page.passwordField());
  EXPECT_TRUE(page.saveButton()->isEnabled());
  QTest::keyClicks(page.passwordField(), "ed");
  EXPECT_EQ(page.form().password, "half typed");
}

TEST(DashboardPages, PermissionsOfferAllowOnceThenSettingsAndRestartWhenAGrantNeedsIt) {
  Pages f;
  f.mac->setPrivacyState("accessibility", platform::PrivacyState::notDetermined);
  f.model->refresh();
  f.model->screenRecordingAtLaunch = true;
  f.model->accessibilityAtLaunch = false;
  int restarts = 0;
  PermissionsSection page(f.model, [&] { ++restarts; });
  shown(page);
  EXPECT_EQ(page.restartButton(), nullptr);
  ASSERT_TRUE(page.rowButton(PermissionPane::accessibility));
  EXPECT_EQ(page.rowButton(PermissionPane::accessibility)->text(), "Allow");
  EXPECT_EQ(page.rowButton(PermissionPane::screenRecording), nullptr);  // granted: the badge
  EXPECT_EQ(page.rowButton(PermissionPane::fullDiskAccess)->text(), "Open System Settings");
  EXPECT_EQ(page.rowButton(PermissionPane::microphone)->text(), "Allow");
  // The prompt, recorded; the stand-in grants it, so the restart card appears.
  QTest::mouseClick(page.rowButton(PermissionPane::accessibility), Qt::LeftButton);
  settle();
  EXPECT_EQ(f.mac->journal("privacy.request").size(), 1u);
  EXPECT_EQ(f.defaults->flag("vorn.asked.Privacy_Accessibility"), true);
  ASSERT_TRUE(page.restartButton());
  QTest::mouseClick(page.restartButton(), Qt::LeftButton);
  EXPECT_EQ(restarts, 1);
  // Full Disk Access opens its pane and records nothing.
  QTest::mouseClick(page.rowButton(PermissionPane::fullDiskAccess), Qt::LeftButton);
  EXPECT_EQ(f.mac->journal("workspace.openURL").size(), 1u);
  EXPECT_EQ(f.defaults->flag("vorn.asked.Privacy_AllFiles"), std::nullopt);
  // The microphone: asked, answered, refreshed on this thread.
  f.mac->setPrivacyAnswer("microphone", std::nullopt);
  QTest::mouseClick(page.rowButton(PermissionPane::microphone), Qt::LeftButton);
  EXPECT_TRUE(f.mac->answerMicrophone(true));
  f.io.run();
  settle();
  EXPECT_EQ(f.model->microphone.get(), platform::PrivacyState::granted);
  EXPECT_EQ(page.rowButton(PermissionPane::microphone), nullptr);
}

TEST(DashboardPages, RemoteAccessShowsTheAddressAndGetTailscaleOpensThePackagesPage) {
  Pages f;
  std::string scratch = (std::filesystem::temp_directory_path() / "vorn-pages-XXXXXX").string();
  ASSERT_NE(::mkdtemp(scratch.data()), nullptr);
  const std::filesystem::path contents = std::filesystem::path(scratch) / "Wendrel Host.app" / "Contents";
  std::filesystem::create_directories(contents / "Resources");
  std::ofstream(contents / "Info.plist")
      << "<plist><dict><key>VornTailscaleDownloadURL</key><string>https://tailscale.com/download</string>"
         "</dict></plist>";
  BundleIcon::useResources(contents / "Resources");
  std::vector<std::string> browsed;
  DesktopBrowser::useOpener([&](const std::string& address) { browsed.push_back(address); });

  RemoteAccessSection page(f.model);
  shown(page);
  EXPECT_EQ(page.address(), nullptr);
  EXPECT_NE(labelsOf(&page).find("Use Wendrel away from home"), std::string::npos);
  f.model->tailscaleIP = std::string("100.64.0.7");
  settle();
  ASSERT_TRUE(page.address());
  EXPECT_EQ(page.address()->text(), "100.64.0.7");
  EXPECT_TRUE(page.address()->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_NE(labelsOf(&page).find("Remote access is on"), std::string::npos);
  // The kit's views carry no meta-object of their own: found by their C++ type.
  std::vector<TailscaleMark*> marks;
  for (auto* w : page.scaffold()->findChildren<QWidget*>())
    if (auto* mark = dynamic_cast<TailscaleMark*>(w); mark && mark->isVisibleTo(&page)) marks.push_back(mark);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_NEAR(marks.front()->geometry().dot, 4.76, 0.005);
  EXPECT_NEAR(marks.front()->geometry().gap, 2.86, 0.005);

  // The page opens once: the workspace opened it, so the desktop's browser is not asked as well.
  QTest::mouseClick(page.getButton(), Qt::LeftButton);
  EXPECT_TRUE(browsed.empty());
  const auto opened = f.mac->journal("workspace.openURL");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened.front().detail.at("url").as_string(), "https://tailscale.com/download");
  // Without a workspace the desktop's browser opens it, once.
  {
    Pages bare(false);
    RemoteAccessSection plain(bare.model);
    shown(plain);
    QTest::mouseClick(plain.getButton(), Qt::LeftButton);
    EXPECT_EQ(browsed, std::vector<std::string>{"https://tailscale.com/download"});
  }

  DesktopBrowser::useOpener(nullptr);
  BundleIcon::useResources(std::nullopt);
  std::filesystem::remove_all(scratch);
}

TEST(DashboardPages, SettingsSwitchesCallTheHostAndTheTokenDialogShowsItsAnswer) {
  Pages f;
  int logins = 0;
  int quits = 0;
  SettingsSection page(f.model, [&] { ++logins; }, [&] { ++quits; });
  shown(page);
  // "Open at login" runs the host's toggle only, and keeps showing the host's value.
  auto* login = dynamic_cast<KitSwitch*>(page.control(SettingsContent::Action::toggleLogin));
  ASSERT_TRUE(login);
  QTest::mouseClick(login, Qt::LeftButton);
  settle();
  EXPECT_EQ(logins, 1);
  EXPECT_FALSE(dynamic_cast<KitSwitch*>(page.control(SettingsContent::Action::toggleLogin))->isChecked());
  EXPECT_EQ(f.defaults->flag("vorn.loginEnabled"), std::nullopt);
  // The terminal switch goes through the model to its key.
  QTest::mouseClick(page.control(SettingsContent::Action::terminal), Qt::LeftButton);
  settle();
  EXPECT_TRUE(f.model->terminalEnabled.get());
  EXPECT_EQ(f.defaults->flag("vorn.terminal.enabled"), true);
  EXPECT_TRUE(dynamic_cast<KitSwitch*>(page.control(SettingsContent::Action::terminal))->isChecked());

  // Change… → the dialog; Cancel changes nothing.
  int changes = 0;
  f.model->onChangeToken = [&]() -> std::optional<std::string> {
    ++changes;
    return std::string("This host reads its token from CORVANE_TOKEN. Change it there.");
  };
  QTest::mouseClick(page.control(SettingsContent::Action::changeToken), Qt::LeftButton);
  ASSERT_TRUE(page.tokenDialog());
  // The kit's own sheet over the window, not the desktop's message box.
  EXPECT_TRUE(page.findChildren<QMessageBox*>().isEmpty());
  EXPECT_TRUE(page.window()->findChildren<QMessageBox*>().isEmpty());
  EXPECT_EQ(page.tokenDialog()->parentWidget(), page.window());
  EXPECT_EQ(page.tokenDialog()->title(), "Change the pairing token?");
  EXPECT_EQ(page.tokenDialog()->message().toStdString(), SettingsContent::tokenDialogMessage);
  ASSERT_TRUE(page.tokenDialog()->cancelButton());
  EXPECT_EQ(page.tokenDialog()->cancelButton()->text(), "Cancel");
  page.tokenDialog()->cancelButton()->click();
  settle();
  EXPECT_EQ(page.tokenDialog(), nullptr);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(f.model->tokenNotice.get(), std::nullopt);
  // "Change and restart": the host's answer becomes the row's detail.
  QTest::mouseClick(page.control(SettingsContent::Action::changeToken), Qt::LeftButton);
  ASSERT_TRUE(page.tokenDialog());
  QAbstractButton* change = nullptr;
  for (auto* button : page.tokenDialog()->buttons())
    if (button->text() == "Change and restart") change = button;
  ASSERT_TRUE(change);
  EXPECT_NE(change, page.tokenDialog()->cancelButton());
  EXPECT_TRUE(change->styleSheet().contains(SystemColors::red().name())) << "drawn as the destructive choice";
  change->click();
  settle();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(page.tokenDialog(), nullptr);
  EXPECT_NE(labelsOf(&page).find("This host reads its token from CORVANE_TOKEN. Change it there."), std::string::npos);

  // Trusted devices: one Remove takes every client of the device.
  TrustedDevices trusted;
  trusted.byClient["client-1"] = {"ipad-1", std::string("Ana's iPad"), HostClock::wallNow() - 48h};
  trusted.byClient["client-2"] = {"ipad-1", std::string("Ana's iPad"), HostClock::wallNow() - 24h};
  f.model->trustedDevices = trusted;
  f.model->onForgetTrusted = [&](const std::string& id) { return f.model->trustedDevices.get().forgetting(id); };
  settle();
  ASSERT_EQ(page.content().away.size(), 4u);
  QTest::mouseClick(page.control(SettingsContent::Action::removeTrusted, "ipad-1"), Qt::LeftButton);
  settle();
  EXPECT_EQ(page.content().away.size(), 2u);
  EXPECT_EQ(page.control(SettingsContent::Action::removeTrusted, "ipad-1"), nullptr);

  QTest::mouseClick(page.quitButton(), Qt::LeftButton);
  EXPECT_EQ(quits, 1);
}

}  // namespace corvane::dashpagesshelltest
