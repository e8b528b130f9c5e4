#pragma once
// The kinds of element a precise tap can land on, and the aim model of the finger that tapped, as a
// viewer sends them with "precision_tap".
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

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

}  // namespace corvane
