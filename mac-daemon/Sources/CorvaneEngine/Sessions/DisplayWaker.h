#pragma once
// Waking the display for the desktop's capture: the system refuses to capture
// a sleeping display, so a start that finds no display asks the system to
// light it and tries again briefly, and a start that still fails keeps waking
// and retrying in the background for up to a minute. Also the sizes every
// capture start of a tab uses.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Limits/StreamLimits.h"
#include "CorvaneCore/Policies/DisplayInventory.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "platform/Displays.h"

namespace corvane {

class LockState;

class DisplayWaker : public std::enable_shared_from_this<DisplayWaker> {
 public:
  static constexpr int maxStarts = 8;
  static constexpr HostClock::duration retryWait = std::chrono::milliseconds(300);
  static constexpr HostClock::duration keepWakingPoll = DisplayWakeRetry::interval;
  static constexpr std::chrono::seconds keepWakingFor =
      std::chrono::duration_cast<std::chrono::seconds>(DisplayWakeRetry::span);

  // What the waker needs of the desktop tab; each is read anew before every start.
  struct DesktopTab {
    int64_t id = EngineCore::displayTabId;
    std::shared_ptr<WindowCapturer> capturer;  // required
    std::function<int()> captureWidth;         // the tab's capture target now
    std::function<int()> fps;                  // the frame rate of a start
    std::function<bool()> isActive;
    std::function<bool()> started;
    // With the real screen: stores the display's capture width as the tab's nominal width.
    std::function<void()> takeRealScreenWidth;
    // A background start succeeded: the tab records the size and its scale,
    // applies its quality, renews its black-return guard, announces its size
    // and sends a fresh still, which carries `reason`.
    std::function<void(PixelSize, const std::string& reason)> began;
  };

  // The reason of the still sent once a display woken in the background gives a picture.
  static constexpr std::string_view wokeReason = "zuro acordou";

  struct Services {
    std::shared_ptr<platform::Displays> displays;  // none: nothing to wake
    std::shared_ptr<LockState> lockState;           // none: the screen counts as unlocked
    // The desktop shaper's live virtual display, when there is one.
    std::function<std::optional<platform::DisplayID>()> virtualDisplay;
    // The owner's monitor among the online screens, given the main display.
    std::function<std::optional<platform::DisplayID>(platform::DisplayID main)> ownerMonitor;
  };

  static std::shared_ptr<DisplayWaker> make(EngineCore& core, Services services);
  DisplayWaker(EngineCore& core, Services services);

  // Starts the desktop's capture, waking the display while the system reports none.
  boost::asio::awaitable<CaptureResult<PixelSize>> startDisplayWakingIfNeeded(DesktopTab tab);
  // Keeps waking and starting in the background until a start succeeds, a
  // newer start begins, the tab is left, nobody watches, or a minute passed.
  void keepWakingDisplay(DesktopTab tab);

  // The display the desktop tab captures.
  std::optional<platform::DisplayID> desktopDisplayID() const;
  // The desktop's capture width for a zoom scale, on the virtual display.
  static int64_t displayCaptureWidth(int64_t configWidth, int64_t scale);
  // The width at which to capture a tab: the viewers' share of its nominal
  // width, then the tab's ladder scale of that.
  static int64_t captureTarget(int64_t nominalWidth, const StreamLimits& viewerLimits, double ladderScale);

  int64_t generation() const { return displayWakeGeneration_.get(); }

 private:
  static boost::asio::awaitable<void> keepWaking(std::weak_ptr<DisplayWaker> weak, DesktopTab tab, int64_t generation);
  void declareActivity() const;

  EngineCore& core_;
  const Services services_;
  Box<int64_t> displayWakeGeneration_{0};
};

}  // namespace corvane
