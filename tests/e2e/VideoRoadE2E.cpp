// A device watching a tab over TLS WebSocket, end to end on the stand-in Mac
// with the x264 encoder: the pictures of a window that keeps changing arrive as
// video frames with consecutive sequence numbers, parameter sets before the
// first keyframe, and that keyframe decodes with libavcodec to the tab's size.
// A device that stops acknowledging is not flooded: it stops getting frames
// and its return starts from a keyframe. Pausing the video stops the frames;
// resuming, or asking for a keyframe, brings one.
//
// The engine and the stand-in Mac run in virtual time on the test thread; the
// device reads on a thread of its own. Whether frames stopped is read at a
// barrier: the device asks for the window list, and every frame the host sent
// before its answer arrives before it on the one link.
#include <gtest/gtest.h>

#include <mutex>

#include "TabOpenFixture.h"
#include "VideoViewer.h"

// Each file keeps its names to itself: the files here build together.
namespace video_road_e2e_unit {

namespace video_road_tests {

using namespace ::video_road_e2e;

using namespace tab_open_e2e;

class VideoRoadE2E : public TabOpenE2E {
 protected:
  static constexpr platform::WindowNumber watched = 101;
  bool bumping = true;
  int64_t maxInFlight = 0;
  LogBook log;

  void SetUp() override {
    TabOpenE2E::SetUp();
    if (engine) engine->callbacks().onLog = log.sink();
  }
  // The engine's log lines that contain `text`.
  std::vector<std::string> logged(std::string_view text) { return log.containing(text); }

  // Runs the device's steps while the engine runs; while `bumping`, the
  // watched window's content changes every 100 ms of virtual time so the
  // capture has new pictures to give.
  template <class F>
  auto live(e2e::TlsDevice* device, F work) -> decltype(work()) {
    int ticks = 0;
    return e2e::driveDevice(
        device,
        [&] {
          if (step(device) && bumping && ticks++ % 20 == 0) mac->bump(watched);
          noteInFlight();
        },
        std::move(work));
  }
  // The engine alone for a while of virtual time, the window changing every 100 ms.
  void runChanging(int steps) {
    for (int i = 0; i < steps; ++i) {
      mac->bump(watched);
      for (int j = 0; j < 20; ++j) {
        driver->runFor(std::chrono::milliseconds(5));
        noteInFlight();
      }
    }
  }
  void noteInFlight() { maxInFlight = std::max(maxInFlight, engine->viewerServer()->videoPressure().inFlight); }

  // A paired device that said hello (and, given a list, named the codecs it
  // decodes) and opened the watched window; its viewer has read up to the tab list.
  struct Watching {
    std::unique_ptr<e2e::TlsDevice> device;
    std::unique_ptr<VideoRoadViewer> viewer;
    int64_t tab = 0;
    json::object item;  // the tab as the list describes it
  };
  std::optional<Watching> watch(std::optional<json::array> codecs = std::nullopt) {
    const auto token = pair();
    if (!token) return std::nullopt;
    Watching w;
    w.device = connect();
    if (!hello(w.device.get(), *token)) return std::nullopt;
    if (codecs) w.device->send(json::object{{"type", "viewer_info"}, {"codecs", *codecs}});
    w.viewer = std::make_unique<VideoRoadViewer>(*w.device);
    auto tabs = live(w.device.get(), [&]() -> std::optional<json::object> {
      w.device->send(json::object{{"type", "tab"}, {"action", "open"}, {"windowId", int64_t(watched)}, {"adapt", false},
                                  {"id", "r1"}});
      for (int read = 0; read < 8; ++read) {
        auto list = w.viewer->until("tabs");
        if (!list) return std::nullopt;
        auto t = w.viewer->lastText("tabs");
        if (!t->at("items").as_array().empty()) return t;
      }
      return std::nullopt;
    });
    if (!tabs) return std::nullopt;
    w.tab = tabs->at("active").as_int64();
    for (const auto& i : tabs->at("items").as_array())
      if (i.as_object().at("id").as_int64() == w.tab) w.item = i.as_object();
    if (w.item.empty()) return std::nullopt;
    return w;
  }
};

void expectConsecutive(const std::vector<ArrivedFrame>& frames) {
  for (std::size_t i = 1; i < frames.size(); ++i)
    EXPECT_EQ(uint16_t(frames[i - 1].seq + 1), frames[i].seq) << "frame " << i;
}

}  // namespace video_road_tests

using namespace video_road_tests;

TEST_F(VideoRoadE2E, FramesArriveInSequenceAndTheFirstKeyframeDecodesToTheTabSize) {
  auto w = watch();
  ASSERT_TRUE(w);
  ASSERT_TRUE(live(w->device.get(), [&] { return w->viewer->framesMore(6); }));

  const auto& frames = w->viewer->frames;
  const auto& first = frames.front();
  EXPECT_TRUE(first.keyframe);
  EXPECT_TRUE(first.configBefore) << "parameter sets come before the first keyframe";
  EXPECT_EQ(first.tab, FrameHeader::tabByte(w->tab));
  expectConsecutive(frames);

  VideoRoadDecoder decoder;
  const auto size = decoder.decode(first);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->first, w->item.at("width").as_int64());
  EXPECT_EQ(size->second, w->item.at("height").as_int64());
  for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(decoder.decode(frames[i]), size) << "frame " << i;
}

