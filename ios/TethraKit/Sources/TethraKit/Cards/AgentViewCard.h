#pragma once
// The rules of the structured view card that do not need a screen: which
// cell of a comparison row stands out, how a row is read aloud, the tiles'
// sizes and the grid's columns, what tones mean to a screen reader, and how
// the suggestion chips behave while live and after. The widgets draw by
// these; `tethra agent card` prints the same card as text.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TethraKit/ViewBlock.h"

namespace tethra {

struct ViewCompare {
  // A scored cell that is the single highest among at least two scored cells of its row.
  static bool isBest(const ViewCell& cell, const ViewCompareRow& row);
  // "Price. Basic: $5, 4 of 5, advantage. Plus: $9".
  static std::string spoken(const ViewCompareRow& row, const std::vector<ViewColumn>& columns);
  // The row's label as drawn: upper case by the root locale's rules, whatever the user's locale.
  static std::string upperLabel(std::string_view label);
  static constexpr int segments = 5;
};

// A square tile of a tone's gradient behind one symbol.
struct ViewIconTile {
  std::optional<std::string> name;
  ViewTone tone = ViewTone::accent;
  double side = 34;

  static constexpr double sectionSide = 28;
  static constexpr double tileSide = 32;
  static constexpr double rowSide = 34;  // list rows and notes
  std::string_view symbol() const { return name ? std::string_view(*name) : std::string_view("circle.fill"); }
  double symbolSize() const { return side * 0.45; }
  double cornerRadius() const { return side * 0.29; }
};

struct AgentViewCardLook {
  // Positive and caution subtitles take the row's ink; neutral and accent ones stay grey.
  static bool subtitleTakesInk(ViewTone tone) { return tone == ViewTone::positive || tone == ViewTone::caution; }
  // "advantage", "needs attention", or none.
  static std::optional<std::string_view> accessibilityValue(ViewTone tone);
  static std::string_view stepAccessibilityValue(bool done) { return done ? "done" : ""; }
  static std::size_t tileColumns(std::size_t tiles) { return tiles < 3 ? tiles : 3; }
  static double chipOpacity(bool live) { return live ? 1.0 : 0.45; }
  static std::string_view chipHint(bool live) { return live ? "Sends it to Rodazi" : "Available after she finishes"; }
  // The note's symbol: a warning for caution, a star for every other tone.
  static std::string_view noteSymbol(ViewTone tone) {
    return tone == ViewTone::caution ? "exclamationmark.triangle.fill" : "star.fill";
  }
};

// The suggestion chips of a page in order, numbered from 1 as `tethra agent suggest` takes them. Chips
// with the same text stay separate chips, each known by its place.
std::vector<std::string> viewSuggestions(const std::vector<ViewBlock>& blocks);

}  // namespace tethra
