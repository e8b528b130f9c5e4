#pragma once
// An open or save panel recognised from the few accessibility facts of one
// window, and the log lines written when one opens and closes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct AXWindowTraits {
  std::optional<std::string> role;        // AXRole
  std::optional<std::string> subrole;     // AXSubrole
  std::optional<std::string> identifier;  // AXIdentifier
  std::optional<std::string> label;       // AXDescription
  int64_t width = 0;
  int64_t height = 0;

  // "papel R, subpapel S, id I, W×H", a missing text written "—"; the label is left out.
  std::string summary() const;

  bool operator==(const AXWindowTraits&) const = default;
};

struct FilePanel {
  enum class Kind : uint8_t { open, save };
  enum class Shape : uint8_t { sheet, window };

  Kind kind = Kind::open;
  Shape shape = Shape::window;
  std::string verb;  // the panel's description as the app gives it, else "open" or "save"

  static std::string_view raw(Kind kind);
  static std::optional<Kind> kindFrom(std::string_view raw);
  static std::string_view name(Shape shape);

  // Exact matches of the identifier ("open-panel", "save-panel") and the role
  // ("AXSheet", "AXWindow"); nothing for any other window.
  static std::optional<FilePanel> classify(const AXWindowTraits& traits);

  std::string openedLine(std::string_view app, std::optional<int64_t> tab) const;
  std::string closedLine(std::string_view app, std::optional<int64_t> tab) const;

  bool operator==(const FilePanel&) const = default;
};

}  // namespace corvane
