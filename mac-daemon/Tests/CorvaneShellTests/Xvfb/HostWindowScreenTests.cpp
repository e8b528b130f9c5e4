// In process on a real X display: the delegate, its engine on the stand-in
// Mac and its host window, with a device on loopback TLS. A click on a tab's
// close button closes that tab on the device; the close button of a tab that
// closed meanwhile changes nothing, and the device keeps its other tabs. The
// status line names the tab a device shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>

#include <set>
#include <QTest>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include "../../CorvaneAppTests/TempHome.h"
#include "../../RealSystem.h"
#include "../ShellFixture.h"
#include "CorvaneApp/AppDelegate.h"
#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/EngineRunner.h"
#include "CorvaneEngine/Video/SleepAssertions.h"
#include "CorvaneShell/DashboardCards.h"
#include "CorvaneShell/HomeSection.h"
#include "CorvaneShell/HostWindow.h"
#include "CorvaneShell/TrayShell.h"
#include "CorvaneShell/VornWindowView.h"
#include "HostScreen.h"
#include "InProcessHost.h"
#include "ProgramRun.h"
#include "Support/QueuePump.h"
#include "TlsDevice.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimMac.h"

namespace corvane::hostwindowscreentest {

namespace json = boost::json;
using namespace std::chrono_literals;

constexpr const char* screenToken = "host-window-screen-token-0123456789";

struct HostWindowScreen : hostscreen::InProcessHost {
  void prepare(AppDelegate::Setup&) override { defaults->set(AppDelegate::welcomeSeenKey, true); }
  void SetUp() override {
    InProcessHost::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    launch(screenToken);
  }
  HomeSection* homePage() const {
    auto* window = shell->hostWindow();
    auto* dashboard = window ? window->root()->dashboard() : nullptr;
    return dashboard ? dynamic_cast<HomeSection*>(dashboard->page()) : nullptr;
  }
  // An iPad's link that said hello and was welcomed; none when it was not. The
  // handshake needs the host's queue turning, so it runs beside it.
  std::unique_ptr<e2e::TlsDevice> iPadSaidHello(const std::string& deviceId) {
    auto link = onDevice([&] { return std::make_unique<e2e::TlsDevice>(port, 30s); });
    const bool welcomed = onDevice([&] {
      link->send(json::object{{"type", "hello"}, {"token", screenToken}, {"device", "iPad"}, {"deviceId", deviceId},
                              {"protocol", 4}, {"screenWidth", 1024}, {"screenHeight", 768}});
      return link->readType("auth_ok").has_value();
    });
    return welcomed ? std::move(link) : nullptr;
  }
  // The close button the Home page shows for a tab.
  CloseTabButton* closeButton(int64_t tabId) {
    auto* page = homePage();
    if (!page) return nullptr;
    for (auto* button : page->closeButtons())
      if (button->tabId() == tabId) return button;
    return nullptr;
  }
};

// The ids in a "tabs" message.
std::vector<int64_t> tabIds(const json::object& tabs) {
  std::vector<int64_t> ids;
  for (const auto& item : tabs.at("items").as_array()) ids.push_back(item.as_object().at("id").as_int64());
  return ids;
}

TEST_F(HostWindowScreen, AClickOnATabsCloseButtonClosesItOnTheDeviceAndAStaleOneChangesNothing) {
  ASSERT_TRUE(delegate->runner()->engine()) << journal();
  delegate->openDashboard();
  ASSERT_TRUE(shell->hostWindowVisible());
  ASSERT_TRUE(pumpUntil([&] { return homePage() != nullptr; }));

  auto link = iPadSaidHello("ipad-1");
  ASSERT_TRUE(link) << journal();
  e2e::TlsDevice& device = *link;
  // Two tabs: TextPad's and the browser's windows.
  std::vector<int64_t> open;
  for (int64_t window : {101, 102}) {
    auto listed = onDevice([&]() -> std::optional<json::object> {
      device.send(json::object{{"type", "tab"}, {"action", "open"}, {"windowId", window}, {"id", "r"}});
      for (int read = 0; read < 10; ++read) {
        auto tabs = device.readType("tabs");
        if (!tabs || tabs->at("items").as_array().size() > open.size()) return tabs;
      }
      return std::nullopt;
    });
    ASSERT_TRUE(listed) << journal();
    open = tabIds(*listed);
  }
  ASSERT_EQ(open.size(), 2u);

  // The next refresh of the window lists both, each with its close button.
  ASSERT_TRUE(pumpUntil([&] { return closeButton(open[0]) && closeButton(open[1]); })) << journal();

  // The first tab's close button closes it on the device, which keeps the other.
  QTest::mouseClick(closeButton(open[0]), Qt::LeftButton);
  auto after = onDevice([&]() -> std::optional<json::object> {
    for (int read = 0; read < 10; ++read) {
      auto tabs = device.readType("tabs");
      if (!tabs || tabs->at("items").as_array().size() == 1) return tabs;
    }
    return std::nullopt;
  });
  ASSERT_TRUE(after) << journal();
  EXPECT_EQ(tabIds(*after), std::vector<int64_t>{open[1]});

  // The engine's tab list reaches the window as it changes: the closed tab's row goes, the other stays.
  EXPECT_TRUE(pumpUntil([&] { return !closeButton(open[0]) && closeButton(open[1]); })) << journal();
  // A close that comes late, for the tab already closed (a click on a row just being redrawn), changes nothing.
  delegate->runner()->engine()->requestCloseTab(open[0]);
  pumpUntil([] { return false; }, 1s);
  EXPECT_TRUE(closeButton(open[1]));
  EXPECT_EQ(delegate->dashboardModel()->tabs.get().size(), 1u);
  EXPECT_EQ(delegate->dashboardModel()->tabs.get().front().id, open[1]);

  // The desktop's close request hides the window and stops its refresh; the host goes back to the menu bar.
  hostscreen::askToClose(uint32_t(shell->hostWindow()->winId()));
  EXPECT_TRUE(pumpUntil([&] { return !shell->hostWindowVisible(); }, 10s));
  EXPECT_FALSE(delegate->dashboardRefreshing());
  EXPECT_EQ(delegate->activationPolicy(), AppDelegate::ActivationPolicy::accessory);
}

// As the owner sees it on screen: the tab's row draws its app's icon (many
// colours, not a flat square), and once the device closes its only tab, the
// Home page and the tray stop naming it.
TEST_F(HostWindowScreen, ATabsRowDrawsItsAppsIconAndAClosedTabIsNoLongerNamed) {
  ASSERT_TRUE(delegate->runner()->engine()) << journal();
  delegate->openDashboard();
  ASSERT_TRUE(shell->hostWindowVisible());
  ASSERT_TRUE(pumpUntil([&] { return homePage() != nullptr; }));
  auto link = iPadSaidHello("ipad-2");
  ASSERT_TRUE(link) << journal();
  e2e::TlsDevice& device = *link;
  auto listed = onDevice([&]() -> std::optional<json::object> {
    device.send(json::object{{"type", "tab"}, {"action", "open"}, {"windowId", 101}, {"id", "r"}});
    for (int read = 0; read < 10; ++read) {
      auto tabs = device.readType("tabs");
      if (tabs && !tabs->at("items").as_array().empty()) return tabs;
    }
    return std::nullopt;
  });
  ASSERT_TRUE(listed) << journal();
  const auto open = tabIds(*listed);
  ASSERT_EQ(open.size(), 1u);
  ASSERT_TRUE(pumpUntil([&] { return closeButton(open[0]) != nullptr; })) << journal();
  ASSERT_TRUE(pumpUntil([&] {
    return homePage()->statusText()->text().contains("TextPad");
  })) << homePage()->statusText()->text().toStdString();

  // The row's icon, read back from the screen.
  AppIconImage* icon = nullptr;
  for (auto* child : homePage()->findChildren<QWidget*>())
    if (auto* found = dynamic_cast<AppIconImage*>(child); found && found->isVisible()) icon = found;
  ASSERT_TRUE(icon);
  pumpUntil([] { return false; }, 1s);
  const QPoint at = icon->mapToGlobal(QPoint(0, 0));
  const QImage seen =
      QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), icon->width(), icon->height()).toImage();
  seen.save(QString::fromStdString((home / "home-tab-icon.png").string()));
  std::set<QRgb> colours;
  for (int y = 0; y < seen.height(); ++y)
    for (int x = 0; x < seen.width(); ++x) colours.insert(seen.pixel(x, y) & 0xF0F0F0);
  EXPECT_GT(colours.size(), 8u) << "the app's tile is one flat colour; seen at " << (home / "home-tab-icon.png").string();

  // The device closes its only tab: neither the Home page nor the tray names it any more.
  ASSERT_TRUE(onDevice([&] {
    device.send(json::object{{"type", "tab"}, {"action", "close"}, {"tabId", open[0]}});
    for (int read = 0; read < 10; ++read) {
      auto tabs = device.readType("tabs");
      if (tabs && tabs->at("items").as_array().empty()) return true;
    }
    return false;
  })) << journal();
  EXPECT_TRUE(pumpUntil([&] { return !homePage()->statusText()->text().contains("TextPad"); }))
      << homePage()->statusText()->text().toStdString();
  // The status line still counts the device, and names no stream while none is shown: no "Screen · 0 × 0".
  EXPECT_TRUE(pumpUntil([&] { return homePage()->statusText()->text() == QString("1 device connected"); }))
      << homePage()->statusText()->text().toStdString();
  EXPECT_EQ(delegate->statusMenu().statusTitle, "1 device");
}