// A device that decodes HEVC gets HEVC, whether or not it also decodes H.264.
TEST_F(VideoRoadE2E, ADeviceThatDecodesHevcGetsHevc) {
  auto w = watch(json::array{"hevc", "h264"});
  ASSERT_TRUE(w);
  ASSERT_TRUE(live(w->device.get(), [&] { return w->viewer->framesMore(3); }));
  const auto& frames = w->viewer->frames;
  ASSERT_TRUE(frames.front().keyframe);
  VideoRoadDecoder decoder(AV_CODEC_ID_HEVC);
  const std::pair<int, int> size{int(w->item.at("width").as_int64()), int(w->item.at("height").as_int64())};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(frames[i].hevc) << "frame " << i;
    EXPECT_EQ(decoder.decode(frames[i]), size) << "frame " << i;
  }
  EXPECT_FALSE(logged("· hevc ·").empty());
}

TEST_F(VideoRoadE2E, ADeviceThatStopsAcknowledgingIsHeldBackAndResumesFromAKeyframe) {
  auto w = watch();
  ASSERT_TRUE(w);
  auto& viewer = *w->viewer;
  ASSERT_TRUE(live(w->device.get(), [&] { return viewer.framesMore(3); }));

  // Silent: the window keeps changing for 4 s while nothing is acknowledged.
  viewer.acking = false;
  maxInFlight = 0;
  bumping = false;
  runChanging(40);
  auto silent = live(w->device.get(), [&] { return viewer.barrier(); });
  ASSERT_TRUE(silent);
  EXPECT_FALSE(silent->empty()) << "frames keep coming until the silence is long enough to count";
  EXPECT_LE(maxInFlight, 2);
  // Once the unacknowledged frames are old, later pictures are held, not sent.
  runChanging(10);
  auto held = live(w->device.get(), [&] { return viewer.barrier(); });
  ASSERT_TRUE(held);
  EXPECT_TRUE(held->empty()) << held->size() << " frames sent to a device that acknowledges nothing";
  EXPECT_LE(maxInFlight, 2);

  // It acknowledges again, with no picture on its way through the encoder: the
  // stream comes back with a keyframe, in sequence, without a new capture.
  ASSERT_TRUE(viewer.lastFrame);
  const auto lastSeen = *viewer.lastFrame;
  viewer.acking = true;
  ASSERT_TRUE(live(w->device.get(), [&] {
    viewer.ack(lastSeen);
    return viewer.framesMore(1);
  }));
  const auto& back = viewer.frames.back();
  EXPECT_TRUE(back.keyframe);
  EXPECT_TRUE(back.configBefore);
  EXPECT_EQ(back.seq, uint16_t(lastSeen.seq + 1));
  EXPECT_EQ(logged("voltou depois de 3 s sem ack").size(), 1u);
  VideoRoadDecoder decoder;
  EXPECT_EQ(decoder.decode(back), std::make_pair(int(w->item.at("width").as_int64()),
                                                 int(w->item.at("height").as_int64())));
  // And the window's later pictures flow again.
  bumping = true;
  ASSERT_TRUE(live(w->device.get(), [&] { return viewer.framesMore(3); }));
  expectConsecutive(viewer.frames);
}

