#pragma once
// The engine's input component: what a viewer does with its fingers on a tab.
// It finds the tab a viewer looks at, maps a touch to a point on the Mac's
// screen (refusing the window's title-bar buttons), shows the assistant's
// pointer, keeps the Mac cursor in the right captures, delivers moves, holds,
// drags, scrolls, zooms, taps and long presses, clears the path before a
// person's click, tells a device whether a text field took the focus, fits
// the focused window to a changed viewport, and remembers the touch that may
// open a context menu. Tab focus and activation live beside it in `TabFocus`.
//
// Each value of state sits in its own Box, changed in short locked sections;
// whole pointer updates take the core's `pointerFlow`. What the component
// reaches elsewhere comes through `Services` (the hub fills it, tests fill it
// with fakes); an unset question reads as "unknown" or "no", an unset action
// is skipped. The assistant's side is the `AgentAiming` interface.
//
// Files: ViewerInput.cpp (construction, routes, the focused tab, mapping and
// the pointer display), ViewerInputTaps.cpp (pointer messages and taps),
// ViewerInputViewport.cpp, ViewerInputMenus.cpp (context-menu touches). The
// keys, text, precision and caret half joins through its own files and adds
// its routes in `join()`.
#include <array>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Access/ContextMenuRecords.h"
#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Policies/PointerMotion.h"
#include "CorvaneCore/Policies/TextCaret.h"
#include "CorvaneCore/Records/AgentWire.h"
#include "CorvaneCore/Windows/WindowTarget.h"
#include "CorvaneCore/Wire/ClientMessage.h"
#include "CorvaneEngine/Bridge/FocusProbe.h"
#include "CorvaneEngine/Bridge/NativeContextMenus.h"
#include "CorvaneEngine/Capture/CursorShapeWatch.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Input/AgentAiming.h"
#include "platform/Geometry.h"

namespace corvane {

class InputInjector;
class KeysAndText;
struct KeysAndTextServices;
class Tab;
class TabFocus;
class WindowAdapter;
class WindowInputDelivering;
class WindowTabs;
struct ActivatedApp;

class ViewerInput : public std::enable_shared_from_this<ViewerInput> {
 public:
  template <class T>
  using Task = boost::asio::awaitable<T>;

  struct Services {
    // ---- Neighbours ----
    std::function<WindowTabs*()> windowTabs;
    std::function<TabFocus*()> tabFocus;
    // The assistant's side; none: `NoAgentAiming`.
    std::shared_ptr<AgentAiming> agent;
    // The host's one poster of synthetic input, and the per-window input route.
    std::shared_ptr<InputInjector> input;
    std::shared_ptr<WindowInputDelivering> windowInput;
    // The viewers focused on a tab (the video path's count).
    std::function<std::vector<ViewerId>(int64_t tabId)> viewersFocused;

    // ---- Readers (the live probes by default) ----
    std::function<std::optional<FocusProbe::Reading>(std::optional<int64_t> pid)> focusReader;
    std::function<std::optional<SelectionProbe::Reading>(std::optional<int64_t> pid, platform::Point point)>
        selectionReader;
    std::function<std::optional<FrontmostApp>()> frontmostApp;
    // "'Name'" for a running app, else its bundle id, else "pid <n>".
    std::function<std::string(int64_t pid, std::optional<std::string> bundleId)> appLabel;
    // The Mac's cursor shape now; unset: none sampled.
    std::function<std::optional<CursorShape>()> cursorShape;
    // Switches on an app's full accessibility tree before its window is touched.
    std::function<void(std::optional<int64_t> pid)> prepareFocus;
    // The host's own process.
    std::function<std::optional<int64_t>()> hostPid;
    // Tab ids treated as adapted (tests of the raise path).
    std::function<std::set<int64_t>()> adaptedForTests;

    // ---- Sessions and prompts ----
    std::function<void()> wakeDisplayIfLocked;
    // Whether a touch at a screen point may reach the tab (no system prompt
    // covers it); unset: it does.
    std::function<bool(ViewerId, platform::Point)> promptReaches;
    // Whether the tap went to raising a covered prompt; unset: it did not.
    std::function<bool(int64_t clicks, uint64_t flags, ViewerId, double x, double y)> raisesCoveredPrompt;

