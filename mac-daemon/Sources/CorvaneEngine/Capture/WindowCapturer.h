#pragma once
// The engine's interface to one live capture of a display, a window or a
// composite of windows: its pictures, changed regions, system sound and log
// lines, and the operations that start, reshape, pause and stop it.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CorvaneCore/Adapt/DeliveryTallies.h"
#include "CorvaneCore/Adapt/LookLedger.h"
#include "CorvaneCore/Records/WindowInfo.h"
#include "CorvaneEngine/Capture/CaptureBuffer.h"
#include "platform/Displays.h"
#include "platform/Geometry.h"
#include "platform/Result.h"

namespace corvane {

enum class CaptureError { noDisplay, noWindow, noStream };

// Why a capture operation failed: the capturer's own reason or the platform's error.
struct CaptureFailure {
  std::variant<CaptureError, platform::PlatformError> reason;
  bool is(CaptureError e) const { return std::holds_alternative<CaptureError>(reason) && std::get<CaptureError>(reason) == e; }
  std::string description() const;
};

template <class T>
class CaptureResult {
 public:
  CaptureResult(T value) : v_(std::move(value)) {}
  CaptureResult(CaptureFailure f) : v_(std::move(f)) {}
  CaptureResult(CaptureError e) : v_(CaptureFailure{e}) {}
  CaptureResult(platform::PlatformError e) : v_(CaptureFailure{std::move(e)}) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const { return std::get<0>(v_); }
  const CaptureFailure& failure() const { return std::get<1>(v_); }

 private:
  std::variant<T, CaptureFailure> v_;
};

struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};

class WindowCapturer {
 public:
  using FrameHandler = std::function<void(const CaptureBuffer&)>;
  // Changed parts of the frame just handed on, as fractions of its size (origin top left).
  using DirtyHandler = std::function<void(const std::vector<UnitRect>&)>;
  // System sound as interleaved 16-bit little-endian PCM.
  using AudioHandler = std::function<void(const std::vector<uint8_t>&)>;
  using LogHandler = std::function<void(const std::string&)>;
  template <class T>
  using Task = boost::asio::awaitable<T>;
  // Nothing on success.
  using Done = std::optional<CaptureFailure>;

  virtual ~WindowCapturer() = default;

  virtual CaptureStats takeStats() { return {}; }
  virtual void setOnFrame(FrameHandler fn) = 0;
  virtual void setOnDirty(DirtyHandler fn) = 0;
  virtual void setOnAudio(AudioHandler fn) = 0;
  virtual void setOnLog(LogHandler fn) = 0;
  virtual platform::Rect displayBounds() const = 0;

  virtual Task<CaptureResult<std::vector<WindowInfo>>> listWindows() = 0;
  virtual Task<CaptureResult<PixelSize>> startDisplay(std::optional<platform::DisplayID> id, int width, int fps) = 0;
  Task<CaptureResult<PixelSize>> startDisplay(int width, int fps) { return startDisplay(std::nullopt, width, fps); }
  virtual Task<CaptureResult<PixelSize>> startWindow(int64_t id, int width, int fps) = 0;
  virtual Task<CaptureResult<PixelSize>> startScreenWindow(int64_t id, int width, int fps) {
    return startWindow(id, width, fps);
  }
  virtual Task<CaptureResult<PixelSize>> startComposite(int64_t windowId, int64_t pid,
                                                        std::optional<platform::DisplayID> displayID,
                                                        std::vector<int64_t> excludingWindowIds, int width,
                                                        int fps) = 0;
  virtual Task<Done> refreshComposite(std::vector<int64_t> excludingWindowIds) = 0;
  virtual Task<CaptureResult<PixelSize>> reconfigure(int width, int fps) = 0;
  virtual Task<CaptureResult<PixelSize>> resize(platform::Rect frame, int width, int fps) = 0;
  virtual Task<void> setCursorVisible(bool visible) = 0;
  virtual void mute() = 0;
  virtual Task<void> stopIfNeeded() = 0;
  // An empty buffer when no still could be taken.
  virtual Task<CaptureBuffer> snapshot() = 0;
  virtual void cover(std::optional<platform::Rect> /*windowArea*/) {}
  virtual void watchFill(std::function<void()> /*hook*/) {}
  virtual void acceptFill() {}
};

}  // namespace corvane
