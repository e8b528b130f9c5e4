#pragma once
// The assistant's floating panel without a screen: its shape and sizes, the
// placement it shares with its host, press feedback, holds to talk, typed
// sends, hands-free calls, the consent gate and closing. The Qt layer draws
// what it reads here and reports presses, keys and frames back. Delayed steps
// run on the main strand through the host clock and hold the model weakly, so
// a step whose panel is gone does nothing. Main strand only.
#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TethraKit/Motion/Motion.h"
#include "TethraKit/Panel/AIConsent.h"
#include "TethraKit/Panel/BarModel.h"
#include "TethraKit/Panel/PanelPorts.h"

namespace platform {
class UserDefaults;
}

namespace tethra {

// Shared by the panel and its host; a write of the stored value notifies nobody.
class RodaziMacPlacement {
 public:
  const std::shared_ptr<ObservationRegistrar>& registrar() const { return registrar_; }
  double lift() const { return lift_.get(); }
  double conversationHeight() const { return conversationHeight_.get(); }
  bool pressing() const { return pressing_.get(); }
  void setLift(double v) { lift_ = v; }
  void setConversationHeight(double v) { conversationHeight_ = v; }
  void setPressing(bool v) { pressing_ = v; }

 private:
  std::shared_ptr<ObservationRegistrar> registrar_ = ObservationRegistrar::make();
  Observed<double> lift_{registrar_, "lift", 0.0};
  Observed<double> conversationHeight_{registrar_, "conversationHeight", 680.0};
  Observed<bool> pressing_{registrar_, "pressing", false};
};

// Where the host tells the orbs the pointer is: window points, y downwards.
namespace RodaziMacGaze {
// Feeds the shared gaze with the current time in seconds since 1 January 2001.
void look(MotionPoint at, bool down);
}  // namespace RodaziMacGaze

class PanelModel : public std::enable_shared_from_this<PanelModel> {
 public:
  enum class Shape { orb, stage, listening, conversation };
  using Mode = RodaziBar::Mode;
  using Request = ThirdPartyAIConsent::Request;

  struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
  };
  struct Callbacks {
    std::function<void(Shape)> onShape;
    std::function<void()> onHoldBegan;
    std::function<void()> onPressBegan;
    std::function<void(bool)> onFieldFocus;
    std::function<void()> onWantsKeyboard;
    std::function<void(MotionRect)> onBarFrame;
  };
  struct Setup {
    std::shared_ptr<platform::UserDefaults> defaults;  // the kit's standard defaults when none
    std::string privacyPolicyURL;                      // the build's address when empty
    std::function<void(std::string_view)> openURL;
  };

  static constexpr double orbSide = 96;
  static constexpr double stageWidth = 380;
  static constexpr Size listeningSize{420, 300};
  static constexpr double conversationWidth = 420;
  static constexpr double conversationTallest = 680;
  static constexpr double edge = 16;
  static constexpr double bleed = 48;
  static constexpr double cornerRadius = 28;
  static constexpr double waveDuration = 1.7;
  static constexpr double squeezed = 0.8;
  static constexpr double openAfterHold = 0.26;
  static constexpr double placeLineAfter = 0.42;
  static inline const Motion lifting = Motion::spring(0.45, 1);
  static inline const Motion pressingMotion = Motion::easeOut(0.5);
  static inline const Motion released = Motion::spring(0.28, 0.55);
  static constexpr PanelTint glassTint{"black", 0.32};
  static constexpr PanelTint fieldTint{"white", 0.12};
  static constexpr PanelTint sendTint{"systemBlue", 1};

  static std::shared_ptr<PanelModel> make(boost::asio::io_context& main, std::shared_ptr<PanelClient> client,
                                          PanelVoice voice, std::shared_ptr<RodaziMacPlacement> placement,
                                          Binding<bool> expanded, Callbacks callbacks, Setup setup = {});
  ~PanelModel();
  PanelModel(const PanelModel&) = delete;
  PanelModel& operator=(const PanelModel&) = delete;

