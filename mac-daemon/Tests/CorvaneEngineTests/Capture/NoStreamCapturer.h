#pragma once
// A capturer for tests that need one but no pictures: every stream is refused
// (no stream), the window list is empty, one-off captures give nothing and no
// handler is kept. A test's own capturer overrides only what it watches.
#include <cstdint>
#include <optional>
#include <vector>

#include "CorvaneEngine/Capture/WindowCapturer.h"

namespace corvane::test {

class NoStreamCapturer : public WindowCapturer {
 public:
  void setOnFrame(FrameHandler) override {}
  void setOnDirty(DirtyHandler) override {}
  void setOnAudio(AudioHandler) override {}
  void setOnLog(LogHandler) override {}
  platform::Rect displayBounds() const override { return {}; }
  Task<CaptureResult<std::vector<WindowInfo>>> listWindows() override { co_return std::vector<WindowInfo>{}; }
  Task<CaptureResult<PixelSize>> startDisplay(std::optional<platform::DisplayID>, int, int) override {
    co_return CaptureError::noStream;
  }
  Task<CaptureResult<PixelSize>> startWindow(int64_t, int, int) override { co_return CaptureError::noStream; }
  Task<CaptureResult<PixelSize>> startComposite(int64_t, int64_t, std::optional<platform::DisplayID>,
                                                std::vector<int64_t>, int, int) override {
    co_return CaptureError::noStream;
  }
  Task<Done> refreshComposite(std::vector<int64_t>) override { co_return std::nullopt; }
  Task<CaptureResult<PixelSize>> reconfigure(int, int) override { co_return CaptureError::noStream; }
  Task<CaptureResult<PixelSize>> resize(platform::Rect, int, int) override { co_return CaptureError::noStream; }
  Task<void> setCursorVisible(bool) override { co_return; }
  void mute() override {}
  Task<void> stopIfNeeded() override { co_return; }
  Task<CaptureBuffer> snapshot() override { co_return CaptureBuffer{}; }
};

}  // namespace corvane::test
