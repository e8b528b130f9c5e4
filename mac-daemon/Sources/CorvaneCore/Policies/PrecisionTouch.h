#pragma once
// Precise taps: the kinds of element a tap can land on, the aim model of the finger that tapped (as
// a viewer sends them with "precision_tap"), the elements the host reads around the touch, the
// decision whether the tap goes through or the device shows a magnifier, and the records sent to
// the viewer about it ("precision_offer", "precision_analysis").
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Access/AXFrame.h"
#include "CorvaneCore/Geometry.h"

namespace corvane {

struct PrecisionTouchKind {
  enum Value : uint8_t { text, button, link, menu, other };
  static constexpr std::array<Value, 5> allCases{text, button, link, menu, other};

  constexpr PrecisionTouchKind(Value v = other) : value(v) {}
  constexpr operator Value() const { return value; }

  // The case named `raw`; nothing for any other text.
  static std::optional<PrecisionTouchKind> fromRaw(std::string_view raw);
  // The kind of an element with this accessibility role (absent or unknown roles are `other`).
  static PrecisionTouchKind fromRole(std::optional<std::string_view> role);
  std::string_view raw() const;

  static constexpr std::array<std::string_view, 5> textRoles{"AXTextField", "AXTextArea", "AXComboBox",
                                                             "AXSearchField", "AXSecureTextField"};
  static constexpr std::array<std::string_view, 2> buttonRoles{"AXButton", "AXMenuButton"};
  static constexpr std::array<std::string_view, 1> linkRoles{"AXLink"};
  static constexpr std::array<std::string_view, 2> menuRoles{"AXPopUpButton", "AXMenuItem"};

  Value value;
};

struct PrecisionTouchFinger {
  double sigma = phoneSigma;      // aim spread in device points
  double required = 0.9;          // confidence a tap needs to go through without a magnifier
  double displayScale = 1.0;      // device points per Mac point
  std::set<PrecisionTouchKind::Value> skipped;  // kinds that get no magnifier

  static constexpr double phoneSigma = 8.1;
  static constexpr double padSigma = 7.0;

  // Sigma and display scale positive and finite; required positive, finite and at most 1.
  bool isValid() const;
  double macSigma() const { return sigma / displayScale; }
  double searchRadius() const { return 3 * macSigma(); }

  bool operator==(const PrecisionTouchFinger&) const = default;
};

// One accessible element seen near the touch. Frames are in Mac screen points.
struct PrecisionTouchReading {
  platform::Rect frame;
  std::optional<std::string> title;     // title, description or help text
  std::optional<std::string> role;      // accessibility role
  bool direct = false;                  // the hit test at the touch point itself landed on it
  int64_t hits = 0;                     // sample points of the probe that landed on it
  bool treeOnly = false;                // found only by walking the accessibility tree
  std::optional<std::string> identity;  // the same for the same element, different between elements

  PrecisionTouchReading() = default;
  // A direct reading counts at least one hit; a missing count is 0.
  PrecisionTouchReading(platform::Rect frame, std::optional<std::string> title, std::optional<std::string> role,
                        bool direct, std::optional<int64_t> hits = std::nullopt, bool treeOnly = false,
                        std::optional<std::string> identity = std::nullopt);

  bool operator==(const PrecisionTouchReading&) const = default;
};

// The magnifier offer: which part of the tab the device is to show enlarged.
struct PrecisionTouchOffer {
  int64_t id = 0;   // the viewer's sequence number of the precision tap
  int64_t tab = 0;
  double x = 0;     // the touch as fractions of the tab's picture, echoed from the tap
  double y = 0;
  AXFrame region;   // fractions of the tab
  int64_t streamWidth = 0;
  int64_t streamHeight = 0;

  // Every key always: "type" "precision_offer", "id", "tab", "x", "y", "region" {"x","y","w","h"},
  // "streamWidth", "streamHeight".
  boost::json::object json() const;
  bool operator==(const PrecisionTouchOffer&) const = default;
};

struct PrecisionTouchCandidateAnalysis {
  AXFrame frame;                    // clipped to the tab, fractions of it
  std::optional<std::string> role;
  double probability = 0;
  double size = 0;                  // shorter side as the device shows it, device points
  bool direct = false;
  bool treeOnly = false;

