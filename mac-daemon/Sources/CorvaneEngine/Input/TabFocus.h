#pragma once
// Which tab each viewer looks at and which tab is active: `setFocus` records
// a viewer's focus and claims the tab for it; `activate` makes a tab the
// active one (its capture starts or returns to full quality, its window is
// fitted to the viewer's area and brought forward) and announces it;
// `tabActivate` is a device's `tab` "activate"; `bringTabForward` raises a
// tab's window on the Mac and logs how that went; `activeName` names the
// driver for busy answers.
//
// What activation reaches elsewhere (video, window geometry, the display
// waker, the window-input route) comes through `Services`; an unset question
// reads as "no", an unset action is skipped.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "CorvaneCore/Policies/FitTarget.h"
#include "CorvaneCore/Policies/PromptFront.h"
#include "CorvaneCore/Policies/PromptKind.h"
#include "CorvaneEngine/Bridge/FocusProbe.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Core/EngineCore.h"

namespace corvane {

class InputInjector;
class Tab;
class WindowAdapter;
class WindowInputDelivering;
class WindowTabs;
struct ActiveWindowCheck;

class TabFocus : public std::enable_shared_from_this<TabFocus> {
 public:
  template <class T>
  using Task = boost::asio::awaitable<T>;

  static constexpr std::string_view otherDevice = "outro dispositivo";
  static constexpr std::string_view activationCause = "ativação";
  static constexpr std::string_view forwardOnActivation = "na ativação";
  static constexpr std::string_view noFrontmost = "—";
  // Picture widths the black-frame return ignores when it starts from a scene picture.
  static constexpr int64_t placeholderWidths[] = {300, 640};
  static constexpr HostClock::duration raiseSettle = std::chrono::milliseconds(150);
  // How long a device's input, and the announcement of a tab a device asked
  // for, wait for the tab's window to come to the front.
  static constexpr HostClock::duration frontWait = std::chrono::milliseconds(1500);
  static constexpr std::string_view forwardForKeys = "antes da tecla";
  // What a device is told when the window of a tab it asked for, or typed
  // into, did not come to the front with the keyboard.
  static constexpr std::string_view notFrontCode = "not_front";

  struct Services {
    std::function<WindowTabs*()> windowTabs;
    std::function<void(Tab&)> applyQuality;
    // File panels open for the tab, offered again to the viewer.
    std::function<void(ViewerId, int64_t tabId)> reofferFilePanels;

    // ---- Activation ----
    std::function<Task<void>(std::optional<int64_t> except)> releaseUnwatched;
    std::function<Task<void>(std::optional<int64_t> activating)> reconcileDesktopShape;
    std::function<Task<void>(std::shared_ptr<Tab>)> showCursorOnly;
    std::function<std::optional<FitTarget>(const Tab&)> activationFit;
    std::function<Task<bool>(std::shared_ptr<Tab>, std::shared_ptr<WindowAdapter>, int64_t windowId,
                             int64_t areaWidth, double aspect, std::optional<int64_t> seq, bool announces,
                             std::optional<int64_t> base)>
        fitToArea;
    std::function<void(Tab&, const std::optional<CaptureBuffer>& picture, std::set<int64_t> ignoringWidths)>
        armBlackReturn;
    std::function<void(const std::shared_ptr<Tab>&)> startStill;
    // The first capture of a tab that has not started (the desktop's waits for the display).
    std::function<Task<CaptureResult<PixelSize>>(std::shared_ptr<Tab>)> startDisplayWakingIfNeeded;
    std::function<void(std::shared_ptr<Tab>)> keepWakingDisplay;
    // The desktop tab on the real screen: a new nominal width, or none.
    std::function<std::optional<int64_t>(const Tab&)> realScreenWidthChange;
    std::function<std::optional<int64_t>(const Tab&)> captureTarget;
    std::function<std::optional<int64_t>(const Tab&)> effectiveFps;
    std::function<std::optional<int64_t>(const Tab&)> fpsCap;
    std::function<void(std::shared_ptr<Tab>, std::optional<int64_t> viewport)> announce;
    std::function<void(std::shared_ptr<Tab>, std::string reason)> sendFreshJpeg;
    // A running tab brought forward opens on the window as it is now: a
    // one-off capture, not the kept picture, which may predate what the window
    // drew (input a device sent just before it looks, say).
    std::function<void(const std::shared_ptr<Tab>&)> freshPicture;

