// A device's screen area shapes the Mac: a driving device's viewport reshapes
// the stand-in Mac's window behind its tab and the video follows at the new
// shape; a portrait "desktop_shape" gives the desktop the device's shape and is
// confirmed with the desktop tab's announcement. Real engine, TLS WebSocket
// device, virtual time.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "CorvaneEngine/Capture/DesktopShaper.h"
#include "CorvaneEngine/Geometry/WindowGeometry.h"
#include "TabOpenFixture.h"
#include "VideoViewer.h"
#include "platform/WindowServer.h"

// Each file keeps its names to itself: the files here build together.
namespace viewport_fit_e2e_unit {

namespace viewport_fit_e2e {

using namespace tab_open_e2e;
using namespace video_road_e2e;

class ViewportFitE2E : public TabOpenE2E {
 protected:
  static constexpr platform::WindowNumber watched = 101;
  LogBook log;

  static constexpr platform::WindowNumber sibling = 104;
  // TextPad gets a second window, a sibling of the watched one.
  void stage(json::object& scene) override {
    for (auto& app : scene["apps"].as_array()) {
      auto& a = app.as_object();
      if (a.at("name").as_string() != "TextPad") continue;
      a["windows"].as_array().push_back(
          json::parse(R"({"number": 104, "title": "Todo.txt", "bounds": [200, 120, 700, 500], "color": "#f4efe6"})"));
    }
  }
  void SetUp() override {
    TabOpenE2E::SetUp();
    if (engine) engine->callbacks().onLog = log.sink();
  }
  std::vector<std::string> logged(std::string_view text) { return log.containing(text); }
  // The device's steps while the engine runs; the watched window keeps changing.
  template <class F>
  auto live(e2e::TlsDevice* device, F work) -> decltype(work()) {
    int ticks = 0;
    return e2e::driveDevice(
        device,
        [&] {
          if (step(device) && ticks++ % 20 == 0) mac->bump(watched);
        },
        std::move(work));
  }
  std::optional<platform::Rect> windowFrame(platform::WindowNumber window) {
    auto list = mac->platform().windowServer->copyWindowInfo(platform::kCGWindowListOptionIncludingWindow, window);
    if (!list || list->empty()) return std::nullopt;
    return list->front().bounds();
  }
  std::unique_ptr<e2e::TlsDevice> helloed(const std::string& token, const std::string& name, const std::string& id) {
    auto device = connect();
    const bool ok = drive(device.get(), [&] {
      device->send(json::object{{"type", "hello"}, {"token", token}, {"device", name}, {"deviceId", id},
                                {"protocol", 4}, {"screenWidth", 1024}, {"screenHeight", 768}});
      return device->readType("auth_ok").has_value();
    });
    return ok ? std::move(device) : nullptr;
  }
  // Opens the watched window as a tab (adapted or not); the tab's id.
  std::optional<int64_t> open(e2e::TlsDevice& device, VideoRoadViewer& viewer, bool adapt) {
    return live(&device, [&] { return viewer.openTab(int64_t(watched), adapt, "r1"); });
  }
  // Reads until the tab is announced with the viewport sequence; that announcement.
  std::optional<json::object> announced(e2e::TlsDevice& device, VideoRoadViewer& viewer, int64_t tab, int64_t seq) {
    return live(&device, [&]() -> std::optional<json::object> {
      for (int read = 0; read < 40; ++read) {
        if (!viewer.until("meta")) return std::nullopt;
        const auto m = viewer.lastText("meta");
        if (m->at("tab").as_int64() == tab && m->contains("viewport") && m->at("viewport").as_int64() == seq) return m;
      }
      return std::nullopt;
    });
  }
  // The size the next keyframe of the tab decodes to.
  std::optional<std::pair<int, int>> nextKeyframeSize(e2e::TlsDevice& device, VideoRoadViewer& viewer, int64_t tab) {
    return live(&device, [&]() -> std::optional<std::pair<int, int>> {
      const auto from = viewer.frames.size();
      for (int read = 0; read < 120; ++read) {
        if (!viewer.framesMore(1)) return std::nullopt;
        for (auto i = from; i < viewer.frames.size(); ++i) {
          const auto& f = viewer.frames[i];
          if (f.tab != FrameHeader::tabByte(tab) || !f.keyframe) continue;
          VideoRoadDecoder decoder;
          return decoder.decode(f);
        }
      }
      return std::nullopt;
    });
  }
  void sendViewport(e2e::TlsDevice& device, int64_t width, int64_t height, int64_t seq) {
    drive(&device, [&] {
      device.send(json::object{{"type", "viewport"}, {"width", width}, {"height", height}, {"seq", seq}});
      return true;
    });
  }
  static double aspectOf(const platform::Rect& r) { return r.height / r.width; }
};

}  // namespace viewport_fit_e2e

using namespace viewport_fit_e2e;

TEST_F(ViewportFitE2E, TheDevicesViewportReshapesTheMacWindowAndTheVideoFollows) {
  const auto token = pair();
  ASSERT_TRUE(token);
  auto device = helloed(*token, "iPad", "ipad-1");
  ASSERT_TRUE(device);
  VideoRoadViewer viewer(*device);
  // A device lists the Mac's windows before it opens one.
  ASSERT_TRUE(live(device.get(), [&] { return viewer.barrier().has_value(); }));
  const auto tab = open(*device, viewer, true);
  ASSERT_TRUE(tab);
  EXPECT_FALSE(logged("largura de 'TextPad' medida na abertura · mínima ").empty())
      << "the opening learns the window's least width";

  // Each report of the device's area gives the window that shape, and the
  // tab's announcement carries the report's sequence number and the new size.
  struct Case {
    int64_t width, height, seq;
  };
  for (const Case c : {Case{1000, 1500, 7}, Case{1600, 1000, 8}}) {
    SCOPED_TRACE(c.seq);
    sendViewport(*device, c.width, c.height, c.seq);
    const auto meta = announced(*device, viewer, *tab, c.seq);
    ASSERT_TRUE(meta) << "no announcement of viewport " << c.seq;
    const double wanted = double(c.height) / double(c.width);

    const auto frame = windowFrame(watched);
    ASSERT_TRUE(frame);
    EXPECT_NEAR(aspectOf(*frame), wanted, 0.02 * wanted) << frame->width << "x" << frame->height;
    EXPECT_FALSE(logged("viewport " + std::to_string(c.seq) + " pronto em ").empty());

    const auto width = meta->at("width").as_int64(), height = meta->at("height").as_int64();
    EXPECT_NEAR(double(height) / double(width), wanted, 0.03 * wanted) << width << "x" << height;
    // The pictures that follow have the window's new shape.
    const auto picture = nextKeyframeSize(*device, viewer, *tab);
    ASSERT_TRUE(picture);
    EXPECT_NEAR(double(picture->second) / double(picture->first), wanted, 0.03 * wanted)
        << picture->first << "x" << picture->second;

    // The app's other window takes the same size, so the next one it opens already fits.
    for (int i = 0; i < 100 && logged("outras janelas do app no tamanho da do Vorn: 1 de 1 em " +
                                      std::to_string(std::llround(frame->width)) + "x" +
                                      std::to_string(std::llround(frame->height)))
                                   .empty();
         ++i)
      driver->runFor(std::chrono::milliseconds(50));
    const auto other = windowFrame(sibling);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->size(), frame->size());
  }
  EXPECT_FALSE(mac->journal("capture.update").empty()) << "the capture followed the window";
}

TEST_F(ViewportFitE2E, ADrivingDevicesPortraitShapeShapesTheDesktopAndIsConfirmed) {
  const auto token = pair();
  ASSERT_TRUE(token);
  auto device = helloed(*token, "iPhone", "iphone-1");
  ASSERT_TRUE(device);
  VideoRoadViewer viewer(*device);
  // Opening a window takes the free Mac; then the device looks at the desktop.
  ASSERT_TRUE(open(*device, viewer, false));
  ASSERT_TRUE(live(device.get(), [&] {
    device->send(json::object{{"type", "tab"}, {"action", "activate"}, {"tabId", 0}});
    return viewer.until("meta").has_value();
  }));
  auto& geometry = *engine->component<WindowGeometry>();

  // Portrait with a sequence number: the desktop takes the shape, the device
  // hears "on" and the desktop tab is announced with that number.
  drive(device.get(), [&] {
    device->send(json::object{{"type", "desktop_shape"}, {"on", true}, {"width", 1170}, {"height", 2532}, {"seq", 3}});
    return true;
  });
  const auto meta = announced(*device, viewer, 0, 3);
  ASSERT_TRUE(meta);
  const auto answer = viewer.lastText("desktop_shape");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->at("on").as_bool());
  const auto shape = geometry.desktopShaper()->liveShape();
  ASSERT_TRUE(shape);
  EXPECT_TRUE(shape->isPortrait());
  EXPECT_LT(meta->at("width").as_int64(), meta->at("height").as_int64()) << "the desktop's picture is portrait";
  EXPECT_FALSE(mac->journal("display.mirror").empty()) << "the owner's monitor mirrors the shaped display";