  // "frame", "probability", "size", "direct", "treeOnly", and "role" only when there is one.
  boost::json::object json() const;
  bool operator==(const PrecisionTouchCandidateAnalysis&) const = default;
};

// How the host judged a precision tap, sent when the viewer asked for an explanation.
struct PrecisionTouchAnalysis {
  int64_t id = 0;
  int64_t tab = 0;
  std::string outcome;  // "direct", "offer" or "undetermined"
  std::string reason;   // the decision's reason, or "timeout"
  int64_t milliseconds = 0;
  double confidence = 0;
  double required = 0;
  double displayScale = 0;
  std::vector<PrecisionTouchCandidateAnalysis> candidates;

  // Every key always: "type" "precision_analysis", "id", "tab", "outcome", "reason", "ms",
  // "confidence", "required", "displayScale", "items" (in candidate order).
  boost::json::object json() const;
  bool operator==(const PrecisionTouchAnalysis&) const = default;
};

// Whether a precise tap is clear enough to deliver unchanged or the device should show a magnifier.
// The finger's aim is a normal distribution around the touch, truncated to +- 3 standard deviations
// and to the tab; each element's probability is the share of that aim it would receive.
namespace PrecisionTouchRule {

inline constexpr double spread = 3;
inline constexpr double coverage = 2;
inline constexpr double comfortableSize = 44;
inline constexpr double minimumMagnification = 1.5;
inline constexpr double relevantShare = 0.05;
inline constexpr platform::Size bubbleSize{200, 140};
inline constexpr double bubbleInset = 8;
inline constexpr platform::Size regionSize{184, 124};
// Cells of the aim grid on each axis.
inline constexpr int gridCells = 81;

struct Candidate {
  PrecisionTouchReading reading;
  double probability = 0;
  bool direct = false;  // the element a tap at the touch point itself reaches
  bool operator==(const Candidate&) const = default;
};

struct Decision {
  std::optional<PrecisionTouchOffer> offer;  // only when the device is to show the magnifier
  std::vector<Candidate> candidates;
  double confidence = 1;
  // "invalid-geometry", "no-targets", "confident", "skipped-<kind>", "uncertain", "invalid-region"
  std::string reason;
  bool operator==(const Decision&) const = default;
};

// `x`, `y`: the touch as fractions of the tab's picture as the viewer sent them; `point`: the touch
// in Mac screen points; `bounds`: the tab window's frame.
Decision decide(int64_t id, int64_t tab, double x, double y, platform::Point point,
                const PrecisionTouchFinger& finger, const std::vector<PrecisionTouchReading>& readings,
                const platform::Rect& bounds, int64_t streamWidth, int64_t streamHeight);
// The distinct elements within `radius` of the point whose frames are usable and overlap the bounds;
// readings of one element are merged into the first.
std::vector<PrecisionTouchReading> targets(platform::Point point, double radius,
                                           const std::vector<PrecisionTouchReading>& readings,
                                           const platform::Rect& bounds);
// The probability that the aim meant each target, one per target.
std::vector<double> aimMasses(platform::Point point, double sigma, const std::vector<PrecisionTouchReading>& targets,
                              const platform::Rect& bounds);
// The target a plain click at the point reaches: the smallest containing it, the earliest on ties.
std::optional<std::size_t> receiver(platform::Point point, const std::vector<PrecisionTouchReading>& targets);
std::optional<PrecisionTouchKind> skippedKind(std::optional<std::size_t> receiver,
                                              const std::vector<Candidate>& candidates,
                                              const std::set<PrecisionTouchKind::Value>& skipped);
double magnification(const PrecisionTouchFinger& finger, const std::vector<Candidate>& candidates);
// The part of the window the magnifier shows, in Mac screen points.
platform::Rect region(platform::Point point, const PrecisionTouchFinger& finger,
                      const std::vector<Candidate>& candidates, const platform::Rect& bounds);
AXFrame normalized(const platform::Rect& rect, const platform::Rect& bounds);
double displayedSide(const platform::Rect& rect, double displayScale);

bool usable(const platform::Rect& rect);
PrecisionTouchReading merging(const PrecisionTouchReading& a, const PrecisionTouchReading& b);

}  // namespace PrecisionTouchRule

}  // namespace corvane
