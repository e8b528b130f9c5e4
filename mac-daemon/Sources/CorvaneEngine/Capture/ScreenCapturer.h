#pragma once
// The one source of a tab's pictures and system sound: drives one capture
// stream of a display, a window, a window seen in place, or one application's
// windows; judges every picture before it reaches the engine (size gate,
// incomplete frames, repeats), reports the changed regions, converts the sound
// to 16-bit PCM, covers the system's sharing badge, and takes stills.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneEngine/Capture/CaptureRules.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "platform/Platform.h"

namespace boost::asio {
class io_context;
}

namespace corvane {

class SerialQueue;

class ScreenCapturer : public WindowCapturer, public std::enable_shared_from_this<ScreenCapturer> {
 public:
  // Which frame size may pass.
  struct Gate {
    bool muted = false;
    int width = 0;
    int height = 0;
    static Gate open(int w, int h) { return {false, w, h}; }
    static Gate mutedGate() { return {true, 0, 0}; }
    bool operator==(const Gate&) const = default;
  };
  struct CompositeSpec {
    int64_t windowId = 0;
    int64_t pid = 0;
    platform::DisplayID displayID = 0;
    CaptureRegion region;
    std::vector<int64_t> excludedWindowIds;
    bool onlyWindow = false;
    bool operator==(const CompositeSpec&) const = default;
  };
  struct FrameHistory {
    CaptureBuffer previous;
    CaptureBuffer parked;
    // A still was handed out since `previous`: the engine may show it instead,
    // so a picture like `previous` is no repeat to the engine.
    bool stillSince = false;
  };
  struct BadgeScan {
    bool isRunning = false;
    std::optional<HostClock::time_point> last;  // nothing: the distant past
  };

  static constexpr int queueDepth = 5;
  static constexpr HostClock::duration badgeScanSpacing = std::chrono::milliseconds(250);
  static constexpr const char* zoomLabTitle = "Precision Zoom Lab";

  static std::shared_ptr<ScreenCapturer> make(boost::asio::io_context& ctx, const platform::Platform& mac);
  ~ScreenCapturer() override;

  // ----- WindowCapturer
  CaptureStats takeStats() override;
  void setOnFrame(FrameHandler fn) override { onFrame_.set(std::move(fn)); }
  void setOnDirty(DirtyHandler fn) override { onDirty_.set(std::move(fn)); }
  void setOnAudio(AudioHandler fn) override { onAudio_.set(std::move(fn)); }
  void setOnLog(LogHandler fn) override { onLog_.set(std::move(fn)); }
  platform::Rect displayBounds() const override { return bounds_.get(); }

  Task<CaptureResult<std::vector<WindowInfo>>> listWindows() override;
  Task<CaptureResult<PixelSize>> startDisplay(std::optional<platform::DisplayID> id, int width, int fps) override;
  using WindowCapturer::startDisplay;
  Task<CaptureResult<PixelSize>> startWindow(int64_t id, int width, int fps) override;
  Task<CaptureResult<PixelSize>> startScreenWindow(int64_t id, int width, int fps) override;
  Task<CaptureResult<PixelSize>> startComposite(int64_t windowId, int64_t pid,
                                                std::optional<platform::DisplayID> displayID,
                                                std::vector<int64_t> excludingWindowIds, int width,
                                                int fps) override;
  Task<Done> refreshComposite(std::vector<int64_t> excludingWindowIds) override;
  Task<CaptureResult<PixelSize>> reconfigure(int width, int fps) override;
  Task<CaptureResult<PixelSize>> resize(platform::Rect frame, int width, int fps) override;
  Task<void> setCursorVisible(bool visible) override;
  void mute() override {
    gate_.set(Gate::mutedGate());
    mutedSample_.set(std::nullopt);
  }
  Task<void> stopIfNeeded() override;
  Task<CaptureBuffer> snapshot() override;
  void cover(std::optional<platform::Rect> windowArea) override { windowCover_.set(windowArea); }
  void watchFill(std::function<void()> hook) override { onIncomplete_.set(std::move(hook)); }
  void acceptFill() override;

