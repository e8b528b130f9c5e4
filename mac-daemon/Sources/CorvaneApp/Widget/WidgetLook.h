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

#include "CorvaneCore/Policies/MirrorSummary.h"

namespace corvane {

class FloatingWidgetModel;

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

}  // namespace corvane
