// A device watching the desktop tab over TLS WebSocket while a window tab is
// open, end to end on the stand-in Mac: the host log tells once a second how
// the desktop's stream flows, with the device's acknowledgements, and the
// window tab out of scene reaches the device as thumbnails; and the
// assistant's window tab reaches a device's gallery as one of her windows and
// as tiles.
#include <gtest/gtest.h>
#include <turbojpeg.h>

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
  // As `live`, with virtual time moving only while the device waits in a read.
  template <class F>
  auto paced(e2e::TlsDevice* device, F work) -> decltype(work()) {
    return bumping(device, window, ticks, std::move(work));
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
  const auto windowTab = live(device.get(), [&] { return viewer.openTab(int64_t(window), false, "r1"); });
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

TEST_F(FlowLogE2E, TheAssistantsWindowTabReachesADevicesGalleryAsHerWindowAndItsTiles) {
  const auto token = pair();
  ASSERT_TRUE(token);

  // Her link: a loopback connection whose hello says the role "agent". She opens the window as her tab.
  auto her = connect();
  ASSERT_TRUE(paced(her.get(), [&] {
    her->send(json::object{{"type", "hello"}, {"token", *token}, {"device", "Rodazi"}, {"deviceId", "rodazi-worker"},
                           {"role", "agent"}, {"protocol", 4}, {"screenWidth", 1024}, {"screenHeight", 768}});
    return her->readType("auth_ok").has_value();
  }));
  VideoRoadViewer hers(*her);
  const auto herTab = paced(her.get(), [&] { return hers.openTab(int64_t(window), false, "a1"); });
  ASSERT_TRUE(herTab);
  ASSERT_NE(*herTab, 0);
  ASSERT_TRUE(paced(her.get(), [&] { return hers.framesMore(2); })) << "her tab plays";
  const auto herByte = FrameHeader::tabByte(*herTab);

  auto device = connect();
  ASSERT_TRUE(hello(device.get(), *token));
  struct Tile {
    int64_t tab = 0;
    int width = 0;
  };
  struct Seen {
    std::optional<json::object> snapshotWindows, galleryWindows;
    std::vector<Tile> tilesBefore, tilesAfter;
  };
  const auto seen = paced(device.get(), [&]() -> Seen {
    Seen out;
    bool asked = false;
    for (int read = 0; read < 4000 && out.tilesAfter.size() < 2; ++read) {
      auto m = device->next();
      if (!m) break;
      if (m->text) {
        if (m->text->at("type").as_string() != "agent_windows") continue;
        if (!asked) {
          // The snapshot after the hello already lists her window; then the device opens its gallery.
          out.snapshotWindows = *m->text;
          device->send(json::object{{"type", "agent"}, {"action", "gallery"}, {"on", true}});
          asked = true;
        } else if (!out.galleryWindows) {
          out.galleryWindows = *m->text;
        }
        continue;
      }
      const auto frame = FrameHeader::parse(m->binary);
      if (!frame || frame->kind != FrameKind::thumbnail) continue;
      Tile tile{frame->tab, 0};
      tjhandle h = tjInitDecompress();
      int w = 0, ht = 0, sub = 0, cs = 0;
      if (tjDecompressHeader3(h, const_cast<unsigned char*>(frame->payload.data()),
                              static_cast<unsigned long>(frame->payload.size()), &w, &ht, &sub, &cs) == 0)
        tile.width = w;
      tjDestroy(h);
      if (tile.tab == herByte) (out.galleryWindows ? out.tilesAfter : out.tilesBefore).push_back(tile);
    }
    return out;
  });

  auto lists = [&](const std::optional<json::object>& message) {
    if (!message) return false;
    const auto& items = message->at("items").as_array();
    return items.size() == 1 && items[0].at("tab").as_int64() == *herTab &&
           items[0].at("windowId").as_int64() == int64_t(window) && items[0].at("title").as_string() == "Notes.txt";
  };
  EXPECT_TRUE(lists(seen.snapshotWindows)) << (seen.snapshotWindows ? json::serialize(*seen.snapshotWindows) : "none");
  EXPECT_TRUE(lists(seen.galleryWindows)) << (seen.galleryWindows ? json::serialize(*seen.galleryWindows) : "none");
  EXPECT_TRUE(seen.tilesBefore.empty()) << "her tab is in scene: no tile of it before the gallery opens";
  ASSERT_GE(seen.tilesAfter.size(), 2u) << "a catch-up tile, then the live tiles";
  for (const auto& tile : seen.tilesAfter) EXPECT_EQ(tile.width, 640) << "gallery tiles are at most 640 pixels wide";
}

}  // namespace flow_log_e2e_unit
