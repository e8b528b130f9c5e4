// The assistant's window on the owner's devices, end to end over TLS on the
// stand-in Mac: her connection (role "agent") opens TextPad's window, which
// is placed in her working frame and captured where it stands; a paired
// device watching gets its frames and her window list; her tap lands in
// TextPad at the point she meant, and a tap under the host's widget presses
// nothing and is refused to her in words.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>
#include <optional>
#include <string>

#include "CorvaneEngine/Rodazi/AgentWorkspace.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Windows/WindowInput.h"
#include "TabOpenFixture.h"
#include "VideoViewer.h"

// Each file keeps its names to itself: the files here build together.
namespace agent_windows_e2e_unit {

using namespace tab_open_e2e;
using video_road_e2e::VideoRoadViewer;

class AgentWindowsE2E : public LoggedTabOpenE2E {
 protected:
  static constexpr platform::WindowNumber window = 101;
  int ticks = 0;

  // As the fixture's `drive`, with TextPad's window changing now and then so that frames keep coming.
  template <class F>
  auto paced(e2e::TlsDevice* device, F work) -> decltype(work()) {
    return bumping(device, window, ticks, std::move(work));
  }
  std::string hostLog() {
    std::lock_guard lock(linesLock);
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }
  bool helloHer(e2e::TlsDevice* her, const std::string& token) {
    return paced(her, [&] {
      her->send(json::object{{"type", "hello"}, {"token", token}, {"device", "Rodazi"}, {"deviceId", "rodazi-worker"},
                             {"role", "agent"}, {"protocol", 4}, {"screenWidth", 1024}, {"screenHeight", 768}});
      return her->readType("auth_ok").has_value();
    });
  }
  platform::Rect boundsOf(platform::WindowNumber n) {
    const auto list = mac->copyWindowInfo(platform::kCGWindowListOptionIncludingWindow, n);
    return list && !list->empty() ? list->front().bounds().value_or(platform::Rect{}) : platform::Rect{};
  }
  std::vector<boost::json::object> clicks() {
    std::vector<boost::json::object> out;
    for (const auto& e : mac->journal("click")) out.push_back(e.detail);
    return out;
  }
};

TEST_F(AgentWindowsE2E, HerWindowIsPlacedCapturedInPlaceWatchedAndHerTapsLandOrAreRefused) {
  const auto token = pair();
  ASSERT_TRUE(token);
  const auto before = boundsOf(window);

  auto her = connect();
  ASSERT_TRUE(helloHer(her.get(), *token));
  VideoRoadViewer hers(*her);
  const auto herTab = paced(her.get(), [&] { return hers.openTab(int64_t(window), false, "a1"); });
  ASSERT_TRUE(herTab);
  ASSERT_NE(*herTab, 0);
  ASSERT_TRUE(paced(her.get(), [&] { return hers.framesMore(2); })) << "her tab plays";

  // Her working frame: on this smaller display, the whole visible area.
  auto& displays = *mac->platform().displays;
  const auto area = AgentWorkspace::visibleArea(displays, {before.midX(), before.midY()});
  ASSERT_TRUE(area);
  const auto placed = boundsOf(window);
  EXPECT_EQ(placed, *area);
  const auto tab = engine->component<WindowTabs>()->tab(*herTab);
  ASSERT_TRUE(tab);
  EXPECT_FALSE(tab->adapter);
  EXPECT_EQ(tab->capturer->displayBounds(), placed) << "captured in place";

  // A paired device watches her tab: its frames, and her window list naming it.
  auto device = connect();
  ASSERT_TRUE(hello(device.get(), *token));
  VideoRoadViewer watcher(*device);
  const auto watched = paced(device.get(), [&] { return watcher.openTab(int64_t(window), false, "r1"); });
  ASSERT_TRUE(watched);
  EXPECT_EQ(*watched, *herTab) << "the device watches her tab, it does not take it";
  EXPECT_TRUE(paced(device.get(), [&] { return watcher.framesMore(2); }));
  const auto listed = paced(device.get(), [&]() -> bool {
    device->send(json::object{{"type", "agent"}, {"action", "gallery"}, {"on", true}});
    for (int read = 0; read < 400; ++read) {
      auto m = device->readType("agent_windows");
      if (!m) return false;
      const auto& items = m->at("items").as_array();
      if (items.size() == 1 && items[0].at("tab").as_int64() == *herTab &&
          items[0].at("windowId").as_int64() == int64_t(window))
        return true;
    }
    return false;
  });
  EXPECT_TRUE(listed);

  // Her tap at the centre of her picture: a click in TextPad's window at its centre.
  const auto clicksBefore = clicks().size();
  paced(her.get(), [&] {
    her->send(json::object{{"type", "input"}, {"kind", "tap"}, {"x", 0.5}, {"y", 0.5}});
    for (int read = 0; read < 400 && clicks().size() == clicksBefore; ++read)
      if (!hers.framesMore(1)) break;
    return true;
  });
  const auto after = clicks();
  ASSERT_EQ(after.size(), clicksBefore + 1) << hostLog();
  EXPECT_EQ(after.back().at("window").to_number<int64_t>(), int64_t(window));
  std::optional<platform::Point> pressed;
  for (const auto& e : mac->postedEvents())
    if (e.event.type == platform::EventType::leftMouseDown) pressed = e.event.location;
  ASSERT_TRUE(pressed);
  EXPECT_EQ(*pressed, (platform::Point{placed.midX(), placed.midY()}));

  // The host's widget over her point: nothing is pressed and she is told why.
  const platform::Rect widget{placed.midX() - 60, placed.midY() - 60, 120, 120};
  engine->callbacks().hostCovers = [widget](double x, double y) { return widget.contains(platform::Point{x, y}); };
  const auto refused = paced(her.get(), [&]() -> std::optional<std::string> {
    her->send(json::object{{"type", "input"}, {"kind", "tap"}, {"x", 0.5}, {"y", 0.5}});
    auto error = her->readType("error");
    if (!error) return std::nullopt;
    return std::string(error->at("message").as_string());
  });
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, SystemWindowInput::widgetRefusal);
  for (int round = 0; round < 100; ++round) driver->runFor(std::chrono::milliseconds(5));
  EXPECT_EQ(clicks().size(), clicksBefore + 1) << "nothing was pressed under the widget";
}

}  // namespace agent_windows_e2e_unit
