#pragma once
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>

#include "CorvaneCore/Async.h"
#include "platform/sim/SimMac.h"

namespace platform::sim::testing {

using corvane::HostClock;
using namespace std::chrono_literals;

// A Mac on the default scene, in virtual time.
class SimFixture : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  corvane::VirtualTimeDriver driver{ctx};
  std::shared_ptr<SimMac> mac = SimMac::withDefaultScene(ctx);
  Platform p = mac->platform();

  // Reads an attribute of the expected type; a failed read or another type
  // fails the test and answers the type's empty value.
  Accessibility& ax() { return *p.accessibility; }
  template <class T>
  T get(const AXElement& e, const char* attribute) {
    auto r = ax().copyAttributeValue(e, attribute);
    EXPECT_TRUE(r.ok()) << attribute << " " << int(r.error);
    auto* v = std::get_if<T>(&r.value);
    EXPECT_TRUE(v) << attribute;
    return v ? *v : T{};
  }
  void load(const char* sceneText) {
    auto err = mac->loadScene(boost::json::parse(sceneText));
    ASSERT_FALSE(err) << *err;
  }
  void click(Point at, int64_t clicks = 1) {
    auto down = p.eventTap->createMouseEvent(EventType::leftMouseDown, at, MouseButton::left);
    auto up = p.eventTap->createMouseEvent(EventType::leftMouseUp, at, MouseButton::left);
    ASSERT_TRUE(down && up);
    down->setIntegerField(EventField::mouseEventClickState, clicks);
    up->setIntegerField(EventField::mouseEventClickState, clicks);
    p.eventTap->post(TapLocation::hid, *down);
    p.eventTap->post(TapLocation::hid, *up);
  }
  void typeText(const std::u16string& text) {
    for (char16_t c : text) {
      for (bool down : {true, false}) {
        auto e = p.eventTap->createKeyboardEvent(0, down);
        ASSERT_TRUE(e);
        e->unicode = std::u16string(1, c);
        p.eventTap->post(TapLocation::hid, *e);
      }
    }
  }
  void key(uint16_t code, uint64_t flags = 0) {
    for (bool down : {true, false}) {
      auto e = p.eventTap->createKeyboardEvent(code, down);
      ASSERT_TRUE(e);
      e->flags = flags;
      p.eventTap->post(TapLocation::hid, *e);
    }
  }
  // One still of the main display (no window number) or of one window alone, without the pointer.
  PixelBuffer still(std::optional<WindowNumber> window, int width, int height) {
    ContentFilter f;
    f.kind = window ? ContentFilter::Kind::desktopIndependentWindow : ContentFilter::Kind::displayExcludingWindows;
    f.window = window.value_or(0);
    f.display = 1;
    StreamConfiguration c;
    c.width = width;
    c.height = height;
    c.showsCursor = false;
    return sample(f, c);
  }
  // One still of what the filter and configuration name.
  PixelBuffer sample(const ContentFilter& f, const StreamConfiguration& c) {
    std::optional<PixelBuffer> got;
    p.screenCapture->captureSample(f, c, [&](Result<FrameSample> r) {
      if (r.ok()) got = *r.value().image;
    });
    driver.runUntilIdle();
    EXPECT_TRUE(got);
    return got.value_or(PixelBuffer{});
  }
  std::vector<WindowRecord> onScreen() {
    auto list = p.windowServer->copyWindowInfo(kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements, 0);
    EXPECT_TRUE(list.has_value());
    return list.value_or(std::vector<WindowRecord>{});
  }
  std::vector<int64_t> numbers(const std::vector<WindowRecord>& list) {
    std::vector<int64_t> out;
    for (auto& r : list) out.push_back(r.number().value_or(-1));
    return out;
  }
  AXElement windowElement(Pid pid, WindowNumber n) {
    auto ws = p.accessibility->copyAttributeValue(p.accessibility->applicationElement(pid), AX::windows);
    EXPECT_TRUE(ws.ok());
    for (auto& e : std::get<std::vector<AXElement>>(ws.value))
      if (p.accessibility->windowNumber(e) == n) return e;
    ADD_FAILURE() << "no window element " << n;
    return {};
  }
};

}  // namespace platform::sim::testing
