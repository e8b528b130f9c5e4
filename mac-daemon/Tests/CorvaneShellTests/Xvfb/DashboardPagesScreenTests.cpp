// In process on a real X display: the delegate, its engine on the stand-in
// Mac and its host window, with a device on loopback TLS that proved its key.
// On the Devices page the owner saves the Mac password (a wrong one first),
// flips "Can unlock", compares on screen the key code that the device's own
// key gives, and allows it; the device then unlocks the locked stand-in
// screen. With the token from CORVANE_TOKEN the Settings page's token change
// leaves everything as it was and says why.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <cctype>
#include <fstream>

#include "../../CorvaneAppTests/DelegateSetup.h"
#include "../../CorvaneAppTests/TempHome.h"
#include "../../RealSystem.h"
#include "../ShellFixture.h"
#include "CorvaneApp/AppDelegate.h"
#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/EngineRunner.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Pairing/TunnelProof.h"
#include "CorvaneCore/Pairing/Unlock.h"
#include "CorvaneEngine/Video/SleepAssertions.h"
#include "CorvaneShell/DashboardKit.h"
#include "CorvaneShell/DashboardPages.h"
#include "CorvaneShell/HostWindow.h"
#include "CorvaneShell/KitSwitch.h"
#include "CorvaneShell/TrayShell.h"
#include "CorvaneShell/VornWindowView.h"
#include "HostScreen.h"
#include "ProgramRun.h"
#include "Support/QueuePump.h"
#include "TlsDevice.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimMac.h"

namespace corvane::dashpagesscreentest {

namespace json = boost::json;
using namespace std::chrono_literals;

constexpr const char* pagesToken = "dashboard-pages-screen-token-0123456789";
constexpr const char* macPassword = "right horse";
constexpr const char* wrongPassword = "wrong horse";
constexpr const char* deviceId = "ipad-pages-1";

struct PagesScreen : TempHome {
  boost::asio::io_context ctx;
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  std::shared_ptr<platform::sim::SimMac> mac;
  std::shared_ptr<TrayShell> shell;
  std::shared_ptr<AppDelegate> delegate;
  std::vector<std::string> lines;
  uint16_t port = 0;

  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) SKIP_UNLESS_CI("no X display: these tests run under xvfb-run (scripts/test.sh)");
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    TempHome::SetUp();
    shelltest::application();
    mac = platform::sim::SimMac::withDefaultScene(ctx);
    mac->setLoginPassword(macPassword);
    shell = std::make_shared<TrayShell>(nullptr);
    port = e2e::freeLoopbackPort();
  }
  void launch(LaunchOptions::Environment env = {}) {
    write(configFile(), std::string("{\"token\":\"") + pagesToken + "\",\"host\":\"127.0.0.1\",\"port\":" +
                            std::to_string(port) + ",\"fps\":30,\"width\":1000,\"quality\":0.6}");
    defaults->set(AppDelegate::welcomeSeenKey, true);
    auto setup = test::delegateSetup(ctx, mac->platform(), defaults, home / "Library" / "Application Support" / "Vorn", [this](const std::string& line) { lines.push_back(line); });
    setup.env = std::move(env);
    setup.rodaziSuite = platform::makeMemoryDefaults();
    setup.assistantAccount = true;
    setup.shell = shell;
    delegate = AppDelegate::make(std::move(setup));
    delegate->didFinishLaunching();
    pumpUntil([&] { return delegate->runner() && delegate->runner()->engine(); });
  }
  void TearDown() override {
    if (delegate) {
      bool done = false;
      delegate->willTerminate([&] { done = true; });
      pumpUntil([&] { return done; });
    }
    delegate.reset();
    shell.reset();
    TempHome::TearDown();
  }
  std::filesystem::path configFile() const { return home / "Library" / "Application Support" / "Vorn" / "config.json"; }

  bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
    return test::pumpUntil(ctx, done, limit, [] { QApplication::processEvents(); });
  }
  template <class F>
  auto onDevice(F step) {
    return test::pumpWhile(ctx, std::move(step), 30s, [] { QApplication::processEvents(); });
  }
  std::string journal() const {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }
  MacDashboardView* dashboard() const {
    auto* window = shell->hostWindow();
    return window ? window->root()->dashboard() : nullptr;
  }
  template <class Page>
  Page* open(DashSection section) {
    auto* d = dashboard();
    if (!d) return nullptr;
    d->sidebar()->setCurrentItem(d->row(section));
    Page* page = nullptr;
    pumpUntil([&] { return (page = dynamic_cast<Page*>(dashboard()->page())) != nullptr; }, 10s);
    return page;
  }
  QRect windowRect() const {
    auto* window = shell->hostWindow();
    return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
  }
  static std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A copy of a screenshot for a person to look at, where VORN_SCREEN_SHOTS names a folder.
  static void keepShot(const std::filesystem::path& shot) {
    if (const char* keep = std::getenv("VORN_SCREEN_SHOTS"))
      std::filesystem::copy_file(shot, std::filesystem::path(keep) / shot.filename(),
                                 std::filesystem::copy_options::overwrite_existing);
  }
  // Letters and digits the recogniser confuses read as one: both the expected code and the screen pass through it.
  static std::string hexRead(std::string text) {
    for (char& c : text) {
      c = char(std::toupper(static_cast<unsigned char>(c)));
      if (c == 'O' || c == 'D' || c == 'Q') c = '0';
      if (c == 'I' || c == 'L' || c == '|') c = '1';
      if (c == 'B') c = '8';
      if (c == 'S') c = '5';
      if (c == 'Z') c = '2';
      if (c == 'G') c = '6';
    }
    return text;
  }
};

