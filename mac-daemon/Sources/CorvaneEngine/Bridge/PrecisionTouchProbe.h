#pragma once
// Which actionable elements of an app lie around a fingertip: hit tests at
// the touch point and on two rings around it, each climbing to the nearest
// actionable ancestor, and, when those find fewer than two distinct targets,
// a bounded walk of the window's tree inside the touch square. It only
// collects candidates; the precision-touch rule chooses among them.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Policies/PrecisionTouch.h"
#include "CorvaneEngine/Bridge/FocusProbe.h"
#include "CorvaneEngine/Rodazi/LiveAXNode.h"

namespace corvane {

class PrecisionTouchProbe {
 public:
  static constexpr std::array<std::string_view, 20> actionableRoles{
      "AXButton",   "AXMenuButton",      "AXCheckBox",   "AXRadioButton", "AXLink",
      "AXMenuItem", "AXPopUpButton",     "AXTextField",  "AXSecureTextField", "AXTextArea",
      "AXComboBox", "AXSearchField",     "AXSlider",     "AXIncrementor", "AXDisclosureTriangle",
      "AXSwitch",   "AXToggle",          "AXTab",        "AXStepper",     "AXColorWell"};
  static constexpr std::array<std::string_view, 3> actionableNames{"AXPress", "AXOpen", "AXConfirm"};
  static constexpr double messageTimeout = 0.012;  // seconds per accessibility message
  static constexpr int climbLimit = 10;
  static constexpr int visitLimit = 256;
  static constexpr int depthLimit = 17;
  static constexpr int webDepthLimit = 41;
  static constexpr double minSide = 3;

  PrecisionTouchProbe(std::shared_ptr<platform::Accessibility> ax, std::shared_ptr<FocusProbe> focus)
      : ax_(std::move(ax)), focus_(std::move(focus)) {}

  // Hit-test readings first, then tree readings. Stops looking once `deadline` has passed.
  std::vector<PrecisionTouchReading> read(std::optional<int64_t> pid, platform::Point point,
                                          const platform::Rect& bounds, double radius,
                                          HostClock::time_point deadline) const;
  // The touch point, then 8 points at 0.4 × radius and 8 at 0.8 × radius (a positive, finite radius only).
  static std::vector<platform::Point> samples(platform::Point point, double radius);
  static bool actionable(const LiveAXNode& node);
  // The same for the same element and different between elements; from the element's reference.
  static std::optional<std::string> identity(const LiveAXNode& node);

 private:
  std::vector<PrecisionTouchReading> collectTree(const LiveAXNode& node, const platform::Rect& clip, bool inWeb,
                                                 int depth, int& visited, HostClock::time_point deadline) const;
  static PrecisionTouchReading reading(const LiveAXNode& node, const platform::Rect& frame, bool direct, bool tree);

  std::shared_ptr<platform::Accessibility> ax_;
  std::shared_ptr<FocusProbe> focus_;
};

}  // namespace corvane