    // ---- Viewports (window geometry and video) ----
    std::function<std::optional<int64_t>(ViewerId)> scaleBase;
    std::function<Task<bool>(std::shared_ptr<Tab>, std::shared_ptr<WindowAdapter>, int64_t windowId,
                             int64_t areaWidth, double aspect, std::optional<int64_t> seq, bool announces,
                             std::optional<int64_t> base)>
        fitToArea;
    std::function<Task<void>(std::shared_ptr<Tab>)> recaptureRealScreen;
    std::function<bool(ViewerId, std::optional<double> from, std::optional<double> to)> scaleStepsMoved;
    std::function<void(std::shared_ptr<Tab>, std::optional<int64_t> seq)> announce;
    std::function<void(std::string_view reason, std::shared_ptr<Tab>)> refreshActiveVideo;

    // ---- The keys, text, precision and caret half (KeysAndText.h) ----
    std::shared_ptr<const KeysAndTextServices> keysAndText;
  };

  // ---- Values ----------------------------------------------------------------------------
  static constexpr std::string_view noWindowApp = "Zuro";
  static constexpr std::string_view goneApp = "app";
  static constexpr HostClock::duration blockedLogEvery = std::chrono::seconds(2);
  static constexpr HostClock::duration cursorLoanLogEvery = std::chrono::seconds(10);
  static constexpr HostClock::duration cursorShapeDelay = std::chrono::milliseconds(30);
  static constexpr double glideSpeed = 1400;  // points a second
  static constexpr double glideShortest = 0.12, glideLongest = 0.6, glideDrag = 0.03;  // seconds
  static constexpr double glideStill = 2;  // points: no glide at most this far
  static constexpr HostClock::duration widgetPassWait = std::chrono::milliseconds(300);
  static constexpr HostClock::duration clickFrontWait = std::chrono::milliseconds(1500);
  static constexpr HostClock::duration reactionWatch = std::chrono::seconds(3);
  static constexpr HostClock::duration slowSelectionRead = std::chrono::milliseconds(20);
  static constexpr std::array<HostClock::duration, 2> focusProbeDelays{std::chrono::milliseconds(150),
                                                                        std::chrono::milliseconds(500)};

  // The assistant's clicks in flight for one viewer.
  struct AgentClicks {
    // A click not seen to land within this long is taken as lost.
    static constexpr HostClock::duration lostAfter = std::chrono::seconds(10);
    std::map<std::string, HostClock::time_point> pending;  // click id → when registered
    std::optional<HostClock::time_point> landedAt;
    // Keeps the pending clicks sent less than 10 s before `now`.
    void forgetLost(HostClock::time_point now) {
      std::erase_if(pending, [&](const auto& click) { return now - click.second >= lostAfter; });
    }
    bool operator==(const AgentClicks&) const = default;
  };
  // What happens around one queued click: after it was posted, and when the
  // per-window route dropped it.
  struct ClickLanding {
    std::function<void()> then;
    std::function<void()> dropped;
  };
  // A pointer position as fractions of the tab's picture.
  struct Fraction {
    double x = 0, y = 0;
    bool operator==(const Fraction&) const = default;
  };

  // The core must outlive the component.
  static std::shared_ptr<ViewerInput> make(EngineCore& core, Services services);
  ViewerInput(const ViewerInput&) = delete;
  ViewerInput& operator=(const ViewerInput&) = delete;