  // Landscape from the driver: the shape goes, the request stays held ("on" true), and seq 0 gets no confirmation.
  const auto answersBefore = std::count_if(viewer.texts.begin(), viewer.texts.end(),
                                           [](const json::object& o) { return o.at("type").as_string() == "desktop_shape"; });
  drive(device.get(), [&] {
    device->send(json::object{{"type", "desktop_shape"}, {"on", true}, {"width", 2532}, {"height", 1170}, {"seq", 0}});
    return true;
  });
  ASSERT_TRUE(live(device.get(), [&] { return viewer.until("desktop_shape").has_value(); }));
  EXPECT_TRUE(viewer.lastText("desktop_shape")->at("on").as_bool());
  EXPECT_FALSE(geometry.desktopShaper()->liveShape());
  EXPECT_TRUE(geometry.desktopShapeRequest.get());
  EXPECT_EQ(answersBefore + 1, std::count_if(viewer.texts.begin(), viewer.texts.end(), [](const json::object& o) {
              return o.at("type").as_string() == "desktop_shape";
            }));
  EXPECT_TRUE(logged("desktop no formato do aparelho · viewport 0").empty());

  // Portrait again, then the device leaves: the shape is held 10 s, then goes.
  drive(device.get(), [&] {
    device->send(json::object{{"type", "desktop_shape"}, {"on", true}, {"width", 1170}, {"height", 2532}, {"seq", 4}});
    return true;
  });
  ASSERT_TRUE(announced(*device, viewer, 0, 4));
  ASSERT_TRUE(geometry.desktopShaper()->liveShape());
  device.reset();
  driver->runFor(std::chrono::seconds(5));
  EXPECT_FALSE(logged("aparelho saiu · o monitor espera 10 s antes de voltar").empty());
  EXPECT_TRUE(geometry.desktopShaper()->liveShape()) << "held within the grace";
  driver->runFor(std::chrono::seconds(8));
  EXPECT_FALSE(geometry.desktopShaper()->liveShape());
  EXPECT_FALSE(geometry.desktopShapeRequest.get());
}

TEST_F(ViewportFitE2E, AViewerThatDoesNotDriveDoesNotShapeTheDesktop) {
  const auto token = pair();
  ASSERT_TRUE(token);
  auto driving = helloed(*token, "iPad", "ipad-1");
  ASSERT_TRUE(driving);
  VideoRoadViewer drivingViewer(*driving);
  ASSERT_TRUE(open(*driving, drivingViewer, false));

  auto other = helloed(*token, "iPhone", "iphone-1");
  ASSERT_TRUE(other);
  VideoRoadViewer viewer(*other);
  drive(other.get(), [&] {
    other->send(json::object{{"type", "tab"}, {"action", "activate"}, {"tabId", 0}});
    other->send(json::object{{"type", "desktop_shape"}, {"on", true}, {"width", 1170}, {"height", 2532}, {"seq", 0}});
    return true;
  });
  // The window list is answered after both messages were handled.
  ASSERT_TRUE(live(other.get(), [&] { return viewer.barrier().has_value(); }));
  for (int i = 0; i < 200; ++i) driver->runFor(std::chrono::milliseconds(50));
  // Only the driving device's requests reach the desktop's shape.
  EXPECT_TRUE(logged("desktop no formato do aparelho").empty());
  EXPECT_FALSE(engine->component<WindowGeometry>()->desktopShaper()->liveShape());
  // The barrier: every message sent before the window list comes first.
  ASSERT_TRUE(live(other.get(), [&] { return viewer.barrier().has_value(); }));
  EXPECT_FALSE(viewer.lastText("desktop_shape")) << "a request that was never applied gets no answer";
}

}  // namespace viewport_fit_e2e_unit
