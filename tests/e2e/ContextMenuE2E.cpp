// A device's long press in TextPad's tab opens the app's context menu on the
// stand-in Mac; the device gets it as a list, a two-level pick presses the
// item on the Mac, a cancel closes the menu there, and when another device
// takes the Mac the first one hears that its menu is gone.
#include <gtest/gtest.h>

#include "TabOpenFixture.h"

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
  drive(device.get(), [&] {
    device->send(json::object{{"type", "context_menu_pick"}, {"id", first}, {"path", json::array{"Font", "Bold"}}});
    return 0;
  });
  driver->runFor(std::chrono::seconds(2));
  EXPECT_EQ(pressed(*mac), std::vector<std::string>{"Bold"});
  EXPECT_EQ(openLevels(*mac), 0);

  // A cancel closes the next menu on the Mac once its grace is over.
  offer = longPress(device.get());
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->at("id").as_int64(), first + 1);
  drive(device.get(), [&] {
    device->send(json::object{{"type", "context_menu_cancel"}, {"id", offer->at("id").as_int64()}});
    return 0;
  });
  driver->runFor(std::chrono::milliseconds(400));
  EXPECT_EQ(openLevels(*mac), 1);
  driver->runFor(std::chrono::milliseconds(600));
  EXPECT_EQ(openLevels(*mac), 0);

  // Another device takes the Mac: the first hears that its open menu is gone.
  offer = longPress(device.get());
  ASSERT_TRUE(offer);
  auto second = connect();
  ASSERT_TRUE(helloWithMenus(second.get(), *token, "iPhone da Ana", "iphone-2"));
  auto gone = drive(device.get(), [&] {
    second->send(json::object{{"type", "tab"}, {"action", "activate"}, {"tabId", tab}, {"takeover", true}});
    return device->readType("context_menu_gone");
  });
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->at("id").as_int64(), offer->at("id").as_int64());
  driver->runFor(std::chrono::seconds(2));
  EXPECT_EQ(openLevels(*mac), 0);
}
