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

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>
#include <mutex>

#include "CorvaneCore/Adapt/VideoFramePrefix.h"
#include "CorvaneCore/Codec/H264ParameterSets.h"
#include "CorvaneCore/Link/Frames.h"
#include "TabOpenFixture.h"

namespace video_road_e2e {

using namespace tab_open_e2e;
using Bytes = std::vector<uint8_t>;

struct ArrivedFrame {
  int64_t tab = 0;
  uint16_t seq = 0;
  uint32_t sentAtMs = 0;
  bool keyframe = false;
  bool configBefore = false;  // a videoConfig came since the previous video frame
  Bytes picture;              // length-prefixed units
  std::vector<Bytes> sets;    // the parameter sets in force for this frame
};

// Decodes the frames of one stream, as a device would.
class VideoRoadDecoder {
 public:
  VideoRoadDecoder() {
    const AVCodec* c = avcodec_find_decoder(AV_CODEC_ID_H264);
    ctx_ = avcodec_alloc_context3(c);
    avcodec_open2(ctx_, c, nullptr);
    pkt_ = av_packet_alloc();
    frame_ = av_frame_alloc();
  }
  ~VideoRoadDecoder() {
    av_frame_free(&frame_);
    av_packet_free(&pkt_);
    avcodec_free_context(&ctx_);
  }
  VideoRoadDecoder(const VideoRoadDecoder&) = delete;
  VideoRoadDecoder& operator=(const VideoRoadDecoder&) = delete;

  // The decoded picture's size; nothing when the frame does not decode.
  std::optional<std::pair<int, int>> decode(const ArrivedFrame& f) {
    Bytes annexB;
    const uint8_t start[4] = {0, 0, 0, 1};
    if (f.keyframe)
      for (const auto& ps : f.sets) {
        annexB.insert(annexB.end(), start, start + 4);
        annexB.insert(annexB.end(), ps.begin(), ps.end());
      }
    std::size_t pos = 0;
    while (pos + 4 <= f.picture.size()) {
      const uint32_t len = (uint32_t(f.picture[pos]) << 24) | (uint32_t(f.picture[pos + 1]) << 16) |
                           (uint32_t(f.picture[pos + 2]) << 8) | f.picture[pos + 3];
      pos += 4;
      if (pos + len > f.picture.size()) return std::nullopt;
      annexB.insert(annexB.end(), start, start + 4);
      annexB.insert(annexB.end(), f.picture.begin() + long(pos), f.picture.begin() + long(pos + len));
      pos += len;
    }
    if (pos != f.picture.size() || annexB.empty()) return std::nullopt;
    av_new_packet(pkt_, int(annexB.size()));
    std::memcpy(pkt_->data, annexB.data(), annexB.size());
    const int rc = avcodec_send_packet(ctx_, pkt_);
    av_packet_unref(pkt_);
    if (rc < 0 || avcodec_receive_frame(ctx_, frame_) < 0) return std::nullopt;
    std::pair<int, int> size{frame_->width, frame_->height};
    av_frame_unref(frame_);
    return size;
  }

 private:
  AVCodecContext* ctx_ = nullptr;
  AVPacket* pkt_ = nullptr;
  AVFrame* frame_ = nullptr;
};

// The device's side of the stream: reads messages, keeps the text ones it was
// asked about, and acknowledges each video frame while `acking` is on.
class VideoRoadViewer {
 public:
  explicit VideoRoadViewer(e2e::TlsDevice& device) : device_(device) {}

  bool acking = true;
  std::vector<json::object> texts;  // every text message, in order of arrival
  std::vector<ArrivedFrame> frames;  // every video frame, in order of arrival
  std::optional<ArrivedFrame> lastFrame;