  // ----- the stream's side (called on the capture and sound queues)
  // `replayed`: the picture kept at the shut gate, passed through after a resize.
  void streamDidOutput(const platform::FrameSample& sample, bool replayed = false);
  void streamDidOutputAudio(const platform::AudioSample& sample);
  void streamDidStop(uint64_t streamIdentity, const platform::PlatformError& error);

  // System sound to interleaved 16-bit PCM; nothing when the format is not float.
  static std::optional<std::vector<uint8_t>> pcm16(const platform::AudioSample& sample);
  // The even capture height (at least 2) of `width` pixels over a source of whole points.
  static int captureHeight(int width, double sourceWidth, double sourceHeight);
  static platform::StreamConfiguration configuration(int width, int height, std::optional<platform::Rect> sourceRect,
                                                     int fps, bool showsCursor);
  static bool isDebugging();

  // Read-outs for the owner and tests.
  Gate gate() const { return gate_.get(); }
  PixelSize lastOpen() const { return lastOpen_.get(); }
  std::optional<CompositeSpec> composite() const { return composite_.get(); }
  std::vector<platform::Rect> badgeOffsets() const { return badgeOffsets_.get(); }
  int fps() const { return fps_.get(); }
  bool isRunning() const { return stream_.get() != nullptr; }
  // Whether the caller runs on the capture queue, where every picture is judged.
  bool onCaptureQueue() const;

 private:
  ScreenCapturer(boost::asio::io_context& ctx, const platform::Platform& mac);

  Task<CaptureResult<platform::ShareableContent>> shareableContent(bool excludingDesktopWindows);
  Task<CaptureResult<PixelSize>> startTail(platform::ContentFilter filter, double sourceWidth, double sourceHeight,
                                           int width, int fps, bool checksFill);
  Task<Done> update(std::shared_ptr<platform::CaptureStream> stream, platform::StreamConfiguration config);
  std::vector<platform::WindowNumber> windowsToExclude(const platform::ShareableContent& content,
                                                       const std::vector<int64_t>& excluding) const;
  std::optional<platform::Rect> compositeSource() const;

  bool keepsFill(const platform::FrameSample& sample, int w, int h);
  void coverStep(const CaptureBuffer& buffer);
  void scanIfDue();
  void applyScan(std::vector<platform::Rect> rects, int64_t windowId);
  void log(const std::string& line);
  void debugLine(const platform::FrameSample& sample, bool newSize, bool fresh);

  boost::asio::io_context& ctx_;
  platform::Platform mac_;
  std::unique_ptr<SerialQueue> queue_;       // "corvane.capture"
  std::unique_ptr<SerialQueue> audioQueue_;  // "corvane.audio"
  std::unique_ptr<SerialQueue> badgeQueue_;  // "corvane.badge"

  Box<FrameHandler> onFrame_;
  Box<DirtyHandler> onDirty_;
  Box<AudioHandler> onAudio_;
  Box<LogHandler> onLog_;
  Box<int64_t> debugCount_;
  Box<std::shared_ptr<platform::CaptureStream>> stream_;
  Box<platform::Rect> bounds_;
  // The frame of the newest resize still on its way to the stream, which a
  // reconfigure that starts meanwhile keeps: taken from `bounds_`, it would
  // hand the stream the frame from before the resize after the resize's own.
  Box<std::optional<platform::Rect>> resizingTo_;
  Box<Gate> gate_{Gate::open(0, 0)};
  Box<PixelSize> lastOpen_;
  Box<std::optional<CompositeSpec>> composite_;
  Box<std::optional<PixelSize>> lastDelivered_;
  // The newest picture that came while the gate was shut: the stream's first one at a new size can
  // come before the change's completion opens the gate, and a window that stays still sends no other.
  Box<std::optional<platform::FrameSample>> mutedSample_;
  Box<FrameHistory> history_;
  Box<std::optional<platform::ContentFilter>> currentFilter_;
  Box<std::vector<platform::Rect>> badgeOffsets_;
  Box<BadgeScan> badgeScan_;
  Box<std::optional<uint64_t>> liveStream_;
  Box<std::optional<platform::Rect>> windowCover_;
  Box<bool> checksFill_{false};
  Box<std::function<void()>> onIncomplete_;
  Box<FrameFill::Run> fillRun_;
  Box<CaptureStats> stats_;
  Box<bool> cursorVisible_{true};
  Box<int> fps_{30};
};

}  // namespace corvane
