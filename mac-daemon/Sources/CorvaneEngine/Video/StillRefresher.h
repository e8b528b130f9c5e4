#pragma once
// Notices that a tab's picture has stopped changing and then calls its owner
// once, so that one sharp picture of the still screen can replace the last
// low-bitrate one. The next picture opens a new still period.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"

namespace boost::asio {
class io_context;
}

namespace corvane {

class StillRefresher : public std::enable_shared_from_this<StillRefresher> {
 public:
  static constexpr HostClock::duration pollInterval = std::chrono::milliseconds(250);
  static constexpr HostClock::duration stillAfter = std::chrono::seconds(1);

  static std::shared_ptr<StillRefresher> create(boost::asio::io_context& ctx);
  ~StillRefresher();
  StillRefresher(const StillRefresher&) = delete;
  StillRefresher& operator=(const StillRefresher&) = delete;

  // Starts polling, replacing a running poll; `onRefresh` is called outside any
  // lock, at most once per still period.
  void start(std::function<void()> onRefresh);
  void noteFrame(HostClock::time_point at);
  // Moves the next refresh to about `seconds` after `now`; only while polling.
  void postpone(double seconds, HostClock::time_point now);
  void stop();

  bool isRunning() const;

 private:
  struct Task;
  struct State {
    std::optional<HostClock::time_point> lastFrameAt;
    bool refreshed = false;
    std::shared_ptr<Task> task;
  };
  explicit StillRefresher(boost::asio::io_context& ctx) : ctx_(ctx) {}
  // True when the poll at `now` should fire.
  bool due(HostClock::time_point now);

  boost::asio::io_context& ctx_;
  Box<State> state_;
};

}  // namespace corvane