TEST_F(PagesScreen, TheOwnerComparesTheKeyCodeOnScreenAllowsItAndTheDeviceUnlocksTheMac) {
  launch();
  ASSERT_TRUE(delegate->runner()->engine()) << journal();
  ASSERT_TRUE(pumpUntil([&] { return delegate->runner()->tlsFingerprint().has_value(); }));
  const std::string fingerprint = *delegate->runner()->tlsFingerprint();
  delegate->openDashboard();
  ASSERT_TRUE(shell->hostWindowVisible());

  // The device says hello with its key and proves it.
  auto key = Crypto::ed25519Generate();
  const std::string publicKey = Hex::encode(key.publicKey);
  auto device = onDevice([&] {
    auto d = std::make_unique<e2e::TlsDevice>(port, 30s);
    d->send(json::object{{"type", "hello"}, {"token", pagesToken}, {"device", "iPad"}, {"deviceId", deviceId},
                         {"clientId", publicKey}, {"protocol", 4}, {"screenWidth", 1024}, {"screenHeight", 768}});
    auto ok = d->readType("auth_ok");
    if (ok && ok->contains("challenge")) {
      const std::string challenge(ok->at("challenge").as_string());
      auto sig = Crypto::ed25519Sign(key.privateKey, DeviceKeyProof::message(fingerprint, challenge));
      if (sig) d->send(json::object{{"type", "device_proof"}, {"signature", Hex::encode(*sig)}});
    }
    return d;
  });
  ASSERT_TRUE(device);
  auto model = delegate->dashboardModel();
  ASSERT_TRUE(model);
  ASSERT_TRUE(pumpUntil([&] { return !delegate->runner()->engine()->provenKeys(deviceId).empty(); })) << journal();

  auto* page = open<DevicesSection>(DashSection::devices);
  ASSERT_TRUE(page);
  ASSERT_TRUE(pumpUntil([&] { return page->unlockSwitch(deviceId) != nullptr; })) << journal();
  // No password yet: the switch cannot be flipped.
  EXPECT_FALSE(page->unlockSwitch(deviceId)->isEnabled());

  // Return in the empty field: the stand-in account answers.
  ASSERT_TRUE(page->passwordField());
  page->passwordField()->setFocus();
  QTest::keyClick(page->passwordField(), Qt::Key_Return);
  ASSERT_TRUE(pumpUntil([&] { return page->problemLine() != nullptr; })) << journal();
  EXPECT_EQ(page->problemLine()->text(), "That is not the password of this Mac account.");
  // A wrong password, then the right one.
  QTest::keyClicks(page->passwordField(), wrongPassword);
  QTest::keyClick(page->passwordField(), Qt::Key_Return);
  ASSERT_TRUE(pumpUntil(
      [&] { return !page->form().saving && page->passwordField() && page->passwordField()->isEnabled(); }));
  EXPECT_EQ(page->problemLine()->text(), "That is not the password of this Mac account.");
  EXPECT_FALSE(model->unlockPasswordStored.get());
  page->passwordField()->selectAll();
  QTest::keyClicks(page->passwordField(), macPassword);
  QTest::keyClick(page->passwordField(), Qt::Key_Return);
  ASSERT_TRUE(pumpUntil([&] { return model->unlockPasswordStored.get() && page->changeButton() != nullptr; }))
      << journal();

  // "Can unlock": the confirmation names the code of the device's own key, on screen.
  ASSERT_TRUE(pumpUntil([&] { return page->unlockSwitch(deviceId) && page->unlockSwitch(deviceId)->isEnabled(); }));
  QTest::mouseClick(page->unlockSwitch(deviceId), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return page->allowButton() != nullptr; })) << journal();
  const std::string code = DeviceKeyCode::shortForm(publicKey);
  std::string seen;
  const auto shot = home / "devices-confirmation.png";
  page->scaffold()->ensureWidgetVisible(page->allowButton());
  bool shows = false;
  const auto giveUp = std::chrono::steady_clock::now() + 20s;
  do {
    seen = hostscreen::readScreen(windowRect(), shot);
    shows = hexRead(seen).find(hexRead(code)) != std::string::npos;
    if (!shows) pumpUntil([] { return false; }, 1s);
  } while (!shows && std::chrono::steady_clock::now() < giveUp);
  keepShot(shot);
  EXPECT_TRUE(shows) << "looked for " << code << " in:\n" << seen;

  // Allow: the key is the device's grant, and the engine has it.
  QTest::mouseClick(page->allowButton(), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return page->unlockSwitch(deviceId) && page->unlockSwitch(deviceId)->isChecked(); }));
  EXPECT_EQ(PairedDeviceList::unlockers(model->pairedDevices.get()).at(deviceId), publicKey);
  EXPECT_EQ(delegate->runner()->unlockDevices().at(deviceId), publicKey);

  // The device unlocks the locked stand-in screen.
  mac->lockScreen();
  ASSERT_TRUE(mac->isLocked());
  onDevice([&] { device->send(json::object{{"type", "unlock"}}); });
  EXPECT_TRUE(pumpUntil([&] { return !mac->isLocked(); }, 30s)) << journal();

  // Nothing typed reached the host's log.
  for (const auto& line : lines) {
    EXPECT_EQ(line.find(wrongPassword), std::string::npos) << line;
    EXPECT_EQ(line.find(macPassword), std::string::npos) << line;
  }
}