  // ---- State ----------------------------------------------------------------------------
  // When any viewer last sent input is the tabs' `lastInputAt`; a person's is
  // the core's `lastPersonInput`.
  Box<std::map<ViewerId, CursorShapeWatch>> cursorShapes;
  Box<std::optional<int64_t>> cursorFocus;
  Box<std::optional<HostClock::time_point>> cursorLoanAt;
  Box<std::set<std::string>> noArrowReasons;
  Box<std::map<int64_t, Fraction>> agentPointerAt;
  Box<std::map<int64_t, AgentPointerAction>> agentPointerAction;
  Box<std::map<int64_t, PointerFacing>> agentPointerFacing;
  Box<bool> agentArrowShown{false};
  Box<std::optional<platform::Point>> agentArrowAt;
  Box<HostClock::duration> agentArrowGlide{HostClock::duration::zero()};
  Box<std::map<ViewerId, WindowTarget>> agentGrab;
  // Pacing of blocked-touch lines; the prompt-touch refusal shares it.
  Box<std::optional<HostClock::time_point>> lastBlockedLog;
  // One watch per tab after an assistant click landed (the engine's one map, which frame intake
  // closes at the screen's first change).
  Box<std::map<int64_t, ClickWatch>>& clickWatch;
  Box<std::map<ViewerId, AgentClicks>> agentClicks;
  Box<std::optional<ContextMenuTouch<ViewerId>>> contextMenuTouch;
  Box<std::optional<std::string>> menusFront;

  const Services& services() const { return services_; }
  AgentAiming& agent() const { return *agent_; }

  // ---- Viewers and the focused tab (ViewerInput.cpp) --------------------------------------
  bool isAgent(ViewerId viewer) const { return core_.viewerIsAgent(viewer); }
  // The tab the viewer looks at: its own focused tab while that is active,
  // else the Mac's active tab unless only other viewers look at it.
  std::shared_ptr<Tab> focusedTab(ViewerId viewer) const;
  // Whether the viewer's record names this tab as its focus.
  bool isFocusedOn(ViewerId viewer, int64_t tabId) const;
  // True, and the input dropped, when a person's own focused tab is gone (its window closed):
  // the input would reach whatever window is in front. The device hears `tab_gone` once for it.
  bool inputToGoneTab(ViewerId viewer);
  // Starts the focus probe after a touch; returns at once.
  void probeFocus(ViewerId viewer, std::optional<platform::Point> at, bool preserveKeyboard);

  // ---- Input entry and the pointer (ViewerInput.cpp) -----------------------------------------
  void noteInput(std::optional<ViewerId> viewer);
  std::optional<platform::Point> map(ViewerId viewer, double x, double y) const;
  std::optional<platform::Point> pointerPoint(ViewerId viewer, double x, double y);
  bool showPointer(ViewerId viewer, AgentPointerAction action, double x, double y);
  std::vector<ViewerId> pointerAudience(int64_t tabId) const;
  std::pair<PointerFacingSide, bool> turnAgentPointer(int64_t tabId, double x);
  // Draws her arrow on the Mac at (x, y) of the tab's window; `onScreen` is a
  // window list the caller just read (none: the per-window input's).
  bool showOnTheMac(int64_t tabId, AgentPointerAction action, PointerFacingSide side, double x, double y,
                    const std::vector<WindowTarget>* onScreen = nullptr);
  static HostClock::duration glide(std::optional<platform::Point> from, platform::Point to,
                                   AgentPointerAction action);
  void noteNoArrow(const std::string& reason);
  void noteCursorLoan();
  Task<void> showCursorOnly(std::shared_ptr<Tab> tab);
  Task<void> refreshCursors();
  void noteCursorShape(ViewerId viewer, bool began);
  AgentAim agentDragAim(DragPhase phase, ViewerId viewer, double x, double y);
  static double scrollGain(const std::shared_ptr<Tab>& tab);
  static bool sameRect(const platform::Rect& a, const platform::Rect& b);
  static uint64_t eventFlags(const std::vector<KeyModifier>& modifiers);

  // ---- Pointer messages and taps (ViewerInputTaps.cpp) ------------------------------------------
  void move(ViewerId viewer, const client::Move& m);
  void hold(ViewerId viewer, const client::Hold& m);
  void drag(ViewerId viewer, const client::Drag& m);
  void scroll(ViewerId viewer, const client::Scroll& m);
  void zoom(ViewerId viewer, const client::Zoom& m);
  void tap(ViewerId viewer, const client::Tap& m);
  void longPress(ViewerId viewer, const client::LongPress& m);
  HostClock::duration arrivalWait(bool announced) const;
  std::optional<ClickLanding> clickLanding(ViewerId viewer, bool announced, double x, double y);
  void watchReaction(ViewerId viewer);
  void closeClickWatches(ViewerId before);
  void clearClickPath(ViewerId viewer, platform::Point point);
  void letThroughWidget(ViewerId viewer, platform::Point point);
  SelectionTapPolicy::Action opensMenuOnSelection(platform::Point point, int64_t seq, ViewerId viewer, double x,
                                                double y);

