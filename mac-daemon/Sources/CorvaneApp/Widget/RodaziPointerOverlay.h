#pragma once
// The assistant's arrow on the Mac: a click-through panel of the host's at the floating level that
// carries a dart with a "Rodazi" pill. It sits on the pointer's hot spot and follows the pointer,
// turns to face the side each report names, takes the colour of clicks, menus and drags, presses in
// briefly, sends out a ring for each click or menu action, and goes 3 s after the last report. It
// knows nothing of the engine: the application hands it the reports and its two flags. What the
// arrow should look like now is its `pose`, which a view reads and paints. Main thread only.
#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Motion/DisplayLink.h"
#include "CorvaneCore/Policies/PointerMotion.h"

namespace platform {
class Panel;
class Panels;
class Screens;
}  // namespace platform

namespace corvane {

class RodaziPointerOverlay : public std::enable_shared_from_this<RodaziPointerOverlay> {
 public:
  static constexpr double panelWidth = 220, panelHeight = 96;
  static constexpr double tipX = 110, tipY = 26;  // the dart's tip from the panel's top left
  static constexpr int level = 3;                 // the floating level
  static constexpr std::chrono::seconds fadeAfter{3};
  static constexpr std::chrono::nanoseconds tickEvery{8'333'333};  // 120 Hz

  struct Pulse {
    double diameter = 0, opacity = 0;
    bool operator==(const Pulse&) const = default;
  };
  struct Pose {
    double turn = 0;   // 0 facing left ... 1 facing right
    double swing = 0;  // 0 the pill right of the tip ... 1 left of it
    double press = 0;
    PointerTone::Color tone = PointerTone::Color::plain;
    std::vector<Pulse> pulses;
    bool operator==(const Pose&) const = default;
  };

  struct Setup {
    boost::asio::any_io_executor main;
    std::shared_ptr<platform::Panels> panels;
    std::shared_ptr<platform::Screens> screens;
    DisplayLinkMaker displayLink;  // the 120 Hz ticker; none: the arrow moves only with reports
    // The pointer in global display coordinates (top left, y down), none when it cannot be read;
    // unset: where the panels see the mouse.
    std::function<std::optional<platform::Point>()> cursor;
    // Seconds of the media clock; unset: the host clock's monotonic time.
    std::function<double()> mediaNow;
  };

  static std::shared_ptr<RodaziPointerOverlay> make(Setup setup);

  // One report of the assistant's pointer; dropped while suspended.
  void show(const AgentPointerSighting& sighting);
  // Off the screen, every passing state forgotten.
  void hide();
  // The assistant's pointer is parked: the arrow stays where it is.
  bool isHolding = false;
  // The owner has the Mac: reports are dropped.
  bool isSuspended = false;
  std::function<void(const std::string&)> log;

  const Pose& pose() const { return pose_; }
  PointerFacing::Side facing() const { return facing_; }
  bool isVisible() const;
  bool isTicking() const { return ticker_ && !ticker_->isPaused(); }
  const std::shared_ptr<platform::Panel>& panel() const { return panel_; }

  // The panel's bottom-left origin that puts the tip on a global point.
  platform::Point origin(platform::Point at) const;
  // One tick of the ticker: follow the pointer unless holding, then render.
  void step();

 private:
  explicit RodaziPointerOverlay(Setup setup) : setup_(std::move(setup)) {}
  void start();
  double now() const;
  void press(AgentPointerAction action, double at);
  void face(PointerFacing::Side side, double at);
  void render(double at);
  void moveTo(platform::Point origin);

  Setup setup_;
  std::shared_ptr<platform::Panel> panel_;
  std::shared_ptr<DisplayLink> ticker_;
  Scheduled fade_;
  PointerFacing::Side facing_ = PointerFacing::Side::left;
  PointerMotion::Tween turn_, swing_, hold_;
  std::optional<double> clickedAt_;
  std::vector<double> pulses_;
  PointerTone tone_ = PointerTone::plain;
  Pose pose_;
};

}  // namespace corvane
