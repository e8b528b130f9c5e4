#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "CorvaneCore/Access/EditableFocus.h"

using namespace corvane;
using platform::Point;
using platform::Rect;

TEST(EditableFocus, TouchedCountsTheMarginOnTheLeftAndTopEdgesOnly) {
  const Rect field{100, 200, 50, 20};  // grown: x 92..158, y 192..228
  struct Case {
    const char* name;
    std::optional<Rect> frame;
    std::optional<Point> point;
    std::optional<bool> touched;
  } cases[] = {
      {"inside", field, Point{120, 210}, true},
      {"8 points left", field, Point{92, 210}, true},
      {"9 points left", field, Point{91, 210}, false},
      {"8 points above", field, Point{120, 192}, true},
      {"9 points above", field, Point{120, 191}, false},
      {"just inside the grown right edge", field, Point{157.99, 210}, true},
      {"on the grown right edge", field, Point{158, 210}, false},
      {"on the grown bottom edge", field, Point{120, 228}, false},
      {"zero-width frame", Rect{100, 200, 0, 20}, Point{100, 210}, false},
      {"zero-height frame", Rect{100, 200, 50, 0}, Point{120, 200}, false},
      {"no frame", std::nullopt, Point{120, 210}, false},
      {"no point", field, std::nullopt, std::nullopt},
      {"no point and no frame", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(EditableFocus::touched(c.frame, c.point), c.touched) << c.name;
}

TEST(EditableFocus, EditableByRoleSubroleOrSettableValueWithRange) {
  using S = std::optional<std::string_view>;
  struct Case {
    S role;
    S subrole;
    bool settable;
    bool range;
    bool editable;
  } cases[] = {
      {"AXTextField", std::nullopt, false, false, true},
      {"AXTextArea", std::nullopt, false, false, true},
      {"AXComboBox", std::nullopt, false, false, true},
      {"AXSearchField", std::nullopt, false, false, true},
      {"AXTextField", "AXSecureTextField", false, false, true},
      {"AXGroup", "AXSearchField", false, false, true},
      {std::nullopt, "AXSecureTextField", false, false, true},
      {"AXWebArea", std::nullopt, true, false, false},
      {"AXWebArea", std::nullopt, false, true, false},
      {"AXWebArea", std::nullopt, true, true, true},
      {std::nullopt, std::nullopt, true, true, true},
      {std::nullopt, std::nullopt, false, false, false},
      {"axtextfield", std::nullopt, false, false, false},
      {"AXButton", "AXTextField", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EditableFocus::isEditable(c.role, c.subrole, c.settable, c.range), c.editable)
        << c.role.value_or("-") << " / " << c.subrole.value_or("-") << " " << c.settable << c.range;
  }
}

TEST(EditableFocus, EditingTextNeedsAnEditableNameAndAVisibleFrameInTheWindow) {
  const Rect window{0, 0, 800, 600};
  using S = std::optional<std::string_view>;
  struct Case {
    const char* name;
    S role;
    S subrole;
    std::optional<Rect> frame;
    bool editing;
  } cases[] = {
      {"text field in the window", "AXTextField", std::nullopt, Rect{10, 10, 200, 22}, true},
      {"secure subrole", "AXTextField", "AXSecureTextField", Rect{10, 10, 200, 22}, true},
      {"text area 3 high", "AXTextArea", std::nullopt, Rect{10, 10, 200, 3}, true},
      {"text area 2 high", "AXTextArea", std::nullopt, Rect{10, 10, 200, 2}, false},
      {"zero width", "AXTextField", std::nullopt, Rect{10, 10, 0, 22}, false},
      {"no frame", "AXTextField", std::nullopt, std::nullopt, false},
      {"search field outside the window", "AXSearchField", std::nullopt, Rect{900, 10, 100, 22}, false},
      {"search field touching the window's right edge only", "AXSearchField", std::nullopt,
       Rect{800, 10, 100, 22}, false},
      {"partly inside", "AXComboBox", std::nullopt, Rect{790, 590, 100, 22}, true},
      {"settable web area is not a field here", "AXWebArea", std::nullopt, Rect{10, 10, 200, 22}, false},
      {"no role", std::nullopt, std::nullopt, Rect{10, 10, 200, 22}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EditableFocus::isEditingText(c.role, c.subrole, c.frame, window), c.editing) << c.name;
  }
}