    // ---- Bringing forward ----
    std::shared_ptr<WindowInputDelivering> windowInput;
    std::function<std::optional<FrontmostApp>()> frontmostApp;
    std::function<std::string(int64_t pid, std::optional<std::string> bundleId)> appLabel;
    std::function<std::set<int64_t>()> adaptedForTests;
    // Raises the adapted window and activates its app (the adapter's `raise`).
    std::function<void(WindowAdapter&)> raise;

    // ---- The activate message ----
    std::function<void(ViewerId)> stopWindowShots;
    std::function<std::set<int64_t>()> agentHeldTabIds;
    // The tab a viewer looks at (the input component's rule).
    std::function<std::shared_ptr<Tab>(ViewerId)> focusedTab;
  };

  TabFocus(EngineCore& core, Services services);

  void setFocus(ViewerId viewer, int64_t tabId);
  // `askedBy`: the device whose activate this is; the tab is announced to it
  // once its window came forward, and it is told when the window did not.
  Task<void> activate(int64_t tabId, bool fitting, bool bringsForward, std::optional<ViewerId> askedBy = std::nullopt);
  // The driver's device name; "outro dispositivo" without a driver or a name.
  std::string activeName() const;
  // A device's `tab` "activate".
  void tabActivate(ViewerId viewer, int64_t tabId);
  // Raises the tab's window, logs the outcome, then calls `done` (also when
  // nothing was raised).
  void bringTabForward(const std::shared_ptr<Tab>& tab, std::string cause, std::function<void()> done = {});
  // Raises the viewer's focused adapted window when another app is in front,
  // then lets it settle.
  Task<void> bringFocusedTabForward(ViewerId viewer);
  // A device's keys for the tab wait on `input` until its window is in front
  // and holds the keyboard (raised when it is not); when it does not come,
  // what the device queued behind them is dropped unposted and it is told.
  void holdInputUntilFront(InputInjector& input, const std::shared_ptr<Tab>& tab, ViewerId viewer);

  // The outcome words of a raise, for the log line.
  static std::string_view outcomeText(const ActiveWindowCheck& check);
  // Whether a raise left the window in front with the keyboard.
  static bool holdsKeyboard(const ActiveWindowCheck& check);
  static std::string notFrontText(const Tab& tab, std::string_view consequence);

 private:
  static PromptFront::Step frontStep(const Tab& tab);
  // Whether `raise` raises the tab's window at all.
  bool raises(const std::shared_ptr<Tab>& tab) const;
  // Raises as `bringTabForward` does and hands `checked` the outcome (null: nothing was raised);
  // `quietWhenFront`: a window already in front is not logged; `repeatedBy`: it is logged within
  // that device's bound of activations that changed nothing.
  void raise(const std::shared_ptr<Tab>& tab, std::string cause, std::function<void(const ActiveWindowCheck*)> checked,
             bool quietWhenFront = false, std::optional<ViewerId> repeatedBy = std::nullopt);
  Task<void> bringForward(std::shared_ptr<Tab> tab, std::optional<ViewerId> askedBy);
  void tellNotFront(ViewerId viewer, const Tab& tab, std::string_view consequence) const;
  Task<void> startOrRefit(std::shared_ptr<Tab> tab, std::optional<FitTarget> target, bool bringsForward,
                          std::optional<ViewerId> askedBy);
  Task<void> fit(const std::shared_ptr<Tab>& tab, const FitTarget& target, bool& kept);
  void requestKeyframe(Tab& tab) const;
  WindowTabs* tabs() const { return services_.windowTabs ? services_.windowTabs() : nullptr; }

  EngineCore& core_;
  const Services services_;
};

}  // namespace corvane
