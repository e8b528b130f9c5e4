#pragma once
// The floating widget's state: what is mirrored and to which device, whether the assistant drives,
// waits for the owner or holds apps, the notch geometry of the widget's screen, and the hover, pin
// and step-aside flags that choose between the compact strip and the expanded card. The pin is the
// one remembered field: it lives in the standard user defaults. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneApp/Widget/FrameSpring.h"
#include "CorvaneCore/Observed.h"
#include "CorvaneCore/Policies/MirrorSummary.h"

namespace platform {
class UserDefaults;
}

namespace corvane {

// The animation a change of the model was made in: the spring that the content follows it on,
// the delay before it starts, and when it was made (host-clock seconds).
struct WidgetAnimation {
  Spring spring;
  double delay = 0;
  double at = 0;
  bool operator==(const WidgetAnimation&) const = default;
};

class FloatingWidgetModel {
 public:
  static constexpr std::string_view pinnedKey = "vorn.widget.pinned";
  // The card: a 124-point head and foot, and 64 points a row of two tiles (at least one row).
  static constexpr double cardBase = 124;
  static constexpr double cardRow = 64;
  static constexpr int64_t tileLimit = 4;

  // Reads the pin once from `defaults`; a value that is not a Boolean reads as unpinned. Without
  // defaults the pin starts off and is not kept.
  explicit FloatingWidgetModel(std::shared_ptr<platform::UserDefaults> defaults);

  std::shared_ptr<ObservationRegistrar> registrar = ObservationRegistrar::make();
  Observed<MirrorSummary> summary{registrar, "summary", MirrorSummary::none};
  Observed<std::optional<std::string>> device{registrar, "device"};
  Observed<bool> isOpen{registrar, "isOpen", false};
  Observed<bool> agentInControl{registrar, "agentInControl", false};
  Observed<bool> agentFreeMode{registrar, "agentFreeMode", false};
  Observed<std::vector<std::string>> agentHeldApps{registrar, "agentHeldApps"};
  Observed<std::function<void()>> onBringBack{registrar, "onBringBack", [] {}};
  Observed<std::function<void()>> onTakeOver{registrar, "onTakeOver", [] {}};
  Observed<std::function<void()>> onContinue{registrar, "onContinue", [] {}};
  Observed<bool> agentWaiting{registrar, "agentWaiting", false};
  Observed<double> topInset{registrar, "topInset", 0};
  Observed<double> notchWidth{registrar, "notchWidth", 0};
  Observed<bool> hovering{registrar, "hovering", false};
  Observed<bool> steppedAside{registrar, "steppedAside", false};

  // The animation of the last change that the controller animated; a view moves what it draws to
  // the model's new state on it. None: the content jumps.
  std::optional<WidgetAnimation> animation;
  // Runs `change` as an animated change: what it sets is drawn moving on `spring` after `delay`.
  void withAnimation(const Spring& spring, double delay, const std::function<void()>& change);

  bool pinned() const { return pinned_.get(); }
  // Stores the pin in the defaults on every write, also an unchanged one.
  void setPinned(bool on);

  // (pinned or hovering) and not stepped aside.
  bool isExpanded() const;
  // The tiles the card lays out: 4 while the assistant drives and waits, else the summary's tiles.
  int64_t layoutTiles() const;
  // The card's first line.
  std::string title() const;
  // The card's height for that many tiles.
  static double height(int64_t tiles);
  // "A", "A and B", "A, B and C": repeated names once, in order of first appearance.
  static std::string list(const std::vector<std::string>& names);

 private:
  std::shared_ptr<platform::UserDefaults> defaults_;
  Observed<bool> pinned_{registrar, "pinned", false};
};

}  // namespace corvane