  // Reads one message; false once the link closed or stayed silent.
  bool step() {
    auto m = device_.next();
    if (!m) return false;
    if (m->text) {
      texts.push_back(std::move(*m->text));
      return true;
    }
    const auto parsed = FrameHeader::parse(m->binary);
    if (!parsed) return true;
    if (parsed->kind == FrameKind::videoConfig) {
      if (auto sets = H264ParameterSets::decode(parsed->payload)) sets_ = std::move(*sets);
      configSinceFrame_ = true;
      return true;
    }
    if (parsed->kind != FrameKind::video) return true;
    const auto p = VideoFramePrefix::parse(parsed->payload);
    if (!p) return true;
    ArrivedFrame f;
    f.tab = parsed->tab;
    f.seq = p->prefix.seq;
    f.sentAtMs = p->prefix.sentAtMs;
    f.keyframe = (parsed->flags & VideoFrameFlags::keyframe) != 0;
    f.configBefore = std::exchange(configSinceFrame_, false);
    f.picture.assign(p->payload.begin(), p->payload.end());
    f.sets = sets_;
    if (acking) ack(f);
    lastFrame = f;
    frames.push_back(std::move(f));
    return true;
  }
  void ack(const ArrivedFrame& f) {
    device_.send(json::object{{"type", "ack"}, {"seq", f.seq}, {"sent", f.sentAtMs}, {"held", 0}});
  }
  // Reads until `count` more video frames arrived.
  bool framesMore(std::size_t count) {
    const auto want = frames.size() + count;
    while (frames.size() < want)
      if (!step()) return false;
    return true;
  }
  // Reads until a text message of the type arrives after this call; the frames that came first.
  std::optional<std::vector<ArrivedFrame>> until(std::string_view type) {
    const auto framesBefore = frames.size();
    const auto textsBefore = texts.size();
    for (;;) {
      if (!step()) return std::nullopt;
      if (texts.size() > textsBefore && texts.back().at("type").as_string() == type)
        return std::vector<ArrivedFrame>(frames.begin() + long(framesBefore), frames.end());
    }
  }
  // Every frame the host sent before it answered a window-list request.
  std::optional<std::vector<ArrivedFrame>> barrier() {
    device_.send(json::object{{"type", "list_windows"}});
    return until("windows");
  }
  std::optional<json::object> lastText(std::string_view type) const {
    for (auto it = texts.rbegin(); it != texts.rend(); ++it)
      if (it->at("type").as_string() == type) return *it;
    return std::nullopt;
  }

 private:
  e2e::TlsDevice& device_;
  std::vector<Bytes> sets_;
  bool configSinceFrame_ = false;
};

class VideoRoadE2E : public TabOpenE2E {
 protected:
  static constexpr platform::WindowNumber watched = 101;
  bool bumping = true;
  int64_t maxInFlight = 0;
  // The engine's log, kept apart from the fixture: the engine may still log while it is torn down.
  struct LogBook {
    std::mutex lock;
    std::vector<std::string> lines;
  };
  std::shared_ptr<LogBook> log = std::make_shared<LogBook>();

  void SetUp() override {
    TabOpenE2E::SetUp();
    if (engine)
      engine->callbacks().onLog = [book = log](const std::string& line) {
        std::lock_guard hold(book->lock);
        book->lines.push_back(line);
      };
  }
  // The engine's log lines that contain `text`.
  std::vector<std::string> logged(std::string_view text) {
    std::lock_guard hold(log->lock);
    std::vector<std::string> out;
    for (const auto& l : log->lines)
      if (l.find(text) != std::string::npos) out.push_back(l);
    return out;
  }

  // Runs the device's steps while the engine runs; while `bumping`, the
  // watched window's content changes every 100 ms of virtual time so the
  // capture has new pictures to give.
  template <class F>
  auto live(e2e::TlsDevice* device, F work) -> decltype(work()) {
    int ticks = 0;
    return e2e::driveDevice(
        device,
        [&] {
          if (bumping && ticks++ % 20 == 0) mac->bump(watched);
          driver->runFor(std::chrono::milliseconds(5));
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

  // A paired device that said hello and opened the watched window; its viewer has read up to the tab list.
  struct Watching {
    std::unique_ptr<e2e::TlsDevice> device;
    std::unique_ptr<VideoRoadViewer> viewer;
    int64_t tab = 0;
    json::object item;  // the tab as the list describes it
  };
  std::optional<Watching> watch() {
    const auto token = pair();
    if (!token) return std::nullopt;
    Watching w;
    w.device = connect();
    if (!hello(w.device.get(), *token)) return std::nullopt;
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

}  // namespace video_road_e2e

using namespace video_road_e2e;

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
