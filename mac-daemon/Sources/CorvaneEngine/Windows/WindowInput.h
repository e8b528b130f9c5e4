#pragma once
// Input aimed at one Mac window: pointer moves, clicks, right clicks, drags,
// scrolls, keys and text, and bringing a window forward or giving it focus.
//
// Two routes: the system route moves the real pointer (a glide, a press at
// the HID tap, then the pointer parks off the window's content) and is
// guarded against the screen's edge, the host's widget and other apps'
// windows in front; the window route posts each event straight to the
// window's process, stamped with its window number and window-local point,
// and leaves the real pointer alone.
//
// Deferred work runs one operation at a time, in the order asked, on the
// deliverer's own job chain; every pause, approach, glide and activation
// poll is a timer wait inside the job. At most `maxWaiting` input operations
// wait there, as on a device's input line: past it a move or scroll joins
// the last waiting one of its kind and anything else pushes the oldest out;
// activations, a drag's end and a press's release are never dropped.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/SerialTasks.h"
#include "CorvaneCore/ThreadPriority.h"
#include "CorvaneCore/Windows/WindowTarget.h"
#include "CorvaneEngine/Bridge/CursorGlide.h"
#include "CorvaneEngine/Bridge/InputInjector.h"
#include "CorvaneEngine/Bridge/InputLine.h"
#include "CorvaneEngine/Core/EngineCollaborators.h"
#include "platform/Platform.h"

namespace boost::asio {
class io_context;
}

namespace corvane {

class PriorityLane;  // CorvaneCore/Async.h

enum class WindowDragPhase { began, moved, ended };
std::optional<WindowDragPhase> windowDragPhase(std::string_view raw);
std::string_view rawValue(WindowDragPhase phase);

// What an activation found and managed.
struct ActiveWindowCheck {
  enum class Kind { madeMain, broughtForward, alreadyActive, panelHasFocus };
  Kind kind = Kind::alreadyActive;
  bool took = false;    // madeMain, broughtForward
  bool isMain = false;  // broughtForward

  static ActiveWindowCheck madeMain(bool took) { return {Kind::madeMain, took, false}; }
  static ActiveWindowCheck broughtForward(bool took, bool isMain) { return {Kind::broughtForward, took, isMain}; }
  static ActiveWindowCheck alreadyActive() { return {Kind::alreadyActive, false, false}; }
  static ActiveWindowCheck panelHasFocus() { return {Kind::panelHasFocus, false, false}; }
  bool operator==(const ActiveWindowCheck&) const = default;
};

// The engine's interface for acting on one window.
class WindowInputDelivering : public WindowInputHooks {
 public:
  using Then = std::function<void()>;
  using Checked = std::function<void(ActiveWindowCheck)>;

  ~WindowInputDelivering() override = default;

