#pragma once
// The assistant's input bar without a screen: the hold gesture as a state
// machine, the bar's view state and every value its drawing reads (pill,
// stage, glow, orb, buttons, accessibility), and the text row. The Qt layer
// feeds presses and measurements in and reads the values out; delayed steps
// run on the main strand through the host clock. Main strand only.
#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CorvaneCore/Async.h"
#include "TethraKit/Motion/OverviewMotion.h"
#include "TethraKit/Panel/OrbMotion.h"
#include "TethraKit/Panel/PanelPorts.h"
#include "TethraKit/Panel/RodaziBar.h"

namespace tethra {

// A long press of `holdAfter` that may not stray 1000 points before it
// holds, followed by a drag. Fed with press, move, release and time.
class HoldGesture {
 public:
  using time_point = corvane::HostClock::time_point;
  static constexpr double maxDistance = 1000;
  struct Events {
    std::function<void()> pressing;                                 // the press went down
    std::function<void(std::optional<MotionPoint> drag)> changed;  // held, and every move after
    std::function<void()> ended;                                    // the press ended (held or not)
    std::function<void()> tap;                                      // a release that did not fail
  };
  enum class Phase { idle, pressing, held, failed };

  HoldGesture(double holdAfter, Events events) : holdAfter_(holdAfter), events_(std::move(events)) {}
  void setHoldAfter(double seconds) { holdAfter_ = seconds; }
  double holdAfter() const { return holdAfter_; }
  Phase phase() const { return phase_; }
  // When `time` turns the press into a hold, while one is pending.
  std::optional<time_point> holdDue() const;

  void press(MotionPoint p, time_point now);
  void move(MotionPoint p, time_point now);
  void release(MotionPoint p, time_point now);
  void time(time_point now);

 private:
  double holdAfter_;
  Events events_;
  Phase phase_ = Phase::idle;
  MotionPoint start_;
  time_point pressedAt_{};
  bool dragged_ = false;
};

// The typing form of the bar: what its field and two buttons show.
struct TextRowModel {
  RodaziBarStatus status;
  double barHeight = 60;
  bool canSend = false;
  std::optional<PanelTint> sendTint;

  std::string placeholder() const;
  bool fieldEnabled() const { return !(status.isBusy && !status.hasQuestion); }
  bool showsStop() const { return status.isBusy; }
  bool sendEnabled() const { return canSend; }
  double sendOpacity() const { return canSend ? 1 : 0.45; }
  PanelTint sendGlass() const { return canSend && sendTint ? *sendTint : RodaziBar::sendTint; }
  static constexpr PanelTint stopTint{"red", 1};
  static constexpr std::string_view stopLabel = "Stop Rodazi";
  static constexpr std::string_view sendLabel = "Send";
};

class BarModel : public std::enable_shared_from_this<BarModel> {
 public:
  using Mode = RodaziBar::Mode;
  using PillState = RodaziBar::PillState;
  using time_point = corvane::HostClock::time_point;

  // What the host passes in; read again at every refresh.
  struct Inputs {
    RodaziBarStatus status;
    bool chatOpen = false;
    bool connected = false;
    bool compact = false;
    double edgePadding = 0;
    bool sideButtons = false;
    std::optional<PanelTint> glassTint;
    std::optional<PanelTint> sendTint;
    bool cancelBeside = false;
    std::optional<double> orbSize;
    double holdAfter = 0.5;
    double pressScale = 1;
    std::optional<double> availableWidth;
  };
  struct Actions {
    std::function<void()> onOpen, onHoldBegan, onHoldEnded, onHoldCancelled;
    std::function<void(bool)> onCancelHover;
    std::function<void()> onPressBegan, onTextMode, onSend, onStop, onLive, onEndLive;
  };
  enum class StageAction { stop, open, endLive };
  struct StageButton {
    StageAction action;
    std::string_view symbol;
    std::string_view label;
    bool enabled;
  };
  struct SideButton {
    std::string_view symbol;
    std::string_view label;
    bool dimmed;
  };

  static constexpr double modeSettle = 0.38;
  static constexpr double justHeldFor = 0.3;
  static constexpr double cancelGrowX = 24;
  static constexpr double cancelGrowY = 16;
  static constexpr double minStageWords = 60;
  static constexpr double maxStageWords = 190;
  static constexpr double sideReserve = 136;

  static std::shared_ptr<BarModel> make(boost::asio::io_context& main, std::function<Inputs()> inputs,
                                        std::shared_ptr<PanelLive> live, Binding<Mode> mode,
                                        Binding<std::string> draft, Binding<bool> fieldFocus, Actions actions);
  BarModel(const BarModel&) = delete;
  BarModel& operator=(const BarModel&) = delete;

  // The bar came on screen: runs the mode step once for the current mode.
  void appear();
  // Re-reads inputs, mode and focus and runs the change handlers for what changed.
  void refresh();