  static Size size(Shape shape, double visibleHeight);
  static std::string_view name(Shape s);

  // The panel came on screen: reports its shape once and starts following changes.
  void appear();
  // Re-reads everything the shape depends on; reports a changed shape. The
  // client and live session are followed on their own; the host calls this
  // after it changes `expanded`, as a redraw would.
  void evaluate();

  Shape shape() const;
  bool inCall() const;
  RodaziBarStatus status() const;
  Mode mode() const { return mode_; }
  const std::string& draft() const { return draft_; }
  bool holding() const { return holding_; }
  bool cancelling() const { return cancelling_; }
  bool fieldFocused() const { return fieldFocused_; }
  const Animated<double>& squeeze() const { return squeeze_; }
  const std::optional<Request>& aiConsent() const { return aiConsent_; }
  ConsentPrompt& consentPrompt() { return prompt_; }
  BarModel& bar() { return *bar_; }
  BarModel::Inputs barInputs() const;
  // What the listening card shows.
  float listeningLevel() const { return voice_.live->level(); }
  std::string heardWords() const { return voice_.live->heardLive(); }
  static constexpr double wordsBottomInset = 104;
  // The conversation card.
  double conversationCardHeight() const { return placement_->conversationHeight(); }
  bool keyboardShown() const { return fieldFocused_; }
  static constexpr double conversationBottomPadding = 80;
  // The content's bottom inset above the window's edge, animated with `lifting`.
  const Animated<double>& lift() const { return lift_; }
  // Every orb below the panel stands still while the Mac mirrors its screen locally.
  bool orbPaused() const { return client_->hostMirroring(); }
  // Space the panel adds around the bar, and the bar's width while the conversation is open.
  double barSpacing() const { return expanded() ? 10 : 8; }
  std::optional<double> barWidth() const { return expanded() ? std::optional<double>(conversationWidth) : std::nullopt; }

  // ---- what the owner and the host do
  void setDraft(std::string text);
  void setFieldFocused(bool focused);
  void setMode(Mode m);
  void barFrameChanged(MotionRect frame);
  void send();
  void acceptConsent();
  void collapse();
  void minimize();
  void escape();
  void tapBar();

  // Runs after every change the drawing reads (the model's own, the bar's
  // and the placement's); set once by the view that draws the panel.
  std::function<void()> onChange;

 private:
  PanelModel(boost::asio::io_context& main, std::shared_ptr<PanelClient> client, PanelVoice voice,
             std::shared_ptr<RodaziMacPlacement> placement, Binding<bool> expanded, Callbacks callbacks,
             Setup setup);
  bool expanded() const { return expanded_.get(); }
  void open();
  void release();
  void pressingChanged();
  void beginHold();
  void startHold();
  void endHold();
  void cancelHold();
  void live();
  void ask(Request request);
  void perform(const Request& request);
  void changed();
  void follow();
  void later(double seconds, std::function<void(PanelModel&)> job);

  boost::asio::io_context& main_;
  std::shared_ptr<PanelClient> client_;
  PanelVoice voice_;
  std::shared_ptr<RodaziMacPlacement> placement_;
  Binding<bool> expanded_;
  Callbacks callbacks_;
  std::shared_ptr<platform::UserDefaults> defaults_;
  ConsentPrompt prompt_;
  std::shared_ptr<BarModel> bar_;

  Mode mode_ = Mode::voice;
  std::string draft_;
  bool holding_ = false;
  bool cancelling_ = false;
  Animated<double> squeeze_{1.0};
  Animated<double> lift_{0.0};
  std::optional<Request> aiConsent_;
  bool fieldFocused_ = false;

  bool appeared_ = false;
  std::optional<Shape> reported_;
  std::optional<MotionRect> barFrame_;
  ObservationRegistrar::Observation pressWatch_;
  ObservationRegistrar::Observation liftWatch_;
  ObservationRegistrar::Observation clientWatch_;
  ObservationRegistrar::Observation liveWatch_;
  bool evaluatePosted_ = false;
};

}  // namespace tethra
