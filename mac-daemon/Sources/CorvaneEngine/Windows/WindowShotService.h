#pragma once
// Still pictures of a list of Mac windows for one viewer, sent one at a time
// as window-shot frames: the next goes only once the viewer acknowledged the
// previous one and its video queue is nearly empty, and a run that finds no
// room within 2 s stops. A new request from a viewer replaces its running
// one; picking a tab stops it; a departing viewer's run is dropped.
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Policies/WindowShots.h"
#include "CorvaneEngine/Server/ViewerLink.h"

namespace boost::asio {
class io_context;
}

namespace platform {
class ScreenCapture;
struct ShareableWindow;
}  // namespace platform

namespace corvane {

class ViewerChannel;

// Takes the pictures of a run. `each` is given every window number in order,
// with its JPEG or nothing, and answers whether to go on.
class WindowShooting {
 public:
  using Each = std::function<boost::asio::awaitable<bool>(int64_t windowId, std::optional<std::vector<uint8_t>> jpeg)>;
  virtual ~WindowShooting() = default;
  virtual boost::asio::awaitable<void> shoot(std::vector<int64_t> windowIds, int64_t width, Each each) = 0;
};

// One-window stills through the Mac's screen capture: on-screen windows only,
// the product's own windows never, no cursor, JPEG at the pacing's quality.
class ScreenWindowShooter final : public WindowShooting {
 public:
  explicit ScreenWindowShooter(std::shared_ptr<platform::ScreenCapture> capture);
  boost::asio::awaitable<void> shoot(std::vector<int64_t> windowIds, int64_t width, Each each) override;

 private:
  std::shared_ptr<platform::ScreenCapture> capture_;
};

class WindowShotService : public std::enable_shared_from_this<WindowShotService> {
 public:
  static constexpr std::string_view offScreenReason = "the window is not on the Mac's screen";
  static constexpr HostClock::duration roomPoll = std::chrono::milliseconds(20);

  static std::shared_ptr<WindowShotService> make(boost::asio::io_context& ctx, std::shared_ptr<ViewerChannel> server,
                                                 std::shared_ptr<WindowShooting> shooter);

  // Where log lines go; none until the owner installs it.
  void setLogSink(std::function<void(const std::string&)> sink);

  // Replaces the viewer's run with one for this request. Returns at once.
  void request(const WindowShotRequest& request, ViewerId from);
  // Clears the awaited picture when it is exactly this pair; anything else is ignored.
  void acknowledge(ViewerId viewer, int64_t windowId, int64_t seq);
  // Ends the viewer's run, if any, with its log line.
  void stop(ViewerId viewer);
  // A departing viewer: its awaited picture is forgotten and its run ended
  // silently. Answers the ended run's seq, if there was one.
  std::optional<int64_t> drop(ViewerId viewer);

  bool running(ViewerId viewer) const;
  std::optional<std::pair<int64_t, int64_t>> awaited(ViewerId viewer) const;

  struct RunState;

 private:
  struct Run {
    uint64_t token = 0;
    int64_t seq = 0;
    std::shared_ptr<std::atomic<bool>> cancelled;
  };
  struct Awaiting {
    int64_t windowId = 0;
    int64_t seq = 0;
    bool operator==(const Awaiting&) const = default;
  };

  WindowShotService(boost::asio::io_context& ctx, std::shared_ptr<ViewerChannel> server,
                    std::shared_ptr<WindowShooting> shooter);
  void log(const std::string& line) const;
  std::optional<Run> takeRun(ViewerId viewer);
  void endRun(ViewerId viewer, uint64_t token);
  void noteAwaiting(ViewerId viewer, int64_t windowId, int64_t seq);
  WindowShotPacing::Step roomStep(ViewerId viewer, double waited) const;

  static boost::asio::awaitable<void> runShots(std::shared_ptr<RunState> state, WindowShotRequest request);
  static boost::asio::awaitable<bool> each(std::shared_ptr<RunState> state, int64_t windowId,
                                           std::optional<std::vector<uint8_t>> jpeg);
  static boost::asio::awaitable<bool> waitForRoom(std::shared_ptr<RunState> state);
  static WindowShooting::Each eachOf(std::shared_ptr<RunState> state);

  boost::asio::io_context& ctx_;
  const std::shared_ptr<ViewerChannel> server_;
  const std::shared_ptr<WindowShooting> shooter_;
  Box<std::function<void(const std::string&)>> logSink_;
  Box<std::map<ViewerId, Run>> runs_;
  Box<std::map<ViewerId, Awaiting>> awaiting_;
  std::atomic<uint64_t> nextToken_{1};
};

}  // namespace corvane
