// A device's long press in TextPad's tab opens the app's context menu on the
// stand-in Mac; the device gets it as a list, a two-level pick presses the
// item on the Mac, a cancel closes the menu there, and when another device
// takes the Mac the first one hears that its menu is gone; a menu whose
// device disconnects closes on the Mac. A menu that no device takes as a list
// stays in the tab's picture, where it lies over the window.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "TabOpenFixture.h"

// Each file keeps its names to itself: the files here build together.
namespace context_menu_e2e_unit {

using namespace tab_open_e2e;

namespace context_menu_e2e {

int64_t openLevels(const platform::sim::SimMac& mac) {
  return int64_t(mac.journal("menu.open").size()) - int64_t(mac.journal("menu.close").size());
}

std::vector<std::string> pressed(const platform::sim::SimMac& mac) {
  std::vector<std::string> out;
  for (const auto& e : mac.journal("menu.press"))
    if (auto* t = e.detail.if_contains("title")) out.emplace_back(t->as_string());
  return out;
}

}  // namespace context_menu_e2e

using namespace context_menu_e2e;

class ContextMenuE2E : public TabOpenE2E {
 protected:
  bool helloWithMenus(e2e::TlsDevice* device, const std::string& token, std::string name, std::string deviceId) {
    return drive(device, [&] {
      device->send(json::object{{"type", "hello"}, {"token", token}, {"device", name}, {"deviceId", deviceId},
                                {"protocol", 4}, {"screenWidth", 1024}, {"screenHeight", 768}, {"contextMenus", true}});
      return device->readType("auth_ok").has_value();
    });
  }
  // Runs the engine until `done` holds, at most `limit` of virtual time: a
  // device's message reaches the engine some driver steps after it is sent.
  template <class Done>
  void runUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(3)) {
    const auto until = HostClock::now() + limit;
    while (!done() && HostClock::now() < until) driver->runFor(std::chrono::milliseconds(5));
  }
  bool noMenuOpen() const { return openLevels(*mac) == 0; }
  // Sends a message, then a window listing: once the listing is answered the
  // engine has taken the message (one device's messages are taken in order).
  bool sendAndSettle(e2e::TlsDevice* device, json::object message) {
    return drive(device, [&] {
      device->send(message);
      device->send(json::object{{"type", "list_windows"}});
      return device->readType("windows").has_value();
    });
  }
  std::optional<json::object> longPress(e2e::TlsDevice* device) {
    return drive(device, [&] {
      device->send(json::object{{"type", "input"}, {"kind", "longpress"}, {"x", 0.5}, {"y", 0.5}});
      return device->readType("context_menu");
    });
  }
};

