// A paired device drives the stand-in Mac end to end over TLS WebSocket: it
// opens TextPad's window as a tab and taps its text field, and the Mac gets
// one click at the mapped point, then the device hears that an editable field
// took the focus (from the first reading, 150 ms after the tap); a tap on the
// window's title-bar buttons posts nothing; a second device that asks to
// activate the tab is told the driver's name.
#include <gtest/gtest.h>

#include "TabOpenFixture.h"

// Each file keeps its names to itself: the files here build together.
namespace input_e2e_unit {

using namespace tab_open_e2e;

namespace input_e2e {

int64_t activeTab(const json::object& tabs) { return tabs.at("active").as_int64(); }

size_t pressesPosted(const platform::sim::SimMac& mac) {
  size_t n = 0;
  for (const auto& e : mac.postedEvents())
    if (e.event.type == platform::EventType::leftMouseDown) ++n;
  return n;
}

}  // namespace input_e2e

using namespace input_e2e;

TEST_F(TabOpenE2E, ATapOnTextPadsFieldClicksThereAndTheDeviceLearnsTheFieldIsEditable) {
  const auto token = pair();
  ASSERT_TRUE(token);
  auto device = connect();
  ASSERT_TRUE(hello(device.get(), *token));
  const auto tabs = openAndRead(device.get(), 101, "tabs");
  ASSERT_TRUE(tabs);
  const int64_t tab = activeTab(*tabs);
  mac->clearPostedEvents();
  mac->clearJournal();

  // TextPad's window is at (120, 70), 800×600 points; its text area fills most of it.
  auto focus = drive(device.get(), [&] {
    device->send(json::object{{"type", "input"}, {"kind", "tap"}, {"x", 0.5}, {"y", 0.5}, {"clicks", 1}});
    return device->readType("focus");
  });
  const auto answeredAt = HostClock::now();
  ASSERT_TRUE(focus);
  EXPECT_EQ(focus->at("tab").as_int64(), tab);
  EXPECT_TRUE(focus->at("editable").as_bool());
  EXPECT_EQ(focus->at("role").as_string(), "AXTextArea");
  EXPECT_TRUE(focus->at("touched").as_bool());

  const auto posted = mac->postedEvents();
  std::vector<platform::sim::PostedEvent> presses;
  for (const auto& e : posted)
    if (e.event.type == platform::EventType::leftMouseDown) presses.push_back(e);
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_DOUBLE_EQ(presses[0].event.location.x, 520);
  EXPECT_DOUBLE_EQ(presses[0].event.location.y, 370);
  const auto clicks = mac->journal("click");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].detail.at("window").to_number<int64_t>(), 101);
  EXPECT_EQ(clicks[0].detail.at("role").as_string(), "AXTextArea");
  // The probe's first reading is 150 ms after the tap reached the engine (its
  // pointer move is the first event posted). Virtual time runs on while the
  // device's thread reads the answer, so on a loaded machine it is seen some
  // driver steps later; the bound is the second reading, due 500 ms after the
  // first, which an editable field never needs.
  const auto sinceTap = answeredAt - posted.front().at;
  EXPECT_GE(sinceTap, std::chrono::milliseconds(150));
  EXPECT_LT(sinceTap, std::chrono::milliseconds(650));

  // The title-bar buttons at the window's top-left corner take no touch.
  const auto before = pressesPosted(*mac);
  drive(device.get(), [&] {
    device->send(json::object{{"type", "input"}, {"kind", "tap"}, {"x", 0.02}, {"y", 0.02}, {"clicks", 1}});
    return 0;
  });
  driver->runFor(std::chrono::seconds(1));
  EXPECT_EQ(pressesPosted(*mac), before);

  // A second device may not take the driver's tab from it.
  auto second = connect();
  ASSERT_TRUE(hello(second.get(), *token, "iPhone da Ana", "iphone-2"));
  auto busy = drive(second.get(), [&] {
    second->send(json::object{{"type", "tab"}, {"action", "activate"}, {"tabId", tab}});
    return second->readType("tab_busy");
  });
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->at("device").as_string(), "iPad");
  EXPECT_EQ(busy->at("windowId").as_int64(), 101);
}

}  // namespace input_e2e_unit
