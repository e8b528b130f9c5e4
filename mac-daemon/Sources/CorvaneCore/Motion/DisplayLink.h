#pragma once
// A source of display callbacks, for the host's widget springs and the kit's hitch meter: the display
// time of this refresh and of the next one (seconds of the monotonic clock), pausing while idle, and a
// way to stop the callbacks for good.
#include <chrono>
#include <functional>
#include <memory>

namespace boost::asio {
class any_io_executor;
}

namespace corvane {

class DisplayLink {
 public:
  virtual ~DisplayLink() = default;
  virtual double timestamp() const = 0;
  virtual double targetTimestamp() const = 0;
  virtual void stop() = 0;
  // A paused link calls nobody until it is unpaused; a stopped one never again.
  virtual bool isPaused() const = 0;
  virtual void setPaused(bool paused) = 0;
};

// Makes a display link that calls `onTick` on every refresh; none where no display can drive one.
using DisplayLinkMaker = std::function<std::shared_ptr<DisplayLink>(std::function<void(DisplayLink&)> onTick)>;

// A display link that ticks every `period` on `main` (through the host clock's waits, so virtual time
// drives it in tests) while unpaused. It starts paused. `onTick` runs on `main`.
class TickingDisplayLink final : public DisplayLink, public std::enable_shared_from_this<TickingDisplayLink> {
 public:
  static constexpr std::chrono::nanoseconds sixtyHertz{16'666'667};

  static std::shared_ptr<TickingDisplayLink> make(const boost::asio::any_io_executor& main,
                                                  std::function<void(DisplayLink&)> onTick,
                                                  std::chrono::nanoseconds period = sixtyHertz);
  // A maker of such links on `main`.
  static DisplayLinkMaker maker(const boost::asio::any_io_executor& main, std::chrono::nanoseconds period = sixtyHertz);
  ~TickingDisplayLink() override;

  double timestamp() const override { return timestamp_; }
  double targetTimestamp() const override { return targetTimestamp_; }
  void stop() override;
  bool isPaused() const override { return paused_; }
  void setPaused(bool paused) override;
  std::chrono::nanoseconds period() const { return period_; }

 private:
  struct Pending;
  TickingDisplayLink(std::function<void(DisplayLink&)> onTick, std::chrono::nanoseconds period);
  void arm();
  void fire();

  std::unique_ptr<Pending> pending_;
  std::function<void(DisplayLink&)> onTick_;
  std::chrono::nanoseconds period_;
  double timestamp_ = 0;
  double targetTimestamp_ = 0;
  bool paused_ = true;
  bool stopped_ = false;
};

}  // namespace corvane
