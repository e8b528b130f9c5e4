#include "CorvaneCore/Services/PermissionPane.h"

namespace corvane {

std::string_view PermissionPanes::rawValue(PermissionPane pane) {
  switch (pane) {
    case PermissionPane::screenRecording:
      return "Privacy_ScreenCapture";
    case PermissionPane::accessibility:
      return "Privacy_Accessibility";
    case PermissionPane::fullDiskAccess:
      return "Privacy_AllFiles";
    case PermissionPane::microphone:
      return "Privacy_Microphone";
  }
  return "";
}

std::optional<PermissionPane> PermissionPanes::from(std::string_view raw) {
  for (PermissionPane pane : allCases)
    if (rawValue(pane) == raw) return pane;
  return std::nullopt;
}

std::string PermissionPanes::settingsURL(PermissionPane pane) {
  return std::string(settingsPrefix) + std::string(rawValue(pane));
}

}  // namespace corvane