  virtual bool isAvailable() const = 0;
  virtual std::vector<WindowTarget> windows() = 0;
  virtual void move(const WindowTarget& target, platform::Point to) = 0;
  virtual void tap(const WindowTarget& target, platform::Point at, int64_t clicks, uint64_t flags,
                   HostClock::duration approach, Then then = {}, Then dropped = {}) = 0;
  virtual void rightClick(const WindowTarget& target, platform::Point at, HostClock::duration approach,
                          Then then = {}) = 0;
  virtual void drag(const WindowTarget& target, WindowDragPhase phase, platform::Point at, uint64_t flags) = 0;
  virtual void scroll(const WindowTarget& target, platform::Point at, double dx, double dy) = 0;
  virtual void key(uint16_t code, std::optional<std::u16string> unicode, uint64_t flags, int64_t pid) = 0;
  virtual void text(const std::string& utf8, int64_t pid) = 0;
  virtual void makeActive(int64_t pid, int64_t windowId, Checked then) = 0;
  virtual void makeKey(int64_t pid, int64_t windowId, bool takesFocus, Checked then) {
    (void)takesFocus;
    makeActive(pid, windowId, std::move(then));
  }
  virtual std::vector<WindowTarget> freshWindows() { return windows(); }
  // A fresh list handed to `read` where it lies, so a caller that only looks
  // at it (a tap's cover test) pays for no copy of its own.
  using WindowsReader = std::function<void(const std::vector<WindowTarget>&)>;
  virtual void readFreshWindows(const WindowsReader& read) { read(freshWindows()); }
  virtual bool movesCursor() const { return false; }
  virtual void releasePress() {}
  // Where lines about dropped or joined input go; none: nowhere.
  virtual void setLogger(std::function<void(const std::string&)>) {}
  void setHoldGate(std::function<bool()>) override {}
  void setParkHandler(std::function<void(bool)>) override {}
  void setCursorChecks(CoverCheck, std::function<void(const std::string&)>) override {}
};

class SystemWindowInput final : public WindowInputDelivering,
                                public std::enable_shared_from_this<SystemWindowInput> {
 public:
  static constexpr std::string_view queueLabel = "com.qorm.vorn.window-input";
  // Input reaches a window while the person waits on it, as encoding does.
  static constexpr QueuePriority queuePriority = QueuePriority::userInteractive;
  static constexpr uint32_t windowNumberField = platform::EventField::windowNumber;  // 51
  static constexpr HostClock::duration pause = std::chrono::milliseconds(16);
  static constexpr HostClock::duration cacheLife = std::chrono::milliseconds(100);
  static constexpr double pointsPerLine = 40;
  static constexpr double edgeInset = 4;
  static constexpr int64_t firstEventNumber = 20000;
  // Activation: messaging time-out on window elements, and the poll for the app in front.
  static constexpr double axTimeout = 0.25;
  static constexpr int activationPolls = 100;
  static constexpr HostClock::duration activationPollGap = std::chrono::milliseconds(10);
  static constexpr HostClock::duration dragGlide = std::chrono::milliseconds(250);
  // Input operations that may wait on the queue: a device's bound, 2 s at the posting rate.
  static constexpr std::size_t maxWaiting = InputInjector::maxPendingPerOwner;

  static constexpr std::string_view edgeRefusal =
      "edge: the point is at the very edge of the screen, where the Mac opens hot corners, the Dock or the menu "
      "bar; nothing was pressed. Act on a point further inside the window";
  static constexpr std::string_view widgetRefusal =
      "widget_covers: the Wendrel widget is over that point; nothing was pressed. Act on another point, or tell "
      "the owner the widget is in the way";

  ~SystemWindowInput();
  static std::shared_ptr<SystemWindowInput> make(boost::asio::io_context& ctx, const platform::Platform& mac,
                                                  std::shared_ptr<InputInjector> injector, AgentPointerRoute route);
  SystemWindowInput(const SystemWindowInput&) = delete;
  SystemWindowInput& operator=(const SystemWindowInput&) = delete;

  bool isAvailable() const override;
  bool movesCursor() const override { return route_ == AgentPointerRoute::system; }
  std::vector<WindowTarget> windows() override;
  std::vector<WindowTarget> freshWindows() override;
  void readFreshWindows(const WindowsReader& read) override;

  void move(const WindowTarget& target, platform::Point to) override;
  void tap(const WindowTarget& target, platform::Point at, int64_t clicks, uint64_t flags,
           HostClock::duration approach, Then then = {}, Then dropped = {}) override;
  void rightClick(const WindowTarget& target, platform::Point at, HostClock::duration approach,
                  Then then = {}) override;
  void drag(const WindowTarget& target, WindowDragPhase phase, platform::Point at, uint64_t flags) override;
  void scroll(const WindowTarget& target, platform::Point at, double dx, double dy) override;
  void key(uint16_t code, std::optional<std::u16string> unicode, uint64_t flags, int64_t pid) override;
  void text(const std::string& utf8, int64_t pid) override;
  void makeActive(int64_t pid, int64_t windowId, Checked then) override;
  void makeKey(int64_t pid, int64_t windowId, bool takesFocus, Checked then) override;
  void releasePress() override;

  void setHoldGate(std::function<bool()> gate) override;
  void setParkHandler(std::function<void(bool)> handler) override;
  void setCursorChecks(CoverCheck hostCovers, std::function<void(const std::string&)> refused) override;
  void setLogger(std::function<void(const std::string&)> logger) override;

  // --- pure rules, for tests ---
  // Where the pointer parks after a press at `pressed` in a window of `target`'s process.
  static platform::Point parkPoint(const WindowTarget& target, platform::Point pressed,
                                   const std::vector<WindowTarget>& onScreen);
  // The click state a tap writes: `clicks`, or 1 below 2.
  static int64_t clickState(int64_t clicks);
  // Adds a scroll's deltas to the remainder: the whole lines to send (clamped
  // to 32 bits) and the fractional rest kept for the next scroll.
  struct ScrollLines {
    int32_t x = 0;
    int32_t y = 0;
    double restX = 0;
    double restY = 0;
  };
  static ScrollLines scrollLines(double restX, double restY, double dx, double dy);
  // Whole microseconds of an approach wait, from 0 to 4,294,967,295.
  static int64_t approachMicroseconds(HostClock::duration approach);

  // State, for tests.
  std::pair<double, double> scrollRemainder() const { return remainder_.get(); }
  int64_t lastEventNumber() const { return eventNumber_.get(); }
  std::optional<platform::Point> heldPoint() const;
  std::optional<platform::Point> parkedFrom() const { return parkedFrom_.get(); }
  // Input operations waiting on the queue (neither started nor dropped).
  std::size_t waiting() const;

 private:
  SystemWindowInput(boost::asio::io_context& ctx, const platform::Platform& mac,
                    std::shared_ptr<InputInjector> injector, AgentPointerRoute route);

  struct Pressed {
    platform::Point point;
    uint64_t flags = 0;
  };
  struct Checks {
    CoverCheck covers;
    std::function<void(const std::string&)> refused;
  };
  struct Cache {
    HostClock::time_point at{};
    bool read = false;
    std::vector<WindowTarget> windows;
  };
  enum class ActiveWindow { target, other, panel, unreadable };

  using Job = std::function<boost::asio::awaitable<void>(std::shared_ptr<SystemWindowInput>)>;
  // A waiting move or scroll, whose values a later one of its kind may change until it runs.
  struct Joinable {
    enum class Kind { move, scroll } kind = Kind::move;
    WindowTarget target;
    platform::Point at;
    bool window = false;
    double dx = 0, dy = 0;
  };
  // The input operations on the queue.
  struct Line : InputLine {
    std::shared_ptr<Joinable> last;  // the newest operation, when it is a move or scroll
    uint64_t lastSeq = 0;
  };
  // An input operation: counted against the bound; `skipped` runs instead when it is dropped.
  void enqueue(Job job, Then skipped = {}, std::shared_ptr<Joinable> joinable = nullptr);
  // Work that is never dropped, in its place in the order.
  void enqueueKept(Job job);
  // Whether operation `seq` runs; counts it as started either way.
  bool admits(uint64_t seq);
  // Joins `event` to the last waiting operation when the line is full and that one may take it.
  bool joinWaiting(const Joinable& event);
  void enqueueJoinable(Joinable event);

  bool windowRoute(platform::Point at) const;
  bool live() const;
  bool holds() const;
  std::vector<WindowTarget> readAndCache();

  // Events. Window-route events are stamped and, for the pointer, numbered.
  void postWindowMouse(const WindowTarget& target, platform::EventType type, platform::Point at,
                       platform::MouseButton button, uint64_t flags, bool writeFlags, int64_t clickState,
                       double pressure);
  void postSystemMouse(platform::EventType type, platform::Point at, platform::MouseButton button, uint64_t flags,
                       int64_t clickState);
  void stamp(platform::Event& e, const WindowTarget& target, platform::Point at);
  void postKey(uint16_t code, const std::optional<std::u16string>& unicode, uint64_t flags, int64_t pid);

  // The screen's edge, then the host's panels, then (after the front was
  // made) another app's window over the point; each refusal is reported.
  boost::asio::awaitable<bool> pointIsHers(platform::Point at, WindowTarget target, bool beforeFront);
  // The first step alone, on the caller's thread; the panels are asked in the job.
  bool edgeRefuses(platform::Point at);
  boost::asio::awaitable<bool> hostLeaves(platform::Point at);
  void refuse(const std::string& text);
  void park(platform::Point after, const WindowTarget& target);
  void unpark();
  boost::asio::awaitable<void> glide(platform::Point to, HostClock::duration over);
  std::function<bool()> stopsGlide();

  boost::asio::awaitable<void> runTap(WindowTarget target, platform::Point at, int64_t clicks, uint64_t flags,
                                      HostClock::duration approach, Then then, Then dropped, bool window);
  boost::asio::awaitable<void> runRightClick(WindowTarget target, platform::Point at, HostClock::duration approach,
                                             Then then, bool window);
  boost::asio::awaitable<void> runDrag(WindowTarget target, WindowDragPhase phase, platform::Point at,
                                       uint64_t flags, bool systemRoute, bool refusedBefore);
  boost::asio::awaitable<void> cursorDrag(WindowDragPhase phase, platform::Point at, uint64_t flags,
                                          WindowTarget target);
  boost::asio::awaitable<void> runScroll(WindowTarget target, platform::Point at, double dx, double dy);

  // Activation.
  bool isFrontmost(int64_t pid);
  ActiveWindow activeWindow(int64_t pid, int64_t windowId);
  std::optional<platform::AXElement> windowElement(int64_t pid, int64_t windowId);
  void raise(int64_t pid, int64_t windowId, bool focusing);
  boost::asio::awaitable<void> activationWait(int64_t pid);
  boost::asio::awaitable<void> runMakeActive(int64_t pid, int64_t windowId, Checked then);
  boost::asio::awaitable<void> runMakeKey(int64_t pid, int64_t windowId, bool takesFocus, Checked then);

  platform::Platform mac_;
  std::shared_ptr<InputInjector> injector_;
  const AgentPointerRoute route_;
  std::unique_ptr<PriorityLane> lane_;  // before the queue, which runs on it
  SerialTasks queue_;
  Box<Cache> cache_;
  Box<std::pair<double, double>> remainder_{std::pair<double, double>{0, 0}};
  Box<int64_t> eventNumber_{firstEventNumber};
  Box<bool> cursorDrag_{false};
  Box<bool> dragRefused_{false};  // the open drag's start was refused: its later phases post nothing
  Box<std::optional<Pressed>> pressed_;
  Box<std::function<bool()>> holdGate_;
  Box<std::optional<platform::Point>> parkedFrom_;
  Box<std::function<void(bool)>> parkHandler_;
  Box<std::optional<Checks>> checks_;
  Box<Line> line_;
  Box<std::function<void(const std::string&)>> logger_;
};

}  // namespace corvane
