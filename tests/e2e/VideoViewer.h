#pragma once
// A device's side of a video stream over the link: reads every message, keeps
// the text ones, acknowledges video frames as a device does, and decodes
// H.264 and HEVC pictures with libavcodec to learn their size; and the engine's log.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <boost/json.hpp>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "CorvaneCore/Adapt/VideoFramePrefix.h"
#include "CorvaneCore/Codec/H264ParameterSets.h"
#include "CorvaneCore/Link/Frames.h"
#include "TlsDevice.h"

namespace video_road_e2e {

namespace json = boost::json;
using namespace corvane;
using Bytes = std::vector<uint8_t>;

struct ArrivedFrame {
  int64_t tab = 0;
  uint16_t seq = 0;
  uint32_t sentAtMs = 0;
  bool keyframe = false;
  bool configBefore = false;  // a videoConfig came since the previous video frame
  bool hevc = false;          // the parameter sets in force are HEVC's
  Bytes picture;              // length-prefixed units
  std::vector<Bytes> sets;    // the parameter sets in force for this frame
};

// Decodes the frames of one stream, as a device would.
class VideoRoadDecoder {
 public:
  explicit VideoRoadDecoder(AVCodecID codec = AV_CODEC_ID_H264) {
    const AVCodec* c = avcodec_find_decoder(codec);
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
  std::vector<int64_t> thumbnailTabs;  // the tab byte of every thumbnail, in order of arrival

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
      hevc_ = (parsed->flags & VideoFrameFlags::hevc) != 0;
      configSinceFrame_ = true;
      return true;
    }
    if (parsed->kind == FrameKind::thumbnail) {
      thumbnailTabs.push_back(parsed->tab);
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
    f.hevc = hevc_;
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
  // Opens the window as a tab (adapted or not) and reads until a tab list names
  // a tab; the active tab's id.
  std::optional<int64_t> openTab(int64_t windowId, bool adapt, std::string_view id) {
    device_.send(
        json::object{{"type", "tab"}, {"action", "open"}, {"windowId", windowId}, {"adapt", adapt}, {"id", id}});
    for (int read = 0; read < 8; ++read) {
      if (!until("tabs")) return std::nullopt;
      const auto t = lastText("tabs");
      if (!t->at("items").as_array().empty()) return t->at("active").as_int64();
    }
    return std::nullopt;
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
  bool hevc_ = false;
  bool configSinceFrame_ = false;
};

// The engine's log lines, kept apart from the fixture: the engine may still log while it is torn down.
class LogBook {
 public:
  std::function<void(const std::string&)> sink() const {
    return [lines = lines_](const std::string& line) {
      std::lock_guard hold(lines->lock);
      lines->all.push_back(line);
    };
  }
  std::vector<std::string> containing(std::string_view text) const {
    std::lock_guard hold(lines_->lock);
    std::vector<std::string> out;
    for (const auto& l : lines_->all)
      if (l.find(text) != std::string::npos) out.push_back(l);
    return out;
  }

 private:
  struct Lines {
    std::mutex lock;
    std::vector<std::string> all;
  };
  std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
};

}  // namespace video_road_e2e
