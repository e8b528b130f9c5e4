#pragma once
// What the video encoder needs of a compression facility: create a session with
// settings, change one setting, prepare, submit a picture with options and a
// completion, invalidate; and the finished picture with its format description.
// The x264/x265 backend serves in the product; tests use a scripted one.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "CorvaneCore/Codec/VideoCodec.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneEngine/Video/PixelBuffer.h"

namespace corvane {

// Statuses of the compression facility (signed 32-bit, 0 is success).
namespace CompressionStatus {
inline constexpr int32_t ok = 0;
inline constexpr int32_t parameterError = -12902;
inline constexpr int32_t allocationFailed = -12904;
inline constexpr int32_t encoderNotFound = -12908;
inline constexpr int32_t propertyNotSupported = -12900;
inline constexpr int32_t encodeFailed = -12911;
inline constexpr int32_t invalidSession = -12903;
}  // namespace CompressionStatus

enum class ProfileLevel { h264HighAutoLevel, hevcMainAutoLevel };

// The full set of settings a session is created with; nothing else is set.
struct CompressionProperties {
  bool realTime = true;
  bool allowFrameReordering = false;
  int64_t maxFrameDelayCount = 0;
  int64_t maxKeyFrameInterval = 2147483647;  // no keyframe by count
  double maxKeyFrameIntervalDuration = 0.0;  // no keyframe by time
  int64_t averageBitRate = 0;                // bits per second
  int64_t dataRateLimitBytes = 1;            // at most this many bytes ...
  double dataRateLimitSeconds = 1.0;         // ... in any window this long
  int64_t expectedFrameRate = 1;
  ProfileLevel profileLevel = ProfileLevel::h264HighAutoLevel;
  bool cabac = false;  // H.264 entropy mode; HEVC always uses CABAC
  // The quantiser of the session's first picture when its quantiser is otherwise free: that
  // keyframe is the picture a device opens a tab with, and the rate alone spends on it little
  // more than one interval's share. The data-rate limit still bounds it.
  std::optional<int64_t> openingKeyframeQP;

  bool operator==(const CompressionProperties&) const = default;
};

// A finished picture with what its format description says.
struct EncodedSample {
  std::vector<uint8_t> data;  // NAL units, each after a length field of nalHeaderLength bytes
  // The NotSync attachment of the first sample; absent counts as a keyframe.
  std::optional<bool> notSync;
  bool hasFormatDescription = true;
  // Parameter sets by index; nullopt stands for a failed read.
  std::vector<std::optional<std::vector<uint8_t>>> parameterSets;
  int nalHeaderLength = 4;
  int64_t width = 0;
  int64_t height = 0;
};

class CompressionSession {
 public:
  // Called once per submitted picture, on the facility's output thread (which
  // may be the submitting thread): status, and the sample unless it was dropped.
  using Completion = std::function<void(int32_t status, std::optional<EncodedSample> sample)>;

  virtual ~CompressionSession() = default;
  virtual int32_t setProperties(const CompressionProperties& properties) = 0;
  virtual int32_t setAverageBitRate(int64_t bitsPerSecond) = 0;
  virtual int32_t setDataRateLimits(int64_t bytes, double seconds) = 0;
  virtual int32_t setMaxAllowedFrameQP(int64_t qp) = 0;
  // The frame rate the rate control plans for. A session that cannot take a
  // new rate live answers `propertyNotSupported`, as for the settings above;
  // the owner then starts a new session at the new settings.
  virtual int32_t setExpectedFrameRate(int64_t fps) = 0;
  // Whether a bitrate or quantiser cap set on a live session reaches the very
  // next picture; one that reaches only later pictures cannot give a one-off
  // refresh picture its own settings, so the owner opens a session for it.
  virtual bool ratesReachNextPicture() const { return true; }
  virtual int32_t prepareToEncodeFrames() = 0;
  // A non-zero status means the picture was not taken and `done` is never called.
  virtual int32_t encodeFrame(const PixelBuffer& picture, HostClock::time_point presentation, int64_t fps,
                              bool forceKeyFrame, Completion done) = 0;
  // Ends the session; pictures still inside complete with `invalidSession`.
  virtual void invalidate() = 0;
};

class CompressionBackend {
 public:
  struct Created {
    std::shared_ptr<CompressionSession> session;
    int32_t status = CompressionStatus::ok;
  };
  virtual ~CompressionBackend() = default;
  virtual Created create(int64_t width, int64_t height, VideoCodec codec) = 0;
};

// The x264 (H.264) and x265 (HEVC) encoders behind this interface.
std::shared_ptr<CompressionBackend> makeSoftwareCompressionBackend();

}  // namespace corvane
