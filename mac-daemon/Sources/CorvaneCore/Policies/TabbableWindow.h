#pragma once
// Whether a window, by its accessibility traits, may become a tab at all: standard windows always,
// plain dialogs when large enough, never file panels, small dialogs, floating panels or sheets.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct TabbableWindow {
  static constexpr std::string_view windowRole = "AXWindow";
  static constexpr std::string_view standardSubrole = "AXStandardWindow";
  static constexpr std::string_view dialogSubrole = "AXDialog";
  static constexpr int64_t dialogMinWidth = 480;
  static constexpr int64_t dialogMinHeight = 360;

  struct Traits {
    std::optional<std::string> role;
    std::optional<std::string> subrole;
    std::optional<std::string> identifier;
    std::optional<std::string> label;
    int64_t width = 0;
    int64_t height = 0;
  };

  // `isFilePanel` is the file-panel classification of these traits, which the caller computes.
  static bool accepts(const Traits& traits, bool isFilePanel);
};

}  // namespace corvane