TEST_F(ContextMenuE2E, ALongPressOffersTextPadsMenuAndItsPicksActOnTheMac) {
  const auto token = pair();
  ASSERT_TRUE(token);
  auto device = connect();
  ASSERT_TRUE(helloWithMenus(device.get(), *token, "iPad", "ipad-1"));
  const auto tabs = openAndRead(device.get(), 101, "tabs");
  ASSERT_TRUE(tabs);
  const int64_t tab = tabs->at("active").as_int64();

  auto offer = longPress(device.get());
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->at("tab").as_int64(), tab);
  std::vector<std::string> titles;
  for (const auto& i : offer->at("items").as_array()) titles.emplace_back(i.at("title").as_string());
  EXPECT_EQ(titles, (std::vector<std::string>{"Copy", "Paste", "Font"}));
  EXPECT_EQ(openLevels(*mac), 1);

  // A two-level pick presses "Bold" on the Mac.
  const int64_t first = offer->at("id").as_int64();
  ASSERT_TRUE(sendAndSettle(device.get(), json::object{{"type", "context_menu_pick"},
                                                      {"id", first},
                                                      {"path", json::array{"Font", "Bold"}}}));
  runUntil([&] { return noMenuOpen() && !pressed(*mac).empty(); });
  EXPECT_EQ(pressed(*mac), std::vector<std::string>{"Bold"});
  EXPECT_EQ(openLevels(*mac), 0);

  // A cancel closes the next menu on the Mac once its grace is over.
  offer = longPress(device.get());
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->at("id").as_int64(), first + 1);
  const auto beforeCancel = HostClock::now();
  ASSERT_TRUE(
      sendAndSettle(device.get(), json::object{{"type", "context_menu_cancel"}, {"id", offer->at("id").as_int64()}}));
  const auto cancelSeen = HostClock::now();
  runUntil([&] { return noMenuOpen(); });
  const auto closes = mac->journal("menu.close");
  ASSERT_FALSE(closes.empty());
  EXPECT_EQ(openLevels(*mac), 0);
  EXPECT_GE(closes.back().at - beforeCancel, std::chrono::milliseconds(600));
  EXPECT_LE(closes.back().at - cancelSeen, std::chrono::milliseconds(700));

  // Another device takes the Mac: the first hears that its open menu is gone.
  offer = longPress(device.get());
  ASSERT_TRUE(offer);
  auto second = connect();
  ASSERT_TRUE(helloWithMenus(second.get(), *token, "iPhone da Ana", "iphone-2"));
  EXPECT_EQ(openLevels(*mac), 1);
  auto gone = drive(device.get(), [&] {
    second->send(json::object{{"type", "tab"}, {"action", "open"}, {"windowId", 101}, {"adapt", false},
                              {"takeover", true}, {"id", "r2"}});
    return device->readType("context_menu_gone");
  });
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->at("id").as_int64(), offer->at("id").as_int64());
  const auto taken = drive(device.get(), [&] { return device->readType("mac_taken"); });
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->at("device").as_string(), "iPhone da Ana");
  runUntil([&] { return noMenuOpen(); });
  EXPECT_EQ(openLevels(*mac), 0);
  // The Mac came to it bare: the first device's tab closed and the window is a new tab of its own.
  int64_t takenTab = -1;
  const bool holds = drive(second.get(), [&] {
    for (int read = 0; read < 8; ++read) {
      auto tabs = second->readType("tabs");
      if (!tabs) return false;
      const auto active = tabs->at("active").as_int64();
      if (active > 0 && active != tab) {
        takenTab = active;
        return true;
      }
    }
    return false;
  });
  ASSERT_TRUE(holds);

  // The new driver's menu closes on the Mac when its device goes away.
  offer = longPress(second.get());
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->at("tab").as_int64(), takenTab);
  EXPECT_EQ(openLevels(*mac), 1);
  // The engine hears of the departure without any virtual time passing.
  const auto connected = [&] { return engine->core().viewerState.get().size(); };
  const auto withSecond = connected();
  second.reset();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (connected() == withSecond && std::chrono::steady_clock::now() < giveUp) driver->poll();
  EXPECT_LT(connected(), withSecond);
  runUntil([&] { return noMenuOpen(); });
  EXPECT_EQ(openLevels(*mac), 0);
  EXPECT_EQ(pressed(*mac), std::vector<std::string>{"Bold"});
}


// What a hold in TextPad's fitted tab did to the tab's picture where the menu
// opened: pixels changed, pixels of the menu's background (#f2f2f2, a grey
// neither the window's paper nor its text area has) and dark (title) pixels
// in the menu's place, pixels changed below it, and whether the device was
// offered the menu as a list.
struct MenuInPicture {
  int area = 0, changed = 0, menuGrey = 0, ink = 0, outside = 0;
  bool offered = false;
};

