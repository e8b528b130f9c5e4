#pragma once
// Screen capture in the terms of the Mac's capture framework: shareable
// content, content filters (display, display with or without windows,
// one window on its own, one app's windows), stream configuration, streams
// that deliver BGRA frames with attachments and system audio as float PCM,
// and one-shot stills.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "platform/Displays.h"
#include "platform/PixelBytes.h"
#include "platform/Result.h"
#include "platform/WindowServer.h"

namespace platform {

inline constexpr uint32_t kPixelFormat32BGRA = 0x42475241;  // 'BGRA'

// A frame in 32-bit BGRA, one plane, rows of bytesPerRow bytes. Buffers come
// from a small pool per stream and go back to it when the last holder lets go;
// their bytes may be the very memory the window server wrote the frame into
// (see PixelBytes).
struct PixelBuffer {
  int width = 0;
  int height = 0;
  int bytesPerRow = 0;
  uint32_t pixelFormat = kPixelFormat32BGRA;
  bool planar = false;
  // The source has no alpha channel (a window server's 24-bit pixels handed
  // over as they lie in 32 bits): every pixel is opaque and the fourth byte is
  // padding, whatever it holds. Filling it in would cost a pass over the
  // whole frame, as much as reading the frame; whoever reads alpha asks here
  // (pixel() already does).
  bool opaque = false;
  PixelBytes bytes;

  uint8_t* row(int y) { return bytes.data() + static_cast<size_t>(y) * bytesPerRow; }
  const uint8_t* row(int y) const { return bytes.data() + static_cast<size_t>(y) * bytesPerRow; }
  // B, G, R, A of one pixel.
  uint32_t pixel(int x, int y) const {
    const uint8_t* p = row(y) + x * 4;
    const uint32_t alpha = opaque ? 0xffu : p[3];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | alpha << 24;
  }
};
using PixelBufferRef = std::shared_ptr<PixelBuffer>;

// Frame attachments, keyed as the framework keys them. A value may be of an
// unexpected type; a list entry that is not a rectangle is nothing.
using Attachment = std::variant<std::monostate, int64_t, double, std::string, Rect, std::vector<std::optional<Rect>>>;
inline constexpr const char* kFrameInfoStatus = "SCStreamFrameInfo.status";
inline constexpr const char* kFrameInfoDirtyRects = "SCStreamFrameInfo.dirtyRects";
inline constexpr const char* kFrameInfoContentRect = "SCStreamFrameInfo.contentRect";
inline constexpr const char* kFrameInfoContentScale = "SCStreamFrameInfo.contentScale";
inline constexpr const char* kFrameInfoScaleFactor = "SCStreamFrameInfo.scaleFactor";

enum class FrameStatus : int64_t { complete = 0, idle = 1, blank = 2, suspended = 3, started = 4, stopped = 5 };

struct FrameSample {
  PixelBufferRef image;  // nothing for a sample without an image
  // Nothing when the sample carries no attachments at all.
  std::optional<std::map<std::string, Attachment>> attachments;
  corvane::HostClock::time_point presentationTime{};
};

// System sound, one buffer per channel (non-interleaved) or one buffer.
struct AudioFormat {
  double sampleRate = 48000;
  uint32_t channelsPerFrame = 2;
  bool isFloat = true;
  bool isNonInterleaved = true;
};
struct AudioSample {
  AudioFormat format;
  std::vector<std::optional<std::vector<float>>> buffers;  // nothing: a buffer without data
};

struct ShareableDisplay {
  DisplayID displayID = 0;
  int64_t width = 0;  // points
  int64_t height = 0;
  Rect frame;
};
struct ShareableApplication {
  Pid processID = 0;
  std::string bundleIdentifier;
  std::string applicationName;
};
struct ShareableWindow {
  WindowNumber windowID = 0;
  Rect frame;
  std::optional<std::string> title;
  int64_t windowLayer = 0;
  bool isOnScreen = true;
  std::optional<ShareableApplication> owningApplication;
};
struct ShareableContent {
  std::vector<ShareableDisplay> displays;
  std::vector<ShareableWindow> windows;  // front to back
  std::vector<ShareableApplication> applications;
};

struct ContentFilter {
  enum class Kind {
    displayExcludingWindows,          // display minus `windows`
    displayIncludingWindows,          // only `windows`, on the display
    desktopIndependentWindow,         // one window on its own
    displayIncludingApplications,     // `applications`' windows minus `exceptingWindows`
  };
  Kind kind = Kind::displayExcludingWindows;
  DisplayID display = 0;
  WindowNumber window = 0;
  std::vector<WindowNumber> windows;
  std::vector<Pid> applications;
  std::vector<WindowNumber> exceptingWindows;
};

struct StreamConfiguration {
  int width = 0;  // pixels
  int height = 0;
  std::optional<Rect> sourceRect;  // points, relative to the display's origin
  corvane::HostClock::duration minimumFrameInterval{};
  int queueDepth = 8;
  bool showsCursor = true;
  uint32_t pixelFormat = kPixelFormat32BGRA;
  bool capturesAudio = false;
  int sampleRate = 48000;
  int channelCount = 2;
  bool excludesCurrentProcessAudio = false;
};

enum class StreamOutputType { screen, audio };

// What a stream tells its owner; called on the platform's executor.
struct StreamHandlers {
  std::function<void(const FrameSample&)> onFrame;
  std::function<void(const AudioSample&)> onAudio;
  std::function<void(const PlatformError&)> onStop;  // the system stopped the stream
};

class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  virtual uint64_t identity() const = 0;
  // Nothing on success.
  virtual std::optional<PlatformError> addOutput(StreamOutputType type) = 0;
  virtual void startCapture(DoneCompletion done) = 0;
  virtual void stopCapture(DoneCompletion done) = 0;
  virtual void updateConfiguration(const StreamConfiguration& config, DoneCompletion done) = 0;
  virtual void updateContentFilter(const ContentFilter& filter, DoneCompletion done) = 0;
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  virtual void shareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly,
                                Completion<ShareableContent> done) = 0;
  virtual std::shared_ptr<CaptureStream> makeStream(const ContentFilter& filter, const StreamConfiguration& config,
                                                    StreamHandlers handlers) = 0;
  // One still of what `filter` shows, sized by `config`.
  virtual void captureSample(const ContentFilter& filter, const StreamConfiguration& config,
                             Completion<FrameSample> done) = 0;
};

}  // namespace platform
