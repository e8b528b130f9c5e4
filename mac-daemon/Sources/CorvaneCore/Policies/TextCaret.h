#pragma once
// Text on a mirrored window: whether a tap lands on the Mac app's selected text, a viewer's request
// for the caret and selection of the focused text field ("text_caret"), the host's answer with the
// caret bars and the field as fractions of the tab, and the geometry that builds them. Rectangles
// are in Mac screen points.
#include <cstdint>
#include <optional>

#include "CorvaneCore/Geometry.h"

namespace boost::json {
class object;
}  // namespace boost::json

namespace corvane {

struct TextCaretRequest {
  int64_t seq = 1;      // above 0, echoed in the answer
  int64_t delayMs = 0;  // 0 ... longestDelayMs

  static constexpr int64_t longestDelayMs = 600;

  TextCaretRequest() = default;
  // Clamps the delay into 0 ... 600 ms.
  TextCaretRequest(int64_t seq, int64_t delayMs);

  // "seq" an integer above 0 (required); "op" text, "read" by default and the only operation
  // there is (a value that is not text counts as "read"); "delay" integer milliseconds, 0 when
  // absent or not an integer, clamped into 0 ... 600.
  static std::optional<TextCaretRequest> decode(const boost::json::object& message);

  bool operator==(const TextCaretRequest&) const = default;
};

namespace SelectionHit {

// A range of characters.
struct Span {
  int64_t location = 0;
  int64_t length = 0;
  bool contains(int64_t index) const { return length > 0 && location <= index && index - location < length; }
  bool operator==(const Span&) const = default;
};

// Points of tolerance around the touched character.
inline constexpr double slack = 4;

// Finite, with width and height above 0.
bool isUsable(const platform::Rect& rect);
// Whether the touch lands on the selection: inside the field (when one is given), on a selected
// character, within `slack` of that character's box. A multi-character selection whose box fits in
// the touched character's box is not trusted.
bool covers(platform::Point point, const std::optional<platform::Rect>& field, Span selection,
            std::optional<int64_t> index, const std::optional<platform::Rect>& character,
            const std::optional<platform::Rect>& selectionBox);

}  // namespace SelectionHit

namespace SelectionTapPolicy {
enum class Action { none, openMenu, clickPreservingKeyboard };
Action action(bool selectionExists, bool coversSelection);
}  // namespace SelectionTapPolicy

struct TextCaretSpan {
  int64_t location = 0;
  int64_t length = 0;

  TextCaretSpan() = default;
  // Negative values become 0.
  TextCaretSpan(int64_t location, int64_t length);
  int64_t end() const { return location + length; }
  bool operator==(const TextCaretSpan&) const = default;
};

// A caret bar as fractions of the tab: left edge, top and height.
struct TextCaretBar {
  double x = 0;
  double y = 0;
  double height = 0;
  boost::json::object json() const;  // {"x", "y", "h"}
  bool operator==(const TextCaretBar&) const = default;
};

// The text field as fractions of the tab.
struct TextCaretFrame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  boost::json::object json() const;  // {"x", "y", "w", "h"}
  bool operator==(const TextCaretFrame&) const = default;
};

struct TextCaretAnswer {
  int64_t tab = 0;
  int64_t seq = 0;
  std::optional<TextCaretSpan> span;  // the selection
  std::optional<TextCaretBar> start;  // the caret bar at the selection's start
  std::optional<TextCaretBar> end;    // at its end
  std::optional<TextCaretFrame> field;

  // "type" "text_caret", "tab", "seq"; "location" and "length" with a span; "start", "end" and
  // "field" each when present.
  boost::json::object json() const;
  bool operator==(const TextCaretAnswer&) const = default;
};

namespace TextCaretMath {

// A character box or bar taller than this is not a line of text.
inline constexpr double tallestLine = 400;

// The zero-width bar at the caret: at the right edge of the character before it or the left edge
// of the character after it, the preferred side first; a side counts only with a usable box.
std::optional<platform::Rect> bar(int64_t index, const std::optional<platform::Rect>& before,
                                  const std::optional<platform::Rect>& after, bool prefersBefore);
// Usable (finite, width and height above 0) and at most 400 points tall.
bool isUsable(const platform::Rect& rect);
// The bar as fractions of the bounds (not clamped); nothing for a bar that is not a line of text or
// lies off the bounds (1 point of slack left and right).
std::optional<TextCaretBar> fraction(const platform::Rect& bar, const platform::Rect& bounds);
// The field clipped to the bounds, as fractions of them.
std::optional<TextCaretFrame> frame(const platform::Rect& rect, const platform::Rect& bounds);

}  // namespace TextCaretMath

}  // namespace corvane