// The window is resized while its device is silent: the pictures of the
// resized window are encoded for nobody, so the device's return must bring a
// keyframe, and the frames after it must keep coming and decode.
TEST_F(VideoRoadE2E, ADeviceSilentWhileItsWindowIsResizedGetsTheStreamBack) {
  auto w = watch();
  ASSERT_TRUE(w);
  auto& viewer = *w->viewer;
  ASSERT_TRUE(live(w->device.get(), [&] { return viewer.framesMore(3); }));

  viewer.acking = false;
  bumping = false;
  runChanging(40);
  ASSERT_TRUE(live(w->device.get(), [&] { return viewer.barrier().has_value(); }));
  // Resized while silent. Its changing element (at 620,548 in the window)
  // stays inside the new frame, so the window keeps giving new pictures.
  mac->setWindowBounds(watched, {120, 70, 900, 640});
  runChanging(20);
  auto held = live(w->device.get(), [&] { return viewer.barrier(); });
  ASSERT_TRUE(held);
  EXPECT_TRUE(held->empty()) << held->size() << " frames sent to a device that acknowledges nothing";

  ASSERT_TRUE(viewer.lastFrame);
  const auto lastSeen = *viewer.lastFrame;
  const auto returnedAt = viewer.frames.size();
  viewer.acking = true;
  bumping = true;
  const bool flowed = live(w->device.get(), [&] {
    viewer.ack(lastSeen);
    return viewer.framesMore(6);
  });
  ASSERT_TRUE(flowed) << "the stream stopped after " << viewer.frames.size() - returnedAt << " frames";

  const std::vector<ArrivedFrame> after(viewer.frames.begin() + long(returnedAt), viewer.frames.end());
  EXPECT_TRUE(after.front().keyframe) << "the return starts from a keyframe";
  EXPECT_TRUE(after.front().configBefore);
  expectConsecutive(viewer.frames);
  VideoRoadDecoder decoder;
  std::optional<std::pair<int, int>> size;
  for (std::size_t i = 0; i < after.size(); ++i) {
    const auto decoded = decoder.decode(after[i]);
    ASSERT_TRUE(decoded) << "frame " << i << " after the return does not decode";
    if (i == 0) size = decoded;
    EXPECT_EQ(decoded, size) << "frame " << i;
  }
  // The capture keeps the tab's size and shows the resized window within it.
  EXPECT_EQ(size, std::make_pair(int(w->item.at("width").as_int64()), int(w->item.at("height").as_int64())));
}

TEST_F(VideoRoadE2E, PausingStopsFramesAndResumingOrAskingBringsAKeyframe) {
  auto w = watch();
  ASSERT_TRUE(w);
  auto& viewer = *w->viewer;
  ASSERT_TRUE(live(w->device.get(), [&] { return viewer.framesMore(3); }));

  // Paused: whatever was already on its way arrives before the first barrier, nothing after.
  ASSERT_TRUE(live(w->device.get(), [&] {
    w->device->send(json::object{{"type", "video"}, {"paused", true}});
    return viewer.barrier().has_value();
  }));
  bumping = false;
  runChanging(10);
  auto paused = live(w->device.get(), [&] { return viewer.barrier(); });
  ASSERT_TRUE(paused);
  EXPECT_TRUE(paused->empty()) << paused->size() << " frames sent while paused";
  EXPECT_EQ(logged("vídeo pausado · nenhum espectador ativo").size(), 1u);

  // Resuming brings a keyframe of the picture already there, without a new capture.
  ASSERT_TRUE(live(w->device.get(), [&] {
    w->device->send(json::object{{"type", "video"}, {"paused", false}});
    return viewer.framesMore(1);
  }));
  EXPECT_TRUE(viewer.frames.back().keyframe) << "resuming starts from a keyframe";
  EXPECT_TRUE(viewer.frames.back().configBefore);

  // A few ordinary frames pass; then a keyframe is asked for. A second request
  // while that keyframe is not yet acknowledged finds it in transit: merged, logged once.
  bumping = true;
  ASSERT_TRUE(live(w->device.get(), [&] { return viewer.framesMore(3); }));
  bumping = false;
  for (int i = 0; i < 100; ++i) driver->runFor(std::chrono::milliseconds(5));
  ASSERT_TRUE(live(w->device.get(), [&] { return viewer.barrier().has_value(); }));
  const auto asked = viewer.frames.size();
  viewer.acking = false;
  ASSERT_TRUE(live(w->device.get(), [&] {
    w->device->send(json::object{{"type", "keyframe"}});
    return viewer.framesMore(1);
  }));
  EXPECT_TRUE(viewer.frames[asked].keyframe) << "the asked keyframe is the next frame";
  auto again = live(w->device.get(), [&] {
    w->device->send(json::object{{"type", "keyframe"}});
    return viewer.barrier();
  });
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty()) << "a request while a keyframe is in transit brings no other";
  EXPECT_EQ(logged("keyframe fundido").size(), 1u);
  viewer.acking = true;
  bumping = true;
  ASSERT_TRUE(live(w->device.get(), [&] {
    viewer.ack(viewer.frames[asked]);
    return viewer.framesMore(2);
  }));
  expectConsecutive(viewer.frames);
}

}  // namespace video_road_tests_unit