TEST_F(PagesScreen, WithTheTokenFromTheEnvironmentChangeAndRestartLeavesEverythingAndSaysWhy) {
  // The whole configuration from the environment, on this test's own loopback port.
  launch({{"CORVANE_TOKEN", pagesToken}, {"CORVANE_HOST", "127.0.0.1"}, {"CORVANE_PORT", std::to_string(port)}});
  delegate->openDashboard();
  ASSERT_TRUE(shell->hostWindowVisible());
  const auto before = readText(configFile());
  auto* page = open<SettingsSection>(DashSection::settings);
  ASSERT_TRUE(page);
  QTest::mouseClick(page->control(SettingsContent::Action::changeToken), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return page->tokenDialog() && page->tokenDialog()->isVisible(); }));
  // The sheet over the page, kept for a person to look at.
  if (std::getenv("VORN_SCREEN_SHOTS")) {
    pumpUntil([] { return false; }, 1s);
    const auto sheetShot = home / "settings-token-sheet.png";
    const QRect r = windowRect();
    QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height())
        .save(QString::fromStdString(sheetShot.string()));
    keepShot(sheetShot);
  }
  QAbstractButton* change = nullptr;
  for (auto* button : page->tokenDialog()->buttons())
    if (button->text() == "Change and restart") change = button;
  ASSERT_TRUE(change);
  QTest::mouseClick(change, Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return page->tokenDialog() == nullptr; }));
  EXPECT_EQ(delegate->dashboardModel()->tokenNotice.get(),
            std::string("This host reads its token from CORVANE_TOKEN. Change it there."));
  EXPECT_EQ(readText(configFile()), before);
  EXPECT_NE(journal().find("troca de token recusada"), std::string::npos) << journal();
  // The token row says so on screen.
  std::string seen;
  const auto shot = home / "settings-token.png";
  // Once the page is drawn again and laid out, its token row is brought into view.
  ASSERT_TRUE(pumpUntil([&] {
    return page->content().away.size() > 1 &&
           page->content().away[1].detail == delegate->dashboardModel()->tokenNotice.get();
  }));
  pumpUntil([] { return false; }, 1s);
  page->scaffold()->ensureWidgetVisible(page->control(SettingsContent::Action::changeToken));
  pumpUntil([] { return false; }, 1s);
  EXPECT_TRUE(hostscreen::screenShows(windowRect(), "Change it there", shot, seen)) << seen;
  keepShot(shot);
}

// The Mac password field wears the kit's rounded border and white fill; a
// stock field put in its place on the same card fails the same look.
TEST_F(PagesScreen, TheMacPasswordFieldIsDrawnInTheKitsOwnLook) {
  launch();
  delegate->openDashboard();
  ASSERT_TRUE(shell->hostWindowVisible());
  shell->hostWindow()->resize(1100, 760);
  auto* page = open<DevicesSection>(DashSection::devices);
  ASSERT_TRUE(page);
  ASSERT_TRUE(pumpUntil([&] { return page->passwordField() && page->passwordField()->isVisible(); }, 10s));
  QLineEdit* field = page->passwordField();
  for (QWidget* up = field->parentWidget(); up; up = up->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(field, 0, 40);
  field->clearFocus();
  pumpUntil([] { return false; }, 1s);

  const auto shown = hostscreen::fieldLookDiffers(field);
  EXPECT_EQ(shown, "") << "the password field is not drawn in the kit's look";
  if (const char* keep = std::getenv("VORN_SCREEN_SHOTS"))
    hostscreen::grabControl(field, 12).save(QString::fromStdString(std::string(keep) + "/devices-password-field.png"));
  // Keyboard and accessibility are the line edit's own: typing still lands in the form and hides what it types.
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  EXPECT_EQ(field->placeholderText().toStdString(), "Mac password");

  auto* stock = new QLineEdit(field->parentWidget());
  stock->setEchoMode(QLineEdit::Password);
  stock->setGeometry(field->geometry());
  stock->show();
  stock->raise();
  pumpUntil([] { return false; }, 1s);
  EXPECT_NE(hostscreen::fieldLookDiffers(stock), "") << "the look check tells a stock field apart";
  delete stock;
}

}  // namespace corvane::dashpagesscreentest