  // ---- Viewports (ViewerInputViewport.cpp) --------------------------------------------------------
  // The viewport job, on the serial chain after the record took the report.
  Task<void> viewportJob(ViewerId viewer, std::optional<double> oldAspect, std::optional<double> newAspect,
                         int64_t width, int64_t height);
  std::optional<Viewer::PendingViewport> takePendingViewport(ViewerId viewer);
  Task<void> performViewport(ViewerId viewer, int64_t areaWidth, double aspect, int64_t seq);

  // ---- Context-menu touches and menu changes (ViewerInputMenus.cpp) ----------------------------------
  void noteContextMenuTouch(ViewerId viewer, ContextMenuGesture gesture, double x, double y);
  std::optional<NativeContextMenus::Target> contextMenuTarget(int64_t pid, HostClock::time_point at,
                                                             const ContextMenuPlacement& placement);
  // The relay's target provider: holds the component weakly, none once it is gone.
  NativeContextMenus::Resolve contextMenuOpened();
  void tellMenusChanged(const ActivatedApp& app);

  // A departing viewer's pointer records go with it.
  void forgetViewer(ViewerId viewer);

  // The keys, text, precision and caret half, joined by `join()`.
  KeysAndText* keysAndText() const { return keysAndText_.get(); }

 private:
  ViewerInput(EngineCore& core, Services services);
  // Every route of the input component registers here.
  void join();
  WindowTabs* tabs() const { return services_.windowTabs ? services_.windowTabs() : nullptr; }
  // The same operations for a tab already looked up, so one gesture finds
  // the viewer's focused tab once.
  static std::optional<platform::Point> mapOn(const std::shared_ptr<Tab>& tab, double x, double y);
  std::optional<platform::Point> pointerPointOn(ViewerId viewer, const std::shared_ptr<Tab>& tab, double x, double y);
  void clearClickPathOn(ViewerId viewer, bool agent, const std::shared_ptr<Tab>& tab, platform::Point point);
  void probeFocusOn(ViewerId viewer, const std::shared_ptr<Tab>& tab, std::optional<platform::Point> at,
                    bool preserveKeyboard);
  SelectionTapPolicy::Action selectionTapOn(ViewerId viewer, const std::shared_ptr<Tab>& tab, platform::Point point,
                                            int64_t seq, double x, double y);
  std::string appOf(const std::shared_ptr<Tab>& tab) const;

  // The viewer's role and its record's focused tab, read under one lock.
  struct Who {
    bool agent = false;
    std::optional<int64_t> focused;
  };
  Who who(ViewerId viewer) const;
  std::shared_ptr<Tab> focusedTabNamed(ViewerId viewer, std::optional<int64_t> named) const;
  void noteInputAs(bool agent);
  std::optional<ClickLanding> clickLandingAs(bool agent, ViewerId viewer, bool announced, double x, double y);
  // The tab's screen rectangle when it has a usable one, and a fraction of it.
  static std::optional<platform::Rect> screenOf(const std::shared_ptr<Tab>& tab);
  static platform::Point within(const platform::Rect& screen, double x, double y);
  // The title-bar guard and the prompt reach for a point already mapped on the tab's screen.
  std::optional<platform::Point> guarded(ViewerId viewer, const std::shared_ptr<Tab>& tab,
                                         const platform::Rect& screen, platform::Point p);
  void noteTouchAt(ViewerId viewer, const std::shared_ptr<Tab>& tab, ContextMenuGesture gesture, double x, double y,
                   std::optional<platform::Point> mapped);

  // The gone tab each viewer was told of, so that a flood of input answers once.
  Box<std::map<ViewerId, int64_t>> goneTold_;

  EngineCore& core_;
  const Services services_;
  const std::shared_ptr<AgentAiming> agent_;
  std::shared_ptr<KeysAndText> keysAndText_;
  // The host's own process, whose windows never cover a tap (read once: it never changes).
  const std::set<int64_t> ownPids_;
};

}  // namespace corvane
