// The first run on a real X display, in process: the delegate, its engine on
// the stand-in Mac and its host window, driven with QTest. A fresh HOME shows
// the 560 x 720 welcome page whose QR code, read off the screen, is the device
// app's address; Continue, "Not now" and a pairing by the pair page's typed
// code (the kit's pairing client on loopback) reach the account page; Done
// shows the dashboard and the first-run hint.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include "../../CorvaneAppTests/TempHome.h"
#include "../../RealSystem.h"
#include "../QrRead.h"
#include "../ShellFixture.h"
#include "CorvaneApp/AppDelegate.h"
#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/Dashboard/OnboardingLinks.h"
#include "CorvaneApp/EngineRunner.h"
#include "CorvaneEngine/Server/FolderAdvertiser.h"
#include "CorvaneEngine/Video/SleepAssertions.h"
#include "CorvaneShell/HostOnboardingView.h"
#include "CorvaneShell/HostWindow.h"
#include "CorvaneShell/OnboardingPages.h"
#include "CorvaneShell/TrayShell.h"
#include "CorvaneShell/VornWindowView.h"
#include "HostScreen.h"
#include "InProcessHost.h"
#include "ProgramRun.h"
#include "Support/QueuePump.h"
#include "TethraKit/Pairing/VornPairingClient.h"
#include "TlsDevice.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimMac.h"

namespace corvane::onboardingscreentest {

namespace json = boost::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using V = OnboardingFlow::View;

struct OnboardingScreen : hostscreen::InProcessHost {
  fs::path registry;

  // A fresh HOME; the engine announces itself in a folder the kit's pairing client reads.
  void prepare(AppDelegate::Setup& setup) override {
    registry = home / "registry";
    fs::create_directories(registry);
    setup.makeAdvertiser = [this] {
      return std::static_pointer_cast<ServiceAdvertiser>(std::make_shared<FolderAdvertiser>(registry, nullptr));
    };
  }
  void SetUp() override {
    InProcessHost::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    launch("onboarding-screen-token-0123456789");
  }
  HostOnboardingView* flow() const {
    auto* window = shell->hostWindow();
    return window ? dynamic_cast<HostOnboardingView*>(window->root()->current()) : nullptr;
  }
  bool showing(V view) const {
    auto* f = flow();
    return f && f->page() && f->pageView().view == view;
  }
  fs::path shot(const std::string& name) const { return fs::path(::testing::TempDir()) / ("onboarding-" + name); }
};

TEST_F(OnboardingScreen, AFreshOwnerGoesFromWelcomeThroughPairingByTheTypedCodeToTheDashboard) {
  ASSERT_TRUE(delegate->runner()->engine()) << journal();
  // A fresh HOME: the launch opens the window on the welcome page.
  ASSERT_TRUE(pumpUntil([&] { return shell->hostWindowVisible() && showing(V::welcome); })) << journal();
  auto* window = shell->hostWindow();
  EXPECT_EQ(window->size(), QSize(560, 720));
  EXPECT_TRUE(window->dressedDark());

  // The code on the screen reads back to the device app's address.
  std::optional<std::string> read;
  const auto giveUp = std::chrono::steady_clock::now() + 20s;
  QImage screen;
  while (!read && std::chrono::steady_clock::now() < giveUp) {
    pumpUntil([] { return false; }, 1s);
    const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
    screen = QGuiApplication::primaryScreen()
                 ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                 .toImage();
    read = shelltest::readQr(screen);
  }
  screen.save(QString::fromStdString(shot("welcome.png").string()));
  EXPECT_EQ(read, std::string(OnboardingLinks::builtIn)) << "seen at " << shot("welcome.png").string();

  // Continue: both permissions are in effect on the stand-in Mac, Full Disk Access is not, so "Not now" comes.
  QTest::keyClick(flow(), Qt::Key_Return);
  ASSERT_TRUE(pumpUntil([&] { return showing(V::permissions) && flow()->page()->button("Not now"); })) << journal();
  flow()->page()->button("Not now")->click();
  ASSERT_TRUE(pumpUntil([&] { return showing(V::pair); })) << journal();
  // The window's pair page keeps pairing open: its typed code appears.
  QLabel* code = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    code = flow() && flow()->page() ? flow()->page()->findChild<QLabel*>("manualCode") : nullptr;
    return code != nullptr;
  })) << journal();
  const auto secret = VornPairingSecret::fromManualCode(code->text().toStdString());
  ASSERT_TRUE(secret) << code->text().toStdString();
  QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(shot("pair.png").string()));

  // The kit pairs by the typed code on loopback, then the device says hello with the grant.
  tethra::VornPairingClient client(std::make_shared<platform::FolderServiceRegistry>(registry));
  std::optional<tethra::VornPairingResult<tethra::VornPairingGrant>> outcome;
  boost::asio::co_spawn(
      ctx,
      [&]() -> boost::asio::awaitable<void> {
        auto pairing = client.pair(*secret);
        outcome = co_await std::move(pairing);
      },
      boost::asio::detached);
  ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }, 60s)) << journal();
  auto* grant = std::get_if<tethra::VornPairingGrant>(&*outcome);
  ASSERT_TRUE(grant) << journal();
  client.stop();
  auto link = onDevice([&] { return std::make_unique<e2e::TlsDevice>(port, 30s); });
  ASSERT_TRUE(onDevice([&] {
    link->send(json::object{{"type", "hello"}, {"token", grant->token}, {"device", "Ana's iPhone"},
                            {"deviceId", "iphone-ana"}, {"protocol", 4}, {"screenWidth", 390},
                            {"screenHeight", 844}});
    return link->readType("auth_ok").has_value();
  })) << journal();

  // The next refresh sees the device: the pair page holds its paired state, then Continue shows the account page.
  ASSERT_TRUE(pumpUntil([&] {
    auto* pair = flow() ? dynamic_cast<OnboardingPairView*>(flow()->page()) : nullptr;
    return pair && pair->isPaired() && pair->button("Continue");
  })) << journal();
  pumpUntil([] { return false; }, 1s);
  QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(shot("paired.png").string()));
  flow()->page()->button("Continue")->click();
  ASSERT_TRUE(pumpUntil([&] { return showing(V::account); })) << journal();
  pumpUntil([] { return false; }, 1s);
  QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(shot("account.png").string()));

  // Done: the dashboard replaces the flow, the window takes the dashboard's size and the hint shows.
  QTest::keyClick(flow(), Qt::Key_Return);
  ASSERT_TRUE(pumpUntil([&] { return window->root()->dashboard() != nullptr; })) << journal();
  EXPECT_TRUE(pumpUntil([&] { return shell->hintShown(); }, 10s)) << journal();
  EXPECT_EQ(defaults->flag(AppDelegate::welcomeSeenKey), true);
  EXPECT_NE(journal().find("onboarding concluído · a janela vira o painel"), std::string::npos);
  EXPECT_EQ(journal().find(secret->manualCode()), std::string::npos) << "the code never reaches the log";
  // The window takes the dashboard's size, light again, and its Home page tells of the connected device.
  EXPECT_TRUE(pumpUntil([&] { return window->size() == QSize(900, 640) && !window->dressedDark(); }, 10s));
  pumpUntil([] { return false; }, 1s);
  const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
  std::string seen;
  EXPECT_TRUE(hostscreen::screenShows(frame, "Your Mac is on your device", shot("done.png"), seen)) << seen;

  QMetaObject::invokeMethod(window, "close", Qt::QueuedConnection);
  EXPECT_TRUE(pumpUntil([&] { return !shell->hostWindowVisible(); }, 10s));
}

}  // namespace corvane::onboardingscreentest
