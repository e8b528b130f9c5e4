#include "CorvaneCore/Access/AboutRule.h"

namespace corvane::AboutRule {

bool matches(std::optional<bool> close, std::optional<bool> zoom, std::optional<bool> fullScreen,
             std::optional<bool> resizable, bool titled) {
  return close == true && zoom != true && !fullScreen && resizable == false && !titled;
}

bool isAbout(WindowKind kind, std::optional<bool> close, std::optional<bool> zoom, std::optional<bool> fullScreen,
             std::optional<bool> resizable, bool titled) {
  return kind == WindowKind::dialog && matches(close, zoom, fullScreen, resizable, titled);
}

bool readsChrome(WindowKind kind, MinimizeState minimize, std::optional<bool> resizable, bool untitled) {
  if (resizable != false) return false;
  return kind == WindowKind::dialog || (minimize == MinimizeState::enabled && untitled);
}

Judgement judged(WindowKind kind, std::optional<bool> close, std::optional<bool> zoom,
                 std::optional<bool> fullScreen, std::optional<bool> resizable, bool titled) {
  if (kind != WindowKind::tool && matches(close, zoom, fullScreen, resizable, titled)) {
    return {WindowKind::dialog, true};
  }
  return {kind, false};
}

}  // namespace corvane::AboutRule