// The status line names what a device shows. The iPad shows TextPad; a second link of the iPad opens
// Browser for a moment and goes: the tray and Home name TextPad again, the tab the iPad's remaining link
// still shows, not Browser.
TEST_F(HostWindowScreen, TheStatusLineNamesTheTabADeviceShows) {
  ASSERT_TRUE(delegate->runner()->engine()) << journal();
  delegate->openDashboard();
  ASSERT_TRUE(pumpUntil([&] { return homePage() != nullptr; }));
  auto opens = [&](e2e::TlsDevice& device, int64_t windowId) {
    return onDevice([&] {
      device.send(json::object{{"type", "tab"}, {"action", "open"}, {"windowId", windowId}});
      for (int read = 0; read < 10; ++read) {
        auto tabs = device.readType("tabs");
        if (!tabs) continue;
        for (const auto& item : tabs->at("items").as_array())
          if (item.as_object().at("windowId").as_int64() == windowId) return true;
      }
      return false;
    });
  };
  auto iPad = iPadSaidHello("ipad-3");
  ASSERT_TRUE(iPad) << journal();
  ASSERT_TRUE(opens(*iPad, 101)) << journal();
  auto homeNames = [&](const char* app) {
    return pumpUntil([&] { return homePage()->statusText()->text().contains(app); });
  };
  ASSERT_TRUE(homeNames("TextPad")) << homePage()->statusText()->text().toStdString();
  {
    // Another link of the same iPad (as `tethra tab open` beside an open `tethra view`).
    auto other = iPadSaidHello("ipad-3");
    ASSERT_TRUE(other) << journal();
    ASSERT_TRUE(opens(*other, 102)) << journal();
    EXPECT_TRUE(homeNames("Browser")) << homePage()->statusText()->text().toStdString();
  }
  // The second link is gone: what a device shows now is the iPad's TextPad.
  EXPECT_TRUE(homeNames("TextPad")) << homePage()->statusText()->text().toStdString();
  EXPECT_FALSE(homePage()->statusText()->text().contains("Browser")) << homePage()->statusText()->text().toStdString();
  EXPECT_NE(delegate->statusMenu().statusTitle.find("TextPad"), std::string::npos) << delegate->statusMenu().statusTitle;
  EXPECT_EQ(homePage()->statusText()->text().indexOf(QString::fromUtf8("0 \u00d7 0")), -1);
  const char* shots = std::getenv("VORN_SCREENSHOT_DIR");
  QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(
      QString::fromStdString(((shots ? std::filesystem::path(shots) : home) / "home-status-line.png").string()));
}

}  // namespace corvane::hostwindowscreentest
