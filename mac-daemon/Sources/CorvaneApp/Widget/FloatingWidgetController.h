#pragma once
// The floating widget's panel: it grows out of the notch while windows are mirrored, morphs when what
// is mirrored or who drives changes, shrinks back into the notch and hides when mirroring ends, and
// publishes its frame for the engine's hooks (WidgetFrame). Three shapes: the nub (the notch's own
// size, where every open starts and every close ends), the compact strip and the expanded card, moved
// between with frame springs. Main thread only.
#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneApp/Widget/FloatingWidgetModel.h"
#include "CorvaneApp/Widget/FrameSpring.h"
#include "CorvaneCore/Policies/CursorPolicy.h"
#include "CorvaneCore/Policies/TopPlacement.h"

namespace platform {
class Panel;
class Panels;
class Screens;
class UserDefaults;
}  // namespace platform

namespace corvane {

class WidgetGlassView;

class FloatingWidgetController : public std::enable_shared_from_this<FloatingWidgetController> {
 public:
  static constexpr double panelWidth = 188;  // the first content size and the card's least width
  static constexpr double nubWidth = 80, barHeight = 30, compactWidth = 200;  // without a notch
  static constexpr double compactExtra = 144;                                  // the strip beyond the notch
  static constexpr std::chrono::milliseconds hoverDelay{160};     // resting on the strip expands it
  static constexpr std::chrono::milliseconds collapseDelay{500};  // leaving it collapses it
  static constexpr std::chrono::seconds stepAsideSpan{3};          // making way for the assistant's pointer
  static constexpr double contentDelay = 0.1;  // seconds from the panel's growth to its content's
  // The glass's side margins and how far it reaches above the panel's top edge.
  static constexpr double glassMargin = 12, glassReach = 22;
  // The glass's frame in a panel of that size.
  static platform::Rect glassFrame(double width, double height);

  struct Setup {
    boost::asio::any_io_executor main;
    std::shared_ptr<platform::Panels> panels;
    std::shared_ptr<platform::Screens> screens;
    DisplayLinkMaker displayLink;  // none: every motion jumps
    std::shared_ptr<platform::UserDefaults> defaults;
  };

  static std::shared_ptr<FloatingWidgetController> make(Setup setup);

  FloatingWidgetModel& model() { return model_; }
  const std::shared_ptr<platform::Panel>& panel() const { return panel_; }
  // The glass behind the widget's content: what lies behind the panel is drawn through it.
  const std::shared_ptr<WidgetGlassView>& glass() const { return glass_; }
  bool isLeaving() const { return isLeaving_; }

  // Each tab list of the engine: who drives, what the assistant holds and what is mirrored.
  void update(const MirrorSummary& summary, const std::optional<std::string>& device, bool agentInControl,
              const std::vector<std::string>& agentHeldApps);
  // Each owner-presence report: true while the owner has the Mac (the assistant then waits).
  void setWaiting(bool waiting);
  // After a change of screen parameters: snaps to the new geometry, or ends a close at once.
  void settleOnScreen();
  // Publishes the panel's frame in global top-left coordinates, or nothing while it is hidden.
  void publishFrame();

  // The mouse rules. The pin (the card's own button) flips; unpinning under the pointer keeps the
  // card collapsed until the pointer has left the panel.
  void toggle();
  // Every mouse move: the card expands after the pointer rests on it and collapses after it left.
  void followMouse();
  // Shrinks an expanded card to the strip for `span`, then brings it back.
  void stepAside(std::chrono::nanoseconds span);
  void comeBack();
  // A device's tap is about to land under the panel: let the mouse through for a while.
  void letMouseThrough();
  bool hoverSuppressed() const { return hoverSuppressed_; }
  const MousePassage& passage() const { return passage_; }

  // The shapes on the current screen; none without a usable screen.
  std::optional<platform::Rect> nubFrame();
  std::optional<platform::Rect> frame(bool expanded);

 private:
  explicit FloatingWidgetController(Setup setup);
  void start();
  std::optional<TopPlacement> placement();
  void open(const MirrorSummary& summary, const std::optional<std::string>& device);
  void morph(const MirrorSummary& summary, const std::optional<std::string>& device);
  void close();
  void hide();
  void onMain(void (FloatingWidgetController::*fn)());
  void reshape();
  bool mouseInside();

  Setup setup_;
  FloatingWidgetModel model_;
  std::shared_ptr<platform::Panel> panel_;
  std::shared_ptr<FrameSpring> frameSpring_;
  std::shared_ptr<WidgetGlassView> glass_;
  bool isLeaving_ = false;
  // The delayed hover change, return after stepping aside and end of the mouse passage.
  struct Tasks;
  std::shared_ptr<Tasks> tasks_;
  bool hoverSuppressed_ = false;
  MousePassage passage_;
};

}  // namespace corvane
