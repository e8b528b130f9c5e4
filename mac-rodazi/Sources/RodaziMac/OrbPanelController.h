#pragma once
// The orb panel's rules: where the window and its shapes stand, when the
// window lets clicks through, how it steps aside while the assistant acts on
// the screen, and what the host learns of its clickable area. The window, the
// screens, the pointer and the Dock come through narrow faces (Qt's and the
// stand-in Mac's in the app, a test's own in tests); the rules run on the
// kit's main strand and wait on the host clock.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RodaziMac/LocalViewer.h"
#include "RodaziMac/OrbGeometry.h"
#include "TethraKit/Panel/PanelModel.h"
#include "platform/EventTap.h"
#include "platform/Screens.h"

namespace rodazi {

// The panel window as the rules drive it. Frames are bottom-left global.
class OrbPanelWindow {
 public:
  virtual ~OrbPanelWindow() = default;
  virtual OrbGeometry::Rect frame() const = 0;
  virtual void setFrame(const OrbGeometry::Rect& frame) = 0;
  virtual bool ignoresMouse() const = 0;
  virtual void setIgnoresMouse(bool on) = 0;
  virtual void animateAlpha(double alpha) = 0;
  virtual void setAcceptsKeyboard(bool on) = 0;
  virtual bool isKey() const = 0;
  virtual void makeKey() = 0;
  // Gives up key status and stays visible: ordered out and at once back, without activation.
  virtual void resignKey() = 0;
  virtual void orderFront() = 0;
};

// The pointer as the rules read it: bottom-left global points, and whether the left button is down.
class PanelPointer {
 public:
  virtual ~PanelPointer() = default;
  virtual OrbGeometry::Point location() = 0;
  virtual bool leftButtonDown() = 0;
};

// The pointer of an event tap (the stand-in Mac's): its top-left location turned bottom-left by the
// first screen's height, and the left button as the pointer events that reach the system leave it.
std::shared_ptr<PanelPointer> eventTapPointer(std::shared_ptr<platform::EventTap> tap,
                                              std::shared_ptr<platform::Screens> screens);

class OrbPanelController : public std::enable_shared_from_this<OrbPanelController> {
 public:
  using Shape = OrbGeometry::Shape;
  using Rect = OrbGeometry::Rect;
  using Point = OrbGeometry::Point;
  using Time = corvane::HostClock::time_point;

  struct Surroundings {
    std::shared_ptr<platform::Screens> screens;     // frames and visible frames, and their changes
    std::function<std::optional<Rect>()> dockFrame;  // the Dock's icon list, or none
    std::shared_ptr<PanelPointer> pointer;
    std::function<void(std::string_view)> log;
  };

  static constexpr std::chrono::milliseconds passThroughPeriod{60};
  static constexpr std::chrono::seconds firstReport{2};
  static constexpr std::chrono::seconds placePeriod{3};
  static constexpr double yieldedAlpha = 0.12;

  static std::shared_ptr<OrbPanelController> make(boost::asio::io_context& main, std::shared_ptr<LocalViewer> viewer,
                                                  std::shared_ptr<OrbPanelWindow> window, Surroundings around);

  // Places the window, brings it forward and starts every watch (the screens' changes among them); once.
  void show();
  // The screens changed: placed afresh.
  void screensChanged();
  // The pointer moved or dragged anywhere; a press or release on the panel.
  void mouseMoved();
  void mouseDown();
  void mouseUp();
  // The view's reports.
  void reshape(Shape s);
  void setExpanded(bool open);
  void fieldFocus(bool on);
  void wantsKeyboard();
  // The bar's frame in the window's content coordinates (top-left, y downwards).
  void barFrame(const Rect& inContent);

  std::function<void()> onPressBegan = [] {};
  std::function<void()> onHoldBegan = [] {};
  std::function<void()> onHover = [] {};
  // The conversation flag changed, by the view or by the controller itself.
  std::function<void(bool open)> onExpanded;

  Point corner() const { return corner_; }
  double available() const { return available_; }
  Shape shape() const { return shape_; }
  bool expanded() const { return expanded_; }
  bool passThroughRunning() const { return passThroughRunning_; }
  const tethra::RodaziMacPlacement& placement() const { return *placement_; }
  std::shared_ptr<tethra::RodaziMacPlacement> placementModel() const { return placement_; }
  // The screen the panel belongs on, or none.
  std::optional<platform::Screen> mainScreen() const;

 private:
  OrbPanelController(boost::asio::io_context& main, std::shared_ptr<LocalViewer> viewer,
                     std::shared_ptr<OrbPanelWindow> window, Surroundings around);
  void place();
  std::optional<double> dockLift(const platform::Screen& screen);
  void publishPanels();
  void followMouse();
  Rect hitRect() const;
  bool yielded() const;
  void watchPassThrough();
  void look(bool down);
  void yield(int64_t seconds);
  std::optional<double> firstScreenHeight() const;
  static boost::asio::awaitable<void> dockLoop(std::weak_ptr<OrbPanelController> weak);
  static boost::asio::awaitable<void> passThroughLoop(std::weak_ptr<OrbPanelController> weak, uint64_t generation);
  static boost::asio::awaitable<void> yieldEnd(std::weak_ptr<OrbPanelController> weak, int64_t seconds);

  boost::asio::io_context& main_;
  std::shared_ptr<LocalViewer> viewer_;
  std::shared_ptr<OrbPanelWindow> window_;
  Surroundings around_;
  std::shared_ptr<tethra::RodaziMacPlacement> placement_ = std::make_shared<tethra::RodaziMacPlacement>();
  bool expanded_ = false;
  Rect screenFrame_{};
  Shape shape_ = Shape::orb;
  Point corner_{0, 0};
  double available_ = OrbGeometry::mostConversation;
  std::optional<Time> yieldedUntil_;
  bool passThroughRunning_ = false;
  uint64_t passThroughGeneration_ = 0;
  double lastWantedLift_ = 0;
  Rect barRect_{};
};

}  // namespace rodazi
