#pragma once
// Plays the active tab's encoded video: keeps the decoder format of the
// latest configuration (flushing by the resize rule), holds each frame back by
// the playout clock's wait, drops frames while a keyframe is awaited and asks
// the host for one at most every half second, reacts to a decoder that needs a
// flush or failed, and feeds the video telemetry. Everything that changes sits
// behind one lock that is never held across a call into the layer, a log write
// or the keyframe callback.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TethraKit/Video/PlaybackMeters.h"
#include "TethraKit/Video/PlayoutClock.h"
#include "TethraKit/Video/SampleDisplayLayer.h"
#include "TethraKit/Video/VideoTelemetry.h"

namespace tethra {

class VideoRenderer : public std::enable_shared_from_this<VideoRenderer> {
 public:
  using Time = corvane::HostClock::time_point;
  using LogLine = std::function<void(std::string_view)>;

  // The kit's own decoding layer, or `layer` when given; `logLine` defaults to the viewer log.
  static std::shared_ptr<VideoRenderer> make(std::shared_ptr<SampleDisplayLayer> layer = nullptr,
                                             LogLine logLine = nullptr);

  const std::shared_ptr<SampleDisplayLayer>& layer() const { return layer_; }
  // Set once by the owner right after construction; called when a keyframe request passes the throttle.
  std::function<void()> onKeyframeNeeded;

  bool smoothResize() const;
  void setSmoothResize(bool on);
  VideoPixelSize size() const;
  int64_t playoutDelayMs() const;

  std::optional<VideoPixelSize> configure(const std::vector<std::vector<uint8_t>>& parameterSets, bool hevc);
  bool enqueue(std::vector<uint8_t> frame, bool isKeyframe, std::optional<uint32_t> sentAtMs, bool immediate);
  void reset();
  void resume();

  void noteReceived(int64_t bytes, bool video);
  void noteReceiveHop(double ms);
  void noteAck(bool held);
  void noteCoalescedAck();
  void noteDrop(VideoDrop reason);
  bool noticesForeignTab();

  // `at`: the date (the calendar), as every event of the telemetry is dated.
  std::optional<VideoWindow> tickTelemetry(VideoTelemetry::Time at, bool quiet);
  std::optional<VideoWindow> interruptTelemetry(VideoTelemetry::Time at);
  void loadPerformance(std::function<void(std::optional<LayerReading>)> done);

  // The device's media clock in whole milliseconds.
  static int64_t mediaMs(Time t);
  // Device milliseconds minus the host's send time, in wrapping arithmetic:
  // the two clocks have unrelated origins, only differences of slacks count.
  static int64_t slackMs(int64_t nowMs, uint32_t sentAtMs);

  VideoRenderer(std::shared_ptr<SampleDisplayLayer> layer, LogLine logLine);

 private:
  struct State {
    std::shared_ptr<const SampleFormat> format;
    VideoPixelSize size;
    bool hevc = false;
    bool needsKeyframe = true;
    bool smoothResize = false;
    KeyframeThrottle throttle;
    PlayoutClock playout;
    VideoTelemetry telemetry;
    std::optional<VideoPerformance> performance;
  };
  void keyframeNeeded();
  void flushLayer();
  void log(std::string_view line) const;

  std::shared_ptr<SampleDisplayLayer> layer_;
  LogLine logLine_;
  mutable std::mutex lock_;
  State state_;
};

}  // namespace tethra
