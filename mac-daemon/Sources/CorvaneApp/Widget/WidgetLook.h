#pragma once
// What the floating widget draws, worked out from its model on each drawing and never kept: the
// compact strip around the notch (the assistant's mark, the first app icons, a gap over the notch
// and a word), the card hanging from it (the header, the title, the grid of app tiles or the block
// that says the assistant waits, and its buttons), their sizes and opacities, and the height of
// the gradient behind them. The painting toolkit only lays these values out. Main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneApp/Widget/FrameSpring.h"
#include "CorvaneApp/Widget/FloatingWidgetModel.h"
#include "CorvaneCore/Policies/MirrorSummary.h"

namespace corvane {

struct WidgetLook {
  static constexpr std::string_view header = "VORN";
  static constexpr std::string_view waitingText = "She resumes 10 s after you stop";
  static constexpr double sideMargin = 24;         // the strip's outer margins
  static constexpr double noNotchGap = 12;         // the least gap in the strip without a notch
  static constexpr double foldedExtra = 144;       // the strip beyond the notch
  static constexpr double foldedWidthNoNotch = 200, foldedHeightNoNotch = 30;
  static constexpr double cardExtra = 120, cardLeast = 164, cardWidthNoNotch = 176;
  static constexpr double columnWidth = 164;       // the card's content frame, margins included
  static constexpr double columnMargin = 20, columnTop = 22, columnBottom = 30;
  static constexpr double boxMargin = 12;          // either side of the card's box: the outline's ears
  static constexpr double tileSide = 50, tileGap = 14, tileStep = 64, gridWidth = 114;
  static constexpr double stripIcon = 18;
  static constexpr double foldedGradientNoNotch = 90;
  static constexpr double outlineRadius = 22, outlineEar = 12;
  // Tiles come in one after another: the first 0.1 s after opening, then 70 ms apart.
  static constexpr double popDelay = 0.1, popStep = 0.07;

  enum class Action { takeOver, bringBack, continueNow };
  struct Button {
    std::string title;
    Action action;
    bool prominent = false;           // the accent colour behind it, else the thin material
    bool semibold = true;             // else medium
    std::optional<std::string> hint;  // the accessible description
    bool operator==(const Button&) const = default;
  };
  // One slot of the grid: an app's tile, or the tile that stands for the apps beyond it.
  struct Tile {
    std::optional<std::string> app;  // none: the overflow tile
    int64_t overflow = 0;
    double x = 0, y = 0;             // from the grid's top left
    int64_t order = 0;               // its place in the popping sequence
    std::string label() const;       // "+N" for the overflow tile
    // What stays the same while the tile shows: the app's name, or the overflow slot (whose
    // count changes in place).
    std::string identity() const;
    double popDelaySeconds() const { return popDelay + popStep * double(order); }
    bool operator==(const Tile&) const = default;
  };
  enum class Block { grid, waiting };

  // The assistant's look: she drives or holds apps.
  bool rodaziOnTop = false;
  std::string compactWord;
  std::string title;
  MirrorSummary::Tiles tiles;
  // The strip's icons: the first three shown names, two beside the assistant's mark.
  std::vector<std::string> stripApps;
  double foldedWidth = 0, foldedHeight = 0;  // Wf, Hf
  double cardWidth = 0;                      // Wc
  double expandedHeight = 0;                 // He
  double stripGap = 0;                       // the least gap between the icons and the word
  double gradientHeight = 0;
  Block block = Block::grid;
  std::vector<Button> buttons;
  // The tiles drawn: none while the card is closed, though the grid keeps its size.
  std::vector<Tile> gridTiles;
  double gridHeight = 0;
  double stripOpacity = 0, cardOpacity = 0;

  bool operator==(const WidgetLook&) const = default;

  static WidgetLook of(const FloatingWidgetModel& model);
  // The strip's word for the apps mirrored: "0 apps", "1 app", "3 apps".
  static std::string appCount(std::size_t apps);
};

// How a grid tile comes and goes: on insertion it grows from 0.3 of its size while fading in, on
// the pop spring once its delay is over; on removal it shrinks toward 0.6 of its size while fading
// out on the vanish spring, at once. `since`: seconds since the insertion or the removal.
struct TileMotion {
  static constexpr double grownFrom = 0.3, shrunkTo = 0.6;
  struct Frame {
    double scale = 1, opacity = 1;
    bool done = false;  // nothing moves any more
    bool operator==(const Frame&) const = default;
  };
  static Frame entering(double since, double delay);
  static Frame leaving(double since);
};

// How the widget's content follows a change of its model that the controller made inside an
// animation (WidgetAnimation): an opacity that moves to its new value on the change's spring,
// after its delay, from wherever it was, re-targeted in mid-flight without a jump.
class OpacityFade {
 public:
  static constexpr double restEpsilon = 0.002;

  explicit OpacityFade(double value = 0) : from_(value), to_(value) {}
  // A new target seen at `now`: on `animation`'s spring from when that change was made (after its
  // delay), or at once without one.
  void follow(double target, const std::optional<WidgetAnimation>& animation, double now);
  double value(double now) const;
  double target() const { return to_; }
  bool moving(double now) const;

 private:
  double position(double t) const;
  double from_ = 0, to_ = 0, velocity_ = 0;
  double startedAt_ = 0, delay_ = 0, settling_ = 0;
  Spring spring_{};
  bool running_ = false;
};

// The numeric-text transition of a line of text: where only digits changed they roll (counting
// up, the old digit leaves upward and the new one comes from below; the other way counting down),
// and other changed parts cross-fade in place. A change is split into runs, each steady or changed.
struct NumericRoll {
  struct Run {
    std::string before, after;
    bool digits = false;  // a run of digits on both sides: it rolls, else it cross-fades
    bool steady() const { return before == after; }
    bool operator==(const Run&) const = default;
  };
  // The runs from `from` to `to`: digit runs and the rest alternate; digit runs of one length are
  // split into single digits so only the changed ones move. Texts whose shapes differ (another
  // number of runs, or a digit run facing text) give one run of the whole text.
  static std::vector<Run> runs(std::string_view from, std::string_view to);
  // Whether the first number in the text grew (digits roll up), or the texts hold no numbers.
  static bool countsUp(std::string_view from, std::string_view to);

  // A change in progress: from what, since when, on which spring.
  std::string from, to;
  double startedAt = 0, delay = 0;
  Spring spring{};
  // The share of the change done at `now` (it may pass 1 while the spring overshoots).
  double progress(double now) const;
  bool done(double now) const;
};

}  // namespace corvane
