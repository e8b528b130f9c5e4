#pragma once
// Recognises an app's About window by its title-bar buttons: a working close button, no working zoom
// button, no full-screen button, known not to resize and without an accessibility title.
//
// Button states: true = present and enabled, false = present and disabled, nothing = missing or
// unreadable.
#include <optional>

#include "CorvaneCore/Policies/MinimizeState.h"
#include "CorvaneCore/Policies/WindowKind.h"

namespace corvane::AboutRule {

struct Judgement {
  WindowKind kind;
  bool isAbout = false;
  friend bool operator==(const Judgement& a, const Judgement& b) {
    return a.kind.value == b.kind.value && a.isAbout == b.isAbout;
  }
};

// Close true, zoom not true, full-screen missing, resizable false (missing is not enough), not titled.
bool matches(std::optional<bool> close, std::optional<bool> zoom, std::optional<bool> fullScreen,
             std::optional<bool> resizable, bool titled);
// A dialog that `matches`.
bool isAbout(WindowKind kind, std::optional<bool> close, std::optional<bool> zoom, std::optional<bool> fullScreen,
             std::optional<bool> resizable, bool titled);
// Whether the buttons are worth reading at all: known not to resize, and either a dialog or a window with
// a working minimize button and an empty window-server title.
bool readsChrome(WindowKind kind, MinimizeState minimize, std::optional<bool> resizable, bool untitled);
// Any kind but a tool that `matches` is an About dialog (a window first judged a tab becomes a dialog);
// everything else keeps its kind and is not About.
Judgement judged(WindowKind kind, std::optional<bool> close, std::optional<bool> zoom,
                 std::optional<bool> fullScreen, std::optional<bool> resizable, bool titled);

}  // namespace corvane::AboutRule
