#pragma once
// The views' one display link: the core's ticking link run on the GUI
// thread's executor, at most 60 ticks a second, and only while something
// holds it (a running animation, an open conversation). Every animated view
// redraws from its frames and runs no timer of its own. No Qt header here.
#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "CorvaneCore/Motion/DisplayLink.h"

namespace corvane {

class QtDisplayLink : public std::enable_shared_from_this<QtDisplayLink> {
 public:
  // A hold keeps the link ticking until it is dropped; an empty one holds nothing.
  using Hold = std::shared_ptr<void>;
  // A frame callback stays registered until its token is dropped.
  using Subscription = std::shared_ptr<void>;

  // `gui` is the GUI thread's QtMainExecutor in the programs; tests pass any
  // executor that virtual time drives.
  static std::shared_ptr<QtDisplayLink> make(const boost::asio::any_io_executor& gui,
                                             std::chrono::nanoseconds period = TickingDisplayLink::sixtyHertz);
  ~QtDisplayLink();

  [[nodiscard]] Hold hold();
  // `onFrame` gets the tick's host-clock time in seconds, on the GUI thread.
  [[nodiscard]] Subscription subscribe(std::function<void(double now)> onFrame);

  // A view's hold and frame callback together: taken while it wants frames
  // (shown, not paused), both let go when it no longer does.
  class Follow {
   public:
    void set(bool wants, const std::shared_ptr<QtDisplayLink>& link, std::function<void(double now)> onFrame);
    bool active() const { return static_cast<bool>(hold_); }

   private:
    Hold hold_;
    Subscription frames_;
  };

  bool ticking() const { return !link_->isPaused(); }
  int holders() const { return holders_; }
  std::uint64_t ticks() const { return ticks_; }
  double timestamp() const { return link_->timestamp(); }
  // When the refresh after the latest tick is due.
  double targetTimestamp() const { return link_->targetTimestamp(); }

 private:
  QtDisplayLink() = default;
  void release();
  void tick(DisplayLink& link);

  std::shared_ptr<TickingDisplayLink> link_;
  int holders_ = 0;
  std::uint64_t ticks_ = 0;
  std::uint64_t nextId_ = 0;
  std::map<std::uint64_t, std::function<void(double)>> frames_;
};

}  // namespace corvane