class MenuPictureE2E : public ContextMenuE2E {
 protected:
  void holdInFittedTab(bool takesMenus, MenuInPicture& seen) {
    const auto token = pair();
    ASSERT_TRUE(token);
    auto device = connect();
    ASSERT_TRUE(takesMenus ? helloWithMenus(device.get(), *token, "iPad", "ipad-1") : hello(device.get(), *token));
    const auto tabs = openAndRead(device.get(), 101, "tabs", true);
    ASSERT_TRUE(tabs);
    auto* list = engine->component<WindowTabs>();
    ASSERT_TRUE(list);
    const auto tab = list->tab(tabs->at("active").as_int64());
    ASSERT_TRUE(tab && tab->capturer);
    // A still of what the tab's stream captures, taken on the engine's thread.
    auto picture = [&] {
      std::optional<CaptureBuffer> got;
      boost::asio::co_spawn(
          ctx, [&]() -> boost::asio::awaitable<void> { got = co_await tab->capturer->snapshot(); },
          boost::asio::detached);
      runUntil([&] { return got.has_value(); });
      return got.value_or(CaptureBuffer{});
    };
    auto onScreen = [&](auto pick) -> std::optional<platform::Rect> {
      auto windows = mac->platform().windowServer->copyWindowInfo(
          platform::kCGWindowListOptionOnScreenOnly | platform::kCGWindowListExcludeDesktopElements, 0);
      for (const auto& r : windows.value_or(std::vector<platform::WindowRecord>{}))
        if (pick(r)) return r.bounds();
      return std::nullopt;
    };
    const auto before = picture();
    ASSERT_TRUE(before.buffer()) << "no still of the tab";

    // In the text area near the window's top: fitted to the device's tall shape, the window
    // keeps its text area where it was (40 points down, 500 high).
    const json::object hold{{"type", "input"}, {"kind", "longpress"}, {"x", 0.2}, {"y", 0.07}};
    if (takesMenus) {
      seen.offered = drive(device.get(), [&] {
        device->send(hold);
        return device->readType("context_menu").has_value();
      });
    } else {
      ASSERT_TRUE(sendAndSettle(device.get(), hold));
    }
    runUntil([&] { return openLevels(*mac) == 1; });
    ASSERT_EQ(openLevels(*mac), 1) << "no menu opened on the Mac";
    runUntil([] { return false; }, std::chrono::milliseconds(500));  // the relay has looked at it
    EXPECT_EQ(openLevels(*mac), 1);
    const auto window = onScreen([](const platform::WindowRecord& r) { return r.number() == 101; });
    const auto menu = onScreen([](const platform::WindowRecord& r) {
      return r.layer() == platform::WindowLayer::popUpMenu && r.ownerPid() == 401;
    });
    ASSERT_TRUE(window && menu);
    ASSERT_TRUE(window->contains(*menu)) << "the menu lies over the window";
    const auto after = picture();
    ASSERT_TRUE(after.buffer());
    ASSERT_EQ(after.width(), before.width());
    ASSERT_EQ(after.height(), before.height());
    // The menu's place in the picture's pixels.
    const double scale = double(after.width()) / window->width;
    const int x0 = int((menu->x - window->x) * scale), y0 = int((menu->y - window->y) * scale);
    const int x1 = int((menu->maxX() - window->x) * scale), y1 = int((menu->maxY() - window->y) * scale);
    for (int y = 0; y < after.height(); ++y)
      for (int x = 0; x < after.width(); ++x) {
        const uint32_t a = before.buffer()->pixel(x, y), b = after.buffer()->pixel(x, y);
        if (x >= x0 && x < x1 && y >= y0 && y < y1) {
          ++seen.area;
          seen.changed += a != b;
          seen.menuGrey += (b & 0xFFFFFF) == 0xF2F2F2;
          seen.ink += (b & 0xFF) < 100 && ((b >> 16) & 0xFF) < 100;
        } else if (y > y1 + 2) {
          seen.outside += a != b;
        }
      }
  }
};

// A device that takes no menus as lists holds TextPad's text: the menu that
// opens on the Mac is not offered, and the tab's next picture (a composite of
// the app's windows over the fitted window) shows it where it lies.
TEST_F(MenuPictureE2E, AMenuNoDeviceTakesShowsInTheTabsPicture) {
  MenuInPicture seen;
  holdInFittedTab(false, seen);
  EXPECT_FALSE(seen.offered);
  EXPECT_GT(seen.changed, seen.area / 2);
  EXPECT_GT(seen.menuGrey, seen.area / 2) << "the menu's background is not in the picture";
  EXPECT_GT(seen.ink, 40) << "the items' titles are not in the picture";
  EXPECT_EQ(seen.outside, 0) << "the window below the menu changed";
}

// A device that takes menus gets this one as a list and draws it itself, so
// the Mac's menu window is kept out of the tab's picture.
TEST_F(MenuPictureE2E, AMenuOfferedToTheDeviceStaysOutOfTheTabsPicture) {
  MenuInPicture seen;
  holdInFittedTab(true, seen);
  EXPECT_TRUE(seen.offered);
  EXPECT_GT(seen.area, 0);
  EXPECT_EQ(seen.menuGrey, 0) << "the offered menu shows in the picture too";
}

}  // namespace context_menu_e2e_unit
