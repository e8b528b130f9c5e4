#pragma once
// What the video renderer needs of a display layer that decodes and presents
// compressed pictures: a format made from parameter sets, timed samples (or
// samples marked for immediate display), flush, a failed status with its
// error, a flag that says decoding resumes only after a flush, a notice for
// every picture that failed to decode and cumulative counters read
// asynchronously. The kit's own layer decodes with the platform's codecs;
// tests use a scripted one.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Video/PlayoutClock.h"
#include "TethraKit/Video/VideoTelemetry.h"

namespace tethra {

// A decoder format: the parameter sets as sent (NAL units with 4-byte lengths
// around them are the samples' form), the codec and the dimensions.
struct SampleFormat {
  std::vector<std::vector<uint8_t>> parameterSets;
  bool hevc = false;
  VideoPixelSize size;
};

struct VideoSample {
  std::shared_ptr<const SampleFormat> format;
  std::vector<uint8_t> data;  // one access unit, NAL units with 4-byte big-endian lengths
  corvane::HostClock::time_point presentAt;
  bool displayImmediately = false;
  bool keyframe = false;
  corvane::HostClock::time_point arrivedAt{};  // when it came off the link
};

class SampleDisplayLayer {
 public:
  enum class Status { unknown, rendering, failed };
  virtual ~SampleDisplayLayer() = default;

  // Nothing when the sets make no format or its dimensions are outside 1 ... 16,384.
  virtual std::shared_ptr<const SampleFormat> makeFormat(const std::vector<std::vector<uint8_t>>& parameterSets,
                                                         bool hevc) = 0;
  virtual void enqueue(VideoSample sample) = 0;
  virtual void flush() = 0;
  virtual Status status() const = 0;
  virtual std::optional<std::string> error() const = 0;
  virtual bool requiresFlushToResumeDecoding() const = 0;
  // Called once per picture that failed to decode, on whatever thread noticed it.
  virtual void onDecodeFailure(std::function<void()> notice) = 0;
  // The cumulative counters, or nothing when the layer keeps none; the completion may run on any thread.
  virtual void loadPerformance(std::function<void(std::optional<VideoPerformance>)> done) = 0;
};

}  // namespace tethra
