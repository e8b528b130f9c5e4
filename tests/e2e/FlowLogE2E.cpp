// A device watching the desktop tab over TLS WebSocket while a window tab is
// open, end to end on the stand-in Mac: the host log tells once a second how
// the desktop's stream flows, with the device's acknowledgements, and the
// window tab out of scene reaches the device as thumbnails.
#include <gtest/gtest.h>

#include <algorithm>

#include "TabOpenFixture.h"
#include "VideoViewer.h"

// Each file keeps its names to itself: the files here build together.
namespace flow_log_e2e_unit {

namespace flow_log_e2e {

using namespace tab_open_e2e;
using video_road_e2e::LogBook;
using video_road_e2e::VideoRoadViewer;

class FlowLogE2E : public TabOpenE2E {
 protected:
  static constexpr platform::WindowNumber window = 101;
  LogBook log;
  int ticks = 0;

  void SetUp() override {
    TabOpenE2E::SetUp();
    if (engine) engine->callbacks().onLog = log.sink();
  }
  // The device's steps while the engine runs; the window changes every 100 ms.
  template <class F>
  auto live(e2e::TlsDevice* device, F work) -> decltype(work()) {
    return e2e::driveDevice(
        device,
        [&] {
          if (ticks++ % 20 == 0) mac->bump(window);
          driver->runFor(std::chrono::milliseconds(5));
        },
        std::move(work));
  }
};

}  // namespace flow_log_e2e

using namespace flow_log_e2e;

TEST_F(FlowLogE2E, TheDesktopsFlowIsLoggedEachSecondAndTheWindowTabArrivesAsThumbnails) {
  const auto token = pair();
  ASSERT_TRUE(token);
  auto device = connect();
  ASSERT_TRUE(hello(device.get(), *token));
  VideoRoadViewer viewer(*device);

  // The window opens as a tab and plays.
  const auto windowTab = live(device.get(), [&]() -> std::optional<int64_t> {
    device->send(json::object{{"type", "tab"}, {"action", "open"}, {"windowId", int64_t(window)}, {"adapt", false},
                              {"id", "r1"}});
    for (int read = 0; read < 8; ++read) {
      if (!viewer.until("tabs")) return std::nullopt;
      const auto t = viewer.lastText("tabs");
      if (!t->at("items").as_array().empty()) return t->at("active").as_int64();
    }
    return std::nullopt;
  });
  ASSERT_TRUE(windowTab);
  ASSERT_NE(*windowTab, 0);
  ASSERT_TRUE(live(device.get(), [&] { return viewer.framesMore(2); }));

  // The device turns to the desktop: the window tab leaves the scene.
  const auto desktopFrames = live(device.get(), [&] {
    device->send(json::object{{"type", "tab"}, {"action", "activate"}, {"tabId", 0}});
    int desktop = 0;
    for (int read = 0; read < 600 && desktop < 30; ++read) {
      if (!viewer.framesMore(1)) break;
      if (viewer.frames.back().tab == 0) ++desktop;
    }
    return desktop;
  });
  EXPECT_GE(desktopFrames, 30) << "about three seconds of the desktop";

  const auto flowing = log.containing("fluxo: aba 0 · ");
  ASSERT_GE(flowing.size(), 2u);
  EXPECT_NE(flowing.back().find(" · acks "), std::string::npos) << flowing.back();
  EXPECT_NE(flowing.back().find(" · rtt-ack p50 "), std::string::npos) << flowing.back();
  const auto windowByte = FrameHeader::tabByte(*windowTab);
  EXPECT_GE(std::count(viewer.thumbnailTabs.begin(), viewer.thumbnailTabs.end(), windowByte), 1)
      << "the window tab out of scene arrives as thumbnails";
}

}  // namespace flow_log_e2e_unit
