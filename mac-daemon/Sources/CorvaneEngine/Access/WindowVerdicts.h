#pragma once
// What the accessibility interface says a window number is: a window that may
// become a tab, a dialog, a tool palette, an app's About window, or a part of
// another window (a popover) that the window server lists on its own. Each
// window is read once on the serial queue "vorn.floating-accessibility",
// judged, and its settled verdict kept per window number while the window
// keeps its frame and title. Callers are never blocked on a slow app: `read`
// answers within its deadline, `peek` never waits, and an app whose reading
// was slow gets no new reading for 5 s.
//
// One instance per engine, shared with the system-prompt watch. The book is
// changed only in short locked sections; callbacks and log lines run after
// the lock is released. Landed readings call back on the verdict queue,
// time-outs on the shared user-initiated queue, cached and quiet-period answers on the
// caller's thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Policies/MinimizeState.h"
#include "CorvaneCore/Policies/TrafficLights.h"
#include "CorvaneCore/Policies/WindowKind.h"
#include "CorvaneCore/ThreadPriority.h"
#include "CorvaneCore/Transfers/FilePanel.h"
#include "platform/Accessibility.h"
#include "platform/WindowServer.h"

namespace boost::asio {
class io_context;
}

namespace corvane {

class SerialQueue;

struct WindowVerdict {
  WindowKind kind = WindowKind::tab;  // after the About rule: an About window is a dialog
  MinimizeState minimize = MinimizeState::unknown;
  int64_t pid = 0;
  bool settled = false;  // only settled verdicts are kept for good
  int64_t layer = 0;
  platform::Rect frame;  // the window server's bounds
  std::string title;     // the window server's title; empty when it gives none
  bool isAbout = false;
  std::optional<TrafficLights> lights;  // for every kind but tab, when the buttons can be placed
  std::optional<AXWindowTraits> traits;

  bool operator==(const WindowVerdict& o) const {
    return kind.value == o.kind.value && minimize.value == o.minimize.value && pid == o.pid &&
           settled == o.settled && layer == o.layer && frame.x == o.frame.x && frame.y == o.frame.y &&
           frame.width == o.frame.width && frame.height == o.frame.height && title == o.title &&
           isAbout == o.isAbout && lights == o.lights && traits == o.traits;
  }
};

struct WindowReading {
  enum Case : uint8_t { read, partOfWindow, noWindow, unknown };
  Case kind = unknown;
  std::optional<WindowVerdict> verdict;  // for `read`
  std::string role;                      // for `partOfWindow`

  static WindowReading of(WindowVerdict v) { return {read, std::move(v), {}}; }
  static WindowReading partOf(std::string role) { return {partOfWindow, std::nullopt, std::move(role)}; }
  static WindowReading none() { return {noWindow, std::nullopt, {}}; }
  static WindowReading unanswered() { return {unknown, std::nullopt, {}}; }
  bool isSettledVerdict() const { return kind == read && verdict && verdict->settled; }
  bool operator==(const WindowReading&) const = default;
};

class WindowVerdicts final : public std::enable_shared_from_this<WindowVerdicts> {
 public:
  static constexpr const char* queueLabel = "vorn.floating-accessibility";
  static constexpr QueuePriority queuePriority = QueuePriority::userInitiated;
  static constexpr double timeout = 0.5;  // seconds, on every element this reader talks to
  static constexpr std::chrono::milliseconds slowReading{500};
  static constexpr int popoverClimb = 12;

  using Done = std::function<void(const WindowReading&)>;
  using Log = std::function<void(const std::string&)>;
  // Windows still of interest, with their current frame and title.
  using Keeping = std::map<int64_t, std::pair<platform::Rect, std::string>>;

  static std::shared_ptr<WindowVerdicts> make(boost::asio::io_context& ctx,
                                              std::shared_ptr<platform::Accessibility> ax,
                                              std::shared_ptr<platform::WindowServer> windowServer);
  ~WindowVerdicts();
  WindowVerdicts(const WindowVerdicts&) = delete;
  WindowVerdicts& operator=(const WindowVerdicts&) = delete;

  // Where log lines go; none: nothing is logged.
  void setLogger(Log log) { logger_.set(std::move(log)); }

  // The settled verdict of a window, or nothing. Never reads.
  std::optional<WindowVerdict> known(int64_t windowId) const;
  // Delivers exactly one reading to `done`: the cached verdict at once, an
  // `unknown` at once while the app is quiet, else the landed reading or an
  // `unknown` after `within` seconds, whichever comes first.
  void read(int64_t windowId, int64_t pid, std::string app, double within, Done done);
  // What is known now, starting a background reading when one is due.
  std::optional<WindowReading> peek(int64_t windowId, int64_t pid, const std::string& app);
  // Queues one background reading.
  void start(int64_t windowId, int64_t pid, std::string app);
  // Drops every window not kept, and kept non-tab verdicts whose frame or title changed.
  void forget(const Keeping& keeping);

  // One reading of one window, on the caller's thread (what the queue runs).
  static WindowReading reading(platform::Accessibility& ax, platform::WindowServer& windowServer, int64_t pid,
                               int64_t windowId);

 private:
  struct Book {
    std::map<int64_t, WindowVerdict> known;
    std::map<int64_t, std::vector<Done>> waiting;
    std::map<int64_t, WindowReading> last;
    std::map<int64_t, HostClock::time_point> slow;
    std::set<int64_t> told;
  };

  WindowVerdicts(boost::asio::io_context& ctx, std::shared_ptr<platform::Accessibility> ax,
                 std::shared_ptr<platform::WindowServer> windowServer);
  void finish(int64_t windowId, int64_t pid, const std::string& app, const WindowReading& reading, bool slow);
  void log(const std::string& line) const;

  Box<Book> book_;
  boost::asio::io_context& ctx_;
  std::unique_ptr<SerialQueue> queue_;
  Box<Log> logger_;
  std::shared_ptr<platform::Accessibility> ax_;
  std::shared_ptr<platform::WindowServer> windowServer_;
};

}  // namespace corvane
