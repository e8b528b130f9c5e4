#pragma once
// Speech impressions: a word or an icon that rises above the character as ink
// drops and sets into its glyph. The catalogue of baked plans (drop targets,
// letter outlines, icon strokes, timings) with its strict JSON reader, the
// choice of a plan for what the character says, and the frame of a plan at
// one instant.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KestrinCharacter/CharacterEngine/Math.h"
#include "KestrinCharacter/CharacterEngine/Types.h"

namespace kestrin {

// A point of a plan: its numbers as written, x and y first. The reader refuses
// a point of fewer than two numbers.
using ImpressionPoint = std::vector<double>;

struct ImpressionLetterPlan {
  std::string ch;
  double x = 0;
  std::int64_t first = 0;
  std::int64_t last = 0;
  double setT = 0;
  std::vector<std::vector<ImpressionPoint>> loops;

  boost::json::object encode() const;
  friend bool operator==(const ImpressionLetterPlan&, const ImpressionLetterPlan&) = default;
};

struct ImpressionPoly {
  std::vector<ImpressionPoint> pts;
  bool closed = false;

  boost::json::object encode() const;
  friend bool operator==(const ImpressionPoly&, const ImpressionPoly&) = default;
};

struct ImpressionPlan {
  std::string kind;  // "icon"; anything else is a text plan
  std::vector<ImpressionPoint> pts;
  std::vector<ImpressionLetterPlan> letters;
  double stag = 0;
  double dotR = 0;
  double setT = 0;
  std::optional<std::vector<ImpressionPoly>> polys;
  double sw = 0;
  std::optional<ImpressionPoint> dot;
  bool filled = false;
  std::string word;
  double fontSize = 0;

  bool isIcon() const { return kind == "icon"; }
  // Keys in field order; an absent "polys" or "dot" is left out.
  boost::json::object encode() const;
  static Decoded<ImpressionPlan> decode(const boost::json::value& v);
  friend bool operator==(const ImpressionPlan&, const ImpressionPlan&) = default;
};

struct BakedImpressionItem {
  std::string id;
  std::string motionId;
  ImpressionPlan plan;
  friend bool operator==(const BakedImpressionItem&, const BakedImpressionItem&) = default;
};

// Reads a catalogue text: a JSON array of items {"id", "motionId", "plan"}.
// Every key the format names is required except a plan's "polys" and "dot"
// (missing or null); "first" and "last" must be integers (a whole-valued 2.0
// counts); other keys are ignored. The first fault fails the whole text.
Decoded<std::vector<BakedImpressionItem>> decodeImpressionCatalogue(std::string_view json);

struct ImpressionInput {
  double rim = 122.3;  // offsets scale by rim / 122.3
  double size = 1;
  double height = 1;
  double drops = 1;
  double t = 0;  // ms since the impression started, times the speed
};

// The largest glyph size and height the view keeps room for.
inline constexpr double IMPRESSION_SIZE_MAX = 1.3;
inline constexpr double IMPRESSION_HEIGHT_MAX = 1.25;

// How far an impression reaches above the character's centre.
double impressionReach(double rim, double size, double height);

// The catalogue with its drawing settings.
struct BakedImpression {
  std::map<std::string, BakedImpressionItem, std::less<>> items;
  std::string selected = "none";
  ImpressionInput input;
  std::string ink = "#f5f6f4";
  double speed = 1;

  BakedImpression() = default;
  // Never fails: a text that does not read gives an empty catalogue. A later
  // item replaces an earlier one of the same id.
  BakedImpression(std::string_view catalogueJSON, std::string selected, double rim, double size, double height,
                  double drops, double speed, std::string ink);

  // What is said wins; a mood without a saying shows nothing; neither shows
  // `selected`. "none" and unknown ids give nothing.
  const BakedImpressionItem* plan(const std::optional<std::string>& says,
                                  const std::optional<std::string>& mood) const;
};

// ---- One instant of a plan ----

struct ImpressionDrop {
  double x = 0;
  double y = 0;
  double r = 0;
  friend bool operator==(const ImpressionDrop&, const ImpressionDrop&) = default;
};

struct ImpressionFrame {
  std::vector<ImpressionDrop> drops;
  std::optional<Outline> glyph;  // loops filled together
  double glyphOpacity = 0;
  friend bool operator==(const ImpressionFrame&, const ImpressionFrame&) = default;
};

// Drawing units: the character's centre at the origin, y downward. A pure
// function of the plan and the input's instant.
ImpressionFrame impressionFrame(const ImpressionPlan& plan, const ImpressionInput& input);

// The helpers of the frame, exposed for tests. A loop is a list of (x, y).
using ImpressionLoop = std::vector<P2>;
std::vector<ImpressionLoop> impressionStrokeLoops(const std::vector<ImpressionPoly>& polys, double sw, double progress);
std::vector<ImpressionLoop> impressionFillLoops(const std::vector<ImpressionPoly>& polys);
ImpressionLoop impressionDisc(double x, double y, double r, int n);
double impressionPolyLength(const std::vector<ImpressionPoly>& polys);

}  // namespace kestrin
