#pragma once
// The precision zoom lab's page: an imitation chat window full of small,
// known targets, computed from the size of the lab's content view alone. The
// same size always gives the same list, so the lab's window, the stand-in Mac
// and the tests agree on every frame and name. Frames are in points in the
// lab view's space (origin top-left, y downward); later elements lie above
// earlier ones. Text is measured through a `TextMeasurer`: the lab window
// measures with its real fonts, the stand-in Mac and the tests with fixed
// advances.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CorvaneCore/Geometry.h"

namespace corvane {

enum class PrecisionLabButtonStyle {
  icon,
  close,
  text,
  row,
  selectedRow,
  newChat,
  segment,
  selectedSegment,
  tab,
  selectedTab,
  pill,
  send,
  card,
  chip,
  link,
  menu,
  profile
};
enum class PrecisionLabTextStyle { body, bubble, code, section, caption, status };
enum class PrecisionLabPanelStyle { sidebar, bubble, code, composer, divider };

struct PrecisionLabElement {
  // The editable message field; it has no style of its own.
  struct Field {
    friend bool operator==(const Field&, const Field&) = default;
  };
  using Kind = std::variant<PrecisionLabButtonStyle, PrecisionLabTextStyle, PrecisionLabPanelStyle, Field>;

  std::string id;
  Kind kind;
  platform::Rect frame;
  // The visible text; the field's placeholder; empty for icon-only controls and panels.
  std::string text;
  std::optional<std::string> symbol;
  std::optional<std::string> detail;
  // The accessible name, and what the status line reports when the control is tapped.
  std::string name;

  const PrecisionLabButtonStyle* button() const { return std::get_if<PrecisionLabButtonStyle>(&kind); }
  const PrecisionLabTextStyle* label() const { return std::get_if<PrecisionLabTextStyle>(&kind); }
  const PrecisionLabPanelStyle* panel() const { return std::get_if<PrecisionLabPanelStyle>(&kind); }
  bool isField() const { return std::holds_alternative<Field>(kind); }

  friend bool operator==(const PrecisionLabElement&, const PrecisionLabElement&) = default;
};

// Sizes of text in the system font, unrounded.
class TextMeasurer {
 public:
  enum class Weight { regular, medium, semibold, bold };
  virtual ~TextMeasurer() = default;
  // One line of `text` in the system font of `size` points and `weight`.
  virtual double width(std::string_view text, double size, Weight weight) const = 0;
  // `text` wrapped at `width` in the system font of 13 points, regular.
  virtual double height(std::string_view text, double width) const = 0;
};

// Every character advances half the font size; lines of 13-point text are 16
// high and wrap between words (a word longer than a line is broken).
class FixedAdvanceMeasurer final : public TextMeasurer {
 public:
  static constexpr double advancePerPoint = 0.5;
  static constexpr double lineHeight = 16;
  double width(std::string_view text, double size, Weight weight) const override;
  double height(std::string_view text, double width) const override;
};

namespace PrecisionLabLayout {

using Weight = TextMeasurer::Weight;

inline constexpr double sidebarBreak = 520;
inline const std::vector<std::string> starred = {"Precision Zoom tuning", "Touch target sizes"};
inline const std::vector<std::string> recents = {"Dense toolbar review",  "Release notes draft",
                                                 "Tab close buttons",     "Finger accuracy paper",
                                                 "Split view layout",     "Keyboard shortcuts",
                                                 "Menu bar icons",        "Settings copy"};
inline const std::vector<std::string> suggestions = {"Smaller buttons", "Dense toolbar", "Compare sizes",
                                                     "Nested controls"};
inline constexpr std::string_view question = "How small can a button be before the zoom should help?";
inline constexpr std::string_view answer =
    "It depends on how big the button looks on your screen, not on the Mac. A 16 pt button seen at 70 % is "
    "about 11 pt under your finger, so even a tap right in the middle can land next door.";
inline constexpr std::string_view sourceLink = "FFitts law, CHI 2013";
inline constexpr std::string_view codeLanguage = "swift";
inline constexpr std::string_view codeBody =
    "let sigma = 1.35 * pointsPerMillimeter\n"
    "let confidence = aim.share(in: target)\n"
    "if confidence < required { offerZoom() }";
inline constexpr std::string_view statusPrompt = "Tap anything. The last tap shows here.";

// The whole page for a content size; empty when either side is not finite or not above 0.
std::vector<PrecisionLabElement> elements(platform::Size size, const TextMeasurer& measure);
// The ceiling of the text's width.
double textWidth(const TextMeasurer& measure, std::string_view text, double size, Weight weight);

std::vector<PrecisionLabElement> sidebar(double width, double height);
std::vector<PrecisionLabElement> topBar(const platform::Rect& content, bool hasSidebar, const TextMeasurer& measure);
std::vector<PrecisionLabElement> tabs(const platform::Rect& content);
std::vector<PrecisionLabElement> conversation(const platform::Rect& content, double bottom,
                                              const TextMeasurer& measure);
std::vector<PrecisionLabElement> composerItems(const platform::Rect& composer);

std::vector<PrecisionLabElement> questionBlock(double x, double y, double width, const TextMeasurer& measure);
std::vector<PrecisionLabElement> sources(double x, double y, double width, const TextMeasurer& measure);
std::vector<PrecisionLabElement> artifact(double x, double y, double width);
std::vector<PrecisionLabElement> codeBlock(double x, double y, double width);
std::vector<PrecisionLabElement> answerActions(double x, double y, double width);
std::vector<PrecisionLabElement> suggestionPills(double x, double y, double width, const TextMeasurer& measure);

}  // namespace PrecisionLabLayout

}  // namespace corvane