  // ---- state
  bool pressed() const { return pressed_; }
  bool holding() const { return holding_; }
  bool overCancel() const { return overCancel_; }
  bool justHeld() const { return justHeld_; }
  bool fieldMounted() const { return fieldMounted_; }
  bool showsField() const { return showsField_; }
  const std::string& heldStageText() const { return heldStageText_; }
  double measuredStageWidth() const { return measuredStageWidth_; }
  const MotionRect& cancelFrame() const { return cancelFrame_; }
  const HoldGesture& gesture() const { return gesture_; }

  // ---- derived values
  double orbSide() const;
  double stageEnds() const;
  bool live() const;
  bool held() const;
  PillState pillState() const;
  bool stageOpen() const;
  std::string stageText() const;
  std::string stageWords() const;
  double stageTextLimit() const;
  double stageWidth() const;
  double stageOffset() const;
  StageButton stageButton() const;
  bool stageWordsEnabled() const;
  std::string stageWordsLabel() const;
  bool showsSideButtons() const;
  SideButton attachButton() const { return {"paperclip", "Attach, coming soon", true}; }
  SideButton keyboardButton() const;
  // The glow behind the pill; its blur, scale and opacity (while active) at a level.
  static double glowBlurAt(double level) { return 18 + 18 * level; }
  static MotionPoint glowScaleAt(double level) { return {1 + 0.08 * level, 1 + 0.45 * level}; }
  static double glowOpacityAt(double level) { return 0.55 + 0.45 * level; }
  bool glowActive() const;
  double glowBlur() const;
  MotionPoint glowScale() const;
  double glowOpacity() const;
  // The orb's inputs and look.
  OrbActivity orbActivity() const;
  bool orbListening() const;
  double orbScale() const;
  static constexpr double orbOpacityOver = 0.6;
  double orbOpacity() const { return overCancel_ ? orbOpacityOver : 1; }
  std::string_view orbLabel() const;
  std::string_view orbHint() const;
  // The cancel target.
  static constexpr std::string_view dragToCancel = "Drag to cancel";
  static constexpr std::string_view releaseToCancel = "Release to cancel";
  static constexpr PanelTint cancelTint(bool over) { return over ? PanelTint{"red", 0.7} : PanelTint{"black", 0.5}; }
  std::string_view cancelWords() const { return overCancel_ ? releaseToCancel : dragToCancel; }
  PanelTint cancelTint() const { return cancelTint(overCancel_); }
  static constexpr double cancelScaleOver = 1.08;
  double cancelScale() const { return overCancel_ ? cancelScaleOver : 1; }
  // The pill's glass.
  bool glassHidden() const { return pillState() == PillState::microphone; }
  PanelTint glassTint() const;
  double cornerRadius() const;
  double shadowOpacity() const { return glassHidden() ? 0 : 0.3; }
  TextRowModel textRow() const;

  // ---- what the drawing reports
  void press(MotionPoint p, time_point now);
  void move(MotionPoint p, time_point now);
  void release(MotionPoint p, time_point now);
  void cancelFrameChanged(MotionRect frame) { cancelFrame_ = frame; }
  void stageWordsMeasured(double width);
  // Buttons and accessibility actions.
  void tapStageWords();
  void tapStageButton();
  void tapKeyboardButton();
  void tapAttachButton() {}
  void activateOrb();
  void submitField();
  void tapTextStop();

  // Runs after every refresh, for the drawing to read again.
  std::function<void()> onRefresh;

 private:
  BarModel(boost::asio::io_context& main, std::function<Inputs()> inputs, std::shared_ptr<PanelLive> live,
           Binding<Mode> mode, Binding<std::string> draft, Binding<bool> fieldFocus, Actions actions);
  void modeChanged(Mode m);
  void later(double seconds, std::function<void(BarModel&)> job);
  void holdChanged(std::optional<MotionPoint> drag);
  void ended();
  void tapped();
  static void run(const std::function<void()>& f) {
    if (f) f();
  }

  boost::asio::io_context& main_;
  std::function<Inputs()> inputsOf_;
  Inputs in_;
  std::shared_ptr<PanelLive> live_;
  Binding<Mode> mode_;
  Binding<std::string> draft_;
  Binding<bool> fieldFocus_;
  Actions actions_;
  HoldGesture gesture_;
  corvane::Scheduled holdTimer_;

  bool pressed_ = false;
  bool holding_ = false;
  bool overCancel_ = false;
  MotionRect cancelFrame_;
  bool justHeld_ = false;
  bool fieldMounted_ = false;
  bool showsField_ = false;
  std::string heldStageText_;
  double measuredStageWidth_ = 0;

  // What the change handlers saw last.
  std::optional<Mode> seenMode_;
  bool seenBusy_ = false;
  bool seenFocus_ = false;
  bool refreshing_ = false;
  bool again_ = false;
};

}  // namespace tethra
