#pragma once
// The assistant's live activity on the owner's devices: the assistant's
// events go through the planner, which decides on the start, the throttled
// updates and the end; the relay sends what it returns through the cloud
// service and keeps one timer on the planner's next due instant, so a held
// update or a scheduled end goes out even when no further event comes.
// Callable from any thread; each push is sent in its own detached task.
#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "CorvaneApp/Cloud/CloudAccess.h"
#include "CorvaneCore/Agent/IslandPlanner.h"

namespace corvane {

class Scheduled;

class ActivityRelay : public std::enable_shared_from_this<ActivityRelay> {
 public:
  using Log = std::function<void(const std::string&)>;

  static std::shared_ptr<ActivityRelay> make(boost::asio::any_io_executor ex, std::string mac, CloudAccess cloud,
                                             Log log);
  ~ActivityRelay();

  void handle(const IslandEvent& event);
  // The planner's next due instant as the relay sees it now (tests).
  std::optional<HostClock::WallTime> nextDue() const;

 private:
  ActivityRelay(boost::asio::any_io_executor ex, std::string mac, CloudAccess cloud, Log log);
  void send(IslandPush push);
  void scheduleFlush();
  void flush();
  void log(const std::string& line) const {
    if (log_) log_(line);
  }

  boost::asio::any_io_executor ex_;
  CloudAccess cloud_;
  Log log_;
  mutable std::mutex lock_;
  IslandPlanner planner_;
  std::unique_ptr<Scheduled> pending_;
};

}  // namespace corvane
